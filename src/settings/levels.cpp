// Profile limits, the automatic level and the lowering of a stream to a fixed level.
#include "settings/levels.h"

#include <algorithm>

namespace quarnel {
namespace {

// A profile's position here is its index into level_factor_nal and level_factor_vcl, so the order
// has to match theirs.
constexpr std::array<int, 7> known_profiles = {profile_idc_baseline, profile_idc_main,   profile_idc_extended,
                                               profile_idc_high,     profile_idc_high10, profile_idc_high422,
                                               profile_idc_high444};

/// What a stream asks of its level.
struct level_demands {
    int64_t frame_mbs;
    int64_t mbs_per_second;
    int64_t dpb_bytes;
};

level_demands demands_of(const internal_settings& s, const input_description& description) {
    const int64_t mbs = seq_frame_mb_count(s, description);
    const int64_t frames = std::clamp<int64_t>(int64_t{s.NumRefFrames} + s.PyramidCoding, 0, max_reference_frames);
    // NumUnitsInTick must not be 0. The 64-bit mbs keeps the product from overflowing: 1920x1080
    // has 8160 macroblocks, and 27000000 * 8160 / 1080000 = 204000 per second.
    return {mbs, s.TimeScale * mbs / s.NumUnitsInTick, frames * mbs * dpb_bytes_per_mb};
}

bool level_holds(const level_limits& level, const internal_settings& s, const level_demands& demands) {
    const int factor = seq_cpb_br_factor(s, s.Profile);
    // The table's bit rates and buffer sizes count in units of the factor, which depends on the
    // profile and the kind of HRD. Constant QP ignores the bit rates but still has to fit the
    // buffer size.
    return level.max_fs >= demands.frame_mbs && level.max_mbps >= demands.mbs_per_second &&
           level.max_dpb >= demands.dpb_bytes && level.max_cpb * factor >= s.CpbSize &&
           (s.RCMode == rc_mode_constant_qp || level.max_br * factor >= std::max(s.AvgBitrate, s.HssRate)) &&
           level.max_vertical_mv >= s.SearchRange;
}

}  // namespace

// Levels are ranked by row and not by level_idc, because level_1b is 16 yet ranks below level 1.1,
// which is 11. The table therefore has to run from the lowest level to the highest.
int seq_level_row(int level_idc) {
    for (size_t row = 0; row < level_table.size(); ++row) {
        if (level_table[row].level_idc == level_idc) return static_cast<int>(row);
    }
    return -1;
}

int seq_profile_index(int profile_idc) {
    const auto found = std::find(known_profiles.begin(), known_profiles.end(), profile_idc);
    return found == known_profiles.end() ? -1 : static_cast<int>(found - known_profiles.begin());
}

int seq_cpb_br_factor(const internal_settings& settings, int profile_idc) {
    // An unknown profile gets the factors of the first entry, Baseline.
    const int index = std::max(seq_profile_index(profile_idc), 0);
    return settings.UseNalHRD ? level_factor_nal[index] : level_factor_vcl[index];
}

int seq_frame_mb_columns(const input_description& description) {
    return (description.width + 15) / 16;
}

int seq_frame_mb_rows(const internal_settings& settings, const input_description& description) {
    // Where fields are possible, each field needs whole macroblocks, so rows come in pairs: 720
    // lines make 45 rows with frame_mbs_only() and 46 without.
    return settings.frame_mbs_only() ? (description.height + 15) / 16 : (description.height + 31) / 32 * 2;
}

int seq_frame_mb_count(const internal_settings& settings, const input_description& description) {
    return seq_frame_mb_columns(description) * seq_frame_mb_rows(settings, description);
}

int seq_apply_profile_limits(internal_settings& s) {
    int result = result_ok;
    // Reports a change only where the value differs, so a record that already fits gives
    // result_ok.
    const auto force = [&](int32_t& field, int32_t value) {
        if (field != value) result = result_changed;
        field = value;
    };
    if (s.Profile == profile_idc_baseline) {
        // FrameMBsMode is cleared along with InterlaceMode, since frame_mbs_only() needs both at
        // 0.
        for (int32_t* tool : {&s.BFramesCount, &s.InterlaceMode, &s.FrameMBsMode, &s.WeightedPred, &s.WeightedBiPred}) {
            force(*tool, 0);
        }
    }
    if (s.Profile == profile_idc_baseline || s.Profile == profile_idc_extended) force(s.EntropyMode, 0);
    if (s.Profile <= profile_idc_high) {
        for (int32_t* depth : {&s.BitDepthLuma, &s.BitDepthChroma}) {
            *depth = std::max(*depth, 8);  // a depth left unset is no fault
            force(*depth, 8);
        }
    }
    // Monochrome, 0, stays as it is; 4:2:2 and 4:4:4 are lowered to 4:2:0.
    if (s.Profile < profile_idc_high422) force(s.ChromaFormat, std::min(s.ChromaFormat, 1));
    if (s.Profile != profile_idc_high444) force(s.LosslessCompression, 0);
    return result;
}

int seq_auto_level(const internal_settings& settings, const input_description& description) {
    const level_demands demands = demands_of(settings, description);
    // The last row is left out of the search, so a stream that no earlier level holds gets that
    // row as its result, and the iterator can be dereferenced below.
    const auto level = std::find_if(level_table.begin(), level_table.end() - 1,
                                    [&](const level_limits& row) { return level_holds(row, settings, demands); });
    // A stream that may have fields, frame_mbs_only_flag 0, needs a level that allows them (Table A-4).
    const bool may_have_fields = settings.InterlaceMode != interlace_none || settings.FrameMBsMode != 0;
    return may_have_fields ? std::max(level->level_idc, first_interlaced_level) : level->level_idc;
}

int seq_clamp_to_level(internal_settings& s, const input_description& description) {
    // Level has to be in the table. seq_check_level does not come here with level_automatic, as
    // the level then equals the needed one.
    const level_limits& level = level_table[seq_level_row(s.Level)];
    const level_demands demands = demands_of(s, description);
    // The picture size is the one demand that cannot be lowered, so this fails before anything is
    // changed.
    if (demands.frame_mbs > level.max_fs) return result_unattainable;

    if (demands.mbs_per_second > level.max_mbps) {
        // Slows the stream down by a longer tick: 8160 macroblocks with a TimeScale of 27000000
        // and a limit of 245760 per second give 896484, about 30.1 fps.
        s.NumUnitsInTick = static_cast<int32_t>(s.TimeScale * demands.frame_mbs / level.max_mbps);
        if (s.NumUnitsInTick < 1) return result_unattainable;
    }
    if (demands.dpb_bytes > level.max_dpb) {
        // The share of PyramidCoding comes off the frames that fit: room for 4 with PyramidCoding
        // 1 leaves 3 references.
        s.NumRefFrames = static_cast<int32_t>(level.max_dpb / (demands.frame_mbs * dpb_bytes_per_mb)) - s.PyramidCoding;
        if (s.NumRefFrames < (s.BFramesCount > 0) + (s.MaxIntraPeriod != 1)) return result_unattainable;
    }

    const int factor = seq_cpb_br_factor(s, s.Profile);
    if (s.RCMode != rc_mode_constant_qp) {
        s.AvgBitrate = std::min(s.AvgBitrate, level.max_br * factor);
        s.HssRate = std::min(s.HssRate, level.max_br * factor);
    }
    s.CpbSize = std::min(s.CpbSize, level.max_cpb * factor);
    s.SearchRange = std::min(s.SearchRange, level.max_vertical_mv);
    if (s.Level < first_interlaced_level) s.InterlaceMode = interlace_none;
    return result_changed;
}

int seq_check_level(internal_settings& s, const input_description& description) {
    const int needed = seq_auto_level(s, description);
    // The automatic level is resolved only for this check; the record keeps level_automatic.
    const int level = s.Level == level_automatic ? needed : s.Level;
    int result = result_ok;
    if (seq_level_row(level) < seq_level_row(needed)) result = seq_clamp_to_level(s, description);
    // Scan and flag go together: a level without fields has frame_mbs_only_flag 1 even for a progressive stream.
    if (result >= 0 && !seq_level_allows_fields(level) && !s.frame_mbs_only()) {
        s.InterlaceMode = interlace_none;
        s.FrameMBsMode = 0;
        result = result_changed;
    }
    return result;
}

}  // namespace quarnel
