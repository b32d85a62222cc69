// Pricing against writing, and what the slice coder does beside writing macroblocks.
#include "entropy/slice_coder.h"

#include <gtest/gtest.h>

#include "entropy/mb_pricer.h"
#include "entropy/random_picture.h"

namespace quarnel {
namespace {

slice_desc test_slice(slice_kind kind, bool cabac, chroma_format format = chroma_format::yuv420, bool mbaff = false) {
    // Static, because the returned slice keeps a pointer to it. Field macroblocks get twice as
    // many references as frame macroblocks.
    static const reference_list_sets references = {{{{}, {2, 1}}, {{}, {4, 2}}, {{}, {4, 2}}}};
    slice_desc slice;
    slice.kind = kind;
    slice.qp = 20;
    slice.grid = {nullptr, 10, mbaff};
    slice.format = format;
    slice.bit_depth = 10;
    slice.cabac = cabac;
    slice.transform_8x8_mode = true;
    slice.references = &references;
    return slice;
}

/// Prices a candidate that loses before and after the one that is kept.
int price_among_losers(mb_pricer& pricer, mb_record& mb, const int16_t* packed) {
    const auto price_loser = [&] {
        // Flipping the lowest bit makes a different QP, and flipping it again restores the record.
        mb.qp[0] ^= 1;
        mb_pricer_price(pricer, mb, packed);
        mb.qp[0] ^= 1;
    };
    price_loser();
    const int price = mb_pricer_price(pricer, mb, packed);
    // Keeps the candidate priced last. The loser priced after it must not alter what
    // `mb_pricer_commit` then adopts.
    mb_pricer_keep_best(pricer);
    price_loser();
    mb_pricer_commit(pricer, mb);
    return price;
}

void expect_prices_to_follow_the_writer(const slice_desc& like) {
    constexpr int mb_count = 200;
    random_picture picture(like, mb_count, false, 1);
    picture.fill_slice(0, mb_count);
    bit_writer writer;
    slice_coder coder;
    slice_coder_stats stats;
    mb_pricer pricer;
    mb_slice_coder_begin(coder, picture.slice, writer, stats);
    mb_pricer_begin_slice(pricer, picture.slice);

    const int16_t* cursor = picture.stream.data();
    int priced = 0;
    int written = 0;
    for (mb_record& mb : picture.records) {
        // Pricing comes first: writing moves `cursor` past these levels and may change the
        // record's QP.
        const int price = price_among_losers(pricer, mb, cursor);
        const int bits = mb_slice_coder_write(coder, mb, cursor);
        // CAVLC prices must match exactly, except that a macroblock reported as 0 bits costs 1.
        // CABAC prices are estimates: 300 bits may be missed by 14.
        ASSERT_NEAR(price, std::max(bits, 1), like.cabac ? 4 + bits / 30 : 0) << "macroblock " << mb.address;
        // Equal contexts after each macroblock keep estimation errors from building up over the
        // slice.
        ASSERT_TRUE(!like.cabac || pricer.committed.contexts == coder.contexts) << "macroblock " << mb.address;
        priced += price;
        written += bits;
    }
    mb_slice_coder_end(coder);
    EXPECT_NEAR(priced, written, written / 200);
    EXPECT_EQ(cursor, picture.stream.data() + picture.stream.size());
    // No header was written, so the position differs from the sum only by what ends the slice.
    EXPECT_NEAR(bs_bit_position(writer), written, 16);
    EXPECT_EQ(stats.header_bits + stats.residual_bits, static_cast<uint32_t>(written));
    EXPECT_EQ(stats.intra_mbs + stats.coded_mbs + stats.other_mbs, uint32_t{mb_count});
}

TEST(Pricing, CavlcCountIsExactAndCabacEstimateTracks) {
    for (const bool cabac : {false, true}) {
        for (const slice_kind kind : {slice_kind::i, slice_kind::p, slice_kind::b}) {
            for (int format = 0; format < 4; ++format) {
                for (const bool mbaff : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "cabac " << cabac << ", slice_type " << static_cast<int>(kind)
                                                    << ", format " << format << ", mbaff " << mbaff);
                    expect_prices_to_follow_the_writer(
                        test_slice(kind, cabac, static_cast<chroma_format>(format), mbaff));
                }
            }
        }
    }
}

TEST(SliceCoder, LeavesTheQpThatADecoderDerives) {
    random_picture picture(test_slice(slice_kind::p, true), 100, false, 2);
    // Set before filling, since `fill_slice` derives the chroma QPs of the records through
    // `mb_qps`.
    picture.slice.chroma_qp_offset = {-3, 5};
    picture.fill_slice(0, 100);
    bit_writer writer;
    slice_coder coder;
    slice_coder_stats stats;
    mb_slice_coder_begin(coder, picture.slice, writer, stats);
    const int16_t* cursor = picture.stream.data();
    int derived = picture.slice.qp;
    int decided_sum = 0;
    for (mb_record& mb : picture.records) {
        // Read before the write, which replaces the decided QP by the derived one; the statistics
        // count the decided values.
        decided_sum += mb.qp[0];
        // A QP change is transmitted only with coded levels or Intra_16x16. Otherwise the decoder
        // carries on with the QP of the macroblock before.
        if (mb.cbp != 0 || (mb.flags & mb_intra_16x16)) derived = mb.qp[0];
        mb_slice_coder_write(coder, mb, cursor);
        ASSERT_EQ(mb.qp, picture.slice.mb_qps(derived)) << "macroblock " << mb.address;
    }
    EXPECT_EQ(stats.qp_sum, decided_sum);
}

struct uniform_slice_result {
    size_t bytes;
    uint32_t minimum_payload;
    uint64_t bins;
};

/// Intra_16x16 macroblocks of 4:4:4, the largest there are, in which every level is `level`.
uniform_slice_result write_uniform_slice(bool cabac, int16_t level, int mb_count) {
    random_picture picture(test_slice(slice_kind::i, cabac, chroma_format::yuv444), mb_count, false, 0);
    // Normally `fill_slice` sets the count; it is not called here, as the records are filled by
    // hand.
    picture.slice.mb_count = mb_count;
    luma_levels luma{{}, {}, cbp_luma_mask, 0xFFFF, true};
    chroma_levels chroma{{}, {}, cbp_chroma_ac, {0xFFFF, 0xFFFF}, {true, true}};
    for (int16_t* levels : {luma.blocks, chroma.ac[0], chroma.ac[1]}) std::fill_n(levels, 256, level);
    for (int16_t* levels : {luma.dc, chroma.dc[0], chroma.dc[1]}) std::fill_n(levels, 16, level);
    bit_writer writer;
    slice_coder coder;
    slice_coder_stats stats;
    mb_slice_coder_begin(coder, picture.slice, writer, stats);
    std::vector<int16_t> packed(max_packed_mb_values);
    for (mb_record& mb : picture.records) {
        mb.flags = mb_intra_16x16;
        mb.cbp = cbp_luma_mask | cbp_chroma_ac;
        // By the formula in `choose_intra`: 1, plus 2 for DC, plus 8 for chroma AC, plus 12 for
        // luma.
        mb.mb_type = 23;
        // Ties `max_packed_mb_values` to what the packer really produces: this macroblock has to
        // fill it to the last value.
        EXPECT_EQ(mbpack_mb(mb, luma, chroma, picture.slice, packed.data()), packed.data() + packed.size());
        const int16_t* cursor = packed.data();
        mb_slice_coder_write(coder, mb, cursor);
        // Checked after each macroblock, so that an overrun shows where it happens and not only at
        // the end.
        EXPECT_LE(bs_bytes(writer).size(), writer.capacity);
    }
    const uint32_t minimum_payload = mb_slice_coder_end(coder);
    return {bs_bytes(writer).size(), minimum_payload, coder.engine.bins()};
}

TEST(SliceCoder, MakesRoomForTheLargestMacroblocks) {
    for (const bool cabac : {false, true}) {
        const uniform_slice_result slice = write_uniform_slice(cabac, INT16_MIN, 30);
        // The 768 levels of each macroblock must average more than 29 bits, 83520 bytes in total,
        // which proves that the input is really extreme.
        EXPECT_GT(slice.bytes, 30u * 768 * 29 / 8);
        EXPECT_TRUE(cabac || slice.minimum_payload == 0);
    }
}

/// Every block of every component full of levels: an Intra_16x16 macroblock fills the room that its format keeps for
/// one macroblock exactly, and 4x4 and 8x8 blocks stay within it. The buffer is that room alone, so that a sanitizer
/// sees any write past it.
TEST(MbPacking, StaysWithinTheRoomOfEachFormat) {
    using enum chroma_format;
    for (const chroma_format format : {monochrome, yuv420, yuv422, yuv444}) {
        for (const uint32_t flags : {uint32_t{mb_intra_16x16}, uint32_t{0}, uint32_t{mb_transform_8x8}}) {
            SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format) << ", flags " << flags);
            const slice_desc slice = test_slice(slice_kind::i, true, format);
            luma_levels luma{{}, {}, cbp_luma_mask, 0xFFFF, true};
            chroma_levels chroma{{}, {}, cbp_chroma_ac, {0xFFFF, 0xFFFF}, {true, true}};
            for (int16_t* levels : {luma.blocks, chroma.ac[0], chroma.ac[1]}) std::fill_n(levels, 256, 1);
            for (int16_t* levels : {luma.dc, chroma.dc[0], chroma.dc[1]}) std::fill_n(levels, 16, 1);
            mb_record mb{};
            mb.flags = flags;
            // Chroma levels are filled for every format; in monochrome the pattern leaves them
            // out.
            mb.cbp = cbp_luma_mask | (format == monochrome ? 0 : cbp_chroma_ac);
            std::vector<int16_t> packed(max_packed_mb_values_for(format));
            const int16_t* const end = mbpack_mb(mb, luma, chroma, slice, packed.data());
            // Only Intra_16x16 keeps its DC levels in separate blocks, which is why the other two
            // kinds need less room.
            if (flags == mb_intra_16x16) {
                EXPECT_EQ(end, packed.data() + packed.size());
            } else {
                EXPECT_LT(end, packed.data() + packed.size());
            }
        }
    }
}

