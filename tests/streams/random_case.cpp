/*
 * Turns a seed into a complete encoding job and can put that job into words. One generator is
 * handed through all the drawing functions, so the order and number of rolls belong to the result:
 * a roll added, removed or moved changes what later draws yield for the same seed. A case starts
 * from a preset; format, table-driven settings, rates, matrices and engine settings are laid over
 * it in that order, and content and mid-stream events follow. The tables serve both drawing and
 * description, so a new row takes part in both.
 */
#include "streams/random_case.h"

#include <algorithm>
#include <random>
#include <span>
#include <sstream>

namespace quarnel::test {
namespace {

using S = enc_settings;
using E = internal_settings;

/// The standard's distributions differ between libraries; its generator does not.
class dice {
public:
    explicit dice(uint32_t seed) : generator_(seed) {}

    // Both ends are included: -6 to 6 takes the remainder by 13, 0 to 12, and shifts it down by 6.
    // `high` must not lie below `low`; one less would already divide by zero.
    int between(int low, int high) { return low + static_cast<int>(generator_() % (high - low + 1)); }
    // 0 never comes true and 100 always does, but either way one roll is used up.
    bool chance(int percent) { return between(0, 99) < percent; }
    /// Faults gather at the ends of a range.
    int favouring_ends(int low, int high) { return !chance(20) ? between(low, high) : chance(50) ? low : high; }

