// Encoded input: a stream goes through the encoder without being coded again.
#include <gmock/gmock.h>

#include <random>

#include "streams/editing.h"
#include "streams/stream_case.h"
#include "support/ffmpeg.h"

namespace quarnel::test {
namespace {

using S = enc_settings;

const setting_change with_hrd =
    all_of({set(&S::bit_rate_mode, H264Q_RATE_CBR), set(&S::bit_rate, 400'000), set(&S::max_bit_rate, 400'000),
            set(&S::bit_rate_buffer_size, 50'000), set(&S::vbv_buffer_units, H264Q_BUFFER_UNITS_PERCENT),
            set(&S::hrd_maintain, 1)});
const setting_change with_time_codes = set(&S::write_timestamps, 1);

// Parameter sets and slices in stream order. SEI messages and end codes are left out, so two
// streams count as equal here even when their timing was rewritten.
std::vector<nal_unit> carried_units(const bytes& stream) {
    return nal_units(stream, {nal_type_slice, nal_type_idr_slice, nal_type_sps, nal_type_pps});
}

/// Its settings have nothing in common with those of the input but 25 frames per second.
enc_settings receiver_settings() {
    return changed(constant_qp_settings(32, 32), {set(&S::write_seq_end_code, 0)});
}

void put_in_blocks(test_encoder& encoder, std::span<const uint8_t> stream, size_t largest_block) {
    std::minstd_rand random;
    while (!stream.empty()) {
        // The 1 keeps a block from being empty, so the loop always ends. The first random number
        // is 48271: a largest block of 4 gives 1 + 3 = 4 bytes, one of 1000 gives 272, and
        // SIZE_MAX gives 48272, each cut down to what is left.
        const size_t size = std::min<size_t>(1 + random() % largest_block, stream.size());
        put_message(encoder, H264Q_MESSAGE_ENCODED, stream.first(size));
        stream = stream.subspan(size);
    }
}

encoding passed_through(const bytes& stream, size_t largest_block) {
    test_encoder encoder(receiver_settings());
    put_in_blocks(encoder, stream, largest_block);
    return encoder.finish();
}

void expect_same_timing(const bytes& input, const bytes& output) {
    const header_trace after = trace_headers(output);
    EXPECT_EQ(after.complaints, "");
    const std::vector<traced_unit> given = trace_headers(input).all("Picture Timing");
    const std::vector<traced_unit> rewritten = after.all("Picture Timing");
    ASSERT_EQ(rewritten.size(), given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        for (const char* field : {"cpb_removal_delay", "dpb_output_delay", "pic_struct"}) {
            EXPECT_EQ(rewritten[i].all(field), given[i].all(field)) << field << " of picture " << i;
        }
        if (given[i].has("pic_struct")) {
            // Integer division gives the second at 25 messages a second: with 55 frames, messages
            // 0 to 24 expect 0 and message 54 expects 2.
            EXPECT_EQ(rewritten[i]["seconds_value"], static_cast<int64_t>(i / 25)) << "picture " << i;
        }
    }
}

const stream_case inputs[] = {
    {"HrdAndTimeCodes", {with_hrd, with_time_codes, set(&S::write_single_sei, 1)}, {}, content::moving, 55},
    {"HrdAlone", {with_hrd, set(&S::vui_flags, H264Q_VUI_EXPLICIT | H264Q_VUI_TIMING | H264Q_VUI_NAL_HRD)}},
    {"FieldsInSlices",
     {interlaced(H264Q_INTERLACE_FIELDS), set(&S::slice_arg, 2), with_time_codes},
     {},
     content::woven},
    {"DeepMbaff", {interlaced(H264Q_INTERLACE_MBAFF), high_422_10, with_time_codes, set(&S::idr_interval, 4)}},
    {"BaselineWithoutSei", {baseline, set(&S::stream_type, H264Q_STREAM_WITHOUT_SEI), set(&S::write_seq_end_code, 0)}},
};

class PassThroughOf : public testing::TestWithParam<stream_case> {};

TEST_P(PassThroughOf, KeepsPicturesAndTimingHoweverItIsCut) {
    const stream_case& row = GetParam();
    encoding source = encode(changed(constant_qp_settings(48, 64), row.changes), row.kind, row.frames);
    const bytes output = passed_through(source.stream, SIZE_MAX).stream;
    // The output from large blocks is the reference for the smaller ones. With single bytes, every
    // start code and header is split.
    for (const size_t largest_block : {1, 4, 1000}) {
        EXPECT_TRUE(passed_through(source.stream, largest_block).stream == output) << largest_block;
    }
    EXPECT_TRUE(carried_units(output) == carried_units(source.stream));
    expect_same_timing(source.stream, output);
    // The source keeps the pictures of its own encoder and takes over the bytes that passed
    // through, so the decoder is held to pictures that the receiver never had.
    source.stream = output;
    EXPECT_EQ(decoder_mismatch(source), "");
}

INSTANTIATE_TEST_SUITE_P(Streams, PassThroughOf, testing::ValuesIn(inputs), name_of_case);

TEST(PassThrough, TheLastSliceComesAtFlushAndNothingAfterAnEndOfSequence) {
    const bytes open = encode(receiver_settings(), content::moving, 3).stream;
    const bytes ended =
        encode(changed(receiver_settings(), {set(&S::write_seq_end_code, 1)}), content::noise, 2).stream;
    bytes expected = open;
    append(expected, ended);

    test_encoder encoder(receiver_settings());
    put_in_blocks(encoder, open, 100);
    // The end of a slice shows only when the next unit begins, so the last one waits inside until
    // this flush.
    ASSERT_EQ(h264QuarnelFlush(encoder.instance(), 0), H264Q_OK);
    ASSERT_EQ(h264QuarnelFlush(encoder.instance(), 1), H264Q_OK);  // would drop a slice that was still waiting
    put_in_blocks(encoder, ended, 100);
    // The input has ended its sequence by now, so these units must not come out: expected holds
    // open only once.
    put_in_blocks(encoder, open, 100);
    EXPECT_TRUE(carried_units(encoder.finish().stream) == carried_units(expected));
}

TEST(PassThrough, ASliceOfManyMegabytesIsCarried) {
    // The filling has no zero bytes, so no start code appears in it, and the 15 MiB are one unit.
    // Blocks of at most 1 MiB bring it in at least 15 pieces.
    bytes stream(15 << 20, 0x88);
    // A start code of three bytes, then a header whose low five bits, 0x65 & 31 = 5, name an IDR
    // slice. The count is given because the text begins with zeros.
    std::copy_n("\0\0\1\x65", 4, stream.begin());
    EXPECT_TRUE(passed_through(stream, 1 << 20).stream == stream);
}

// The worker thread is still coding, and B pictures are held back, when the encoded input arrives.
TEST(PassThrough, AlternatesWithPicturesFromTheWorkerThread) {
    const enc_settings settings =
        changed(constant_qp_settings(64, 48),
                {set(&S::write_seq_end_code, 0), set(&S::use_worker_thread, 1), set(&S::num_threads, 2)});
    const encoding clip = encode(settings, content::noise, 4);
    constexpr size_t pictures_between = 6, rounds = 3;

    test_encoder encoder(settings);
    for (size_t round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < pictures_between; ++i)
            encoder.put(pack_for_host(make_picture(content::moving, format_of(settings), static_cast<int>(i))));
        put_in_blocks(encoder, clip.stream, 2000);
        // Without this flush the last slice of the clip would still be waiting when the next
        // round's pictures arrive.
        ASSERT_EQ(h264QuarnelFlush(encoder.instance(), 0), H264Q_OK);
    }
    const encoding mixed = encoder.finish();

    const decoding decoded = decode(mixed.stream, format_of(settings));
    const size_t round_length = pictures_between + clip.frames.size();
    EXPECT_EQ(decoded.complaints, "");
    ASSERT_EQ(decoded.frames.size(), rounds * round_length);
    for (size_t i = 0; i < decoded.frames.size(); ++i) {
        const size_t place = i % round_length;
        // mixed.frames holds only the pictures that were put in as samples, six a round. With
        // rounds of 10 counted from 0, frame 23 is place 3 of round 2 and looks up 2 * 6 + 3 = 15;
        // frame 27 is place 7 and looks up clip.frames[1].
        const yuv_picture& wanted = place < pictures_between ? mixed.frames[i / round_length * pictures_between + place]
                                                             : clip.frames[place - pictures_between];
        EXPECT_TRUE(decoded.frames[i].planes == wanted.planes) << "frame " << i;
    }
}

}  // namespace
}  // namespace quarnel::test
