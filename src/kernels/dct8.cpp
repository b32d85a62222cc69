// The 8x8 transform pair of source analysis. The inverse has the integer basis of SMPTE 421M; the forward transform
// approximates what it undoes.
#include "kernels/binders.h"
#include "kernels/clip.h"
#include "kernels/dct8_forward.h"
#include "kernels/separable.h"

namespace quarnel {
namespace {

template <typename Sample>
void dct_fwd_8x8(const Sample* src, int16_t* coef, int stride) {
    std::array<int16_t, 64> vertical;
    transform_columns(src, stride, vertical.data(), 8,
                      [](const line_8& p, int) { return dct8_forward_vertical(dct8_fold(p)); });
    transform_columns(transposed(vertical).data(), 8, coef, 8, [](const line_8& q, int v) {
        return dct8_forward_horizontal(dct8_fold(q),
                                       [v](int entry) -> int { return dct8_fwd_table_by_entry[entry][v]; });
    });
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