    // A value listed twice is twice as likely, which is how the callers weight their choices. The
    // list must not be empty.
    template <typename Value>
    Value one_of(std::initializer_list<Value> values) {
        return values.begin()[between(0, static_cast<int>(values.size()) - 1)];
    }

private:
    std::mt19937 generator_;
};

template <typename Record>
struct knob {
    const char* name;
    // Only int32_t members fit into a table. The frame rate and the arrays are therefore drawn and
    // described by code of their own.
    int32_t Record::*field;
    int percent = 0;  ///< how often it leaves the preset's value; 0 for those that a function below draws
    // The default range of 0 to 1 suits switches, which give only a percentage in their rows.
    int low = 0;
    int high = 1;
};

// Makes the name and the member pointer from one word, so a description cannot name a field other
// than the one drawn.
#define KNOB(field) #field, &S::field

/// Those that an update changes.
constexpr knob<S> live_knobs[] = {
    {KNOB(entropy_coding_mode), 100},
    {KNOB(idr_interval), 60, 0, 12},
    {KNOB(min_idr_interval), 30, 0, 6},
    {KNOB(idr_frequency), 60, 0, 3},
    {KNOB(reordering_delay), 90, 1, 5},
    {KNOB(b_slice_reference), 80},
    {KNOB(b_slice_pyramid), 80},
    {KNOB(adaptive_b_frames), 80},
    {KNOB(use_scene_detection), 50},
    {KNOB(fixed_i_position), 40},
    {KNOB(isolated_gops), 50},
    {KNOB(num_reference_frames), 70, 1, 16},
    {KNOB(max_l0_active), 25, 0, 6},
    {KNOB(max_l1_active), 25, 0, 31},
    {KNOB(search_range), 40, 0, 70},
    {KNOB(me_subpel_mode), 40, 0, 2},
    {KNOB(inter_search_shape), 50},
    {KNOB(me_weighted_p_mode), 50},
    {KNOB(allow_out_of_pic_mvs), 50},
    {KNOB(constrained_me), 50},
    {KNOB(enable_intra_16x16), 50},
    {KNOB(enable_intra_8x8), 50},
    {KNOB(enable_intra_4x4), 50},
    {KNOB(enable_intra_pcm), 20},
    {KNOB(enable_inter_16x16), 50},
    {KNOB(enable_inter_8x8), 50},
    {KNOB(enable_inter_4x4), 50},
    {KNOB(enable_inter_pcm), 20},
    {KNOB(use_deblocking_filter), 30},
    {KNOB(deblocking_alphaC0_offset), 50, -6, 6},
    {KNOB(deblocking_beta_offset), 50, -6, 6},
    {KNOB(deblocking_adaptive_strength), 40},
    {KNOB(rd_optimization), 50},
    {KNOB(fast_rd_optimization), 80},
    {KNOB(use_hadamard_transform), 80},
    {KNOB(enable_fast_intra_decisions), 80},
    {KNOB(enable_fast_inter_decisions), 80},
    {KNOB(fast_multi_ref_me), 80},
    {KNOB(fast_sub_block_me), 80},
    {KNOB(quant_optimization), 60, 0, 2},
    {KNOB(grain_optimization), 30, 0, 2},
    {KNOB(fgo_strength), 25, 0, 100},
    {KNOB(bit_rate_mode), 100, 0, 3},
    {KNOB(hrd_maintain), 50},
    {KNOB(quant_pI), 70, 0, 51},
    {KNOB(quant_pP), 70, 0, 51},
    {KNOB(quant_pB), 70, 0, 51},
    {KNOB(min_quant), 20, 0, 40},
    {KNOB(max_quant), 15, 20, 51},
    {KNOB(cb_offset), 40, -12, 12},
    {KNOB(cr_offset), 40, -12, 12},
    {KNOB(masking_strength_luma), 20, -100, 100},
    {KNOB(masking_strength_contrast), 20, -100, 100},
    {KNOB(masking_strength_complexity), 20, -100, 100},
    {KNOB(slice_size_limit), 8, 1, 30000},
    {KNOB(cpb_removal_delay), 5, 0, 20},
    {KNOB(bit_rate)},
    {KNOB(max_bit_rate)},
    {KNOB(bit_rate_buffer_size)},
    {KNOB(vbv_buffer_units)},
    {KNOB(vbv_buffer_fullness)},
    {KNOB(vbv_buffer_fullness_trg)},
};

// Drawn once for each case and left alone by an update. The rows without a percentage at the end
// are never changed by the table; they are listed so that describe names them.
constexpr knob<S> fixed_knobs[] = {
    {KNOB(interlace_mode), 100, 0, 2},
    {KNOB(field_order), 100},
    {KNOB(frame_mbs_mode), 50},
    {KNOB(slice_arg), 50, 0, 7},
    {KNOB(constrained_intra_pred), 60},
    {KNOB(air_mode), 15, 1, 3},
    {KNOB(denoise_strength_y), 15, 0, 100},
    {KNOB(denoise_strength_c), 15, 0, 100},
    {KNOB(black_level), 10, 0, 100},
    {KNOB(video_pulldown_flag), 20, 0, 8},
    {KNOB(stream_type), 15, 0, 3},
    {KNOB(vui_flags), 25, 0, 0x7FF},
    {KNOB(write_au_delimiters), 50},
    {KNOB(write_seq_end_code), 50},
    {KNOB(write_timestamps), 50},
    {KNOB(timestamp_offset), 20, 0, 9999999},
    {KNOB(drop_frame_timecode), 30},
    {KNOB(write_single_sei), 50},
    {KNOB(write_sps), 50},
    {KNOB(write_pps), 50},
    {KNOB(log2_max_poc), 60, 4, 6},
    {KNOB(log2_max_frame_num), 60, 4, 16},
    {KNOB(pic_order_cnt_type), 50, 0, 2},
    {KNOB(pic_order_present), 50},
    {KNOB(fixed_frame_rate), 30},
    {KNOB(double_tick), 30},
    {KNOB(sar_width), 15, 1, 15},
    {KNOB(sar_height), 15, 1, 15},
    {KNOB(pic_ar_x), 30, 0, 16},
    {KNOB(pic_ar_y), 30, 0, 9},
    {KNOB(video_format), 20, -1, 5},
    {KNOB(video_full_range), 20},
    {KNOB(hrd_bit_rate_scale), 5, 0, 4},
    {KNOB(hrd_cpb_size_scale), 5, 0, 4},
    {KNOB(aux_format_idc), 10, 0, 3},
    {KNOB(live_mode), 15},
    {KNOB(buffering), 30, 0, 2},
    {KNOB(encoding_buffering), 20, 0, 1},
    {KNOB(cpu_opt), 30, 0, 6},
    {KNOB(num_threads), 90, 1, 4},
    {KNOB(use_worker_thread), 80},
    {KNOB(video_type)},
    {KNOB(profile_id)},
    {KNOB(level_id)},
    {KNOB(chroma_format)},
    {KNOB(bit_depth_luma)},
    {KNOB(def_horizontal_size)},
    {KNOB(def_vertical_size)},
    {KNOB(use_scaling_matrix)},
};

#undef KNOB

// Rows with equal ends force a single value whenever they are drawn. These fields belong to the
// engine's own settings, so they are kept as assignments for the runner of the case instead of
// being written here.
constexpr knob<E> engine_knobs[] = {
    {"DeblockMode", &E::DeblockMode, 50, 2, 2},
    {"RDOMode", &E::RDOMode, 40, 2, 2},
    {"TransformType", &E::TransformType, 40, transform_4x4_only, transform_8x8_only},
    {"FastIntraDecision", &E::FastIntraDecision, 30, 2, 2},
    {"FastInterDecision", &E::FastInterDecision, 30, 2, 2},
    {"FastMRME", &E::FastMRME, 30, 2, 2},
    {"FastSBME", &E::FastSBME, 30, 2, 2},
    {"HadamardTransform", &E::HadamardTransform, 30, 2, 2},
    {"Lambda", &E::Lambda, 30, 10, 150},
    {"EnableME", &E::EnableME, 10, 0, 0},
    {"UseVclHRD", &E::UseVclHRD, 20},
};

// Rolls for each row in table order, including those with 0 percent, so even a row that only
// serves the description shifts the later draws.
void turn(dice& roll, std::span<const knob<S>> knobs, S& settings) {
    for (const knob<S>& row : knobs) {
        // Four times in five the value is spread evenly over the range, otherwise it is one of the
        // ends. For 0 to 51 each end comes up in about 11.5 percent of the draws instead of 2.
        if (roll.chance(row.percent)) settings.*row.field = roll.favouring_ends(row.low, row.high);
    }
    // Derived, not drawn, so that it agrees with the delay: 1 means no B pictures, 3 means there
    // are some. The call for the fixed table still sees the preset's delay, so the live table has
    // to be turned afterwards.
    settings.use_b_slices = settings.reordering_delay > 1;
}

// Half of the usual sides are whole macroblocks, 16 to 144, and the others are any even number in
// that range, most of which need cropping.
int draw_side(dice& roll) {
    // Setting the lowest bit makes the side odd, from 17 to 99. Such a side does not divide into
    // whole 4:2:0 chroma samples.
    if (roll.chance(4)) return roll.between(17, 99) | 1;
    return roll.chance(50) ? 16 * roll.between(1, 9) : 2 * roll.between(8, 72);
}

// Profile, level, chroma format and depth are drawn independently, so combinations that a profile
// forbids, such as Baseline at 10 bits, do occur.
void draw_format(dice& roll, S& s) {
    s.profile_id = roll.one_of({H264Q_PROFILE_BASELINE, H264Q_PROFILE_MAIN, H264Q_PROFILE_HIGH, H264Q_PROFILE_HIGH,
                                H264Q_PROFILE_HIGH_10, H264Q_PROFILE_HIGH_422, H264Q_PROFILE_HIGH_422});
    s.level_id = roll.chance(60) ? H264Q_LEVEL_AUTO : roll.one_of({10, H264Q_LEVEL_1B, 13, 21, 30, 31, 41, 51});
    s.chroma_format = roll.one_of({H264Q_CHROMA_400, H264Q_CHROMA_420, H264Q_CHROMA_422, H264Q_CHROMA_422});
    s.bit_depth_luma = s.bit_depth_chroma = roll.between(8, 10);
    s.def_horizontal_size = draw_side(roll);
    s.def_vertical_size = draw_side(roll);
    // The look-ahead leaves out the border of a field, so only larger pictures have cuts and fades.
    if (roll.chance(35)) {
        // The largest picture becomes 176x240. An odd side stays odd, as both additions are even.
        s.def_horizontal_size += 32;
        s.def_vertical_size += 96;
    }
    s.frame_rate = roll.one_of({5.0, 24000 / 1001.0, 24.0, 25.0, 30000 / 1001.0, 30.0, 50.0, 60000 / 1001.0});
}

/// From starving to more than noise needs, with a buffer of a few frames to some seconds.
void draw_rates(dice& roll, S& s) {
    // Needs the final size and frame rate, so the format has to be drawn first. The factors are
    // bits per sample: 144x96 at 25 frames is 345600 samples a second, which gives from 17280 to
    // 2764800 bits a second.
    const double samples_per_second = s.frame_rate * s.def_horizontal_size * s.def_vertical_size;
    s.bit_rate = static_cast<int>(samples_per_second * roll.one_of({0.05, 0.2, 0.5, 1.0, 2.0, 8.0}));
    s.max_bit_rate = static_cast<int>(s.bit_rate * roll.one_of({1.0, 1.2, 2.0}));
    const double seconds = roll.one_of({0.1, 0.3, 1.0, 2.0});
    const int buffer_bits = static_cast<int>(s.max_bit_rate * seconds);

    s.vbv_buffer_units = roll.between(H264Q_BUFFER_UNITS_PERCENT, H264Q_BUFFER_UNITS_90KHZ);
    // The size is in bytes when the fullness is a percentage, and in bits with the other two
    // units.
    s.bit_rate_buffer_size = s.vbv_buffer_units == H264Q_BUFFER_UNITS_PERCENT ? buffer_bits / 8 : buffer_bits;
    // Indexed by the unit, so the entries must stay in the order of the constants: percent, bits,
    // ticks of 90 kHz. A buffer of 0.3 seconds is full at 27000 ticks.
    const int full[] = {100, buffer_bits, static_cast<int>(90000 * seconds)};
    s.vbv_buffer_fullness = roll.favouring_ends(0, full[s.vbv_buffer_units]);
    s.vbv_buffer_fullness_trg = roll.favouring_ends(0, full[s.vbv_buffer_units]);

    const bool limits_pictures = roll.chance(10);
    // Zeros are written as well, which clears limits that an update has copied from the first
    // settings.
    for (int32_t& bits : s.max_picture_bits) bits = limits_pictures ? roll.between(0, buffer_bits) : 0;
}

std::vector<int> draw_weights(dice& roll, size_t count) {
    // Flat weighting is 16, so a ceiling of 8 only makes the quantizer finer, while 255, the
    // largest a byte holds, can make it very coarse.
    const int highest = roll.one_of({8, 40, 255});
    std::vector<int> weights(count);
    // Weights start at 1, because in the standard's list syntax a 0 is a signal and not a weight.
    for (int& weight : weights) weight = roll.favouring_ends(1, highest);
    if (roll.chance(15)) weights[0] = 0;  // the default list
    return weights;
}

void draw_matrix(dice& roll, S& s) {
    s.use_scaling_matrix = 1;
    h264q_scaling_matrix& matrix = s.scaling_matrix_data;
    for (int i = 0; i < 8; ++i) {
        // The weights are drawn whether or not the list is marked, so an unmarked list still holds
        // values that should have no effect.
        matrix.list_present[i] = roll.chance(70);
        // Lists 0 to 5 have 16 weights each; 6 and 7 have 64 and are stored apart, list 7 as
        // list_8x8[1].
        const std::span<uint8_t> list = i < 6 ? std::span<uint8_t>(matrix.list_4x4[i]) : matrix.list_8x8[i - 6];
        const std::vector<int> weights = draw_weights(roll, list.size());
        std::copy(weights.begin(), weights.end(), list.begin());
    }
}

/// Some of the groups, each with values up to `scale` times a weight.
std::string draw_matrix_file(dice& roll, std::initializer_list<std::string_view> groups, int scale) {
    std::ostringstream text;
    for (const std::string_view group : groups) {
        // If each group is left out the text is empty, which counts as no file at all.
        if (roll.chance(30)) continue;
        text << group << " =";
        // The group's name decides the length: 64 values if it contains 8X8, otherwise 16.
        for (const int weight : draw_weights(roll, group.find("8X8") == group.npos ? 16 : 64))
            text << ' ' << scale * weight;
        text << '\n';
    }
    return text.str();
}

// The two files are drawn independently of each other. As only 35 percent of the cases come here,
// each file appears in about 9 percent of all cases.
void draw_engine_settings(dice& roll, random_case& drawn) {
    for (const knob<E>& row : engine_knobs) {
        if (roll.chance(row.percent))
            drawn.engine_settings.push_back({row.name, row.field, roll.favouring_ends(row.low, row.high)});
    }
    if (roll.chance(25)) {
        drawn.scaling_file = draw_matrix_file(roll,
                                              {"INTRA4X4_LUMA", "INaTRA4X4_CHROMAU", "INTER4X4_LUMA",
                                               "INTER4X4_CHROMAV", "INTRA8X8_LUMA", "INTER8X8_LUMA"},
                                              1);
    }
    if (roll.chance(25)) {
        drawn.offsets_file =
            draw_matrix_file(roll,
                             {"INTRA4X4_LUMA_INTRA", "INTRA4X4_LUMA_INTER", "INTER4X4_LUMA", "INTRA4X4_CHROMAU_INTRA",
                              "INTER4X4_CHROMAV", "INTRA8X8_LUMA_INTRA", "INTER8X8_LUMA"},
                             8);
    }
}

// Moving, fading, woven and patchwork content are listed twice and come up in 2 of 13 draws each,
// the other kinds in 1 of 13.
content draw_content(dice& roll) {
    return roll.one_of({content::black, content::still, content::moving, content::moving, content::fade, content::fade,
                        content::cuts, content::woven, content::woven, content::noise, content::saturated,
                        content::patchwork, content::patchwork});
}

/// Some devices dictate a large picture, and get few frames for it.
int draw_frame_count(dice& roll, S settings) {
    constexpr int most_samples = 1 << 20;
    // Validation can change the size, and the budget has to count the samples really coded. It
    // works on a copy, so the case keeps its settings as drawn.
    make_valid(settings);
    const int wanted = roll.chance(85) ? roll.between(1, 14) : roll.between(15, 50);
    // The budget is about a million samples: 720x480 allows 3 frames, and 1920x1080 would allow
    // none but is raised to one. The bounds are in order because `wanted` is at least 1.
    return std::clamp(most_samples / (settings.def_horizontal_size * settings.def_vertical_size), 1, wanted);
}

// Only fields in the table are compared. The base is the preset for the first settings, and the
// first settings for an update.
void name_differences(std::ostream& out, std::span<const knob<S>> knobs, const S& settings, const S& base) {
    for (const knob<S>& row : knobs) {
        if (settings.*row.field != base.*row.field) out << ' ' << row.name << '=' << settings.*row.field;
    }
}

}  // namespace

random_case draw_case(uint32_t seed) {
    dice roll(seed);
    random_case drawn;
    S& s = drawn.settings;
    // Most cases start from High, whose format is then always redrawn. Of the others, 30 percent
    // keep the format that their preset dictates.
    const int preset = roll.chance(85) ? H264Q_TYPE_HIGH : roll.between(0, H264Q_TYPE_WEB_HIGH);
    h264QuarnelDefaults(&s, preset, roll.chance(50));
    if (preset == H264Q_TYPE_HIGH || roll.chance(70)) draw_format(roll, s);
    turn(roll, fixed_knobs, s);
    turn(roll, live_knobs, s);
    draw_rates(roll, s);
    // Comes after the tables, whose row for use_scaling_matrix has no percentage, so the matrix
    // drawn here stays switched on.
    if (roll.chance(25)) draw_matrix(roll, s);
    if (roll.chance(35)) draw_engine_settings(roll, drawn);

    drawn.kind = draw_content(roll);
    drawn.later_kind = roll.chance(30) ? draw_content(roll) : drawn.kind;
    // Has to wait for the settings, as their size limits the number of frames.
    drawn.frames = draw_frame_count(roll, s);
    // At 0 the later content and the events come before the first frame. It is always below the
    // frame count, so at least one frame follows them.
    drawn.turning_frame = roll.between(0, drawn.frames - 1);
    drawn.flushes = roll.chance(10);
    drawn.starts_chapter = roll.chance(15);
    drawn.has_two_passes = roll.chance(20);
    // Without parameter sets in the stream, no decoder could follow an update.
    if (roll.chance(20) && s.stream_type >= H264Q_STREAM_COMPLETE) {
        // The update starts as a copy of the finished settings. Live settings that are not drawn
        // again keep their values, and the fixed ones stay equal to those the encoder was opened
        // with.
        turn(roll, live_knobs, drawn.update.emplace(s));
        if (roll.chance(50)) draw_rates(roll, *drawn.update);
    }
    return drawn;
}

std::string describe(const random_case& drawn) {
    S preset{};
    // Always the PAL variant of High, whatever the case began with, so a case from another preset
    // also lists what that preset sets differently.
    h264QuarnelDefaults(&preset, H264Q_TYPE_HIGH, 1);
    std::ostringstream out;
    out << drawn.frames << " frames at " << double{drawn.settings.frame_rate} << " a second of content "
        << static_cast<int>(drawn.kind) << ", from frame " << drawn.turning_frame << " of content "
        << static_cast<int>(drawn.later_kind) << (drawn.flushes ? " after a flush" : "")
        << (drawn.starts_chapter ? " in a new chapter" : "") << (drawn.has_two_passes ? ", in two passes" : "")
        << "\nsettings:";
    name_differences(out, fixed_knobs, drawn.settings, preset);
    name_differences(out, live_knobs, drawn.settings, preset);
    for (const engine_assignment& row : drawn.engine_settings) out << ' ' << row.name << '=' << row.value;
    // The files are only mentioned. Their text, like the weights of a drawn matrix, comes back by
    // drawing the same seed again.
    out << (drawn.scaling_file.empty() ? "" : " ScalingMatrixFile");
    out << (drawn.offsets_file.empty() ? "" : " OffsetsMatrixFile");
    // Measured against the first settings, so only what changes half-way is listed.
    if (drawn.update) name_differences(out << "\nupdate:", live_knobs, *drawn.update, drawn.settings);
    return out.str();
}

}  // namespace quarnel::test
