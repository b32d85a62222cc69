// The public validator: the order of its checks, and the rules that tie one setting to another.
#include "settings/validator.h"

#include <optional>

#include "settings/clamp.h"
#include "settings/conversion.h"
#include "settings/core_settings.h"
#include "settings/frame_rate.h"
#include "settings/levels.h"
#include "settings/printers.h"
#include "settings/validator_levels.h"
#include "settings/validator_profiles.h"

namespace quarnel {
namespace {

using S = enc_settings;

constexpr const char* no_weighted_b =
    "C048:H.264 Validation Error: weighted bi-prediction is not allowed for current configuration.";

// Each row holds the condition that breaks a rule, its correction and its message. In the
// reordering_delay rows a delay of 1 stands for a stream without B frames. A pic_order_cnt_type of
// 2 makes output order equal decoding order, which a longer delay contradicts; the delay is kept
// and the count type gives way.
constexpr settings_rule combination_rules[] = {
    {[](const S& s) { return s.bit_rate_mode == H264Q_RATE_CBR && !s.hrd_maintain; }, set_field<&S::hrd_maintain, 1>,
     "C062:H.264 Validation Error: hrd_maintain must be 1 for CBR encoding."},
    {[](const S& s) { return s.profile_id == H264Q_PROFILE_BASELINE && s.me_weighted_p_mode; },
     set_field<&S::me_weighted_p_mode, 0>,
     "C047:H.264 Validation Error: weighted prediction is not allowed for current configuration."},
    {[](const S& s) { return s.profile_id == H264Q_PROFILE_BASELINE && s.me_weighted_b_mode; },
     set_field<&S::me_weighted_b_mode, 0>, no_weighted_b},
    {[](const S& s) { return s.reordering_delay == 1 && s.me_weighted_b_mode; }, set_field<&S::me_weighted_b_mode, 0>,
     no_weighted_b},
    {[](const S& s) { return s.reordering_delay > 1 && s.pic_order_cnt_type == 2; },
     set_field<&S::pic_order_cnt_type, 0>,
     "C054:H.264 Validation Error: pic_order_cnt_type 2 is not allowed for video streams with B frames."},
    not_above<&S::min_idr_interval, &S::idr_interval>(
        "C050:H.264 Validation Error: min_idr_interval must be less than or equal to idr_interval."),
    not_above<&S::min_quant, &S::max_quant>(
        "C051:H.264 Validation Error: min_quant must be less than or equal to max_quant."),
    not_above<&S::encoding_buffering, &S::buffering>(
        "C060:H.264 Validation Error: encoding_buffering must be less than or equal to buffering."),
    {[](const S& s) { return s.interlace_mode && s.frame_mbs_mode == H264_FRAME_MBS_ON; },
     set_field<&S::frame_mbs_mode, H264_FRAME_MBS_OFF>,
     "C057:H.264 Validation Error: Invalid interlace_mode/frame_mbs_mode combination."},
};

// Applied only for the four pulldown modes that check_pulldown names. A wrong rate costs the host
// its pulldown, not its rate.
constexpr settings_rule pulldown_rules[] = {
    {[](const S& s) {
         // Hundredths absorb the fraction of the NTSC rates: 30000/1001 is 29.97003 and compares
         // as 2997, 60000/1001 as 5994.
         return !is_one_of(rate_hundredths(time_base_rate(s)), {2997, 3000, 5994, 6000});
     },
     set_field<&S::video_pulldown_flag, H264Q_PULLDOWN_NONE>,
     "C045:H.264 Validation Error: Invalid target frame_rate/pulldown combination. Must be 29.97, 30, 59.94 or 60."},
    {[](const S& s) { return s.interlace_mode == H264Q_INTERLACE_FIELDS; },
     set_field<&S::interlace_mode, H264Q_INTERLACE_MBAFF>,
     "C033:H.264 Validation Error: Invalid interlace/pulldown combination. Must be progressive."},
};

// Gives the slice rule its condition, its correction and the %d of its message, so the three
// agree. It depends on interlace_mode, so it must be read after check_frame_scan and
// check_pulldown, which may change that field.
int32_t mb_rows(const S& s) {
    return chk_height_mbs(s.def_vertical_size, s.interlace_mode != H264Q_INTERLACE_PROGRESSIVE);
}

constexpr settings_rule structure_rules[] = {
    {[](const S& s) { return s.reordering_delay < 4 && s.b_slice_pyramid; }, set_field<&S::b_slice_pyramid, 0>,
     "C034:H.264 Validation Error: Invalid b_slice_pyramid/reordering_delay combination. Must be disabled."},
    {[](const S& s) { return s.slice_arg > mb_rows(s); }, [](S& s) { s.slice_arg = mb_rows(s); },
     "C052:H.264 Validation Error: number of slices must be less or equal than %d.", mb_rows},
};

// Compares profile ids as numbers, so it relies on the H264Q_PROFILE_* constants rising from
// lowest_profile to High 4:4:4.
bool profile_from(const S& s, int32_t lowest_profile) {
    return s.profile_id >= lowest_profile && s.profile_id <= H264Q_PROFILE_HIGH_444;
}

// The first row can cause the second: a Main record with only enable_intra_8x8 set loses it, has
// no intra mode left, and then gets enable_intra_16x16. Swapped, the rows would let that record
// through with no mode at all.
constexpr settings_rule intra_rules[] = {
    {[](const S& s) { return !profile_from(s, H264Q_PROFILE_HIGH) && (s.enable_intra_8x8 || s.enable_inter_8x8); },
     [](S& s) { s.enable_intra_8x8 = s.enable_inter_8x8 = 0; },
     "C052:H.264 Validation Error: 8x8 intra prediction is only allowed for high profile."},
    {[](const S& s) { return !s.enable_intra_16x16 && !s.enable_intra_8x8 && !s.enable_intra_4x4; },
     set_field<&S::enable_intra_16x16, 1>, "C053:H.264 Validation Error: all intra prediction modes are disabled."},
};

// Writes to the record without asking run.error, so it takes effect even in a call that only
// checks, and adds nothing to the error count.
void normalize_time_base(S& s) {
    if (time_base_disagrees(s)) set_clock_time_base(s);
    fill_missing_frame_rate(s);
}

void check_rates_not_negative(validation& run) {
    if (run.settings.bit_rate_mode == H264Q_RATE_CONSTANT_QP) return;
    const auto check = [&](int32_t& value, const char* name) {
        if (value < 0 && run.error("C063:H.264 Validation Error: %s must not be negative.", name)) value = 0;
    };
    check(run.settings.bit_rate, "bit_rate");
    check(run.settings.max_bit_rate, "max_bit_rate");
    check(run.settings.bit_rate_buffer_size, "bit_rate_buffer_size");
}

/// Compares the depths as the engine will take them; the lower profiles and AVC-Intra have only one.
void check_equal_bit_depths(validation& run) {
    S& s = run.settings;
    if (!profile_from(s, H264Q_PROFILE_HIGH_10) || is_avc_intra_type(s.video_type)) return;
    // Depths are clamped before comparing, so 0 and 8 count as equal, as do 10 and 12, while 8 and
    // 10 do not. Chroma then takes luma's raw value, which clamps to the same depth.
    if (std::clamp(s.bit_depth_luma, 8, 10) != std::clamp(s.bit_depth_chroma, 8, 10) &&
        run.error("C064:H.264 Validation Error: bit_depth_chroma must be equal to bit_depth_luma."))
        s.bit_depth_chroma = s.bit_depth_luma;
}

/// The engine refuses these; here the host learns why.
constexpr settings_rule alpha_rules[] = {
    {[](const S& s) { return s.aux_format_idc > 0 && (s.bit_depth_luma > 8 || is_avc_intra_type(s.video_type)); },
     set_field<&S::aux_format_idc, H264Q_NO_AUX_PICTURE>,
     "C065:H.264 Validation Error: auxiliary pictures are only allowed for 8-bit video."},
    {[](const S& s) { return s.aux_format_idc > 0 && s.bit_depth_aux != 8; }, set_field<&S::bit_depth_aux, 8>,
     "C066:H.264 Validation Error: bit_depth_aux must be 8."},
};

// Integer division makes a delay of 4 need 3/2 + 2 = 3 references and a delay of 8 need 7/2 + 2 =
// 5. The 64-bit arithmetic keeps the subtraction from overflowing at the lowest possible delay.
int64_t pyramid_references(const S& s) {
    return (int64_t{s.reordering_delay} - 1) / 2 + 2;
}

// Fewest reference frames that the GOP needs; at an interval of 1 no picture predicts from
// another. The pyramid is asked before b_slice_reference because it manages with fewer: with both
// set and a delay of 8 the answer is 5, not 8. Without either, B frames need 2 and P frames 1.
int64_t references_needed(const S& s) {
    if (s.idr_interval <= 1) return 0;
    if (s.b_slice_pyramid) return pyramid_references(s);
    if (s.b_slice_reference) return s.reordering_delay;
    return s.reordering_delay > 1 ? 2 : 1;
}

/// Too few references for the GOP: blames the most demanding tool.
void check_gop_references(validation& run) {
    S& s = run.settings;
    if (s.num_reference_frames >= references_needed(s)) return;
    // The tools are asked in the reverse order of references_needed. With both set, a delay of 8
    // and 3 frames, the count is short of 5 and C037 is reported, as 8 exceeds 3. With only the
    // pyramid set, the same numbers give C038.
    if (s.b_slice_reference && s.reordering_delay > s.num_reference_frames) {
        if (run.error("C037:H.264 Validation Error: reference B frames are not allowed for current configuration."))
            switch_off_reference_b(s);
    } else if (s.b_slice_pyramid && pyramid_references(s) > s.num_reference_frames) {
        if (run.error("C038:H.264 Validation Error: pyramidical coding is not allowed for current configuration."))
            switch_off_reference_b(s);
    } else if (!s.use_b_slices && s.reordering_delay < 2) {
        if (run.error(
                "C059:H.264 Validation Error: GOP length greater than 1 is not allowed for current configuration.")) {
            // No B tool is in use here, and even the single reference of P frames is missing. An
            // idr_interval of 1 makes references_needed return 0, so a count of 0 is then enough.
            s.idr_interval = 1;
            switch_off_b_pictures(s);
        }
    } else if (run.error("C039:H.264 Validation Error: B frames/slices are not allowed for current configuration.")) {
        switch_off_b_pictures(s);
    }
}

/// Runs twice, since fitting the HRD or giving up interlacing changes what the level has to hold.
void check_level_and_hrd(validation& run, bool find_level) {
    // Read once, before a check can write level_id, so both passes below use the same level check.
    const bool is_automatic = run.settings.level_id == H264Q_LEVEL_AUTO;
    if (!is_automatic) chk_level_defined(run);
    const auto check_level = find_level || is_automatic ? chk_level_search : chk_fixed_level;
    check_level(run);
    chk_hrd_model(run);
    chk_level_required_value(run);
    check_level(run);
    chk_hrd_model(run);
}

void check_pulldown(validation& run) {
    if (is_one_of(run.settings.video_pulldown_flag,
                  {H264Q_PULLDOWN_23, H264Q_PULLDOWN_32, H264Q_PULLDOWN_23_FRAMES, H264Q_PULLDOWN_32_FRAMES}))
        chk_apply_rules(run, pulldown_rules);
}

void print_warnings(validation& run) {
    constexpr int32_t hrd_flags = H264Q_VUI_NAL_HRD | H264Q_VUI_VCL_HRD;
    S& s = run.settings;
    // wrn_printf is a bare printer: neither it nor the clearing below raises run.errors, so a
    // record with just this finding still returns H264Q_OK. The mask takes out the two HRD bits
    // and keeps the other flags.
    if (!s.hrd_maintain && (s.vui_flags & H264Q_VUI_EXPLICIT) && (s.vui_flags & hrd_flags)) {
        run.wrn_printf("C061:H.264 Validation Warning: HRD info will not be available in coded bitstream.");
        if (run.adjust) s.vui_flags &= ~hrd_flags;
    }
    // An unknown type is no error: chk_device_rules has no case for it and applies no rules.
    if (s.video_type < 0 || s.video_type > H264Q_TYPE_MAX)
        run.wrn_printf("C031:H.264 Validation Warning: unknown video type %d.", s.video_type);
}

/// A counter of 4 to 16 bits must tell `values` values apart, as far as 16 bits can.
template <typename... Arguments>
void check_counter_bits(validation& run, int32_t& bits, int64_t values, const char* message, Arguments... arguments) {
    constexpr int32_t most = 16;
    // Twenty values need 5 bits, as 16 is too few and 32 is enough. More than 65536 values stop
    // the search at 16.
    int32_t fewest = 4;
    while (fewest < most && (1 << fewest) < values) ++fewest;
    if ((bits < fewest || bits > most) && run.error(message, fewest, arguments...))
        bits = std::clamp(bits, fewest, most);
}

void check_counters(validation& run) {
    S& s = run.settings;
    check_counter_bits(
        run, s.log2_max_poc, 4 * int64_t{s.reordering_delay},
        "C050:H.264 Validation Error: log2_max_poc should be in the range of [%d..16] for reordering delay %d.",
        s.reordering_delay);
    // The product is taken in 64 bits, since both factors come from the host. A frequency of 2 and
    // an interval of 250 give 500 frames, so 9 bits. A frequency below 1 gives no usable product,
    // and 65535 asks for all 16 bits.
    const int64_t frames_per_idr = s.idr_frequency < 1 ? UINT16_MAX : int64_t{s.idr_frequency} * s.idr_interval;
    check_counter_bits(run, s.log2_max_frame_num, frames_per_idr,
                       "C051:H.264 Validation Error: log2_max_frame_num should be in the range of [%d..16] for IDR "
                       "frequency/interval %d/%d.",
                       s.idr_frequency, s.idr_interval);
}

/// The multiple of `unit` nearest to `value`, the smaller one on a tie: then the host's pictures still hold every
/// sample that the corrected record reads.
int32_t nearest_multiple(int32_t value, int32_t unit) {
    // With a unit of 4, 1082 gives 1083 / 4 = 270 and so 1080, while 1083 gives 1084. The max
    // keeps a tiny size from becoming 0: 1 with a unit of 2 becomes 2.
    return std::max((value + (unit - 1) / 2) / unit, 1) * unit;
}

/// The record as the engine will keep it, which the checks below hold the host's against. Empty when the engine
/// would refuse it.
struct engine_view {
    internal_settings settings;
    input_description description;
};

// Works on settings of its own, so the host's record stays untouched. The order counts: the
// conversion writes over the defaults, and the clamping needs both the converted settings and the
// picture description.
std::optional<engine_view> settle_as_engine(const S& s) {
    engine_view view;
    seq_set_defaults(view.settings, view.description);
    api_convert_settings(s, view.settings);
    view.description = api_input_description(s);
    if (seq_clamp_settings(view.settings, view.description) < 0) return std::nullopt;
    return view;
}

/// Table A-4 allows field and MBAFF coding, frame_mbs_only_flag 0, only at some levels; at the others the engine
/// codes frames alone, and that is the only reason left for it to do so. A fixed level of Main or High that forbids
/// interlacing is C020's.
void check_frame_scan(validation& run) {
    S& s = run.settings;
    if (s.interlace_mode == H264Q_INTERLACE_PROGRESSIVE && s.frame_mbs_mode == H264_FRAME_MBS_ON) return;
    if (s.profile_id == H264Q_PROFILE_BASELINE || is_avc_intra_type(s.video_type)) return;  // rules of their own
    const bool fixed = s.level_id != H264Q_LEVEL_AUTO;
    const bool main_or_high = s.profile_id == H264Q_PROFILE_MAIN || s.profile_id == H264Q_PROFILE_HIGH;
    if (fixed && main_or_high && s.interlace_mode != H264Q_INTERLACE_PROGRESSIVE) return;
    const std::optional<engine_view> engine = settle_as_engine(s);
    if (!engine) return;
    const internal_settings& e = engine->settings;
    if (!e.frame_mbs_only()) return;  // it keeps the host's scan
    const int level = e.Level == level_automatic ? seq_auto_level(e, engine->description) : e.Level;
    if (run.error("C068:H.264 Validation Error: Level %.1f codes frames only: interlace_mode and frame_mbs_mode must "
                  "be 0.",
                  level / 10.0)) {
        s.interlace_mode = H264Q_INTERLACE_PROGRESSIVE;
        s.frame_mbs_mode = H264_FRAME_MBS_ON;
    }
}

/// The frame cropping (H.264 7.4.2.1.1) takes whole units of luma samples off the coded frame, so a decoder would show
/// another size. The units follow the chroma format and the scan that the engine settles on.
void check_shown_size(validation& run) {
    S& s = run.settings;
    const std::optional<engine_view> engine = settle_as_engine(s);
    if (!engine) return;
    const crop_unit unit = seq_crop_unit(engine->settings);
    const int32_t width = nearest_multiple(s.def_horizontal_size, unit.x);
    const int32_t height = nearest_multiple(s.def_vertical_size, unit.y);
    if (width == s.def_horizontal_size && height == s.def_vertical_size) return;
    if (run.error("C067:H.264 Validation Error: a stream cannot show %dx%d pixels; its width must be a multiple of %d "
                  "and its height of %d, as in %dx%d.",
                  s.def_horizontal_size, s.def_vertical_size, unit.x, unit.y, width, height)) {
        s.def_horizontal_size = width;
        s.def_vertical_size = height;
    }
}

/// The order matters: each check sees the corrections of those before it.
void run_checks(validation& run, bool find_level) {
    chk_profile_rules(run);
    normalize_time_base(run.settings);
    check_rates_not_negative(run);
    check_equal_bit_depths(run);
    chk_apply_rules(run, alpha_rules);
    chk_apply_rules(run, combination_rules);
    chk_dependent_rules(run);
    check_gop_references(run);
    check_level_and_hrd(run, find_level);
    // After the level checks, since the level decides whether fields are possible; before the
    // pulldown and slice rules, which read interlace_mode.
    check_frame_scan(run);
    check_pulldown(run);
    chk_apply_rules(run, structure_rules);
    print_warnings(run);
    chk_buffer_fullness(run);
    chk_apply_rules(run, intra_rules);
    chk_device_rules(run);
    // The device rules can replace the picture size, so the cropping check waits for them.
    check_shown_size(run);
    // Last, because its bounds come from reordering_delay, idr_frequency and idr_interval, which
    // check_gop_references and the device rules may change.
    check_counters(run);
}

}  // namespace

// Resolves the host's printers, runs the checks and turns the error count into a result. The
// printers come before the null test so that a missing record can still be reported through C000.
int chk_validate_settings(resource_callback get, enc_settings* settings, uint32_t options) {
    const h264q_printer err_printf = api_resolve(get, "err_printf", api_silent_printf);
    const h264q_printer wrn_printf = api_resolve(get, "wrn_printf", api_silent_printf);
    const h264q_printer inf_printf = api_resolve(get, "inf_printf", api_silent_printf);
    if (!settings) {
        err_printf("C000:H.264 Validation Check: No settings given.");
        return H264Q_FAILED;
    }
    // err_printf is silent when the host supplies none, but limit_printf, resolved under the same
    // name, falls back to api_default_printf.
    validation run{
        .settings = *settings,
        .adjust = (options & H264Q_CHECK_ADJUST) != 0,
        .err_printf = err_printf,
        .wrn_printf = wrn_printf,
        .limit_printf = api_resolve(get, "err_printf", api_default_printf),
    };
    run_checks(run, (options & H264Q_CHECK_FIND_LEVEL) != 0);
    // Warnings do not count here. Without H264Q_CHECK_ADJUST a record with errors fails; with it
    // the result is H264Q_ADJUSTED however many errors were found.
    if (run.errors == 0) return H264Q_OK;
    err_printf("C001:H.264 Validation Check: %d error(s) found.", run.errors);
    if (!run.adjust) return H264Q_FAILED;
    inf_printf("C002:H.264 Validation Check: parameters have been adjusted.");
    return H264Q_ADJUSTED;
}

}  // namespace quarnel
