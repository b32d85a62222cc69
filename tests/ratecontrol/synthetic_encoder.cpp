// The picture-size formula, the coding loop around it, and a buffer check that shares nothing with the model.
#include "ratecontrol/synthetic_encoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "settings/clamp.h"

namespace quarnel::test {
namespace {

constexpr int frame_mbs = 396;
// A frame lasts two ticks and a field one, so 50 ticks a second are 25 frames.
constexpr double tick_rate = 50;

slice_coder_stats code_at(picture_type type, int qp, int mbs, double difficulty) {
    const double bits_at_qp_28 = type == picture_type::i ? 220 : type == picture_type::p ? 60 : 25;
    // Bits halve for every 5.5 QPs: a P macroblock of difficulty 1 takes 60 bits at QP 28, 30 at
    // 33.5 and 120 at 22.5. Difficulty 0 gives no bits at any QP.
    const double mb_bits = difficulty * bits_at_qp_28 * std::exp2((28 - qp) / 5.5);
    slice_coder_stats stats;
    stats.residual_bits = static_cast<uint32_t>(0.8 * mb_bits * mbs);
    stats.header_bits = static_cast<uint32_t>(0.2 * mb_bits * mbs);
    (type == picture_type::i ? stats.intra_mbs : stats.coded_mbs) = mbs;
    stats.qp_sum = qp * mbs;
    return stats;
}

}  // namespace

double ordinary_content(int frame) {
    // Scenes last 55 frames and differ in difficulty; the sine adds up to 15 % either way from
    // frame to frame. After seven scenes, 385 frames, the levels repeat.
    constexpr double scenes[] = {1.0, 0.6, 1.5, 0.8, 1.2, 0.5, 1.8};
    return scenes[frame / 55 % std::size(scenes)] * (1 + 0.15 * std::sin(frame * 1.7));
}

// The buffer holds one second at the average rate, starts 90 % full, and the peak rate is twice
// the average.
internal_settings synthetic_settings(int rc_mode, int bit_rate) {
    internal_settings settings;
    settings.RCMode = rc_mode;
    settings.AvgBitrate = bit_rate;
    settings.HssRate = 2 * bit_rate;
    settings.CpbSize = bit_rate;
    settings.CpbFullnessUnits = fullness_in_percent;
    settings.CpbFullness = 90;
    settings.MaxIntraPeriod = synthetic_encoder::intra_period;
    return settings;
}

// derive fills core while rc is being initialised, so core has to be constructed before rc. The
// callback keeps this, so the object must stay where it is.
synthetic_encoder::synthetic_encoder(const internal_settings& settings)
    : rc(derive(settings), [this](const char* message) { warnings.emplace_back(message); }) {}

// The order matters: the settings are checked first, then stored, and only then is the rest of
// core derived from them. A result above result_ok also passes.
const core_settings& synthetic_encoder::derive(internal_settings settings) {
    EXPECT_GE(seq_check_settings(settings, core.description), result_ok);
    core.settings = settings;
    seq_derive_all(core);
    return core;
}

void synthetic_encoder::update(const internal_settings& settings) {
    rc_update_settings(rc, derive(settings));
    // An update may call for filler, for instance when the buffer shrinks. It goes out behind the
    // last coded unit and before the next one, so it is added to that unit's bits.
    if (!units.empty()) units.back().bits += 8 * rc_filler_bytes(rc);
}

// The five bytes are reported to the rate control and added to the last unit as 40 bits, so model
// and check see the same stream. At least one unit must have been coded.
void synthetic_encoder::end_sequence() {
    rc_count_trailing_bytes(rc, 5);
    units.back().bits += 40;
}

void synthetic_encoder::encode(int frames, const content& difficulty) {
    for (const int end = frames_ + frames; frames_ < end; ++frames_) {
        const int position = frames_ % intra_period;
        const bool in_order = position == 0 || position == intra_period - 1;
        const int frame = in_order ? frames_ : frames_ + (position % 2 == 1 ? 1 : -1);
        const picture_type type = position == 0 ? picture_type::i : position % 2 ? picture_type::p : picture_type::b;
        encode_frame(frame, type, difficulty(frame));
    }
}

void synthetic_encoder::encode_frame(int frame, picture_type type, double difficulty) {
    picture_record picture;
    picture.type = type;
    picture.flags = type == picture_type::i ? picture_idr | picture_buffering_period : 0;
    picture.display_number = picture.display_time = 2 * frame;
    // The analysis figures grow with the same difficulty as the coded size, so the rate control
    // gets a usable forecast: 900 a macroblock for intra and 60 for mixed.
    picture.analysis.intra = static_cast<uint32_t>(difficulty * 900 * frame_mbs);
    picture.analysis.mixed = static_cast<uint32_t>(difficulty * 60 * frame_mbs);
    if (!core.sps.field_pictures) {
        picture.flags |= picture_frame;
        picture.ticks = 2;
        return encode_picture(picture, difficulty);
    }
    picture.flags |= picture_top_field | picture_first_field;
    picture.ticks = 1;
    encode_picture(picture, difficulty);
    picture.flags = picture_bottom_field;
    picture.type = type == picture_type::i ? picture_type::p : type;
    picture.display_time = ++picture.display_number;
    encode_picture(picture, difficulty);
}

void synthetic_encoder::encode_picture(picture_record picture, double difficulty) {
    picture.decode_number = clock_;
    // Counted from the start of the buffering period before this picture, even if the picture
    // opens a new one; period_start_ therefore moves only further down. The very first picture has
    // no earlier period and takes CpbRemovalDelay.
    picture.cpb_removal_delay = clock_ - period_start_ + (clock_ == 0 ? core.settings.CpbRemovalDelay : 0);
    picture.next_removal_delay = picture.cpb_removal_delay + picture.ticks;
    if (picture.flags & picture_buffering_period) {
        picture.initial_cpb_delay = rc_initial_cpb_delay(rc, picture);
        period_start_ = clock_;
    }
    clock_ += picture.ticks;

    int qp = rc_picture_qp(rc, picture);
    int64_t bits = 0;
    for (;; ++qp) {
        const slice_coder_stats stats = code_at(picture.type, qp, frame_mbs * picture.ticks / 2, difficulty);
        // Each attempt starts from empty statistics; otherwise a picture coded three times would
        // count three times over.
        rc_picture_stats_reset(rc);
        rc_slice_done(rc, stats);
        // Whole bytes, plus 200 bits that do not shrink with the QP, so even black pictures have a
        // size.
        bits = (stats.residual_bits + stats.header_bits) / 8 * 8 + 200;
        // Each attempt that overflows is repeated one QP coarser. At max_qp the picture is
        // accepted whatever its size, which ends the loop and lets an underflow happen.
        if (qp == max_qp || rc_overflow_bits(rc, picture, bits, false, 0) == 0) break;
    }
    rc_picture_done(rc, picture, bits, qp);
    // Asked for after rc_picture_done, because the filler follows from the final size. The unit's
    // bits include it, as it takes up the channel too.
    const int64_t filler = 8 * rc_filler_bytes(rc);
    units.push_back({picture.type, qp, bits + filler, filler, picture.cpb_removal_delay, picture.initial_cpb_delay,
                     core.sps.vui.nal_hrd});
    if (after_picture) after_picture();
}

double synthetic_encoder::mean_bit_rate(size_t first_unit) const {
    double bits = 0;
    for (size_t i = first_unit; i < units.size(); ++i) bits += static_cast<double>(units[i].bits);
    // The clock covers all units, so the time is scaled by the share of units counted, assuming
    // equal durations: after 576 frames, skipping 96 leaves 480 / 576 of 23.04 s, or 19.2 s.
    // Clearing units beforehand would break this, as the clock runs on.
    return bits * tick_rate / clock_ * static_cast<double>(units.size()) /
           static_cast<double>(units.size() - first_unit);
}

// Works from the coded units alone. The first pass lays out when each unit arrives and is removed,
// in seconds, and finds wrong delays and underflows; the second uses those times to find
// overflows. An empty string means that the stream conforms.
std::string synthetic_encoder::hrd_violation() const {
    struct timing {
        double first_bit;
        double last_bit;
        double removal;
    };
    std::vector<timing> times;
    const int ticks_per_unit = core.sps.vui.double_tick ? 2 : 1;
    double period_removal = 0;
    double initial_delay = 0;
    for (const coded_unit& unit : units) {
        const std::string place = " at unit " + std::to_string(times.size());
        const double arrived = times.empty() ? 0 : times.back().last_bit;
        // The first unit goes after its initial delay, the others at a delay from the removal that
        // opened their period. With double_tick the integer division drops an odd tick, so 5
        // counts as 4.
        const double removal = times.empty()
                                   ? unit.initial_delay / 90000.0
                                   : period_removal + unit.removal_delay / ticks_per_unit * ticks_per_unit / tick_rate;
        const auto rate = static_cast<double>(unit.hrd.bit_rate());
        // A nonzero initial delay marks a unit that opens a buffering period; the others keep the
        // default of 0.
        if (unit.initial_delay != 0) {
            const double gap = 90000 * (removal - arrived);
            if (unit.initial_delay > 90000 * static_cast<double>(unit.hrd.cpb_size()) / rate)
                return "long delay" + place;
            // The delay may not exceed the time between the last bit already received and this
            // removal. At a constant rate, where no gap is possible, it must match that time to
            // within one tick of 90 kHz.
            if (unit.initial_delay >= gap + 1 || (unit.hrd.cbr_flag && unit.initial_delay <= gap - 1)) {
                return "wrong delay" + place;
            }
            initial_delay = unit.initial_delay / 90000.0;
            // Set only after this unit's own removal was worked out from the previous period.
            period_removal = removal;
        }
        // A constant rate sends without pause. A variable one may idle, as a unit enters no sooner
        // than the initial delay before its removal.
        const double first_bit = unit.hrd.cbr_flag ? arrived : std::max(arrived, removal - initial_delay);
        times.push_back({first_bit, first_bit + static_cast<double>(unit.bits) / rate, removal});
        if (times.back().last_bit > removal) return "underflow" + place;
    }
    for (size_t i = 0; i < units.size(); ++i) {
        double held = 0;
        int64_t size = units[i].hrd.cpb_size();
        // The buffer is fullest just before a removal, so it is enough to look there. Units before
        // i have gone by then; of those after it, the part that has arrived counts, and the loop
        // ends at the first that has not begun.
        for (size_t j = i; j < units.size() && times[j].first_bit < times[i].removal; ++j) {
            size = std::max(size, units[j].hrd.cpb_size());  // a larger buffer counts from its first bit (C.1.1)
            held += (std::min(times[j].last_bit, times[i].removal) - times[j].first_bit) *
                    static_cast<double>(units[j].hrd.bit_rate());
        }
        // The small allowance takes up rounding in the sums of doubles.
        if (held > static_cast<double>(size) + 0.001) return "overflow at unit " + std::to_string(i);
    }
    return "";
}

}  // namespace quarnel::test
