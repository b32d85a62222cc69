// What the rate estimate of mode decision counts for the levels of a block, in half bits.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace quarnel {

/// The cost of the levels `First` to `Count` - 1, up to the last one that is not zero: 1 for a zero, and twice the
/// length of its se(v) code plus 1 for any other. Written with masks instead of conditions, so that it vectorises.
template <int Count, int First = 0>
int level_lengths(const int16_t* levels) {
    int end = First;
    int total = 0;
    for (int i = First; i < Count; ++i) {
        const int level = levels[i];
        const int present = -static_cast<int>(level != 0);
        end = std::max(end, (i + 1) & present);
        // The exponent of the level as a float is 126 + the width of its magnitude in bits.
        const int exponent = static_cast<int>(std::bit_cast<uint32_t>(static_cast<float>(level)) >> 23 & 0xFF);
        total += (4 * (exponent - 126) + 2) & present;
    }
    return total + end - First;
}

/// The end of a SIMD form of level_lengths: `nonzero` has a bit for each level that is not 0 (the first lowest), and
/// `widths` is what those levels add to the cost.
inline int level_cost_total(uint64_t nonzero, int widths, int first) {
    const int end = nonzero ? 64 - std::countl_zero(nonzero) : first;
    return widths + end - first;
}

/// The form for 64 levels of a form for any number from `first`.
template <int (*Cost)(const int16_t* levels, int first)>
int level_cost_from_zero(const int16_t* levels) {
    return Cost(levels, 0);
}

/// level_lengths of the blocks that most macroblocks have.
struct level_cost_group {
    int (*of_16)(const int16_t* levels, int first);  ///< 16 levels, from `first`: 0, or 1 to leave out the DC
    int (*of_64)(const int16_t* levels);
};

}  // namespace quarnel
