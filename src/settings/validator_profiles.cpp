// The validator's rules per profile.
#include "settings/validator_profiles.h"

namespace quarnel {
namespace {

// Holds encoder settings to the ranges that each H.264 profile allows, then applies rules that
// depend on several settings together. profile_of maps profile_id to a rule_profile, range_of
// looks for a range specific to that profile and falls back to the Baseline range, and
// chk_profile_rule reports and clamps the value. The order of the enumerators matters: they index
// profile_names, and ranges of profiles are tested with <= and >. Corrections go into the shared
// run.settings, so the checks for interlacing and levels see what earlier ones changed.
enum rule_profile { baseline, main, high, high10, high422, high444 };

// Indexed by rule_profile, so the order must match that of the enumerators.
constexpr const char* profile_names[] = {"Baseline", "Main", "High", "High10", "High422", "High444"};

/// A profile_id without rules of its own is held to those of Baseline.
rule_profile profile_of(const enc_settings& settings) {
    switch (settings.profile_id) {
        case H264Q_PROFILE_MAIN: return main;
        case H264Q_PROFILE_HIGH: return high;
        case H264Q_PROFILE_HIGH_10: return high10;
        case H264Q_PROFILE_HIGH_422: return high422;
        case H264Q_PROFILE_HIGH_444: return high444;
        // Such an id then fails the Baseline rule for profile_id, which allows only 0.
        default: return baseline;
    }
}

// Both ends are allowed; equal ends mean that the setting has one permitted value.
struct value_range {
    int32_t min;
    int32_t max;
};

// always_corrected clamps the value even when run.adjust is off, as the level checks compute with
// the picture size and need it in range. unless_display_aspect skips the rule when a display
// aspect ratio is given through pic_ar_x or pic_ar_y.
enum class rule_kind { plain, always_corrected, unless_display_aspect };

struct range_rule {
    const char* name;
    settings_field field;
    // Applies to every profile that has no row for this field in profile_ranges.
    value_range baseline_range;
    rule_kind kind = rule_kind::plain;
};

/// In the order of checking.
constexpr range_rule range_rules[] = {
    {"profile_id", &enc_settings::profile_id, {0, 0}},
    {"idr_interval", &enc_settings::idr_interval, {0, 300}},
    {"reordering_delay", &enc_settings::reordering_delay, {1, 1}},
    {"interlace_mode", &enc_settings::interlace_mode, {0, 0}},
    {"frame_mbs_mode", &enc_settings::frame_mbs_mode, {0, 0}},
    {"def_horizontal_size", &enc_settings::def_horizontal_size, {16, 4096}, rule_kind::always_corrected},
    {"def_vertical_size", &enc_settings::def_vertical_size, {16, 2304}, rule_kind::always_corrected},
    {"num_reference_frames", &enc_settings::num_reference_frames, {1, 16}},
    {"rd_optimization", &enc_settings::rd_optimization, {0, 1}},
    {"max_l0_active", &enc_settings::max_l0_active, {0, 31}},
    {"max_l1_active", &enc_settings::max_l1_active, {0, 31}},
    {"quant_pI", &enc_settings::quant_pI, {0, 51}},
    {"quant_pP", &enc_settings::quant_pP, {0, 51}},
    {"quant_pB", &enc_settings::quant_pB, {0, 51}},
    {"bit_rate_mode", &enc_settings::bit_rate_mode, {0, 3}},
    {"inter_search_shape", &enc_settings::inter_search_shape, {0, 1}},
    {"entropy_coding_mode", &enc_settings::entropy_coding_mode, {0, 0}},
    {"use_hadamard_transform", &enc_settings::use_hadamard_transform, {0, 1}},
    {"sar_width", &enc_settings::sar_width, {1, 1024}, rule_kind::unless_display_aspect},
    {"sar_height", &enc_settings::sar_height, {1, 1024}, rule_kind::unless_display_aspect},
    {"video_format", &enc_settings::video_format, {-1, 5}},
    {"video_full_range", &enc_settings::video_full_range, {0, 1}},
    {"num_units_in_tick", &enc_settings::num_units_in_tick, {1, H264Q_CLOCK_RATE}},
    {"time_scale", &enc_settings::time_scale, {1, H264Q_CLOCK_RATE}},
    {"use_deblocking_filter", &enc_settings::use_deblocking_filter, {0, 1}},
    {"deblocking_alphaC0_offset", &enc_settings::deblocking_alphaC0_offset, {-6, 6}},
    {"deblocking_beta_offset", &enc_settings::deblocking_beta_offset, {-6, 6}},
    {"bit_depth_luma", &enc_settings::bit_depth_luma, {0, 8}},
    {"bit_depth_chroma", &enc_settings::bit_depth_chroma, {0, 8}},
    {"chroma_format", &enc_settings::chroma_format, {H264Q_CHROMA_420, H264Q_CHROMA_420}},
    {"write_au_delimiters", &enc_settings::write_au_delimiters, {0, 1}},
    {"write_seq_end_code", &enc_settings::write_seq_end_code, {0, 1}},
    {"write_timestamps", &enc_settings::write_timestamps, {0, 1}},
    {"timestamp_offset", &enc_settings::timestamp_offset, {0, 9999999}},
    {"vcsd_sensibility", &enc_settings::vcsd_sensibility, {0, 100}},
    {"b_slice_reference", &enc_settings::b_slice_reference, {0, 1}},
    {"b_slice_pyramid", &enc_settings::b_slice_pyramid, {0, 1}},
    {"fixed_i_position", &enc_settings::fixed_i_position, {0, 1}},
    {"isolated_gops", &enc_settings::isolated_gops, {0, 1}},
};

// An exception to the Baseline range for consecutive profiles, `first` and `last` included. A row
// from INT32_MIN to INT32_MAX lifts the limit altogether, as for fixed_i_position in High10.
struct profile_range {
    settings_field field;
    rule_profile first;
    rule_profile last;
    value_range range;
};

/// Where the profiles from `first` to `last` differ from Baseline.
constexpr profile_range profile_ranges[] = {
    {&enc_settings::profile_id, main, main, {H264Q_PROFILE_MAIN, H264Q_PROFILE_MAIN}},
    {&enc_settings::profile_id, high, high, {H264Q_PROFILE_HIGH, H264Q_PROFILE_HIGH}},
    {&enc_settings::profile_id, high10, high10, {H264Q_PROFILE_HIGH_10, H264Q_PROFILE_HIGH_10}},
    {&enc_settings::profile_id, high422, high444, {H264Q_PROFILE_HIGH_422, H264Q_PROFILE_HIGH_422}},
    {&enc_settings::reordering_delay, main, high444, {1, 11}},
    {&enc_settings::interlace_mode, main, high444, {0, 2}},
    {&enc_settings::frame_mbs_mode, main, high444, {0, 1}},
    {&enc_settings::num_reference_frames, main, high, {2, 16}},
    {&enc_settings::num_reference_frames, high10, high444, {0, 16}},
    {&enc_settings::entropy_coding_mode, main, high444, {0, 1}},
    {&enc_settings::bit_depth_luma, high10, high444, {0, 10}},
    {&enc_settings::bit_depth_chroma, high10, high444, {0, 10}},
    {&enc_settings::chroma_format, high, high10, {H264Q_CHROMA_400, H264Q_CHROMA_420}},
    {&enc_settings::chroma_format, high422, high422, {H264Q_CHROMA_400, H264Q_CHROMA_422}},
    {&enc_settings::chroma_format, high444, high444, {H264Q_CHROMA_400, H264Q_CHROMA_444}},
    {&enc_settings::fixed_i_position, high10, high10, {INT32_MIN, INT32_MAX}},
    {&enc_settings::isolated_gops, high10, high10, {INT32_MIN, INT32_MAX}},
};

value_range range_of(const range_rule& rule, rule_profile profile) {
    // The first matching row wins, so rows for the same field should not overlap in profiles. For
    // bit_depth_luma, High10 finds {0, 10}, while High finds no row and keeps {0, 8} from
    // Baseline.
    for (const profile_range& row : profile_ranges)
        if (row.field == rule.field && row.first <= profile && profile <= row.last) return row.range;
    return rule.baseline_range;
}

void chk_profile_rule(validation& run, rule_profile profile, const range_rule& rule) {
    enc_settings& s = run.settings;
    // One positive component is enough to skip the sample aspect ratio rules.
    if (rule.kind == rule_kind::unless_display_aspect && (s.pic_ar_x > 0 || s.pic_ar_y > 0)) return;
    const value_range range = range_of(rule, profile);
    // Clamping both tests the value and finds its replacement: an idr_interval of 400 gives 300,
    // which differs and is reported, while 250 comes back unchanged and passes.
    const int32_t allowed = std::clamp(s.*rule.field, range.min, range.max);
    if (s.*rule.field == allowed) return;
    // A single permitted value gets its own wording: a reordering_delay of 3 must be 1 in
    // Baseline, whereas 12 in Main is told the range [1, 11].
    if (range.min == range.max)
        run.limit_error("C012:H.264 Validation Error: In '%s' profile,'%s' must be %d.", profile_names[profile],
                        rule.name, allowed);
    else
        run.limit_error("C011:H.264 Validation Error: In '%s' profile, '%s' must be in the range [%d, %d].",
                        profile_names[profile], rule.name, range.min, range.max);
    // The results of the limit_error calls are not used here, because a picture size has to be
    // corrected whatever they return.
    if (run.adjust || rule.kind == rule_kind::always_corrected) s.*rule.field = allowed;
}

/// Interlaced coding rules this tool out.
void chk_dependent_rule(validation& run, const char* profile, int32_t& tool, const char* name) {
    const int32_t interlace_mode = run.settings.interlace_mode;
    if (tool != 0 && is_one_of(interlace_mode, {H264Q_INTERLACE_FIELDS, H264Q_INTERLACE_MBAFF}) &&
        run.limit_error("C013:H.264 Validation Error: In '%s' profile, '%s' must be %d if '%s' is %d.", profile, name,
                        0, "interlace_mode", interlace_mode))
        tool = 0;
}

}  // namespace

void chk_profile_rules(validation& run) {
    enc_settings& s = run.settings;
    // Comes before profile_of, so that a lowered profile_id is judged by the High422 rules. If it
    // is not lowered, the range rule for profile_id reports it again, as High444 also has to be
    // H264Q_PROFILE_HIGH_422.
    if (s.profile_id > H264Q_PROFILE_HIGH_422 &&
        run.error("C099:H.264 Validation Error: maximum profile id for this version is %d.", H264Q_PROFILE_HIGH_422))
        s.profile_id = H264Q_PROFILE_HIGH_422;
    // Determined once for the whole loop: a correction of profile_id by the first rule does not
    // change which ranges the remaining rules use.
    const rule_profile profile = profile_of(s);
    for (const range_rule& rule : range_rules) chk_profile_rule(run, profile, rule);
}

void chk_dependent_rules(validation& run) {
    enc_settings& s = run.settings;
    // Relies on the order of rule_profile: High10, High422 and High444 are exempt from everything
    // below, including the bit rate rule.
    if (profile_of(s) > high) return;
    const char* profile = profile_names[profile_of(s)];
    chk_dependent_rule(run, profile, s.b_slice_reference, "b_slice_reference");
    chk_dependent_rule(run, profile, s.b_slice_pyramid, "b_slice_pyramid");
    // Compares two settings, which the fixed ranges of range_rules cannot express. Only VBR with
    // hrd_maintain is concerned, and the correction lowers bit_rate rather than raising the
    // maximum.
    if (s.bit_rate_mode == H264Q_RATE_VBR && s.hrd_maintain && s.bit_rate > s.max_bit_rate &&
        run.limit_error("C014:H.264 Validation Error: In '%s' profile, '%s' must be in the range [0,'%s'].", profile,
                        "bit_rate", "max_bit_rate"))
        s.bit_rate = s.max_bit_rate;
}

void chk_level_required_value(validation& run) {
    enc_settings& s = run.settings;
    const rule_profile profile = profile_of(s);
    // The listed levels allow only progressive coding in Main and High; levels between them, such
    // as 2.1 to 4.1, are left alone. Baseline needs no entry, since range_rules already fixes its
    // interlace_mode.
    const bool progressive_only =
        (profile == main || profile == high) && is_one_of(s.level_id, {10, H264Q_LEVEL_1B, 11, 12, 13, 20, 42, 50, 51});
    // The correction gives up interlacing and keeps the level. The message shows level_id / 10.0,
    // so 42 reads as 4.2.
    if (progressive_only && s.interlace_mode != H264Q_INTERLACE_PROGRESSIVE &&
        run.limit_error("C020:H.264 Validation Error: %s must be %i for %s Level %.1f.", "interlace_mode",
                        H264Q_INTERLACE_PROGRESSIVE, profile_names[profile], s.level_id / 10.0))
        s.interlace_mode = H264Q_INTERLACE_PROGRESSIVE;
}

}  // namespace quarnel
