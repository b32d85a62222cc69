// Random macroblocks, written once with CAVLC and once with CABAC, must decode to the same pictures. The two codings
// share no context rule, and a single wrong context derails everything behind it.
#include <gtest/gtest.h>

#include <vector>

#include "bitstream/nal.h"
#include "entropy/random_picture.h"
#include "entropy/slice_coder.h"
#include "support/ffmpeg.h"
#include "support/temp_file.h"

namespace quarnel {
namespace {

enum class structure { progressive, fields, mbaff };

struct stream_case {
    const char* name;
    chroma_format format;
    int bit_depth;
    structure coding;
    bool transform_8x8;
};

constexpr int width = 11;  // in macroblocks
// Even, so that the rows divide into two fields or into macroblock pairs.
constexpr int height = 12;
constexpr int max_references = 3;
constexpr slice_kind frame_kinds[] = {slice_kind::i, slice_kind::p, slice_kind::p, slice_kind::b, slice_kind::p,
                                      slice_kind::b, slice_kind::i, slice_kind::b, slice_kind::p};

/// A stream with the plainest headers: no reordering, no deblocking, B pictures that predict from the past.
class test_stream {
public:
    // Writes the whole stream at once. `frame_num_` moves on only after reference frames, and both
    // fields of a frame share it; `picture_count_` counts every field.
    test_stream(const stream_case& test, bool cabac) : test_(test), cabac_(cabac) {
        put_sps();
        put_pps();
        for (const slice_kind kind : frame_kinds) {
            for (int field = 0; field < (has_fields() ? 2 : 1); ++field) put_picture(kind, field);
            frame_num_ += kind != slice_kind::b;
        }
    }

    // Points into `out_`, so it is valid only as long as this object.
    std::span<const uint8_t> bytes() const { return bs_bytes(out_); }

private:
    bool has_fields() const { return test_.coding == structure::fields; }

    void put_ue(std::initializer_list<int> values) {
        for (const int value : values) bs_put_ue(rbsp_, value);
    }

    void put_flags(std::initializer_list<bool> flags) {
        for (const bool flag : flags) bs_put_flag(rbsp_, flag);
    }

    void put_sps() {
        const bool progressive = test_.coding == structure::progressive;
        bs_alloc(rbsp_, 64);
        for (const int byte : {122, 0, 40}) bs_put_byte(rbsp_, byte);  // High 4:2:2, level 4
        put_ue({0, static_cast<int>(test_.format), test_.bit_depth - 8, test_.bit_depth - 8});
        put_flags({false, false});
        put_ue({0, 0, 4, max_references});  // 4 bits of frame_num, 8 of the order count
        put_flags({false});
        // When fields are possible the height is given in units of two macroblock rows: 12 rows
        // are written as 5.
        put_ue({width - 1, (progressive ? height : height / 2) - 1});
        put_flags({progressive});
        if (!progressive) put_flags({test_.coding == structure::mbaff});
        put_flags({true, false, false});
        bs_trailing_bits(rbsp_);
        nal_write_unit(rbsp_, out_, {nal_ref_highest, nal_type_sps});
    }

    void put_pps() {
        bs_alloc(rbsp_, 64);
        put_ue({0, 0});
        put_flags({cabac_, false});
        put_ue({0, 0, 0});
        put_flags({false, false, false});
        // Some of these fields are signed, but zero is the same single bit in both codes, so
        // `put_ue` serves for them.
        put_ue({0, 0, 0});
        // The first flag announces deblocking control in the slice headers; without it
        // `put_slice_header` could not turn the filter off.
        put_flags({true, false, false, test_.transform_8x8, false});
        put_ue({0});
        bs_trailing_bits(rbsp_);
        nal_write_unit(rbsp_, out_, {nal_ref_highest, nal_type_pps});
    }

    void put_slice_header(const slice_desc& slice, int field) {
        const bool idr = picture_count_ == 0;
        bs_alloc(rbsp_, 64);
        // In MBAFF the header counts pairs, so macroblock address 28 is written as 14.
        put_ue({slice.grid.first_mb >> slice.grid.mbaff, static_cast<int>(slice.kind), 0});
        bs_put_bits(rbsp_, frame_num_, 4);
        if (test_.coding != structure::progressive) put_flags({has_fields()});
        if (has_fields()) put_flags({field == 1});
        if (idr) put_ue({0});
        // The order count rises with each coded picture, so output order equals coding order. At
        // most 18 pictures are coded, which keeps it well within 8 bits.
        bs_put_bits(rbsp_, 2 * picture_count_, 8);
        const int lists = slice.kind == slice_kind::b ? 2 : slice.kind == slice_kind::p;
        if (lists == 2) put_flags({true});  // spatial direct prediction
        if (lists > 0) put_flags({true});
        for (int list = 0; list < lists; ++list) put_ue({(*slice.references)[0].count[list] - 1});
        for (int list = 0; list < lists; ++list) put_flags({false});
        // These bits exist only in reference pictures, so the condition must agree with the
        // `nal_ref_none` that `put_slice` gives to B slices.
        if (slice.kind != slice_kind::b) bs_put_bits(rbsp_, 0, idr ? 2 : 1);  // the sliding window
        if (cabac_ && lists > 0) put_ue({0});
        // Relative to 26, as `put_pps` leaves the initial QP offset at 0.
        bs_put_se(rbsp_, slice.qp - 26);
        put_ue({static_cast<int>(deblock_mode::off)});
    }

