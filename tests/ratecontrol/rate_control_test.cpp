// Rate control in a single pass, through the calls that the pipeline makes.
#include <gtest/gtest.h>

#include <algorithm>

#include "ratecontrol/synthetic_encoder.h"

namespace quarnel::test {
namespace {

using enum picture_type;

// Averages over coded units, so each field counts by itself. If no unit has the type, the result
// is NaN and the comparisons made with it fail.
double mean_qp(const synthetic_encoder& encoder, picture_type type) {
    double sum = 0;
    int count = 0;
    for (const coded_unit& unit : encoder.units) {
        sum += unit.type == type ? unit.qp : 0;
        count += unit.type == type;
    }
    return sum / count;
}

TEST(rate_control, constant_qp_follows_the_picture_type_alone) {
    internal_settings settings = synthetic_settings(rc_mode_constant_qp);
    settings.QuantI = 20;
    settings.QuantP = 24;
    settings.QuantB = 28;
    synthetic_encoder encoder(settings);
    // Difficulty swings between nothing and 1000, so a QP that reacted to picture size in either
    // direction would show.
    encoder.encode(24, [](int frame) { return frame % 2 * 1000.0; });
    for (const coded_unit& unit : encoder.units) {
        // This relies on the order i, p, b in the enumeration: 20, 24 and 28.
        EXPECT_EQ(unit.qp, 20 + 4 * static_cast<int>(unit.type));
        EXPECT_EQ(unit.filler_bits, 0);
    }
    // At HssRate, twice the average, a CpbSize of one second's average bits takes half a second,
    // which is 45000 ticks of 90 kHz.
    EXPECT_EQ(encoder.units[0].initial_delay, 45000u);
    picture_record picture;
    picture.type = reference_b;
    // A B picture used for reference gets QuantP.
    EXPECT_EQ(rc_picture_qp(encoder.rc, picture), 24);
    // The report gives back the configured fullness, although 24 pictures have been coded.
    EXPECT_EQ(rc_picture_report(encoder.rc).after, settings.CpbFullness);
}

TEST(rate_control, meets_the_bit_rate) {
    for (const int mode : {rc_mode_cbr, rc_mode_vbr}) {
        for (const int bit_rate : {250'000, 600'000, 2'000'000}) {
            for (const int interlace : {interlace_none, interlace_fields}) {
                internal_settings settings = synthetic_settings(mode, bit_rate);
                settings.InterlaceMode = interlace;
                synthetic_encoder encoder(settings);
                // 480 frames are 19.2 seconds and pass through several scenes of ordinary_content,
                // so the rate has to be met across changes of difficulty.
                encoder.encode(480);
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << bit_rate << ", interlace " << interlace);
                EXPECT_NEAR(encoder.mean_bit_rate() / bit_rate, 1, mode == rc_mode_cbr ? 0.07 : 0.10);
                EXPECT_LT(mean_qp(encoder, i), mean_qp(encoder, p));
                EXPECT_LT(mean_qp(encoder, p), mean_qp(encoder, b));
            }
        }
    }
}

/// The rate factor learns the scale that meets the rate from every picture, I pictures too; otherwise the correction
/// for the overspend makes up the difference, and rests above the target by a share of its window.
TEST(rate_control, meets_the_bit_rate_on_steady_content_without_a_lasting_overspend) {
    for (const int mode : {rc_mode_cbr, rc_mode_vbr}) {
        synthetic_encoder encoder(synthetic_settings(mode));
        encoder.encode(10 * synthetic_encoder::intra_period, [](int) { return 1.0; });
        EXPECT_NEAR(encoder.mean_bit_rate() / 600'000, 1, 0.015) << "mode " << mode;
    }
}

TEST(rate_control, the_ratio_mode_gives_ordinary_pictures_quant_p) {
    internal_settings settings = synthetic_settings(rc_mode_qp_ratio, 4'000'000);
    settings.UseNalHRD = 0;
    settings.QuantI = 24;
    settings.QuantP = 28;
    settings.QuantB = 31;
    synthetic_encoder encoder(settings);
    encoder.encode(96, [](int) { return 1.0; });
    EXPECT_EQ(encoder.units[93].qp, 28);
    EXPECT_LT(encoder.units[72].qp, 28);
    EXPECT_GT(encoder.units[94].qp, 28);
    encoder.encode(24, [](int) { return 4.0; });
    // 4^0.4 is 1.74, and 6 * log2(1.74) is 4.8, so QP 28 becomes 32.8, rounded to 33. The last
    // unit is a P picture, the type that gets QuantP itself.
    EXPECT_EQ(encoder.units.back().qp, 33) << "four times the complexity, to the power of 0.4";
}

TEST(rate_control, never_violates_the_announced_buffer) {
    // Black leaves the buffer to run full, so it tests filler; noise after 50 black frames and a
    // single hard frame in every 31 test sudden demand on it.
    const std::pair<const char*, content> contents[] = {
        {"ordinary", ordinary_content},
        {"black", [](int) { return 0.0; }},
        {"noise after black", [](int frame) { return frame / 50 % 2 * 3.0; }},
        {"flashes", [](int frame) { return frame % 31 == 30 ? 6.0 : 0.3; }},
    };
    // Each change is applied before the encoder is built, so the announced parameters and the
    // model both start from it.
    const std::pair<const char*, void (*)(internal_settings&)> variants[] = {
        {"plain", [](internal_settings&) {}},
        {"small buffer", [](internal_settings& s) { s.CpbSize /= 5; }},
        {"full at first", [](internal_settings& s) { s.CpbFullness = 100; }},
        {"fields", [](internal_settings& s) { s.InterlaceMode = interlace_fields; }},
        {"doubled ticks", [](internal_settings& s) { s.InterlaceMode = s.double_tick = 1; }},
        {"first removal delay", [](internal_settings& s) { s.CpbRemovalDelay = 30; }},
        {"coarse rounding", [](internal_settings& s) { s.hrd_bit_rate_scale = s.hrd_cpb_size_scale = 11; }},
        {"low QuantMax", [](internal_settings& s) { s.QuantMax = 20; }},
    };
    for (const int mode : {rc_mode_cbr, rc_mode_vbr, rc_mode_qp_ratio}) {
        for (const auto& [variant, change] : variants) {
            for (const auto& [name, difficulty] : contents) {
                // The odd rate is no multiple of the 64 bit/s steps in which the stream can state
                // it, so the model has to work with the rounded figure.
                internal_settings settings = synthetic_settings(mode, 1'234'567);
                change(settings);
                synthetic_encoder encoder(settings);
                // Frame numbers run on from one sequence to the next, so the five calls cover 240
                // frames of content, with trailing bytes after each 48.
                for (int sequence = 0; sequence < 5; ++sequence) {
                    encoder.encode(48, difficulty);
                    encoder.end_sequence();
                }
                EXPECT_EQ(encoder.hrd_violation(), "") << "mode " << mode << ", " << variant << ", " << name;
            }
        }
    }
}

TEST(rate_control, reports_a_picture_that_cannot_fit) {
    synthetic_encoder encoder(synthetic_settings(rc_mode_cbr));
    // Even at QP 51 this P picture needs about 3300 bits for each of 396 macroblocks, 1.3 million
    // in all, more than twice the buffer of 600'000. The coding loop gives up at max_qp and keeps
    // it.
    encoder.encode(24, [](int frame) { return frame == 23 ? 1000.0 : 1.0; });
    EXPECT_EQ(encoder.hrd_violation(), "underflow at unit 23");
    EXPECT_GT(rc_picture_report(encoder.rc).before, 0);
    // The fullness goes below zero and is not cut off there, so the caller can tell that the
    // picture arrived too late.
    EXPECT_LT(rc_picture_report(encoder.rc).after, 0);
}

TEST(rate_control, an_update_changes_the_rate_and_keeps_the_buffer) {
    for (const int mode : {rc_mode_cbr, rc_mode_vbr}) {
        synthetic_encoder encoder(synthetic_settings(mode, 1'000'000));
        encoder.encode(96);
        encoder.update(synthetic_settings(mode, 400'000));
        encoder.encode(480);
        // Skips the 96 units coded at the old rate; frame coding gives one unit a frame.
        EXPECT_NEAR(encoder.mean_bit_rate(96) / 400'000, 1, 0.1);
        // This check covers all units, so it also judges the switch itself, including any filler
        // that the update added to the last old unit.
        EXPECT_EQ(encoder.hrd_violation(), "");
    }
}

TEST(rate_control, an_update_can_start_and_end_the_model) {
    synthetic_encoder encoder(synthetic_settings(rc_mode_constant_qp));
    encoder.encode(24);
    encoder.update(synthetic_settings(rc_mode_cbr));
    // The buffer check takes its first unit as time zero, so the units coded at constant QP have
    // to go before it can judge the new model.
    encoder.units.clear();
    encoder.encode(96);
    EXPECT_EQ(encoder.hrd_violation(), "");
    encoder.update(synthetic_settings(rc_mode_constant_qp));
    encoder.encode(24);
    // The last frame of the 24 is a P picture.
    EXPECT_EQ(encoder.units.back().qp, encoder.core.settings.QuantP);
}

TEST(rate_control, avc_intra_keeps_to_its_frame_size) {
    core_settings core;
    core.settings.VideoType = video_type_intra_class50;
    core.settings.IntraFormatIndex = 6;
    core.settings.QuantI = 20;
    core.settings.QuantMin = 18;
    rc_facade rc(core);
    // 140'288 bytes for the frame, parameter sets not included.
    const int64_t frame_bits = 8 * (135168 + 5120);
    picture_record picture;

    EXPECT_EQ(rc_picture_qp(rc, picture), 20);
    // The display number is still 0 here, and 4096 bits more than the frame size are allowed. From
    // the next frame on, even one byte too many is reported.
    EXPECT_EQ(rc_overflow_bits(rc, picture, frame_bits + 4096, true, 0), 0) << "the first frame has parameter sets";
    picture.display_number = 2;
    EXPECT_EQ(rc_overflow_bits(rc, picture, frame_bits + 8, true, 0), 8);
    rc_picture_done(rc, picture, frame_bits, 23);
    // 30 % of 140'288 bytes is 42'086.4, so 42'086 is the last remainder that keeps the QP and
    // 42'087 the first that lowers it by one.
    rc.intra_remainder = 42086;
    EXPECT_EQ(rc_picture_qp(rc, picture), 23) << "the QP that fitted";
    ++rc.intra_remainder;
    EXPECT_EQ(rc_picture_qp(rc, picture), 22) << "more than 30 % was left";
    // The QP that fitted is now QuantMin itself, so there is no step left to take.
    rc_picture_done(rc, picture, frame_bits, 18);
    EXPECT_EQ(rc_picture_qp(rc, picture), 18) << "QuantMin";
}

}  // namespace
}  // namespace quarnel::test
