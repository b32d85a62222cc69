/*
 * Prepares the samples that analysis will see, in place: near-black luma is flattened first, then
 * small transform coefficients are shrunk block by block. For samples wider than a byte, the
 * high-frequency energy of the luma is measured last, on the result of both steps, and becomes the
 * grain penalty.
 */
#include "analysis/source_cleanup.h"

#include <algorithm>
#include <cstdlib>

namespace quarnel {
namespace {

constexpr int black = 16;
constexpr int first_level_that_spares_details = 30;
constexpr int most_dark_neighbours_of_a_detail = 3;

// The component is packed, so its width is also its stride. Both dimensions must be multiples of
// 8.
template <SampleType Sample>
void denoise(mb_ctx<Sample>& mb, int component, int width, int height, int strength) {
    for (int y = 0; y < height; y += 8) {
        for (int x = 0; x < width; x += 8) {
            nr_dct8_shrink(*mb.kernels, mb.source[component].samples + y * width + x, width, strength, mb.max_sample);
        }
    }
}

/// The energy of an 8x8 block of a macroblock buffer outside the first row and column of its coefficients.
template <SampleType Sample>
int64_t mb_hf_energy(const kernel_set<Sample>& kernels, const Sample* block) {
    alignas(16) int16_t coefficients[64];
    kernels.kp_dct_fwd_8x8(block, coefficients, 16);
    int64_t energy = 0;
    // Leaving out row and column 0 drops the mean and all detail that varies in one direction
    // only, such as straight horizontal or vertical edges.
    for (int row = 1; row < 8; ++row) {
        for (int column = 1; column < 8; ++column) {
            const int64_t value = coefficients[8 * row + column];
            energy += value * value;
        }
    }
    return energy;
}

}  // namespace

template <SampleType Sample>
void mb_black_level(Sample* luma, int level) {
    // At a level of 16 or less nothing is done. Above it, samples darker than 16 are raised to 16
    // too.
    if (level <= black) return;

    bool dark[18][18] = {};  // with a frame of samples that are not
    // The map is complete before any sample is written, so the outcome does not depend on the scan
    // order.
    for (int i = 0; i < 256; ++i) dark[1 + i / 16][1 + i % 16] = luma[i] <= level;

    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (!dark[y + 1][x + 1]) continue;
            // Starts at -1 because the 3x3 window also counts the sample itself, which is dark
            // here.
            int dark_neighbours = -1;
            for (int i = 0; i < 9; ++i) dark_neighbours += dark[y + i / 3][x + i % 3];
            if (level < first_level_that_spares_details || dark_neighbours > most_dark_neighbours_of_a_detail)
                luma[16 * y + x] = black;
        }
    }
}

template <SampleType Sample>
void nr_dct8_shrink(const kernel_set<Sample>& kernels, Sample* block, int stride, int strength, int max_sample) {
    alignas(16) int16_t coefficients[64];
    kernels.kp_dct_fwd_8x8(block, coefficients, stride);
    // Coefficient 0 is left alone, which keeps the mean brightness of the block.
    for (int k = 1; k < 64; ++k) {
        // c * |c|^3 / (|c|^3 + f^2 * strength + 1)
        const int64_t frequency = std::max(k >> 3, k & 7);
        const int64_t value = coefficients[k];
        // 64 bits are needed: the fourth power of a 16-bit value, formed below, reaches 2^60.
        const int64_t cube = std::abs(value * value * value);
        const int64_t divisor = frequency * frequency * strength + 1 + cube;
        // With strength 10 and frequency 2, a value of 3 becomes (34 + 81) / 68 = 1, while 20
        // becomes (4020 + 160000) / 8041 = 20. Large coefficients thus pass almost unchanged.
        coefficients[k] = static_cast<int16_t>((divisor / 2 + cube * value) / divisor);
    }
    kernels.kp_dct_inv_8x8(block, coefficients, stride, max_sample);
}

template <SampleType Sample>
void mb_clean_source(mb_ctx<Sample>& mb) {
    const internal_settings& settings = *mb.settings;
    // In an alpha plane 0 means transparent, not black.
    if (!mb.slice->auxiliary) mb_black_level(mb.source[0].samples, settings.BlackLevel);
    if (settings.DenoiseStrengthY > 0) denoise(mb, 0, 16, 16, settings.DenoiseStrengthY);
    if (settings.DenoiseStrengthC > 0) {
        for (int component = 1; component <= 2; ++component) {
            denoise(mb, component, mb.chroma_width, mb.chroma_height, settings.DenoiseStrengthC);
        }
    }

    if constexpr (sizeof(Sample) > 1) {
        int64_t energy = 0;
        // Without film grain optimization, or in slices without reference lists, the energy stays
        // 0 and clears the penalty of the macroblock before.
        if (settings.FGOStrength >= 1 && mb.list_count > 0) {
            for (const partition& quarter : partitions_of(partition_kind::p8x8)) {
                energy += mb_hf_energy(*mb.kernels, mb.source[0].samples + quarter.offset());
            }
        }
        mb.grain_penalty = settings.FGOStrength * energy / 64;
    }
}

// The templates are defined in this file only, so a further sample type needs its own lines here
// to link.
template void mb_black_level(uint8_t*, int);
template void mb_black_level(uint16_t*, int);
template void nr_dct8_shrink(const kernel_set<uint8_t>&, uint8_t*, int, int, int);
template void nr_dct8_shrink(const kernel_set<uint16_t>&, uint16_t*, int, int, int);
template void mb_clean_source(mb_ctx_8bit&);
template void mb_clean_source(mb_ctx_16bit&);

}  // namespace quarnel