    void put_picture(slice_kind kind, int field) {
        // Before the second field of a reference frame, its first field has already taken a place
        // among the references, so only two older frames are sure to remain.
        const int frames = std::min(frame_num_, max_references - (has_fields() && field == 1));
        reference_list_sets references;
        // Sets 1 and 2 serve field macroblocks and count fields, two per frame. Set 0 serves the
        // picture as a whole, which in field coding also refers to fields.
        references[1].count = references[2].count = {2 * frames, 2 * frames};
        references[0].count = has_fields() ? references[1].count : std::array{frames, frames};
        slice_desc like;
        like.kind = kind;
        // Steps of 11 spread the pictures over the QP range: 7, 18, 29 and so on, wrapping past
        // the maximum.
        like.qp = (7 + 11 * picture_count_) % (max_qp + 1);
        like.grid = {nullptr, width, test_.coding == structure::mbaff};
        like.format = test_.format;
        like.bit_depth = test_.bit_depth;
        like.cabac = cabac_;
        like.transform_8x8_mode = test_.transform_8x8;
        // Only a pointer to a local is stored; it holds because `picture` is used up before this
        // function returns.
        like.references = &references;

        const int mb_count = width * height / (has_fields() ? 2 : 1);
        // This is 28, column 6 of the third row, or pair 14 in MBAFF. It has to be even, or it
        // would cut a pair in two.
        const int split = 2 * width + 6;  // inside a row
        // Seeded by the picture count alone, so the CAVLC and the CABAC stream get the same
        // macroblocks.
        random_picture picture(like, mb_count, has_fields(), picture_count_);
        put_slice(picture, field, 0, split);
        put_slice(picture, field, split, mb_count - split);
        ++picture_count_;
    }

    void put_slice(random_picture& picture, int field, int first_mb, int mb_count) {
        // Must come before the header, which reads the first address that this sets. The coder
        // then continues in `rbsp_` right behind the header.
        picture.fill_slice(first_mb, mb_count);
        put_slice_header(picture.slice, field);
        slice_coder coder;
        slice_coder_stats stats;
        mb_slice_coder_begin(coder, picture.slice, rbsp_, stats);
        const int16_t* cursor = picture.stream.data();
        // Each call moves `cursor` on to the levels of the next macroblock.
        for (int i = 0; i < mb_count; ++i) mb_slice_coder_write(coder, picture.records[first_mb + i], cursor);
        const int minimum_payload = static_cast<int>(mb_slice_coder_end(coder));
        nal_write_unit(rbsp_, out_,
                       {picture.slice.kind == slice_kind::b ? nal_ref_none : nal_ref_reference,
                        picture_count_ == 0 ? nal_type_idr_slice : nal_type_slice, minimum_payload});
    }

    const stream_case test_;
    const bool cabac_;
    int frame_num_ = 0;
    int picture_count_ = 0;
    bit_writer rbsp_;
    bit_writer out_;
};

std::vector<uint8_t> decode(const stream_case& coding, bool cabac) {
    // The temporary stream lives until the end of this declaration, long enough for the
    // constructor to read its bytes.
    const test::temp_file stream(test_stream(coding, cabac).bytes());
    const test::ffmpeg_result decoded =
        test::run_ffmpeg("-v error -cpuflags 0 -threads 1 -err_detect explode -f h264 -i \"" + stream.path() +
                         "\" -vf setpts=N/TB -fps_mode passthrough -c:v rawvideo -f rawvideo -");
    EXPECT_TRUE(decoded.succeeded);
    EXPECT_EQ(decoded.messages, "") << (cabac ? "CABAC" : "CAVLC");
    return decoded.output;
}

class RandomStream : public testing::TestWithParam<stream_case> {};

TEST_P(RandomStream, CavlcAndCabacDecodeAlike) {
    const std::vector<uint8_t> cavlc = decode(GetParam(), false);
    const std::vector<uint8_t> cabac = decode(GetParam(), true);
    // At least 9 frames of 132 macroblocks with 256 luma bytes each, 304128 in all; two equally
    // empty outputs would otherwise pass.
    ASSERT_GE(cavlc.size(), std::size(frame_kinds) * width * height * 256);
    // Has to stop the test on failure, since the comparison below reads as many bytes from `cabac`
    // as `cavlc` holds.
    ASSERT_EQ(cavlc.size(), cabac.size());
    const size_t equal_bytes = std::mismatch(cavlc.begin(), cavlc.end(), cabac.begin()).first - cavlc.begin();
    // Turns the byte offset into a frame number: a first difference one third into the output is
    // reported as frame 3.
    EXPECT_EQ(equal_bytes, cavlc.size()) << "frame " << equal_bytes * std::size(frame_kinds) / cavlc.size();
}

constexpr stream_case stream_cases[] = {
    {"Progressive420", chroma_format::yuv420, 8, structure::progressive, false},
    {"Progressive422Deep", chroma_format::yuv422, 10, structure::progressive, true},
    {"ProgressiveMonochrome", chroma_format::monochrome, 8, structure::progressive, true},
    {"Fields420Depth9", chroma_format::yuv420, 9, structure::fields, true},
    {"Fields422", chroma_format::yuv422, 8, structure::fields, true},
    {"Mbaff420", chroma_format::yuv420, 8, structure::mbaff, true},
    {"Mbaff422Deep", chroma_format::yuv422, 10, structure::mbaff, true},
    {"MbaffMonochromeDeep", chroma_format::monochrome, 10, structure::mbaff, false},
};

INSTANTIATE_TEST_SUITE_P(Entropy, RandomStream, testing::ValuesIn(stream_cases),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace quarnel
