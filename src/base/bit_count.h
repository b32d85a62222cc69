// Counting the set bits of a mask on plain x86-64, which has no instruction for it: std::popcount becomes a library
// call there.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace quarnel {

inline constexpr std::array<uint8_t, 256> bits_in_byte = [] {
    std::array<uint8_t, 256> counts{};
    for (unsigned byte = 0; byte < counts.size(); ++byte) counts[byte] = static_cast<uint8_t>(std::popcount(byte));
    return counts;
}();

template <typename Mask>
uint8_t count_bits(Mask mask) {
    uint8_t count = 0;
    for (size_t byte = 0; byte < sizeof mask; ++byte) count += bits_in_byte[(mask >> 8 * byte) & 0xFF];
    return count;
}

}  // namespace quarnel
