// The profiles and levels of H.264 Annex A: their limits, the automatic level, and fitting a stream to a fixed one.
#pragma once

#include <array>
#include <cstdint>

#include "settings/internal_settings.h"

namespace quarnel {

/// A row of H.264 Table A-1.
struct level_limits {
    int32_t level_idc;  ///< level_1b for level 1b
    int32_t max_fs;     ///< macroblocks
    int32_t max_mbps;
    int32_t max_dpb;          ///< bytes
    int32_t max_cpb;          ///< times seq_cpb_br_factor(): bits
    int32_t max_br;           ///< times seq_cpb_br_factor(): bit/s
    int32_t max_vertical_mv;  ///< full samples
    int32_t max_mvs_per_2mb;
    int32_t min_cr;
};

/// 4:2:0 at 8 bits, which is how Table A-1 counts the DPB in every profile.
inline constexpr int dpb_bytes_per_mb = 384;

inline constexpr int32_t unlimited_mvs = 268435455;

/// Every column but the last two rises from row to row.
inline constexpr std::array<level_limits, 16> level_table = {{
    {10, 99, 1485, 152064, 175, 64, 63, unlimited_mvs, 2},
    {level_1b, 99, 1485, 152064, 350, 128, 63, unlimited_mvs, 2},
    {11, 396, 3000, 345600, 500, 192, 127, unlimited_mvs, 2},
    {12, 396, 6000, 912384, 1000, 384, 127, unlimited_mvs, 2},
    {13, 396, 11880, 912384, 2000, 768, 127, unlimited_mvs, 2},
    {20, 396, 11880, 912384, 2000, 2000, 127, unlimited_mvs, 2},
    {21, 792, 19800, 1824768, 4000, 4000, 255, unlimited_mvs, 2},
    {22, 1620, 20250, 3110400, 4000, 4000, 255, unlimited_mvs, 2},
    {30, 1620, 40500, 3110400, 10000, 10000, 255, 32, 2},
    {31, 3600, 108000, 6912000, 14000, 14000, 511, 16, 4},
    {32, 5120, 216000, 7864320, 20000, 20000, 511, 16, 4},
    {40, 8192, 245760, 12582912, 25000, 20000, 511, 16, 4},
    {41, 8192, 245760, 12582912, 62500, 50000, 511, 16, 2},
    {42, 8704, 522240, 13369344, 62500, 50000, 511, 16, 2},
    {50, 22080, 589824, 42393600, 135000, 135000, 511, 16, 2},
    {51, 36864, 983040, 70778880, 240000, 240000, 511, 16, 2},
}};

// Only the levels from the first to the last admit interlaced coding (Table A-4).
inline constexpr int first_interlaced_level = 21;
inline constexpr int last_interlaced_level = 41;

/// Whether a stream of this level_idc may have frame_mbs_only_flag 0 (Table A-4); level 1b is below them all.
constexpr bool seq_level_allows_fields(int level_idc) {
    return level_idc >= first_interlaced_level && level_idc <= last_interlaced_level;
}

// cpbBrVclFactor and cpbBrNalFactor (Table A-2) by seq_profile_index().
inline constexpr std::array<int32_t, 7> level_factor_vcl = {1000, 1000, 1000, 1250, 3000, 4000, 4000};
inline constexpr std::array<int32_t, 7> level_factor_nal = {1200, 1200, 1200, 1500, 3600, 4800, 4800};

/// The index in level_table, or -1.
int seq_level_row(int level_idc);
/// 0 (Baseline) to 6 (High 4:4:4), or -1.
int seq_profile_index(int profile_idc);
/// The NAL factor with UseNalHRD, else the VCL factor.
int seq_cpb_br_factor(const internal_settings& settings, int profile_idc);

// The rest needs a picture size and a time base that seq_clamp_settings() admits.

/// The coded size of a frame in macroblocks; a sequence that may hold fields has an even number of rows.
int seq_frame_mb_columns(const input_description& description);
int seq_frame_mb_rows(const internal_settings& settings, const input_description& description);
int seq_frame_mb_count(const internal_settings& settings, const input_description& description);

/// Switches off what the profile lacks. Returns result_changed or result_ok.
int seq_apply_profile_limits(internal_settings& settings);

/// The lowest level that holds the stream; 51 when none does.
int seq_auto_level(const internal_settings& settings, const input_description& description);
/// Lowers the stream to Level, which is a row of the table. Returns result_changed or result_unattainable.
int seq_clamp_to_level(internal_settings& settings, const input_description& description);
/// Lowers the stream where Level demands it. Returns result_ok, result_changed or result_unattainable.
int seq_check_level(internal_settings& settings, const input_description& description);

}  // namespace quarnel
