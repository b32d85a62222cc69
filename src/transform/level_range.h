// Keeps levels to those whose inverse transform stays inside the range that H.264 allows (8.5.10 to 8.5.13). Decoders
// rely on that range: they hold the values of 8-bit streams in 16 bits.
//
// Testing every value of the transform is slow, so the coders first add up |level| * quantiser::swing over the block,
// which bounds them all. Only blocks of extreme contrast fail that test and go through xq_limit_levels.
#pragma once

#include <cstdint>

#include "transform/quantiser.h"

namespace quarnel {

/// The largest magnitude of a transform value. It leaves room for the rounding term, which decoders add first.
constexpr int transform_value_limit(int bit_depth) {
    return (1 << (7 + bit_depth)) - 33;
}

/// Swings count in units of 1 << (bit depth - 8), so that they fit 16 bits and one budget serves every depth.
constexpr int swing_of(int magnitude, int bit_depth) {
    return (magnitude + (1 << (bit_depth - 8)) - 1) >> (bit_depth - 8);
}

/// A block whose swing is no larger is in range. The margin covers the rounding of the transform's shifts.
inline constexpr int swing_budget = transform_value_limit(8) - 128;

/// One step of making a non-zero level smaller.
constexpr int16_t reduced_level(int level) {
    return static_cast<int16_t>(level * 15 / 16);
}

/// Reduces `levels` (by coefficient_index) until the block is in range; leaves a block that is in range as it is.
/// `dc` is what a DC transform contributes, and is in range itself. Returns whether any level remains.
template <int Size>
bool xq_limit_levels(int16_t* levels, int dc, const quantiser<Size>& q, int bit_depth);

}  // namespace quarnel
