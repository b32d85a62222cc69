// The validator's view of levels and of the HRD.
#include "settings/validator_levels.h"

#include <bit>
#include <cmath>

#include "settings/frame_rate.h"
#include "settings/levels.h"
#include "settings/stream_parameters.h"

namespace quarnel {
namespace {

// Checks encoder settings against the limits of H.264 levels and against the HRD buffer model, and
// changes a setting only when the call that reports the breach returns true. The level checks work
// in two directions: chk_fixed_level lowers settings towards what level_id allows, while
// chk_level_search keeps the settings and raises level_id. Both use the same table of limited
// fields and the same calculation of the highest frame rate. The HRD checks first make the CPB
// large enough, then round rate and size to values that the HRD parameters can carry. Corrections
// go straight into run.settings, so later checks work on the corrected values.
constexpr int mb_size = 16;

// Null for a level_id without a row in level_table, so callers must test the result unless they
// know that the level exists.
const level_limits* find_level(int32_t level_id) {
    const int row = seq_level_row(level_id);
    return row < 0 ? nullptr : &level_table[row];
}

/// As messages show it, which makes level 1b "1.6".
double level_number(int32_t level_id) {
    return level_id / 10.0;
}

/// Orders levels, with 1b between 1 and 1.1.
int64_t level_rank(int32_t level_id) {
    // Doubling leaves an odd number free between neighbouring ids: level 1 ranks 20, 1b 21 and 1.1
    // 22. By plain id, 1b would come after 1.3.
    return level_id == H264Q_LEVEL_1B ? 21 : 2 * int64_t{level_id};
}

/// The first level of the table whose limits suffice.
template <typename Predicate>
int32_t chk_level_for_limit(Predicate suffices, int32_t otherwise) {
    // The walk stops at the first match, so the result is the lowest sufficient level only while
    // level_table runs from low to high.
    for (const level_limits& level : level_table)
        if (suffices(level)) return level.level_idc;
    return otherwise;
}

int32_t profile_factor(int32_t profile_id, hrd_kind kind) {
    const auto& factors = kind == hrd_kind::nal ? level_factor_nal : level_factor_vcl;
    // The profile_id itself is the index; one outside the table gets the Baseline factor.
    return factors[profile_id >= 0 && profile_id < std::ssize(factors) ? profile_id : H264Q_PROFILE_BASELINE];
}

// ---- Frame size and rate ----

/// The frame sizes, in macroblocks, for which a level has a highest rate (after H.264 Table A-6).
constexpr int32_t frame_sizes[] = {48,   99,   300,  330,  396,   660,   792,   1200,  1320,  1350,
                                   1584, 1620, 1900, 3072, 3600,  3680,  4800,  5120,  5280,  6336,
                                   7500, 8160, 8192, 8704, 12288, 19200, 21696, 22080, 32768, 36864};

// A rate that replaces the computed one in max_frame_rate, for exactly this pair of level and
// frame size.
struct frame_rate_row {
    int32_t level_id;
    int32_t frame_size;
    double frame_rate;
};

constexpr frame_rate_row irregular_frame_rates[] = {
    {40, 3680, 66.82}, {41, 3680, 66.82}, {42, 3072, 172.0}, {42, 3680, 142.0}, {50, 3680, 160.24},
};

double max_frame_rate(const level_limits& level, int32_t frame_size) {
    constexpr double highest_rate = 172;
    for (const frame_rate_row& row : irregular_frame_rates)
        if (row.level_id == level.level_idc && row.frame_size == frame_size) return row.frame_rate;
    // Macroblocks per second over macroblocks per frame, rounded to the nearest tenth in integers.
    // With max_mbps 108000 and 3072 macroblocks, 2163072 / 6144 gives 352 tenths, or 35.2 frames
    // per second.
    const int32_t tenths = (20 * level.max_mbps + frame_size) / (2 * frame_size);
    return std::min(highest_rate, tenths / 10.0);
}

int32_t chk_frame_mbs(const enc_settings& s) {
    // A partly covered macroblock counts in full: a progressive 1920x1080 picture has 120 * 68 =
    // 8160.
    return (s.def_horizontal_size + mb_size - 1) / mb_size * chk_height_mbs(s.def_vertical_size, s.frame_mbs_mode != 0);
}

/// Gives the picture about `mbs` macroblocks in about the same shape.
void reshape_picture(enc_settings& s, int32_t mbs) {
    // With columns / rows equal to width / height and columns * rows equal to mbs, columns is the
    // root of width * mbs / height. For 1920x1080 and 3600 macroblocks that is the root of 6400,
    // so 80 columns and 45 rows: 1280x720. The height must not be 0.
    const int32_t columns = std::max(saturating_trunc(std::sqrt(s.def_horizontal_size * mbs / s.def_vertical_size)), 1);
    // Frames that may hold fields need an even number of rows, so the 45 rows of that example
    // become 44.
    const int32_t rows = s.frame_mbs_mode ? mbs / columns / 2 * 2 : mbs / columns;
    s.def_horizontal_size = columns * mb_size;
    s.def_vertical_size = std::max(rows, 1) * mb_size;
}

/// Lowers the rate when the size is one that the level knows, and the size when the rate suits a smaller one.
void chk_level_field_limits(validation& run, const level_limits& level) {
    enc_settings& s = run.settings;
    const int32_t mbs = chk_frame_mbs(s);
    const double fps = s.frame_rate;
    // Rates such as 29.97 count as 30 when compared with the table, whose rates are often whole
    // numbers.
    const double whole_fps = std::trunc(fps + 0.5);
    const double number = level_number(level.level_idc);
    double previous_rate = 0;
    // Relies on frame_sizes being in ascending order: the first size that holds the picture
    // decides its rate, and the first size above max_fs ends the search. At most one message comes
    // out of a call.
    for (const int32_t size : frame_sizes) {
        if (size > level.max_fs) break;
        const double rate = max_frame_rate(level, size);
        if (mbs <= size) {
            if (fps > rate && run.limit_error("C023:H.264 Validation Error: Level %.1f does not allow %s to be greater "
                                              "than %.2f for current resolution.",
                                              number, "frame_rate", rate))
                s.frame_rate = rate;
            return;
        }
        // Reached only for sizes smaller than the picture. With max_mbps 108000 and max_fs 3600,
        // size 3072 allows 35.2 and size 3600 allows 30.0, so a 1920x1080 picture at 29.97 is
        // reshaped to 3600 macroblocks. The first size never matches, as previous_rate is still 0.
        if (rate <= whole_fps && whole_fps < previous_rate) {
            if (run.limit_error("C025:H.264 Validation Error: Level %.1f does not allow %s to be greater than %d for "
                                "current framerate.",
                                number, "frame_size", size))
                reshape_picture(s, size);
            return;
        }
        previous_rate = rate;
    }
    // The picture is larger than every listed size within the level, and its frame rate pointed to
    // none of them, so max_fs itself is the bound.
    if (run.limit_error("C018:H.264 Validation Error: Level %.1f does not allow %s to be greater than %d.", number,
                        "frame_size", level.max_fs))
        reshape_picture(s, level.max_fs);
}

void chk_level_min_for_rate(validation& run) {
    enc_settings& s = run.settings;
    const int32_t mbs = chk_frame_mbs(s);
    const auto suffices = [&](const level_limits& level) {
        // A level suffices if some listed size holds the picture, lies within max_fs and allows
        // the frame rate.
        return std::any_of(std::begin(frame_sizes), std::end(frame_sizes), [&](int32_t size) {
            return size >= mbs && size <= level.max_fs && max_frame_rate(level, size) >= s.frame_rate;
        });
    };
    // If no level suffices, the last one in the table is asked for. The comparison of ranks below
    // means that level_id is raised but never lowered.
    const int32_t needed = chk_level_for_limit(suffices, level_table.back().level_idc);
    if (level_rank(s.level_id) < level_rank(needed) &&
        run.limit_error(
            "C024:H.264 Validation Error: Level %.1f does not allow given %s and %s. Level must be %.1f at least.",
            level_number(s.level_id), "frame_size", "frame_rate", level_number(needed)))
        s.level_id = needed;
}

// ---- Fields that a level limits directly ----

bool cpb_in_bytes(const enc_settings& s) {
    // vbv_buffer_units also decides the unit of bit_rate_buffer_size: bytes with percent, bits
    // with the other units.
    return s.vbv_buffer_units == H264Q_BUFFER_UNITS_PERCENT;
}

// Ties a setting to the function that gives its limit, so that chk_fixed_level and
// chk_level_search can share one table.
struct limited_field {
    const char* name;
    settings_field field;
    bool needs_hrd;
    int32_t (*limit)(int32_t profile_id, int32_t level_id);

