// The engine's own performance levels. The exported ones work on the host's record and differ in detail.
#include <algorithm>
#include <array>
#include <bit>

#include "settings/clamp.h"

namespace quarnel {
namespace {

// Indexed by PerformanceLevel. Its length also sets the levels that seq_set_performance_level
// accepts, 0 to 15.
constexpr std::array<int32_t, 16> reference_frames_by_level = {1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 7};

/// One less than a power of two that grows with the picture and the level.
int32_t search_range_for(int level, const internal_settings& s, const input_description& description) {
    if (level == 0) return 0;
    const int height = s.InterlaceMode == interlace_fields ? description.height / 2 : description.height;
    // The shift falls from 7 at level 1 to 2 at level 15. A width of 1920 at level 5 gives 1920 >>
    // 5 = 60, rounded up to 64, so the range is 63. The clamp keeps the result between 3 and
    // max_search_range.
    const int span = std::max(description.width, height) >> (7 - (level + 1) / 3);
    const int range = static_cast<int>(std::bit_ceil<unsigned>(std::clamp(span, 4, max_search_range))) - 1;
    return level < 4 ? std::min(range, (2 << level) - 1) : range;
}

}  // namespace

bool seq_set_performance_level(internal_settings& s, const input_description& description) {
    const int level = s.PerformanceLevel;
    if (s.PerformanceLevelLock || level < 0 || level >= std::ssize(reference_frames_by_level)) return false;

    s.EntropyMode = level >= 8 && s.Profile != profile_idc_baseline && s.Profile != profile_idc_extended;
    s.SubPelMode = level >= 7 ? 2 : 0;
    s.SubBlockMode = level >= 9;
    s.NumRefFrames = reference_frames_by_level[level];
    // Levels 0 and 1 have a single reference frame, too few for B pictures to predict from both
    // sides.
    if (s.NumRefFrames < 2) s.BFramesCount = 0;
    s.SearchRange = search_range_for(level, s, description);
    s.WeightedPred = level >= 8;

    s.FastMRME = level < 10;
    s.FastSBME = level < 11;
    s.FastInterDecision = level < 13;
    s.FastIntraDecision = level < 15;
    s.HadamardTransform = level == 12 || level >= 14;
    s.RDOMode = level < 10 ? 1 : 3;

    s.EnableIntra_16x16 = 1;
    s.EnableIntra_8x8 = level >= 3;
    s.EnableIntra_4x4 = level >= 9;
    s.EnableInter_8x8 = level >= 6;
    s.EnableInter_16x16 = level >= 7;
    s.EnableInter_4x4 = level >= 8;
    // This is disable_deblocking_filter_idc, so the 1 given below level 9 turns the filter off.
    s.DeblockMode = level < 9;
    s.LiveMode = level < 3;
    if (level < 12) s.MaskingStrengthCplx = 0;

    // Runs last, so that it sees the values set above together.
    seq_clamp_settings(s, description);
    return true;
}

}  // namespace quarnel
