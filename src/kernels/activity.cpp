// Portable measures of a picture on its own: deviations from a mean, and the texture cost.
#include <cstdlib>

#include "kernels/binders.h"
#include "kernels/separable.h"

namespace quarnel {
namespace {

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

/// One dimension of H.264's forward 8x8 transform.
line_8 transform_8(const line_8& p) {
    const int a0 = p[0] + p[7], a1 = p[1] + p[6];
    const int a2 = p[2] + p[5], a3 = p[3] + p[4];
    const int d0 = p[0] - p[7], d1 = p[1] - p[6];
    const int d2 = p[2] - p[5], d3 = p[3] - p[4];
    const int b0 = a0 + a3, b1 = a1 + a2, b2 = a0 - a3, b3 = a1 - a2;
    const int b4 = d1 + d2 + (d0 >> 1) + d0;
    const int b5 = d0 - d3 - ((d2 >> 1) + d2);
    const int b6 = d0 + d3 - ((d1 >> 1) + d1);
    const int b7 = d1 - d2 + ((d3 >> 1) + d3);
    return {b0 + b1, b4 + (b7 >> 2), b2 + (b3 >> 1), b5 + (b6 >> 2),
            b0 - b1, b6 - (b5 >> 2), (b2 >> 1) - b3, (b4 >> 2) - b7};
}

uint32_t satd_texture_8x8(const uint8_t* block) {
    const auto transform = [](const line_8& p, int) { return transform_8(p); };
    std::array<int16_t, 64> coefficients;
    transform_columns(block, mb_size, coefficients.data(), 8, transform);
    transform_columns(transposed(coefficients).data(), 8, coefficients.data(), 8, transform);
    uint32_t cost = 0;
    for (int u = 0; u < 8; ++u) {
#pragma GCC unroll 1
        for (int v = 0; v < 8; ++v) {
            const auto magnitude = static_cast<int16_t>(std::abs(coefficients[8 * u + v]));
            const uint32_t weighted = magnitude * texture_weights_8x8[u][v] >> texture_weight_shift;
            cost += weighted * (magnitude > texture_noise_floor);
        }
    }
    return cost;
}

template <typename Sample>
void bind(kernel_set<Sample>& set) {
    set.mad_mb = {mad_mb<Sample, 4>, mad_mb<Sample, 8>, mad_mb<Sample, 16>};
    set.sad_row_const = sad_row_const<Sample>;
}

}  // namespace

void dsp_init_activity(kernel_pointers& kernels) {
    bind(kernels.narrow);
    bind(kernels.wide);
    kernels.satd_texture_8x8 = satd_texture_8x8;
}

}  // namespace quarnel
