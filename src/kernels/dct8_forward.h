// The passes of the forward 8x8 transform of source analysis, over any type of value that adds, subtracts,
// multiplies and shifts as `int` does: `int` itself for the portable kernel, or a vector of eight lanes, each a line
// of its own.
#pragma once

#include <array>
#include <cstdint>

namespace quarnel {

/// Per vertical frequency modulo 4. [0..3] are multipliers m, applied as x + (x * m >> 16); the others are the rounding
/// offsets of the lifting steps.
inline constexpr int16_t dct8_fwd_table[4][16] = {
    {12138, -13934, -14464, -13933, -19, 0, 2, 1, 1, 1, -1, 2, 0, 0, 5, -2},
    {11867, -14113, -14640, -14112, -6, 0, 2, 2, 1, 2, 0, 2, 0, 1, 2, 0},
    {11072, -14640, -15165, -14641, -11, 0, 1, 2, 2, 3, 0, 1, 1, 2, 0, -3},
    {11868, -14112, -14640, -14113, -7, 0, 2, 1, 1, 1, -1, 1, 1, 0, 5, -2},
};

/// The same as [entry][vertical frequency], which lets the eight frequencies be worked side by side.
inline constexpr auto dct8_fwd_table_by_entry = [] {
    std::array<std::array<int16_t, 8>, 16> table{};
    for (int i = 0; i < 16 * 8; ++i) table[i / 8][i % 8] = dct8_fwd_table[i % 4][i / 8];
    return table;
}();

/// Sums and differences of the values that lie symmetrically in a line.
template <typename Value>
struct dct8_folded_line {
    Value s07, s16, s25, s34, d07, d16, d25, d34;
};

template <typename Value>
dct8_folded_line<Value> dct8_fold(const std::array<Value, 8>& p) {
    return {p[0] + p[7], p[1] + p[6], p[2] + p[5], p[3] + p[4], p[0] - p[7], p[1] - p[6], p[2] - p[5], p[3] - p[4]};
}

/// The vertical pass of a column of samples.
template <typename Value>
std::array<Value, 8> dct8_forward_vertical(const dct8_folded_line<Value>& p) {
    const Value a = p.s07 + p.s34, b = p.s34 - p.s07, c = p.s16 + p.s25, d = p.s25 - p.s16;
    const Value e = 2 * (p.d25 - p.d16) + 3 * p.d34;
    const Value f = p.d25 + p.d16;
    const Value g = 3 * (p.d25 - p.d16) - 4 * p.d34;
    const Value h = 3 * f + 4 * p.d07;
    const Value k = 3 * p.d07 - 2 * f;
    return {(3 * (a + c) + 1) >> 1, (4 * h + 4 - g) >> 3,     (-8 * b - 3 * d + 2) >> 2, (5 * k - 3 * e + 4) >> 3,
            (3 * (a - c) + 1) >> 1, (3 * k + 5 * e + 4) >> 3, (8 * d - 3 * b + 2) >> 2,  (h + 4 * g + 4) >> 3};
}

/// The horizontal pass of a line of one vertical frequency; `r(entry)` is that frequency's entry of
/// dct8_fwd_table_by_entry.
template <typename Value, typename Entry>
std::array<Value, 8> dct8_forward_horizontal(const dct8_folded_line<Value>& q, const Entry& r) {
    const Value a = q.s07 + q.s16 + q.s25 + q.s34, b = q.s07 + q.s34 - q.s16 - q.s25;
    const Value outer = q.s34 - q.s07, inner = q.s25 - q.s16;
    const Value e = q.d25 - q.d16, g = q.d25 + q.d16;
    const Value u1 = ((r(10) + q.d07) >> 1) + q.d07 - g;
    const Value u2 = e - ((r(8) - q.d34) >> 1) + q.d34;
    const Value u3 = e - ((r(9) + e) >> 2) - q.d34;
    const Value u4 = g - ((r(11) + g) >> 2) + q.d07;
    const auto scale = [](const Value& z, const Value& multiplier) { return (z + ((z * multiplier) >> 16) + 8) >> 4; };
    const auto biased_scale = [](const Value& z, const Value& multiplier, const Value& bias) {
        return (z + (((z + bias) * multiplier) >> 16) + 8) >> 4;
    };
    return {biased_scale(a, r(0), r(4)),
            scale(2 * u4 - ((r(12) + u3) >> 1), r(1)),
            scale(((r(6) + inner) >> 2) - 2 * outer - inner, r(2)),
            scale(((r(14) + u1 + u2) >> 2) - u2 + u1, r(3)),
            biased_scale(b, r(0), r(5)),
            scale(u1 - ((r(15) - u2 + u1) >> 2) + u2, r(1)),
            scale(((r(7) + outer) >> 2) + 2 * inner - outer, r(2)),
            scale(((r(13) + u4) >> 1) + 2 * u3, r(3))};
}

}  // namespace quarnel
