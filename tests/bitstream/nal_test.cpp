// NAL unit framing, emulation prevention and padding.
#include "bitstream/nal.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarnel {
namespace {

using bytes = std::vector<uint8_t>;

// The flush matters: `contents_of` and the unit writers see complete bytes only.
bit_writer rbsp_of(const bytes& contents) {
    bit_writer rbsp;
    bs_alloc(rbsp, contents.size());
    for (const uint8_t byte : contents) bs_put_byte(rbsp, byte);
    bs_flush(rbsp);
    return rbsp;
}

bytes contents_of(const bit_writer& writer) {
    return {writer.buffer, writer.next};
}

// Gives the header byte 3 << 5 | 5, the 0x65 expected below.
constexpr nal_header_args idr_args{.nal_ref_idc = 3, .nal_unit_type = nal_type_idr_slice};

/// The unit of `payload` as H.264 7.4.1 escapes it, one byte after another.
bytes escaped_byte_by_byte(const bytes& payload) {
    bytes expected = {0, 0, 0, 1, 0x65};
    for (const uint8_t byte : payload) {
        // Looks at the bytes already put out and not at the payload, so an inserted 3 ends the run
        // of zeros: 0 0 0 0 becomes 0 0 3 0 0. The start code and header in front make both looks
        // back valid even for the first byte.
        if (expected.end()[-1] == 0 && expected.end()[-2] == 0 && byte <= 3) expected.push_back(3);
        expected.push_back(byte);
    }
    return expected;
}

void expect_escaped_byte_by_byte(const bytes& payload) {
    const bytes expected = escaped_byte_by_byte(payload);
    const bit_writer rbsp = rbsp_of(payload);
    bit_writer out;
    nal_write_unit(rbsp, out, idr_args);
    ASSERT_EQ(contents_of(out), expected);
    // The size is worked out without writing, so it has to foresee every inserted byte.
    ASSERT_EQ(nal_unit_size(rbsp, idr_args), expected.size());
}

TEST(Nal, EmulationPreventionFollowsTheByteWiseRule) {
    // The bytes up to 3 need escaping behind two zeros, and 4 is the first that does not.
    constexpr uint8_t alphabet[] = {0, 1, 3, 4};
    for (int length = 0; length <= 7; ++length) {
        // Each payload byte takes two bits of `pattern` as its index in the alphabet, so 4^length
        // patterns cover every combination, 16 of them for length 2. Length 0 gives one empty
        // payload.
        for (int pattern = 0; pattern < 1 << 2 * length; ++pattern) {
            bytes payload;
            for (int i = 0; i < length; ++i) payload.push_back(alphabet[pattern >> 2 * i & 3]);
            // An assertion in a helper leaves only the helper; this macro ends the test as well,
            // at the first payload that differs.
            ASSERT_NO_FATAL_FAILURE(expect_escaped_byte_by_byte(payload));
        }
    }
}

// Long payloads are scanned eight bytes at a time: zeros on either side of those groups, at the end, and in runs.
TEST(Nal, LongPayloadsFollowTheByteWiseRule) {
    uint32_t state = 12345;
    // A generator with a fixed seed, so a failure can be repeated. The top byte is used because
    // the low bits of such a generator repeat after few steps.
    const auto next = [&] { return (state = state * 1664525 + 1013904223) >> 24; };
    for (const uint32_t zero_in : {2u, 5u, 16u, 256u}) {
        for (size_t length = 8; length <= 80; ++length) {
            for (int round = 0; round < 8; ++round) {
                bytes payload(length);
                for (uint8_t& byte : payload) {
                    // One byte in about `zero_in` is 0. In odd rounds the others are 1 to 4, close
                    // to the limit of the rule; in even rounds they are 1 to 255.
                    byte = next() % zero_in == 0 ? 0 : static_cast<uint8_t>(1 + next() % (round % 2 ? 4 : 255));
                }
                ASSERT_NO_FATAL_FAILURE(expect_escaped_byte_by_byte(payload)) << zero_in << " " << length;
            }
        }
    }
}

TEST(Nal, Padding) {
    const bit_writer rbsp = rbsp_of({7, 0x80});
    nal_header_args args{.nal_unit_type = nal_type_slice, .start_code = false};
    // The size counts the bytes behind the header, an inserted 3 included: 6 gives 7, 0x80, 0, 0,
    // 3, 0. A size below that of the payload cuts nothing off.
    const std::pair<int, bytes> fixed_sizes[] = {{1, {1, 7, 0x80}},
                                                 {2, {1, 7, 0x80}},
                                                 {3, {1, 7, 0x80, 0}},
                                                 {5, {1, 7, 0x80, 0, 0, 0}},
                                                 {6, {1, 7, 0x80, 0, 0, 3, 0}}};
    for (const auto& [size, expected] : fixed_sizes) {
        bit_writer out;
        nal_write_unit_fixed_size(rbsp, out, args, size);
        EXPECT_EQ(contents_of(out), expected) << size;
    }
    // A minimum is reached in steps of 0 0 3, so it can be passed: the two bytes grow to 5 and
    // then to 8, the first size not below 7.
    args.minimum_payload = 7;
    bit_writer out;
    nal_write_unit(rbsp, out, args);
    EXPECT_EQ(contents_of(out), (bytes{1, 7, 0x80, 0, 0, 3, 0, 0, 3}));
    EXPECT_EQ(nal_unit_size(rbsp, args), 9u);
}

TEST(Nal, SmallUnitsFollowOneAnother) {
    bit_writer rbsp;
    bit_writer out;
    nal_write_delimiter(rbsp, out, 2, true);
    // The smallest filler has a header and a stop byte, 6 bytes with its start code. For 5 nothing
    // is written and 0 returned; without a start code 2 are enough.
    EXPECT_EQ(nal_write_filler(rbsp, out, 5, true), 0);
    EXPECT_EQ(nal_write_filler(rbsp, out, 8, true), 8);
    // A negative count must write nothing; the next line adds the single 0 between the two
    // fillers.
    nal_put_zero_bytes(out, -1);
    nal_put_zero_bytes(out, 1);
    EXPECT_EQ(nal_write_filler(rbsp, out, 2, false), 2);
    nal_write_end_of_sequence(out, true);
    EXPECT_EQ(contents_of(out),
              (bytes{0, 0, 0, 1, 9, 0x50, 0, 0, 0, 1, 12, 0xFF, 0xFF, 0x80, 0, 12, 0x80, 0, 0, 0, 1, 10}));
}

}  // namespace
}  // namespace quarnel
