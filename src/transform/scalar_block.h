// The arithmetic of one transform block in plain ints: what the portable coders and the range check share.
#pragma once

#include <array>
#include <cstdint>

#include "transform/butterflies.h"
#include "transform/quantiser.h"

namespace quarnel {

/// By coefficient_index, whether it holds coefficients or residual samples.
template <int Size>
using scalar_block = std::array<int, Size * Size>;

template <int Size, typename Transform>
[[gnu::always_inline]] inline void transform_rows(scalar_block<Size>& block, Transform transform) {
    transform_lines<Size, coefficient_index<Size>(0, 1), Size, coefficient_index<Size>(1, 0)>(block.data(), transform);
}

template <int Size, typename Transform>
[[gnu::always_inline]] inline void transform_columns(scalar_block<Size>& block, Transform transform) {
    transform_lines<Size, coefficient_index<Size>(1, 0), Size, coefficient_index<Size>(0, 1)>(block.data(), transform);
}

/// The residual that a decoder makes of `levels` and of the result `dc` of a DC transform, before its final rounding.
template <int Size, typename Observer = ignore_values>
scalar_block<Size> decode_block(const int16_t* levels, int dc, const quantiser<Size>& q, Observer observe = {}) {
    scalar_block<Size> block;
    for (int i = 0; i < Size * Size; ++i) block[i] = ((levels[i] * q.dq[i] + q.dq_rounding) >> q.dq_right) << q.dq_left;
    block[0] += dc;
    const auto inverse = [&](auto& line) { inverse_transform(line, observe); };
    transform_rows<Size>(block, inverse);
    transform_columns<Size>(block, inverse);
    return block;
}

}  // namespace quarnel
