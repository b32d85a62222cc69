// Portable measures of a picture on its own: deviations from a mean, and the texture cost.
#include <cstdlib>

#include "kernels/binders.h"
#include "kernels/forward_transform.h"
#include "kernels/separable.h"

namespace quarnel {
namespace {

// Measures how busy a block is without a reference picture. The deviation kernels sum absolute
// differences from a value, taking each block's own mean from the same routine, while the texture
// cost sums weighted transform coefficients. Blocks lie in a buffer whose rows are 16 samples
// apart. The binder installs the deviation kernels for both sample widths and the texture kernel
// for 8-bit samples only.
constexpr int mb_size = 16;

template <typename Sample>
uint32_t sad_row_const(const Sample* row, int value, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) sum += std::abs(row[i] - value);
    return sum;
}

template <typename Sample, int Size>
uint32_t deviation_from(const Sample* block, int value) {
    uint32_t sum = 0;
    for (int y = 0; y < Size; ++y) sum += sad_row_const(block + y * mb_size, value, Size);
    return sum;
}

template <typename Sample, int Size>
uint32_t mad_mb(const Sample* mb) {
    uint32_t sum = 0;
    for (int y = 0; y < mb_size; y += Size) {
        for (int x = 0; x < mb_size; x += Size) {
            const Sample* block = mb + y * mb_size + x;
            // Against 0 the deviation is the plain sum, as samples are not negative. The division
            // drops the fraction: a 4x4 block summing to 40 gets mean 2.
            const int mean = static_cast<int>(deviation_from<Sample, Size>(block, 0) / (Size * Size));
            sum += deviation_from<Sample, Size>(block, mean);
        }
    }
    return sum;
}

/// In units of 1/8192; symmetric.
constexpr int16_t texture_weights_8x8[8][8] = {
    {0, 858, 2327, 2538, 3638, 4239, 6936, 6072},          {858, 1780, 3387, 3318, 4239, 4661, 7589, 6658},
    {2327, 3387, 5709, 5332, 7175, 7739, 12414, 8442},     {2538, 3318, 5332, 4713, 5832, 6611, 9442, 8110},
    {3638, 4239, 7175, 5832, 7327, 7930, 11239, 9884},     {4239, 4661, 7739, 6611, 7930, 8130, 11984, 9438},
    {6936, 7589, 12414, 9442, 11239, 11984, 18482, 13573}, {6072, 6658, 8442, 8110, 9884, 9438, 13573, 11108},
};
constexpr int texture_weight_shift = 13;
constexpr int texture_noise_floor = 3;

uint32_t satd_texture_8x8(const uint8_t* block) {
    const auto transform = [](line_8 line, int) {
        forward_transform(line);
        return line;
    };
    std::array<int16_t, 64> coefficients;
    transform_columns(block, mb_size, coefficients.data(), 8, transform);
    // Transposing between the passes lets the same column transform cover the other direction.
    transform_columns(transposed(coefficients).data(), 8, coefficients.data(), 8, transform);
    uint32_t cost = 0;
    for (int u = 0; u < 8; ++u) {
#pragma GCC unroll 1
        for (int v = 0; v < 8; ++v) {
            const auto magnitude = static_cast<int16_t>(std::abs(coefficients[8 * u + v]));
            // Each product is shifted by itself, so small ones vanish: 4 at [0][1] gives 3432 >>
            // 13 = 0. The zero weight at [0][0] keeps that coefficient out of the cost.
            const uint32_t weighted = magnitude * texture_weights_8x8[u][v] >> texture_weight_shift;
            // Drops magnitudes up to 3; without the factor, a 3 at [6][6] would still add 55446 >>
            // 13 = 6.
            cost += weighted * (magnitude > texture_noise_floor);
        }
    }
    return cost;
}

template <typename Sample>
void bind(kernel_set<Sample>& set) {
    set.kp_mad_mb = {mad_mb<Sample, 4>, mad_mb<Sample, 8>, mad_mb<Sample, 16>};
    set.kp_sad_row_const = sad_row_const<Sample>;
}

}  // namespace

void dsp_init_activity(kernel_pointers& kernels) {
    bind(kernels.narrow);
    bind(kernels.wide);
    kernels.kp_satd_texture_8x8 = satd_texture_8x8;
}

}  // namespace quarnel
