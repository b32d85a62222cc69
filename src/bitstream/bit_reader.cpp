// The bit reader and the patcher. They see a few header fields only, so they go bit by bit.
#include "bitstream/bit_reader.h"

#include <algorithm>

namespace quarnel {
namespace {

// With 31 zeros the largest code number is 2^32 - 2, which still fits 32 bits.
constexpr int max_leading_zeros = 31;

constexpr uint8_t bit_in_byte(size_t position) {
    return 0x80 >> position % 8;
}

}  // namespace

// Leaves the position where it is, even on failure.
uint32_t bs_reader_peek(bit_reader& reader, int count) {
    if (bs_reader_remaining(reader) < static_cast<size_t>(count)) {
        reader.error = true;
        return 1;
    }
    uint32_t value = 0;
    for (size_t at = reader.position; at < reader.position + count; ++at) {
        value = value << 1 | ((reader.bytes[at / 8] & bit_in_byte(at)) != 0);
    }
    return value;
}

void bs_reader_skip(bit_reader& reader, size_t count) {
    const size_t remaining = bs_reader_remaining(reader);
    if (count > remaining) reader.error = true;
    // Stopping at the end keeps the position within the bytes, so that bs_reader_remaining()
    // cannot wrap below zero.
    reader.position += std::min(count, remaining);
}

uint32_t bs_reader_read(bit_reader& reader, int count) {
    const uint32_t value = bs_reader_peek(reader, count);
    bs_reader_skip(reader, count);
    return value;
}

uint32_t bs_reader_read_ue(bit_reader& reader) {
    for (int zeros = 0; zeros <= max_leading_zeros; ++zeros) {
        // The loop counts zeros up to the first 1, then reads as many bits again: 00101 has two
        // zeros and the suffix 01, giving 1 + 3 = 4. At the end of the data the failed read's 1
        // ends the loop, so callers must look at `error`, not at the value.
        if (bs_reader_read(reader, 1)) return bs_reader_read(reader, zeros) + ((1u << zeros) - 1);
    }
    reader.error = true;
    return 0;
}

int32_t bs_reader_read_se(bit_reader& reader) {
    const uint32_t code_number = bs_reader_read_ue(reader);
    const auto half = static_cast<int32_t>(code_number / 2);
    // Odd code numbers are positive, even ones zero or negative: 3 gives 2, and 4 gives -2.
    return code_number & 1 ? half + 1 : -half;
}

bool bs_patcher_write(bit_patcher& patcher, uint64_t value, int count) {
    if (patcher.position + count > 8 * patcher.bytes.size()) return false;
    for (int bit = count - 1; bit >= 0; --bit, ++patcher.position) {
        uint8_t& byte = patcher.bytes[patcher.position / 8];
        const uint8_t mask = bit_in_byte(patcher.position);
        // Bits from 64 up are written as zeros without a shift, since shifting a 64-bit value that
        // far is undefined.
        byte = bit < 64 && (value >> bit & 1) ? byte | mask : byte & ~mask;
    }
    return true;
}

}  // namespace quarnel
