// Performance levels: which coding tools are worth their time, from 0 (fastest) to 15 (best).
#include "settings/presets.h"
#include "settings/validator.h"
#include "settings/validator_levels.h"

namespace quarnel {
namespace {

using S = enc_settings;

/// The field is `on` at the levels from `first` to `last`, and 0 at the others.
struct tool_switch {
    settings_field field;
    int first;
    int last;
    int32_t on = 1;
};

// Each of these fields is written at every level, also with 0, so a value that a preset gave it
// does not survive. Level 8, for example, has CABAC and inter 4x4, but intra 4x4 and deblocking
// only start at 9.
constexpr tool_switch tool_switches[] = {
    {&S::live_mode, 0, 2},
    {&S::fast_multi_ref_me, 0, 9},
    {&S::fast_rd_optimization, 0, 9},
    {&S::fast_sub_block_me, 0, 10},
    {&S::enable_fast_inter_decisions, 0, 12},
    {&S::enable_fast_intra_decisions, 0, 14},
    {&S::enable_intra_16x16, 0, 15},
    {&S::enable_intra_8x8, 3, 15},
    {&S::enable_inter_8x8, 4, 15},
    {&S::enable_inter_16x16, 5, 15},
    {&S::me_subpel_mode, 7, 15, H264Q_SUBPEL_QUARTER},
    {&S::entropy_coding_mode, 8, 15, H264Q_ENTROPY_CABAC},
    {&S::enable_inter_4x4, 8, 15},
    {&S::me_weighted_p_mode, 8, 15},
    {&S::inter_search_shape, 9, 15},
    {&S::enable_intra_4x4, 9, 15},
    {&S::use_deblocking_filter, 9, 15},
};

// Indexed by level without a check, so preset_performance_level() has to refuse larger levels
// first. Level 11 asks for 4 frames.
constexpr int32_t references_by_level[H264Q_PERFORMANCE_BEST + 1] = {2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5};

/// Interlaced streams and DivXPlus cannot go to a level with a larger DPB than that of level 4.
int32_t reference_frames(const S& s, int level) {
    const int32_t wanted = references_by_level[level];
    const bool is_divx = s.video_type == H264Q_TYPE_DIVX_PLUS;
    const int64_t luma_bytes = int64_t{s.def_horizontal_size} * s.def_vertical_size;
    const int64_t frame_bytes = luma_bytes + luma_bytes / 2;
    if ((s.interlace_mode == H264Q_INTERLACE_PROGRESSIVE && !is_divx) || frame_bytes <= 0) return wanted;
    // A 1920x1080 frame takes 3110400 bytes at 4:2:0 and 8 bits, and the 12582912 bytes of level 4
    // hold four of them. Level 15 asks for 5 and gets 4, or 3 for DivXPlus with a B pyramid.
    const int64_t frames = chk_level_max_dpb(40) / frame_bytes - (is_divx && s.b_slice_pyramid ? 1 : 0);
    return std::min(wanted, saturate_int32(frames));
}

/// One step per level, up to a third of the picture's mean side.
int32_t search_range(const S& s, int level) {
    // Summed in 64 bits, so that large sizes cannot overflow; a negative sum counts as 0.
    int64_t side = std::max<int64_t>(int64_t{s.def_horizontal_size} + s.def_vertical_size, 0) / 2;
    if (s.interlace_mode == H264Q_INTERLACE_FIELDS) side /= 2;
    const int step = side <= 320 ? 8 : side <= 1000 ? 16 : 32;
    // For 1920x1080 in frames the side is 1500 and the step 32, so the cap is 500 / 32 = 15 steps:
    // level 8 gives 256 and level 15 gives 480. Coded as fields, the side is 750, the step 16 and
    // level 8 gives 128.
    return step * static_cast<int32_t>(std::min<int64_t>(level, side / 3 / step));
}

void set_tools(S& s, int level) {
    for (const tool_switch& tool : tool_switches)
        s.*tool.field = level >= tool.first && level <= tool.last ? tool.on : 0;
    // Neither profile has CABAC, which the table has just switched on from level 8, so this must
    // follow the loop.
    if (is_one_of(s.profile_id, {H264Q_PROFILE_BASELINE, H264Q_PROFILE_EXTENDED}))
        s.entropy_coding_mode = H264Q_ENTROPY_CAVLC;
    s.use_hadamard_transform = is_one_of(level, {12, 14, 15});
    if (level < 12) s.masking_strength_complexity = 0;
    const bool is_handheld = is_one_of(s.video_type, {H264Q_TYPE_PSP, H264Q_TYPE_PSP_480X270, H264Q_TYPE_PSP_640X480,
                                                      H264Q_TYPE_IPOD, H264Q_TYPE_IPOD_640X480});
    // The count depends on picture size, scan, video type and B pyramid, which must be set by now.
    if (!is_handheld) s.num_reference_frames = reference_frames(s, level);
    s.search_range = search_range(s, level);
}

}  // namespace

void preset_performance_level(enc_settings& settings, uint32_t level) {
    // A level out of range or an AVC-Intra type leaves the settings exactly as they were, without
    // validation.
    if (level > H264Q_PERFORMANCE_BEST || is_avc_intra_type(settings.video_type)) return;
    set_tools(settings, static_cast<int>(level));
    // The table knows little of profile and level, so the validator runs last and sees the final
    // combination.
    chk_validate_settings(nullptr, &settings, H264Q_CHECK_ADJUST | H264Q_CHECK_FIND_LEVEL);
}

}  // namespace quarnel
