// The buffer model's figures, on a buffer of round numbers.
#include "ratecontrol/hrd_model.h"

#include <gtest/gtest.h>

#include "settings/internal_settings.h"

namespace quarnel {
namespace {

/// Full at the first removal; 65536 bits arrive in each frame period.
hrd_config round_buffer() {
    // A frame lasts two ticks of 1/32 s, in which 2^20 / 16 = 65536 bits arrive. Filling the whole
    // buffer takes exactly one second, which keeps the figures below easy to check.
    return {.enabled = true,
            .cbr = true,
            .bit_rate = 1 << 20,
            .cpb_size = 1 << 20,
            .tick_rate = 32,
            .initial_fullness = 1 << 20,
            .fullness_units = fullness_in_bits,
            .max_picture_bits = {}};
}

constexpr rc_frame_record first_frame{.flags = picture_frame | picture_buffering_period, .next_removal_delay = 2};

TEST(hrd_model, filler_is_whole_bytes_and_at_least_ten) {
    // The model keeps 160 bits free, so the need is the overshoot plus 160. -160 needs none; -100
    // needs 60 and gets the minimum of 80; 1000 needs 1160, which is 145 whole bytes; 1001 needs
    // 1161 and is rounded up to 1168.
    constexpr std::pair<int, int> filler_by_overshoot[] = {{-160, 0}, {-100, 80}, {1000, 1160}, {1001, 1168}};
    for (const auto& [overshoot, filler] : filler_by_overshoot) {
        hrd_model hrd = rc_hrd_init(round_buffer());
        rc_hrd_update(hrd, 65536 - overshoot, 0, first_frame);
        EXPECT_EQ(hrd.filler_bits, filler) << overshoot;
    }
}

TEST(hrd_model, reports_fullness_in_each_unit) {
    // The picture takes a quarter of a full buffer. In time, the full buffer is one second or
    // 90000 ticks, and three quarters of it are 67500.
    constexpr std::array<int, 3> cases[] = {
        {fullness_in_percent, 100, 75}, {fullness_in_bits, 1 << 20, 3 << 18}, {fullness_in_90khz_ticks, 90000, 67500}};
    for (const auto& [units, before, after] : cases) {
        hrd_model hrd = rc_hrd_init(round_buffer());
        hrd.config.fullness_units = units;
        rc_hrd_update(hrd, 1 << 18, 0, first_frame);
        EXPECT_EQ(rc_hrd_report(hrd).before, before);
        EXPECT_EQ(rc_hrd_report(hrd).after, after);
    }
}

TEST(hrd_model, each_limit_gives_the_bits_to_shed) {
    hrd_model hrd = rc_hrd_init(round_buffer());
    EXPECT_EQ(rc_hrd_excess_bits(hrd, (1 << 20) - 160, 0, first_frame, 99), 0);
    // The 1000 bits passed along count on top of the picture, and the margin of 160 must stay:
    // 1160 in all.
    EXPECT_EQ(rc_hrd_excess_bits(hrd, 1 << 20, 1000, first_frame, 99), 1160);
    hrd.config.min_cr = 2;
    // A macroblock of 8-bit 4:2:0 has 3072 bits, so a minimum compression ratio of 2 allows 1536
    // for each of the 99.
    EXPECT_EQ(rc_hrd_excess_bits(hrd, 200'000, 0, first_frame, 99), 200'000 - 99 * 1536);
    hrd.config.max_picture_bits[picture_type::i] = 50'000;
    EXPECT_EQ(rc_hrd_excess_bits(hrd, 100'000, 0, first_frame, 99), 50'000);
    EXPECT_EQ(rc_hrd_excess_bits(hrd, 60'000, 0, first_frame, 99), 0)
        << "a smaller picture would only need more filler";
    // 45'000 bits would still be within the limit, yet the scale already rises: 1.35 is 1.5 *
    // 45'000 / 50'000.
    EXPECT_DOUBLE_EQ(rc_hrd_correct_qscale(hrd, 1, 45'000, picture_type::i), 1.35);
}

TEST(hrd_model, a_smaller_buffer_starts_full_and_not_fuller) {
    hrd_model hrd = rc_hrd_init(round_buffer());
    rc_hrd_update(hrd, 70'000, 0, first_frame);
    hrd_config smaller = round_buffer();
    smaller.cpb_size /= 2;
    waiting_pictures waiting;
    rc_hrd_reconfigure(hrd, waiting, smaller);
    // At the next removal the old buffer would hold 1'044'112 bits, but the new one may hold
    // 524'128 with its margin. The difference of 519'984 has to go out as filler.
    EXPECT_EQ(hrd.filler_bits, (1 << 20) + 65536 - 70'000 - (smaller.cpb_size - 160));
    // 524'128 bits at 2^20 bits a second take 0.49985 s, or 44986 whole ticks of 90 kHz.
    EXPECT_EQ(rc_hrd_initial_delay(hrd, 2), 44986u);
    rc_hrd_update(hrd, 70'000, 0, {.flags = first_frame.flags, .cpb_removal_delay = 2, .next_removal_delay = 4});
    EXPECT_EQ(hrd.fullness, smaller.cpb_size - 160 - 70'000);
}

// The filler before the switch ends a byte ahead of the removal, where the buffer is full: a faster rate fills that
// byte's time with more. After the second picture the buffer keeps its margin of 160 bits, which only a rate more than
// 21 times as fast overflows.
TEST(hrd_model, a_constant_rate_that_rises_overflows_a_full_buffer) {
    const rc_frame_record second_frame{.flags = picture_frame, .cpb_removal_delay = 2, .next_removal_delay = 4};
    const struct {
        int pictures;
        double factor;
        double overflow;
    } cases[] = {{1, 1, 0}, {1, 2, 8}, {1, 40, 8 * 39}, {2, 1, 0}, {2, 2, 0}, {2, 40, 8 * 39 - 160}};
    for (const auto& test : cases) {
        hrd_model hrd = rc_hrd_init(round_buffer());
        waiting_pictures waiting;
        for (int n = 0; n < test.pictures; ++n) {
            rc_hrd_update(hrd, 30'000, 0, n == 0 ? first_frame : second_frame);
            rc_hrd_note_waiting(waiting, hrd, 30'000 + hrd.filler_bits);
            // The filler has been noted as part of the picture, so it is cleared and not counted
            // again at the switch.
            hrd.filler_bits = 0;
        }
        hrd_config faster = round_buffer();
        faster.bit_rate *= test.factor;
        EXPECT_EQ(rc_hrd_switch_overflow(hrd, waiting, faster), test.overflow) << test.pictures << " " << test.factor;
    }
}

}  // namespace
}  // namespace quarnel
