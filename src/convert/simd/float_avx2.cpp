// Y32F and B32F to 8- and 10-bit rows with AVX2, eight pixels a step: the four floats of each pixel are spread over
// four vectors, a pixel to each lane, and the readers' own arithmetic runs on those vectors, so that every sample is
// the portable reader's.
#include <immintrin.h>

#include "convert/float_readers.h"
#include "convert/simd/float_runs.h"

namespace quarnel {
namespace {

/// Eight floats, one a lane, with the operators of `float` that the readers use.
struct lanes_of_float {
    __m256 v;
};

lanes_of_float operator+(lanes_of_float a, lanes_of_float b) {
    return {_mm256_add_ps(a.v, b.v)};
}

lanes_of_float operator+(lanes_of_float a, float b) {
    return {_mm256_add_ps(a.v, _mm256_set1_ps(b))};
}

lanes_of_float operator*(float a, lanes_of_float b) {
    return {_mm256_mul_ps(_mm256_set1_ps(a), b.v)};
}

/// float_to_sample of every lane. The ordered comparison clears NaN as the portable one does; the maximum and the
/// minimum differ from std::max and std::min only for zeros of either sign, which both make 0.
__m256i to_samples(lanes_of_float value, float max) {
    const __m256 finite = _mm256_and_ps(value.v, _mm256_cmp_ps(value.v, _mm256_set1_ps(0x1p31f), _CMP_LT_OQ));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(finite, _mm256_setzero_ps()), _mm256_set1_ps(max)));
}

/// The four floats of eight pixels, component by component. Lanes 0 to 3 hold the left pixels of four pairs, lanes 4 to
/// 7 the right ones.
struct pixel_lanes {
    std::array<lanes_of_float, 4> component;
};

pixel_lanes load_pixels(const uint8_t* src) {
    __m256 pairs[4];
    for (int i = 0; i < 4; ++i) pairs[i] = _mm256_loadu_ps(reinterpret_cast<const float*>(src) + 8 * i);
    const __m256 low_01 = _mm256_unpacklo_ps(pairs[0], pairs[1]), high_01 = _mm256_unpackhi_ps(pairs[0], pairs[1]);
    const __m256 low_23 = _mm256_unpacklo_ps(pairs[2], pairs[3]), high_23 = _mm256_unpackhi_ps(pairs[2], pairs[3]);
    return {{{{_mm256_shuffle_ps(low_01, low_23, _MM_SHUFFLE(1, 0, 1, 0))},
              {_mm256_shuffle_ps(low_01, low_23, _MM_SHUFFLE(3, 2, 3, 2))},
              {_mm256_shuffle_ps(high_01, high_23, _MM_SHUFFLE(1, 0, 1, 0))},
              {_mm256_shuffle_ps(high_01, high_23, _MM_SHUFFLE(3, 2, 3, 2))}}}};
}

/// The left pixels' values in both halves.
lanes_of_float left_pixels(lanes_of_float values) {
    return {_mm256_permute2f128_ps(values.v, values.v, 0x00)};
}

/// Lane i's sum with lane i + 4, in both halves.
lanes_of_float pair_sums(lanes_of_float values) {
    return {_mm256_add_ps(values.v, _mm256_permute2f128_ps(values.v, values.v, 0x01))};
}

/// Eight samples in the order of their pixels from lanes of the left pixels, then the right ones.
template <typename Sample>
void store_luma(Sample* out, __m256i samples) {
    const __m256i in_order = _mm256_permutevar8x32_epi32(samples, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(in_order), _mm256_extracti128_si256(in_order, 1));
    if constexpr (sizeof(Sample) == 1) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
    }
}

/// The four samples of lanes 0 to 3.
template <typename Sample>
void store_chroma(Sample* out, __m256i samples) {
    const __m128i low = _mm256_castsi256_si128(samples);
    const __m128i words = _mm_packus_epi32(low, low);
    if constexpr (sizeof(Sample) == 1) {
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out, &bytes, sizeof bytes);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), words);
    }
}

template <float_layout Layout, typename Sample>
using reader_of = std::conditional_t<Layout == float_layout::y32f, y32f<Sample>, b32f<Sample>>;

