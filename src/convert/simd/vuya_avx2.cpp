// VUYA to 8- and 10-bit rows with AVX2, eight pixel pairs at a time: byte shuffles gather each component of sixteen
// pixels, and one multiply-add sums the codes of each pair.
#include <immintrin.h>

#include "convert/simd/vuya_runs.h"

namespace quarnel {
namespace {

using vector = __m256i;

constexpr ptrdiff_t step_pairs = 8;
constexpr ptrdiff_t step_bytes = 4 * 2 * step_pairs;

/// Sixteen pixels of a row.
struct vuya_step {
    __m128i luma;        ///< their luma codes, in order
    vector chroma_sums;  ///< words: the sum of the Cb codes of each pair, then of the Cr codes
};

vector load(const uint8_t* src) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
}

vuya_step read_step(const uint8_t* src) {
    // Each 128-bit half becomes the Y, U, V and A codes of its four pixels; then the eight Y codes of both halves come
    // first, the eight U, V and A codes after them.
    const vector by_component =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, 3, 7, 11, 15));
    const vector halves_joined = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto split = [&](const uint8_t* pixels) {
        return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load(pixels), by_component), halves_joined);
    };
    const vector first = split(src);
    const vector second = split(src + step_bytes / 2);
    const vector y_then_v = _mm256_unpacklo_epi64(first, second);
    const vector u_then_a = _mm256_unpackhi_epi64(first, second);
    const vector u_then_v = _mm256_blend_epi32(u_then_a, y_then_v, 0xF0);
    return {_mm256_castsi256_si128(y_then_v), _mm256_maddubs_epi16(u_then_v, _mm256_set1_epi8(1))};
}

template <typename Sample>
void store_luma(Sample* out, __m128i codes) {
    if constexpr (sizeof(Sample) == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), codes);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_slli_epi16(_mm256_cvtepu8_epi16(codes), 2));
    }
}

/// The chroma samples of pairs from the sums of their codes: 8-bit ones rounded, 10-bit ones times four first, so that
/// the mean of a pair is rounded at 8 bits and that of four pixels is exact.
template <typename Sample>
vector chroma_of(vector sums, bool four_pixels) {
    constexpr bool deep = sizeof(Sample) > 1;
    if (four_pixels) return deep ? sums : _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(2)), 2);
    const vector mean = _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(1)), 1);
    return deep ? _mm256_slli_epi16(mean, 2) : mean;
}

/// Cb from the low half of `samples`, Cr from the high one.
template <typename Sample>
void store_chroma(Sample* cb, Sample* cr, vector samples) {
    if constexpr (sizeof(Sample) == 1) {
        const vector bytes = _mm256_packus_epi16(samples, samples);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm256_extracti128_si256(bytes, 1));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), _mm256_castsi256_si128(samples));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr), _mm256_extracti128_si256(samples, 1));
    }
}

}  // namespace

template <typename Sample>
ptrdiff_t cvt_vuya_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                            Sample* lower_luma, Sample* cb, Sample* cr) {
    const ptrdiff_t steps = pairs / step_pairs;
    for (ptrdiff_t i = 0; i < steps; ++i) {
        const ptrdiff_t bytes = i * step_bytes;
        const ptrdiff_t luma_at = 2 * i * step_pairs;
        const vuya_step upper = read_step(src + bytes);
        store_luma(luma + luma_at, upper.luma);
        vector sums = upper.chroma_sums;
        if (lower_src) {
            const vuya_step lower = read_step(lower_src + bytes);
            store_luma(lower_luma + luma_at, lower.luma);
            sums = _mm256_add_epi16(sums, lower.chroma_sums);
        }
        store_chroma(cb + i * step_pairs, cr + i * step_pairs, chroma_of<Sample>(sums, lower_src != nullptr));
    }
    return steps * step_pairs;
}

template run_kernel<uint8_t> cvt_vuya_run_avx2<uint8_t>;
template run_kernel<uint16_t> cvt_vuya_run_avx2<uint16_t>;

}  // namespace quarnel
