// The bit writer, the reader and the patcher.
#include "bitstream/bit_writer.h"

#include <gmock/gmock.h>

#include <random>
#include <vector>

#include "bitstream/bit_reader.h"

namespace quarnel {
namespace {

std::vector<uint8_t> written(const bit_writer& writer) {
    return {writer.buffer, writer.next};
}

TEST(BitWriter, CodesAndAlignmentsGiveTheKnownBytes) {
    bit_writer writer;
    bs_alloc(writer, 16);
    bs_put_ue(writer, 0);   // 1
    bs_put_se(writer, 1);   // 010
    bs_put_se(writer, -3);  // 00111
    bs_trailing_bits(writer, true);
    bs_put_bits(writer, 0b101, 3);
    bs_flush(writer, bs_fill_ones);
    bs_flush(writer, bs_fill_ones);
    bs_put_bits(writer, 0x12345678, 32);
    bs_put_byte(writer, 0x9A);
    bs_trailing_bits(writer, true);
    bs_trailing_bits(writer);
    EXPECT_THAT(written(writer), testing::ElementsAre(0xA3, 0xC0, 0xBF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x80));
}

TEST(BitWriter, CodesOfEveryLengthSurviveGrowthAndReadBack) {
    std::mt19937 random(1);
    std::vector<uint32_t> values = {254, 255, 65534, 65535, 0xFFFFFFFE};
    for (int i = 0; i < 1000; ++i) values.push_back(static_cast<uint32_t>(random() / 2) >> i % 32);
    const auto signed_twin = [](uint32_t value) { return static_cast<int32_t>(value / 2) * (value % 2 ? 1 : -1); };
    uint8_t borrowed[24];
    bit_writer writer;
    bs_attach(writer, borrowed);
    size_t bits = 0;
    for (const uint32_t value : values) {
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

TEST(BitReader, ReportsCodesThatAreCutShortOrTooLong) {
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
    EXPECT_FALSE(bs_patcher_write(patcher, 0, 7));
    EXPECT_THAT(bytes, testing::ElementsAre(0x41, 0xCF));
}

}  // namespace
}  // namespace quarnel
