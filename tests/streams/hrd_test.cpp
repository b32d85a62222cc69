// Rate-controlled streams decode exactly and keep the buffer that they announce, whatever the pictures do.
#include <gmock/gmock.h>

#include "streams/rate_case.h"

namespace quarnel::test {
namespace {

using S = enc_settings;
using testing::HasSubstr;

/// Fills the buffer, drains it at a stroke, and lets it recover.
const std::vector<scene> rough_ride = {
    {content::black, 10}, {content::noise, 5}, {content::cuts, 17}, {content::still, 12}, {content::woven, 6}};

size_t late_units(const hrd_run& run) {
    return std::count_if(run.units.begin(), run.units.end(), std::mem_fn(&hrd_unit::is_late));
}

setting_change qp_ratio(int bit_rate) {
    return all_of({rate(H264Q_RATE_QP_RATIO, bit_rate), set(&S::quant_pI, 24), set(&S::quant_pB, 29)});
}

const setting_change open_gops = set(&S::idr_frequency, 3);
const setting_change pyramid = b_pictures(3, true, true);
constexpr double four_frames = 0.16;

class Hrd : public testing::TestWithParam<stream_case> {};

TEST_P(Hrd, IsKeptOnARoughRide) {
    const enc_settings settings = rate_settings_with(GetParam().changes);
    const encoding coded = encode_scenes(settings, rough_ride);
    const hrd_run run = simulate_hrd(expect_sound_stream(coded, settings.live_mode));
    // With one unit for each coded picture, a zero below cannot come from pictures that the
    // simulation missed.
    ASSERT_EQ(run.units.size(), coded.pictures.size());
    // Live coding may be late, as HrdExcuses shows, so a live row is held only to a sound stream
    // and the number of its units.
    if (settings.live_mode) return;
    EXPECT_EQ(late_units(run), 0u);
}

const stream_case hrd_cases[] = {
    {"cbr_frames", {}},
    {"cbr_fields", {field_pictures}},
    {"cbr_mbaff", {mbaff_frames}},
    {"vbr_frames", {vbr(96000), pyramid}},
    {"vbr_fields", {vbr(96000), field_pictures, set(&S::field_order, H264Q_BOTTOM_FIELD_FIRST), open_gops}},
    {"vbr_mbaff", {vbr(96000), mbaff_frames, cavlc}},
    {"qp_ratio_frames", {qp_ratio(96000)}},
    {"qp_ratio_fields", {qp_ratio(96000), field_pictures}},
    {"qp_ratio_mbaff", {qp_ratio(96000), mbaff_frames}},
    // At this rate a frame period just carries an intra picture of noise at QP 51.
    {"cbr_small_buffer", {cbr(384000, four_frames), b_pictures(0), set(&S::slice_arg, 4)}},
    {"vbr_small_buffer", {vbr(192000, four_frames), set(&S::masking_strength_complexity, 60)}},
    {"starting_nearly_empty", {set(&S::vbv_buffer_fullness, 90), set(&S::vbv_buffer_fullness_trg, 50)}},
    {"starting_full", {set(&S::vbv_buffer_fullness, 0), set(&S::cpb_removal_delay, 10)}},
    {"beyond_the_highest_qp_set", {set(&S::max_quant, 30), set(&S::masking_strength_luma, 80)}},
    {"deep_samples", {high_422_10}},
    {"double_tick", {set(&S::double_tick, 1)}},
    {"pulldown_23", {pulldown(H264Q_PULLDOWN_23), mbaff_frames, set(&S::idr_interval, 7)}},
    {"pulldown_32", {vbr(96000), pulldown(H264Q_PULLDOWN_32), mbaff_frames, b_pictures(3)}},
    {"pulldown_of_frames", {pulldown(H264Q_PULLDOWN_32_FRAMES), pyramid}},
    {"periods_with_the_sps", {open_gops, set(&S::write_sps, 1)}},
    {"periods_with_the_pps", {open_gops, set(&S::write_pps, 1)}},
    {"live_periods_with_the_pps", {live, open_gops, set(&S::write_pps, 1)}},
};

INSTANTIATE_TEST_SUITE_P(Streams, Hrd, testing::ValuesIn(hrd_cases), name_of_case);

TEST(HrdExcuses, ShowInTheBufferRecord) {
    const std::vector<scene> noise_after_black = {{content::black, 12}, {content::noise, 4}, {content::black, 24}};
    for (const setting_change& excuse : {cbr(16000, four_frames), all_of({cbr(64000, four_frames), live})}) {
        const enc_settings settings = rate_settings_with({excuse});
        const hrd_run run =
            simulate_hrd(expect_sound_stream(encode_scenes(settings, noise_after_black), settings.live_mode));
        // A simulation blind to lateness would fail here, so the zero that IsKeptOnARoughRide
        // expects means something.
        EXPECT_GT(late_units(run), 0u);
    }
}

TEST(HrdCheck, FindsWhatIsWrongWithAStream) {
    const encoding coded = encode_scenes(rate_settings_with({}), {{content::black, 30}});
    const header_trace trace = trace_headers(coded.stream);
    // Works on a copy of the trace, so each call starts from the true sizes. The stream stays as
    // it is; only the sizes that hrd_violation gets are changed.
    const auto with_size = [&](int packet, int bytes) {
        header_trace spoilt = trace;
        spoilt.packet_sizes[packet] += bytes;
        return hrd_violation(coded, spoilt);
    };
    EXPECT_EQ(with_size(0, 0), "");
    // A whole second's worth of bits more, so the packet is still arriving when it is due for
    // removal.
    EXPECT_THAT(with_size(8, usual_bit_rate / 8), HasSubstr("underflow"));
    // A single byte is too little for an underflow, but it moves the arrival of what follows, and
    // the announced initial delay no longer agrees.
    EXPECT_THAT(with_size(8, 1), HasSubstr("initial delay"));
    // Only the bits that the stream has can overflow, so it takes a stream longer than its buffer.
    header_trace endless = trace;
    endless.packet_sizes.back() = usual_bit_rate / 8;
    // Removing packet 26 now takes 240 bits fewer out of the buffer, while the long last packet
    // keeps bits coming, so the fullness goes past the size.
    endless.packet_sizes[26] -= 30;
    EXPECT_THAT(hrd_violation(coded, endless), HasSubstr("overflow"));
}

TEST(BufferRecords, TellWhatTheDecodersBufferHolds) {
    const setting_change in_bits = [](S& s) {
        s.vbv_buffer_units = H264Q_BUFFER_UNITS_BITS;
        s.bit_rate_buffer_size = s.vbv_buffer_fullness_trg = usual_bit_rate;
        s.vbv_buffer_fullness = usual_bit_rate / 4;
    };
    test_encoder encoder(rate_settings_with({in_bits, set(&S::write_seq_end_code, 0)}));
    encoder.put(content::black, 15);
    encoder.put(content::moving, 15);
    // Pictures still held back must be coded before the state is read, because it is compared with
    // the record of the last one.
    ASSERT_EQ(h264QuarnelFlush(encoder.instance(), 0), H264Q_OK);
    const int32_t last_state = h264QuarnelGetVBVState(encoder.instance());
    const encoding coded = encoder.finish();

    const hrd_run run = simulate_hrd(trace_headers(coded.stream));
    const auto buffers = coded.records_of<h264q_buffer_info>(H264Q_INFO_BUFFER);
    ASSERT_EQ(run.units.size(), buffers.size());
    // The fullness setting counts the free part: a quarter of a one-second buffer is free at the
    // first removal, so that comes after 1 - 0.25 = 0.75 seconds.
    EXPECT_EQ(run.units[0].removal, 0.75);
    for (const hrd_unit& unit : run.units) {
        const h264q_buffer_info& buffer = buffers[unit.packet];
        // Bits arrive at bit_rate, so a time until removal multiplied by it gives the bits held.
        // Counting from the unit's first bit includes the unit itself; counting from its last bit
        // gives what remains once it is gone. The margin allows for a bit of rounding.
        EXPECT_NEAR(buffer.fullness_before, (unit.removal - unit.initial_arrival) * unit.bit_rate, 1.01);
        EXPECT_NEAR(buffer.fullness_after, (unit.removal - unit.final_arrival) * unit.bit_rate, 1.01);
    }
    EXPECT_EQ(last_state, static_cast<int32_t>(buffers.back().fullness_after));
}

TEST(PictureLimits, AreKeptByCodingAgain) {
    constexpr int slice_bits = 4000;
    constexpr std::array<int32_t, 4> picture_bits = {12000, 7000, 3000, 3000};
    const encoding coded =
        encode(rate_settings_with({vbr(usual_bit_rate), set(&S::slice_arg, 2), set(&S::slice_size_limit, slice_bits),
                                   [&](S& s) { std::copy_n(picture_bits.begin(), 4, s.max_picture_bits); }}),
               content::cuts, 20);
    const header_trace trace = expect_sound_stream(coded);
    for (size_t i = 0; i < coded.pictures.size(); ++i) {
        const picture_record& picture = coded.pictures[i].record;
        EXPECT_LE(picture.largest_slice_bits, uint32_t{slice_bits});
        // Packet sizes are in bytes and the limits in bits, so a limit of 12000 allows 1500 bytes.
        // The picture type is the index into the limits.
        EXPECT_LE(8 * trace.packet_sizes[i], picture_bits[static_cast<int>(picture.type)]);
    }
}

}  // namespace
}  // namespace quarnel::test
