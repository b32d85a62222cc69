// The bit writer, the reader and the patcher.
#include "bitstream/bit_writer.h"

#include <gmock/gmock.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bit_reader.h"
#include "bitstream/bit_string.h"

namespace quarnel {
namespace {

// `next` passes over complete bytes only, so bits that do not yet fill a byte are missing until
// the writer is flushed or aligned.
std::vector<uint8_t> written(const bit_writer& writer) {
    return {writer.buffer, writer.next};
}

TEST(BitWriter, CodesAndAlignmentsGiveTheKnownBytes) {
    bit_writer writer;
    bs_alloc(writer, 16);
    bs_put_ue(writer, 0);   // 1
    bs_put_se(writer, 1);   // 010
    bs_put_se(writer, -3);  // 00111
    // The codes so far are 1 010 00111: 0xA3 and a single 1 left over. The stop bit and zeros
    // complete that to 0xC0.
    bs_trailing_bits(writer, true);
    bs_put_bits(writer, 0b101, 3);
    bs_flush(writer, bs_fill_ones);
    // The first flush fills 101 up to 0xBF. This one finds the writer aligned and must add
    // nothing.
    bs_flush(writer, bs_fill_ones);
    bs_put_bits(writer, 0x12345678, 32);
    bs_put_byte(writer, 0x9A);
    bs_trailing_bits(writer, true);
    // With `true`, the call above writes nothing at an aligned position; without it the stop bit
    // always comes, here as a whole byte 0x80.
    bs_trailing_bits(writer);
    EXPECT_THAT(written(writer), testing::ElementsAre(0xA3, 0xC0, 0xBF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x80));
}

TEST(BitWriter, CodesOfEveryLengthSurviveGrowthAndReadBack) {
    std::mt19937 random(1);
    // These lie where codes grow longer: 254 takes 15 bits and 255 takes 17, and the last value
    // has the longest code, 63 bits. The shifts below spread the random values over the shorter
    // lengths.
    std::vector<uint32_t> values = {254, 255, 65534, 65535, 0xFFFFFFFE};
    for (int i = 0; i < 1000; ++i) values.push_back(static_cast<uint32_t>(random() / 2) >> i % 32);
    // Halves the value and takes the sign from its lowest bit: 5 gives 2 and 4 gives -2. The
    // largest value gives -(2^31 - 1), which still fits.
    const auto signed_twin = [](uint32_t value) { return static_cast<int32_t>(value / 2) * (value % 2 ? 1 : -1); };
    // Far too small for all the codes, so the writer has to move from borrowed memory to its own
    // on the way without losing a bit.
    uint8_t borrowed[24];
    bit_writer writer;
    bs_attach(writer, borrowed);
    size_t bits = 0;
    for (const uint32_t value : values) {
        // The longest pair of codes has 63 + 63 = 126 bits, just within 16 bytes.
        bs_ensure_room(writer, 16);
        bs_put_ue(writer, value);
        bs_put_se(writer, signed_twin(value));
        bits += ue_length(value) + ue_length(se_code_number(signed_twin(value)));
        ASSERT_EQ(bs_bit_position(writer), bits);
    }
    bs_flush(writer);
    bit_reader reader = bs_reader_init(bs_bytes(writer));
    for (const uint32_t value : values) {
        ASSERT_EQ(bs_reader_read_ue(reader), value);
        ASSERT_EQ(bs_reader_read_se(reader), signed_twin(value));
    }
    EXPECT_FALSE(reader.error);
}

// Every put stores a word at the writer's position, full or not. The bytes in front of it must be final at every step,
// and no store may pass the slack of a buffer sized for what is written.
TEST(BitWriter, PutsOfEveryCountKeepTheBytesInFrontFinalAndStayInsideTheSlack) {
    std::mt19937 random(7);
    std::string expected;
    struct put {
        uint32_t value;
        int count;
        bool flush_after;
    };
    std::vector<put> puts;
    for (int i = 0; i < 3000; ++i) {
        const int count = static_cast<int>(random() % 33);
        // A shift by 32 would be undefined, hence the separate case for a count of 0.
        const uint32_t value = count == 0 ? 0 : static_cast<uint32_t>(random()) >> (32 - count);
        puts.push_back({value, count, random() % 50 == 0});
        expected += bits::u(count, value);
        // The outer remainder makes the padding 0 at a full byte: 13 bits get 3 zeros, 16 get
        // none.
        if (puts.back().flush_after) expected += std::string((8 - expected.size() % 8) % 8, '0');
    }
    // No larger than the contents and the slack need, so a store that goes too far leaves the heap
    // block, where AddressSanitizer reports it.
    const size_t bytes = (expected.size() + 7) / 8 + bs_store_slack;
    const auto buffer = std::make_unique<uint8_t[]>(bytes);
    bit_writer writer;
    bs_attach(writer, {buffer.get(), bytes});
    size_t written = 0;
    size_t checked = 0;  // bytes that were final at an earlier step; the last comparison sees whether they stayed
    for (const put& each : puts) {
        bs_put_bits(writer, each.value, each.count);
        if (each.flush_after) bs_flush(writer);
        written += each.count;
        if (each.flush_after) written = (written + 7) / 8 * 8;
        ASSERT_EQ(bs_bit_position(writer), written);
        const auto final_bytes = static_cast<size_t>(writer.next - writer.buffer);
        ASSERT_EQ(bits::of({writer.buffer + checked, final_bytes - checked}),
                  expected.substr(8 * checked, 8 * (final_bytes - checked)));
        // Each step compares only the bytes that have just become final, which keeps the test from
        // rereading the whole buffer at every put.
        checked = final_bytes;
    }
    bs_flush(writer);
    expected += std::string((8 - expected.size() % 8) % 8, '0');
    EXPECT_EQ(bits::of(bs_bytes(writer)), expected);
}

TEST(BitReader, ReportsCodesThatAreCutShortOrTooLong) {
    // No bits at all; zeros without a 1; seven zeros and a 1 but no bits behind it; and 32 leading
    // zeros, which are too many even though enough bits follow.
    const std::vector<uint8_t> cases[] = {{}, {0, 0}, {0x01}, {0, 0, 0, 0, 0x80, 0, 0, 0, 0}};
    for (const std::vector<uint8_t>& bytes : cases) {
        bit_reader reader = bs_reader_init(bytes);
        bs_reader_read_ue(reader);
        EXPECT_TRUE(reader.error) << bytes.size() << " bytes";
    }
}

TEST(BitPatcher, OverwritesOnlyItsBitsAndStaysInsideTheBuffer) {
    uint8_t bytes[] = {0xFF, 0x0F};
    bit_patcher patcher = bs_patcher_init(bytes);
    EXPECT_TRUE(bs_patcher_write(patcher, 0b10, 3));
    EXPECT_TRUE(bs_patcher_write(patcher, 0b0000111, 7));
    // Ten of the 16 bits are used, so seven more do not fit, and nothing may be written. The bytes
    // are then 010 00001 and 11 001111, the last six bits being the old ones.
    EXPECT_FALSE(bs_patcher_write(patcher, 0, 7));
    EXPECT_THAT(bytes, testing::ElementsAre(0x41, 0xCF));
}

}  // namespace
}  // namespace quarnel
