// The frame of the portable 8x8 transforms: eight independent lines, in a shape that compilers vectorise.
#pragma once

#include <array>
#include <cstddef>

namespace quarnel {

using line_8 = std::array<int, 8>;

/// Stores `transform(column x of from, x)` as column x of `to`, for all eight columns.
/// The loop stays rolled, because that is what gets it vectorised.
template <typename From, typename To>
[[gnu::flatten]] void transform_columns(const From* from, ptrdiff_t from_stride, To* __restrict to, ptrdiff_t to_stride,
                                        auto transform) {
#pragma GCC unroll 1
    for (int x = 0; x < 8; ++x) {
        line_8 column;
        for (int y = 0; y < 8; ++y) column[y] = from[y * from_stride + x];
        column = transform(column, x);
        for (int y = 0; y < 8; ++y) to[y * to_stride + x] = static_cast<To>(column[y]);
    }
}

template <typename Value>
std::array<Value, 64> transposed(const std::array<Value, 64>& block) {
    std::array<Value, 64> result;
#pragma GCC unroll 1
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) result[8 * x + y] = block[8 * y + x];
    }
    return result;
}

}  // namespace quarnel