    /// The field's units per unit of the limit.
    int32_t scale(const enc_settings& s) const {
        // chk_level_cpb_size gives bytes, so a buffer size held in bits is divided by 8 before
        // comparison, and the limit is multiplied by 8 when written back.
        return field == &enc_settings::bit_rate_buffer_size && !cpb_in_bytes(s) ? 8 : 1;
    }
    bool exceeds(const enc_settings& s, int32_t level_id) const {
        // The division drops a remainder: against a limit of 1000 bytes, 8007 bits still pass and
        // 8008 do not.
        return (!needs_hrd || s.hrd_maintain) && s.*field / scale(s) > limit(s.profile_id, level_id);
    }
};

int32_t search_range_limit(int32_t, int32_t level_id) {
    // Does not test for null, so level_id must exist. chk_fixed_level looks it up first, and the
    // level search passes ids taken from level_table.
    return find_level(level_id)->max_vertical_mv;
}

int32_t nal_bit_rate_limit(int32_t profile_id, int32_t level_id) {
    return chk_level_limit(profile_id, level_id, hrd_kind::nal);
}

constexpr limited_field limited_fields[] = {
    {"search_range", &enc_settings::search_range, false, search_range_limit},
    {"bit_rate", &enc_settings::bit_rate, true, nal_bit_rate_limit},
    {"max_bit_rate", &enc_settings::max_bit_rate, true, nal_bit_rate_limit},
    {"bit_rate_buffer_size", &enc_settings::bit_rate_buffer_size, true, chk_level_cpb_size},
};

void chk_level_limit_int(validation& run, const limited_field& limited) {
    enc_settings& s = run.settings;
    if (!limited.exceeds(s, s.level_id)) return;
    const int32_t limit = limited.limit(s.profile_id, s.level_id);
    if (run.limit_error("C018:H.264 Validation Error: Level %.1f does not allow %s to be greater than %d.",
                        level_number(s.level_id), limited.name, limit))
        s.*limited.field = limit * limited.scale(s);
}

void chk_level_min_for_value(validation& run, const limited_field& limited) {
    enc_settings& s = run.settings;
    if (limited.needs_hrd && !s.hrd_maintain) return;
    // Tries the unchanged setting against each level in turn; here it is the level that gives way,
    // not the value.
    const auto suffices = [&](const level_limits& level) { return !limited.exceeds(s, level.level_idc); };
    const int32_t needed = chk_level_for_limit(suffices, level_table.back().level_idc);
    if (level_rank(s.level_id) < level_rank(needed) &&
        run.limit_error("C022:H.264 Validation Error: Level %.1f does not allow given %s. Level must be %.1f.",
                        level_number(s.level_id), limited.name, level_number(needed)))
        s.level_id = needed;
}

/// Counts whole macroblocks only.
int64_t dpb_frame_bytes(const enc_settings& s) {
    // The result is a divisor in chk_fixed_level, so both sizes must be at least 16. 1080 lines
    // count as 67 rows here, but as 68 in chk_frame_mbs.
    return int64_t{s.def_vertical_size / mb_size} * (s.def_horizontal_size / mb_size) * dpb_bytes_per_mb;
}

/// 0 when no level has so large a DPB.
int32_t chk_level_for_dpb(int64_t bytes) {
    return chk_level_for_limit([&](const level_limits& level) { return chk_level_max_dpb(level.level_idc) >= bytes; },
                               0);
}

// ---- HRD ----

/// Negative rates and sizes have been reported, and leave no model to check.
bool has_hrd_model(const enc_settings& s) {
    return s.bit_rate_mode != H264Q_RATE_CONSTANT_QP && s.hrd_maintain &&
           std::min({s.bit_rate, s.max_bit_rate, s.bit_rate_buffer_size}) >= 0;
}

int64_t cpb_bits(const enc_settings& s) {
    return int64_t{s.bit_rate_buffer_size} * (cpb_in_bytes(s) ? 8 : 1);
}

int32_t as_buffer_size(const enc_settings& s, int64_t bits) {
    // Turns bits back into the unit of bit_rate_buffer_size; for bytes, a remainder below 8 bits
    // is dropped.
    return saturate_int32(cpb_in_bytes(s) ? bits / 8 : bits);
}

void check_cpb_capacity(validation& run) {
    enc_settings& s = run.settings;
    if (s.time_scale <= 0) return;
    const int64_t rate = std::max(s.bit_rate, s.max_bit_rate);
    // Bits per frame at the higher of the two rates: 6000000 bit/s with 1001 / 30000 gives 200200,
    // so a reordering_delay of 3 needs 600600 bits.
    const int64_t frame_bits = saturate_int32(rate * s.num_units_in_tick / s.time_scale);
    const int32_t needed = saturate_int32(frame_bits * s.reordering_delay);
    const int64_t missing = needed - cpb_bits(s);
    const int64_t tolerance = needed / 32;
    // A shortfall below 1/32 of the need is accepted, 18768 bits in that example. The test for
    // missing > 0 matters when the need is under 32 bits: the tolerance is then 0, and an exact
    // fit would be reported.
    if (missing > 0 && missing >= tolerance &&
        run.error("C056:H.264 Validation Error: Illegal bit rate, frame rate and CPB size combination. CPB should be "
                  "able to hold at least %d frames (%d bits).",
                  s.reordering_delay, needed))
        s.bit_rate_buffer_size = as_buffer_size(s, needed);
}

/// What the HRD parameters make of `value`; a scale of 0 is chosen to suit it.
int64_t signalled_value(int64_t value, int32_t scale, int base) {
    // A positive scale from the settings is used as it is, up to max_scale, even if it loses more
    // precision than the value requires.
    return chk_round_down(
        value, base + (scale > 0 ? std::min(scale, hrd_parameters::max_scale) : chk_scale_shift(value, base)));
}

void check_hrd_precision(validation& run) {
    enc_settings& s = run.settings;
    const bool is_cbr = s.bit_rate_mode == H264Q_RATE_CBR;
    // CBR is judged by bit_rate, the other modes by max_bit_rate.
    const int32_t rate = is_cbr ? s.bit_rate : s.max_bit_rate;
    const int32_t exact_rate =
        saturate_int32(signalled_value(rate, s.hrd_bit_rate_scale, hrd_parameters::bit_rate_shift));
    if (rate != exact_rate &&
        run.error("C043:H.264 Validation Error: bit rate value does not match HRD model. Should be %d.", exact_rate)) {
        s.max_bit_rate = exact_rate;
        // Outside CBR, bit_rate is only kept from exceeding the rounded maximum.
        s.bit_rate = is_cbr ? exact_rate : std::min(s.bit_rate, exact_rate);
    }
    const int64_t exact_bits = signalled_value(cpb_bits(s), s.hrd_cpb_size_scale, hrd_parameters::cpb_size_shift);
    if (cpb_bits(s) != exact_bits &&
        run.error("C044:H.264 Validation Error: bit rate buffer size value does not match HRD model. Should be %d.",
                  as_buffer_size(s, exact_bits)))
        s.bit_rate_buffer_size = as_buffer_size(s, exact_bits);
}

void check_fullness_range(validation& run, int32_t highest, const char* unit) {
    // Takes the setting by reference, so clamping corrects it in place. `highest` must not be
    // negative, which has_hrd_model ensures for the buffer size.
    const auto check = [&](int32_t& fullness, const char* message) {
        if ((fullness < 0 || fullness > highest) && run.error(message, 0, highest, unit))
            fullness = std::clamp(fullness, 0, highest);
    };
    check(run.settings.vbv_buffer_fullness,
          "C041:H.264 Validation Error: initial buffer fullness must be between %d and %d %s.");
    check(run.settings.vbv_buffer_fullness_trg,
          "C042:H.264 Validation Error: target buffer fullness must be between %d and %d %s.");
}

int32_t cpb_duration_90khz(const enc_settings& s) {
    // Time to fill the buffer at the highest rate, in 90 kHz ticks: 1000000 bits at 4000000 bit/s
    // take 22500. A rate of 0 would never fill it, so there is no upper bound.
    return s.max_bit_rate > 0 ? saturating_trunc(s.bit_rate_buffer_size * 90000.0 / s.max_bit_rate + 0.5) : INT32_MAX;
}

}  // namespace

int32_t chk_level_limit(int32_t profile_id, int32_t level_id, hrd_kind kind) {
    const level_limits* level = find_level(level_id);
    return level ? level->max_br * profile_factor(profile_id, kind) : 0;
}

int32_t chk_level_cpb_size(int32_t profile_id, int32_t level_id) {
    const level_limits* level = find_level(level_id);
    // The product is in bits; adding 4 rounds to the nearest byte.
    return level ? (level->max_cpb * profile_factor(profile_id, hrd_kind::nal) + 4) / 8 : 0;
}

int32_t chk_level_max_dpb(int32_t level_id) {
    const level_limits* level = find_level(level_id == 42 ? 41 : level_id);  // stricter than Table A-1
    return level ? level->max_dpb : 0;
}

int chk_scale_shift(int64_t value, int base) {
    constexpr int value_bits = 16;
    // With base 6, 5000000 >> 6 is 78125, which takes 17 bits, so the scale is 1. Values that
    // already fit give 0.
    return std::max(static_cast<int>(std::bit_width(static_cast<uint64_t>(value) >> base)) - value_bits, 0);
}

int64_t chk_round_down(int64_t value, int shift) {
    // Continuing that example, a shift of 7 gives 39062 << 7 = 4999936. A value below 2^shift, 0
    // included, becomes 2^shift.
    return std::max<int64_t>(value >> shift, 1) << shift;
}

// Counting by fields can add a row: 720 lines are 45 rows, but two fields of 360 lines take 23
// rows each, so 46.
int32_t chk_height_mbs(int32_t height, bool fields) {
    // The top field of an odd number of lines has the extra one, so a field is half the height rounded up.
    return fields ? 2 * chk_height_mbs((height + 1) / 2, false) : (height + mb_size - 1) / mb_size;
}

void chk_level_defined(validation& run) {
    enc_settings& s = run.settings;
    if (!find_level(s.level_id) &&
        run.limit_error("C016:H.264 Validation Error: Level %.1f is undefined.", level_number(s.level_id)))
        s.level_id = 31;
}

void chk_fixed_level(validation& run) {
    enc_settings& s = run.settings;
    // The level can still be undefined if chk_level_defined reported it without correcting it. The
    // DPB limit is then 0, and no reference frames are allowed.
    if (const level_limits* level = find_level(s.level_id)) {
        for (const limited_field& limited : limited_fields) chk_level_limit_int(run, limited);
        chk_level_field_limits(run, *level);
    }
    // Comes after the size check because a reduced picture lets more frames fit into the DPB.
    const int64_t frames = std::min<int64_t>(chk_level_max_dpb(s.level_id) / dpb_frame_bytes(s), max_reference_frames);
    // b_slice_pyramid takes its share of the DPB: room for 5 frames leaves 4 references when it is
    // 1.
    const int32_t references = std::max(saturate_int32(frames - s.b_slice_pyramid), 0);
    if (s.num_reference_frames > references &&
        run.error("C036:H.264 Validation Error: num_ref_frames must be in range 0..%d.", references))
        s.num_reference_frames = references;
}

void chk_level_search(validation& run) {
    enc_settings& s = run.settings;
    chk_level_min_for_rate(run);
    for (const limited_field& limited : limited_fields) chk_level_min_for_value(run, limited);
    const int64_t dpb_bytes = (int64_t{s.b_slice_pyramid} + s.num_reference_frames) * dpb_frame_bytes(s);
    // Yields 0 when no level has room, which is never above a valid level_id, so nothing is
    // reported then.
    const int32_t needed = chk_level_for_dpb(dpb_bytes);
    if (s.level_id < needed && run.error("C040:H.264 Validation Error: Level must be %1.1f to allow this configuration "
                                         "(gop structure, num_ref_frames).",
                                         level_number(needed)))
        s.level_id = needed;
}

void chk_hrd_model(validation& run) {
    if (!has_hrd_model(run.settings)) return;
    // Capacity goes first, because the size it sets may not be one that the parameters can carry:
    // with a shift of 4, 600600 bits are then rounded to 600592.
    check_cpb_capacity(run);
    check_hrd_precision(run);
}

void chk_buffer_fullness(validation& run) {
    const enc_settings& s = run.settings;
    if (!has_hrd_model(s)) return;
    // The upper bound is in the unit of the fullness values. For bits, bit_rate_buffer_size serves
    // directly, as it is in bits too.
    switch (s.vbv_buffer_units) {
        case H264Q_BUFFER_UNITS_PERCENT: return check_fullness_range(run, 100, "percent");
        case H264Q_BUFFER_UNITS_BITS: return check_fullness_range(run, s.bit_rate_buffer_size, "bits");
        case H264Q_BUFFER_UNITS_90KHZ: return check_fullness_range(run, cpb_duration_90khz(s), "(90kHz)");
    }
}

}  // namespace quarnel
