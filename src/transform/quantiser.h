// The dead-zone quantiser of one block kind at one QP, laid out for the residual coders.
#pragma once

#include <cstdint>

namespace quarnel {

/// Where the coefficient of horizontal frequency x and vertical frequency y lies in a block and in its tables. 4x4
/// blocks go column by column, which saves the SIMD coders a transposition in each direction.
template <int Size>
constexpr int coefficient_index(int x, int y) {
    return Size == 4 ? Size * x + y : x + Size * y;
}

/// For blocks of Size x Size coefficients; the arrays are indexed by coefficient_index.
///
///     |level| = (|coefficient| * mf + rounding) >> shift
///     scaled  = ((level * dq + dq_rounding) >> dq_right) << dq_left        (H.264 8.5.12.1, 8.5.13.1)
template <int Size>
struct alignas(64) quantiser {
    static constexpr int count = Size * Size;

    uint16_t dead_zone[count];  ///< the largest |coefficient| whose level is 0
    uint16_t mf[count];
    uint32_t rounding[count];
    int16_t dq[count];
    int16_t swing[count];  ///< bounds what a level of 1 adds to any value of the inverse transform: level_range.h

    int shift;
    int dq_rounding;
    int dq_right;
    int dq_left;
    int dc_scale;  ///< LevelScale(QP' % 6, 0, 0) << (QP' / 6), for the DC transforms
};

}  // namespace quarnel
