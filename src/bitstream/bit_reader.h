// Reading and overwriting bits of bytes that are already coded. Neither ever leaves the bytes that it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarnel {

struct bit_reader {
    std::span<const uint8_t> bytes;
    size_t position = 0;  ///< in bits
    bool error = false;   ///< a read or skip ran past the end, or a code was malformed; stays set
};

inline bit_reader bs_reader_init(std::span<const uint8_t> bytes) {
    return {bytes};
}

inline size_t bs_reader_remaining(const bit_reader& reader) {
    return 8 * reader.bytes.size() - reader.position;
}

/// The next `count` bits, 0 to 32. Past the end it raises the error and yields 1, which ends any count of zeros.
uint32_t bs_reader_peek(bit_reader& reader, int count);
void bs_reader_skip(bit_reader& reader, size_t count);
uint32_t bs_reader_read(bit_reader& reader, int count);

/// ue(v) and se(v). A code of more than 31 leading zeros raises the error and yields 0.
uint32_t bs_reader_read_ue(bit_reader& reader);
int32_t bs_reader_read_se(bit_reader& reader);

struct bit_patcher {
    std::span<uint8_t> bytes;
    size_t position = 0;  ///< in bits
};

inline bit_patcher bs_patcher_init(std::span<uint8_t> bytes) {
    return {bytes};
}

inline void bs_patcher_reset(bit_patcher& patcher) {
    patcher.position = 0;
}

/// Overwrites the next `count` bits with `value`, zero-extended. False, with nothing written, when they do not fit.
bool bs_patcher_write(bit_patcher& patcher, uint64_t value, int count);

}  // namespace quarnel
