// The 8x8 transform pair of source analysis. The inverse has the integer basis of SMPTE 421M; the forward transform
// approximates what it undoes.
#include "kernels/binders.h"
#include "kernels/clip.h"
#include "kernels/separable.h"

namespace quarnel {
namespace {

/// Per vertical frequency modulo 4. [0..3] are multipliers m, applied as x + (x * m >> 16); the others are the rounding
/// offsets of the lifting steps.
constexpr int16_t dct8_fwd_table[4][16] = {
    {12138, -13934, -14464, -13933, -19, 0, 2, 1, 1, 1, -1, 2, 0, 0, 5, -2},
    {11867, -14113, -14640, -14112, -6, 0, 2, 2, 1, 2, 0, 2, 0, 1, 2, 0},
    {11072, -14640, -15165, -14641, -11, 0, 1, 2, 2, 3, 0, 1, 1, 2, 0, -3},
    {11868, -14112, -14640, -14113, -7, 0, 2, 1, 1, 1, -1, 1, 1, 0, 5, -2},
};

/// The same as [entry][vertical frequency], which lets the eight frequencies be worked side by side.
constexpr auto fwd_table_by_entry = [] {
    std::array<std::array<int16_t, 8>, 16> table{};
    for (int i = 0; i < 16 * 8; ++i) table[i / 8][i % 8] = dct8_fwd_table[i % 4][i / 8];
    return table;
}();

/// Sums and differences of the values that lie symmetrically in a line.
struct folded_line {
    int s07, s16, s25, s34, d07, d16, d25, d34;
};

folded_line fold(const line_8& p) {
    return {p[0] + p[7], p[1] + p[6], p[2] + p[5], p[3] + p[4], p[0] - p[7], p[1] - p[6], p[2] - p[5], p[3] - p[4]};
}

line_8 forward_vertical(const folded_line& p) {
    const int a = p.s07 + p.s34, b = p.s34 - p.s07, c = p.s16 + p.s25, d = p.s25 - p.s16;
    const int e = 2 * (p.d25 - p.d16) + 3 * p.d34;
    const int f = p.d25 + p.d16;
    const int g = 3 * (p.d25 - p.d16) - 4 * p.d34;
    const int h = 3 * f + 4 * p.d07;
    const int k = 3 * p.d07 - 2 * f;
    return {(3 * (a + c) + 1) >> 1, (4 * h + 4 - g) >> 3,     (-8 * b - 3 * d + 2) >> 2, (5 * k - 3 * e + 4) >> 3,
            (3 * (a - c) + 1) >> 1, (3 * k + 5 * e + 4) >> 3, (8 * d - 3 * b + 2) >> 2,  (h + 4 * g + 4) >> 3};
}

line_8 forward_horizontal(const folded_line& q, int v) {
    const auto r = [v](int entry) -> int { return fwd_table_by_entry[entry][v]; };
    const int a = q.s07 + q.s16 + q.s25 + q.s34, b = q.s07 + q.s34 - q.s16 - q.s25;
    const int outer = q.s34 - q.s07, inner = q.s25 - q.s16;
    const int e = q.d25 - q.d16, g = q.d25 + q.d16;
    const int u1 = ((r(10) + q.d07) >> 1) + q.d07 - g;
    const int u2 = e - ((r(8) - q.d34) >> 1) + q.d34;
    const int u3 = e - ((r(9) + e) >> 2) - q.d34;
    const int u4 = g - ((r(11) + g) >> 2) + q.d07;
    const auto scale = [](int z, int multiplier, int bias = 0) {
        return (z + (((z + bias) * multiplier) >> 16) + 8) >> 4;
    };
    return {scale(a, r(0), r(4)),
            scale(2 * u4 - ((r(12) + u3) >> 1), r(1)),
            scale(((r(6) + inner) >> 2) - 2 * outer - inner, r(2)),
            scale(((r(14) + u1 + u2) >> 2) - u2 + u1, r(3)),
            scale(b, r(0), r(5)),
            scale(u1 - ((r(15) - u2 + u1) >> 2) + u2, r(1)),
            scale(((r(7) + outer) >> 2) + 2 * inner - outer, r(2)),
            scale(((r(13) + u4) >> 1) + 2 * u3, r(3))};
}

template <typename Sample>
void dct_fwd_8x8(const Sample* src, int16_t* coef, int stride) {
    std::array<int16_t, 64> vertical;
    transform_columns(src, stride, vertical.data(), 8, [](const line_8& p, int) { return forward_vertical(fold(p)); });
    transform_columns(transposed(vertical).data(), 8, coef, 8,
                      [](const line_8& q, int v) { return forward_horizontal(fold(q), v); });
}

/// Joins the odd part of an inverse pass with the even part, whose basis is `scale` times (6, 8, 6, 3).
line_8 inverse_pass(const line_8& c, const std::array<int, 4>& odd, int scale, int shift) {
    const int sum = 6 * (c[0] + c[4]), difference = 6 * (c[0] - c[4]);
    const int outer = 8 * c[2] + 3 * c[6], inner = 3 * c[2] - 8 * c[6];
    const int even[4] = {sum + outer, difference + inner, difference - inner, sum - outer};
    line_8 out;
    for (int i = 0; i < 4; ++i) {
        const int rounded = scale * even[i] + (1 << (shift - 1));
        out[i] = (rounded + odd[i]) >> shift;
        out[7 - i] = (rounded - odd[i]) >> shift;
    }
    return out;
}

line_8 inverse_horizontal(const line_8& c) {
    return inverse_pass(c,
                        {16 * c[1] + 15 * c[3] + 9 * c[5] + 4 * c[7], 15 * c[1] - 4 * c[3] - 16 * c[5] - 9 * c[7],
                         9 * c[1] - 16 * c[3] + 4 * c[5] + 15 * c[7], 4 * c[1] - 9 * c[3] + 15 * c[5] - 16 * c[7]},
                        2, 3);
}

/// Applies half of each basis value; the halves of 15 and 9 come from halved pair sums.
line_8 inverse_vertical(const line_8& d) {
    const int h17 = (d[1] + d[7]) >> 1, h35 = (d[3] + d[5]) >> 1;
    return inverse_pass(
        d,
        {8 * d[1] + 7 * d[3] + h35 + 4 * d[5] + 2 * d[7], 7 * d[1] + h17 - 2 * d[3] - 8 * d[5] - 5 * d[7],
         4 * d[1] + h17 - 8 * d[3] + 2 * d[5] + 7 * d[7], 2 * d[1] - 5 * d[3] + h35 + 7 * d[5] - 8 * d[7]},
        1, 6);
}

template <typename Sample>
void dct_inv_8x8(Sample* dst, const int16_t* coef, int stride, int max) {
    std::array<int16_t, 64> block;
    transform_columns(coef, 8, block.data(), 8, [](const line_8& c, int) { return inverse_horizontal(c); });
    transform_columns(transposed(block).data(), 8, block.data(), 8,
                      [](const line_8& d, int) { return inverse_vertical(d); });
    for (int y = 0; y < 8; ++y) {
#pragma GCC unroll 1
        for (int x = 0; x < 8; ++x) dst[y * stride + x] = clip_sample<Sample>(block[8 * y + x], max);
    }
}

template <typename Sample>
void bind(kernel_set<Sample>& set) {
    set.kp_dct_fwd_8x8 = dct_fwd_8x8<Sample>;
    set.kp_dct_inv_8x8 = dct_inv_8x8<Sample>;
}

}  // namespace

void dsp_init_dct8(kernel_pointers& kernels) {
    bind(kernels.narrow);
    bind(kernels.wide);
}

}  // namespace quarnel
