// The running figures of an encoding: sizes, quantisers and PSNR, and their text report.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "base/row_bands.h"
#include "kernels/kernels.h"
#include "picture/picture_record.h"
#include "settings/core_settings.h"

namespace quarnel {

/// Index of the quality figures.
enum quality_plane : int { quality_y, quality_u, quality_v, quality_all, quality_aux, quality_plane_count };

struct enc_stats {
    double frame_rate = 0;
    uint32_t frames_received = 0;
    uint32_t frames_encoded = 0;
    uint32_t total_ticks = 0;
    uint64_t elapsed_time = 0;  ///< this and the next: clock ticks inside the engine, milliseconds outside
    uint64_t encoding_time = 0;
    double bits_written = 0;
    double average_bit_rate = 0;  ///< bit/s

    // Of the last picture.
    int32_t fullness_before = 0;
    int32_t fullness_after = 0;
    uint32_t cpb_removal_delay = 0;
    int qp_min = 0;
    int qp_max = 0;
    double qp_avg = 0;
    std::array<double, quality_plane_count> psnr{};

    // Since the start.
    std::array<double, quality_plane_count> ssd_sum{};
    std::array<double, quality_plane_count> samples_measured{};
    std::array<double, quality_plane_count> overall_psnr{};
    double qp_avg_sum = 0;  ///< of the frames' average QPs; a field counts half
};

/// Sum of squared differences between two planes of one size and sample width, in bands of rows on `bands` if it is
/// not null. The bands' sums are whole numbers, so their order does not change the total.
uint64_t stats_ssd_plane(const kernel_pointers& kernels, const plane& a, const plane& b, row_bands* bands = nullptr);

/// In dB; 120 for an exact match or no samples.
double stats_psnr(double samples, double ssd, int bit_depth);

/// Counts a coded picture whose access unit has `bytes` bytes. The two times and frames_received are the engine's.
void stats_count_picture(enc_stats& stats, const core_settings& core, const picture_record& picture, size_t bytes);

/// Measures a coded picture, not yet released, against its reconstruction, on `bands` as stats_ssd_plane() does.
/// `alpha_view` may be null.
void enc_accumulate_quality(enc_stats& stats, const core_settings& core, const kernel_pointers& kernels,
                            const picture_record& picture, const picture_view& view, const picture_view* alpha_view,
                            row_bands* bands);

/// A progress line when `mode` is 2 or more, else the closing summary. The times must be milliseconds.
void stats_write(std::FILE* file, const enc_stats& stats, const internal_settings& settings, int mode);

}  // namespace quarnel