TEST(SliceCoder, AsksForJustEnoughZeroWordsWhenBinsAreCheap) {
    constexpr int mb_count = 30;
    const uniform_slice_result slice = write_uniform_slice(true, 14, mb_count);
    // The standard's bound on bins: 32/3 for each byte, with one added for the NAL header, plus
    // the raw size of the macroblocks over 32. Here a macroblock has 768 samples of 10 bits, so
    // the second term is 7200.
    const auto allowed_bins = [](uint32_t payload) { return 32.0 / 3 * (payload + 1) + 768 * 10 * mb_count / 32.0; };
    EXPECT_GT(slice.bins, mb_count * 768u * 15);
    // The slice alone must be too short for its bins, or no padding would be needed and the test
    // would show nothing.
    EXPECT_GT(slice.minimum_payload, slice.bytes);
    EXPECT_LE(slice.bins, allowed_bins(slice.minimum_payload));
    // One byte less would break the bound, so the payload asked for is the smallest that is
    // enough.
    EXPECT_GT(slice.bins, allowed_bins(slice.minimum_payload - 1));
}

TEST(SliceCoder, AsksForAByteForEvery32SkippedMacroblocks) {
    constexpr int mb_count = 10 * 32 + 1;
    random_picture picture(test_slice(slice_kind::p, true, chroma_format::yuv420), mb_count, false, 0);
    picture.slice.mb_count = mb_count;
    bit_writer writer;
    slice_coder coder;
    slice_coder_stats stats;
    mb_slice_coder_begin(coder, picture.slice, writer, stats);
    // A skipped macroblock has no levels, so the writer must not read through this pointer.
    const int16_t* no_levels = nullptr;
    for (mb_record& mb : picture.records) {
        mb.flags = mb_skip;
        mb_slice_coder_write(coder, mb, no_levels);
    }
    // 321 macroblocks divided by 32 round up to 11.
    EXPECT_EQ(mb_slice_coder_end(coder), 11u);
}

}  // namespace
}  // namespace quarnel