template <typename Sample>
bt601::rgb<lanes_of_float> colour_of(const b32f<Sample>&, const pixel_lanes& pixels) {
    using reader = b32f<Sample>;
    return {pixels.component[reader::r], pixels.component[reader::g], pixels.component[reader::b]};
}

template <typename Sample>
lanes_of_float luma_of(const y32f<Sample>& reader, const pixel_lanes& pixels) {
    return reader.luma_of(pixels.component[y32f<Sample>::y]);
}

template <typename Sample>
lanes_of_float luma_of(const b32f<Sample>& reader, const pixel_lanes& pixels) {
    return reader.luma_of(colour_of(reader, pixels));
}

/// 4:2:2: the left pixel's chroma, in lanes 0 to 3.
template <typename Sample>
cb_cr<lanes_of_float> chroma_of(const y32f<Sample>& reader, const pixel_lanes& pixels) {
    using format = y32f<Sample>;
    return {reader.chroma_of(pixels.component[format::u]), reader.chroma_of(pixels.component[format::v])};
}

template <typename Sample>
cb_cr<lanes_of_float> chroma_of(const b32f<Sample>& reader, const pixel_lanes& pixels) {
    return reader.chroma_of(colour_of(reader, pixels));
}

/// 4:2:0, in lanes 0 to 3.
template <typename Sample>
cb_cr<lanes_of_float> chroma_of(const y32f<Sample>& reader, const pixel_lanes& upper, const pixel_lanes& lower) {
    using format = y32f<Sample>;
    const auto of = [&](int component) {
        return reader.chroma_of(pair_sums(upper.component[component]), pair_sums(lower.component[component]));
    };
    return {of(format::u), of(format::v)};
}

template <typename Sample>
cb_cr<lanes_of_float> chroma_of(const b32f<Sample>& reader, const pixel_lanes& upper, const pixel_lanes& lower) {
    const auto left = [&](const pixel_lanes& pixels) {
        const bt601::rgb<lanes_of_float> colour = colour_of(reader, pixels);
        return bt601::rgb<lanes_of_float>{left_pixels(colour.r), left_pixels(colour.g), left_pixels(colour.b)};
    };
    return reader.chroma_of(left(upper), left(lower));
}

}  // namespace

template <float_layout Layout, typename Sample, int BitDepth>
ptrdiff_t cvt_float_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                             Sample* lower_luma, Sample* cb, Sample* cr) {
    constexpr ptrdiff_t step_pairs = 4;
    constexpr ptrdiff_t step_bytes = 2 * step_pairs * reader_of<Layout, Sample>::pixel_bytes;
    const reader_of<Layout, Sample> reader(BitDepth);
    const float max = reader.max();
    const ptrdiff_t steps = pairs / step_pairs;
    for (ptrdiff_t i = 0; i < steps; ++i) {
        const ptrdiff_t luma_at = 2 * i * step_pairs;
        const pixel_lanes upper = load_pixels(src + i * step_bytes);
        store_luma(luma + luma_at, to_samples(luma_of(reader, upper), max));
        cb_cr<lanes_of_float> chroma;
        if (lower_src) {
            const pixel_lanes lower = load_pixels(lower_src + i * step_bytes);
            store_luma(lower_luma + luma_at, to_samples(luma_of(reader, lower), max));
            chroma = chroma_of(reader, upper, lower);
        } else {
            chroma = chroma_of(reader, upper);
        }
        store_chroma(cb + i * step_pairs, to_samples(chroma.cb, max));
        store_chroma(cr + i * step_pairs, to_samples(chroma.cr, max));
    }
    return steps * step_pairs;
}

template run_kernel<uint8_t> cvt_float_run_avx2<float_layout::y32f, uint8_t, 8>;
template run_kernel<uint16_t> cvt_float_run_avx2<float_layout::y32f, uint16_t, 10>;
template run_kernel<uint8_t> cvt_float_run_avx2<float_layout::b32f, uint8_t, 8>;
template run_kernel<uint16_t> cvt_float_run_avx2<float_layout::b32f, uint16_t, 10>;

}  // namespace quarnel
