// BGRX and BGR to 8-bit YCbCr with AVX2, sixteen pixels of a row at a time, each component's share of each field
// computed in a 32-bit lane by the integer steps that give the table's entries.
#include <immintrin.h>

#include <algorithm>

#include "convert/rgb_tables.h"
#include "convert/simd/rgb_runs.h"

namespace quarnel {
namespace {

namespace ycc = rgb_to_ycbcr;

/// The components of eight pixels, one a lane.
struct pixels {
    __m256i r;
    __m256i g;
    __m256i b;
};

/// Eight BGRX pixels, or eight BGR pixels spread out to the same lanes: each 128-bit half takes four of them, and the
/// second half's load reads four bytes beyond the last.
template <int PixelBytes>
pixels load_pixels(const uint8_t* src) {
    __m256i bytes;
    if constexpr (PixelBytes == 4) {
        bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    } else {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * PixelBytes));
        const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        bytes = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1),
                                    _mm256_broadcastsi128_si256(spread));
    }
    const __m256i low_byte = _mm256_set1_epi32(0xFF);
    return {_mm256_and_si256(_mm256_srli_epi32(bytes, 16), low_byte),
            _mm256_and_si256(_mm256_srli_epi32(bytes, 8), low_byte), _mm256_and_si256(bytes, low_byte)};
}

/// The factors and biases of every share, as vectors.
struct share_vectors {
    explicit share_vectors(const ycc::fitted_set& fit) {
        for (const ycc::component c : {ycc::red, ycc::green, ycc::blue}) {
            for (const ycc::field f : {ycc::luma, ycc::cb, ycc::cr}) {
                factor[c][f] = _mm256_set1_epi32(fit[c][f].factor);
                bias[c][f] = _mm256_set1_epi32(fit[c][f].bias);
            }
        }
    }

    __m256i factor[3][3];
    __m256i bias[3][3];
};

/// The shifts and the clamps come from `Fit`, the factors and biases from `vectors`, which hold the same.
template <const ycc::fitted_set& Fit, ycc::component Component, ycc::field Field>
__m256i share(__m256i value, const share_vectors& vectors) {
    constexpr ycc::fitted_share rule = Fit[Component][Field];
    const __m256i scaled =
        _mm256_add_epi32(_mm256_mullo_epi32(value, vectors.factor[Component][Field]), vectors.bias[Component][Field]);
    __m256i clamped = _mm256_srai_epi32(scaled, rule.shift);
    if constexpr (std::min(rule.bias, rule.factor * 255 + rule.bias) < 0) {
        clamped = _mm256_max_epi32(clamped, _mm256_setzero_si256());
    }
    if constexpr (rule.cap < (INT32_MAX >> rule.multiple_shift)) {
        clamped = _mm256_min_epi32(clamped, _mm256_set1_epi32(rule.cap));
    }
    return _mm256_slli_epi32(clamped, rule.multiple_shift);
}

/// What the three components add to a field, pixel by pixel.
template <const ycc::fitted_set& Fit, ycc::field Field>
__m256i field_sum(const pixels& p, const share_vectors& vectors) {
    return _mm256_add_epi32(
        _mm256_add_epi32(share<Fit, ycc::red, Field>(p.r, vectors), share<Fit, ycc::green, Field>(p.g, vectors)),
        share<Fit, ycc::blue, Field>(p.b, vectors));
}

/// The integer steps of a field's sum, as the low byte of each lane.
template <ycc::field Field>
__m256i steps_of(__m256i sum, int log2_pixels) {
    return _mm256_and_si256(_mm256_srl_epi32(sum, _mm_cvtsi32_si128(ycc::fraction_bits[Field] + log2_pixels)),
                            _mm256_set1_epi32(0xFF));
}

/// The sums of the pixel pairs of two vectors of eight pixels, in order.
__m256i pair_sums(__m256i first, __m256i second) {
    return _mm256_permute4x64_epi64(_mm256_hadd_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
}

/// Sixteen lanes of bytes, from two vectors, to 16 bytes.
void store_16(uint8_t* out, __m256i first, __m256i second) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

/// Eight lanes of bytes to 8 bytes.
void store_8(uint8_t* out, __m256i lanes) {
    const __m256i words = _mm256_packus_epi32(lanes, lanes);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m256i gathered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(gathered));
}

/// One row's sixteen pixels: their luma written out, and the sums of their pairs' chroma.
template <int PixelBytes, const ycc::fitted_set& Fit>
struct row_step {
    row_step(const uint8_t* src, uint8_t* luma, const share_vectors& vectors) {
        const pixels first = load_pixels<PixelBytes>(src);
        const pixels second = load_pixels<PixelBytes>(src + 8 * PixelBytes);
        store_16(luma, steps_of<ycc::luma>(field_sum<Fit, ycc::luma>(first, vectors), 0),
                 steps_of<ycc::luma>(field_sum<Fit, ycc::luma>(second, vectors), 0));
        cb_sums = pair_sums(field_sum<Fit, ycc::cb>(first, vectors), field_sum<Fit, ycc::cb>(second, vectors));
        cr_sums = pair_sums(field_sum<Fit, ycc::cr>(first, vectors), field_sum<Fit, ycc::cr>(second, vectors));
    }

    __m256i cb_sums;
    __m256i cr_sums;
};

template <int PixelBytes, const ycc::fitted_set& Fit>
ptrdiff_t run(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, uint8_t* luma, uint8_t* lower_luma,
              uint8_t* cb, uint8_t* cr) {
    constexpr ptrdiff_t step_pairs = 8;
    constexpr ptrdiff_t pair_bytes = 2 * PixelBytes;
    // Three-byte pixels are loaded four bytes beyond the last of a step, which must still lie in the row.
    constexpr ptrdiff_t overread = PixelBytes == 3 ? 4 : 0;
    // Multiplying by a constant that it knows, the compiler spells each product out in shifts and additions, several
    // times the work of one multiplication: the factors reach the loop through a pointer that it cannot follow.
    const ycc::fitted_set* fit = &Fit;
    asm("" : "+r"(fit));
    const share_vectors vectors(*fit);
    const int log2_pixels = lower_src ? 2 : 1;
    const ptrdiff_t steps = std::max<ptrdiff_t>(pairs * pair_bytes - overread, 0) / (step_pairs * pair_bytes);
    for (ptrdiff_t i = 0; i < steps; ++i) {
        const ptrdiff_t bytes = i * step_pairs * pair_bytes;
        const ptrdiff_t luma_at = 2 * i * step_pairs;
        row_step<PixelBytes, Fit> sums(src + bytes, luma + luma_at, vectors);
        if (lower_src) {
            const row_step<PixelBytes, Fit> lower(lower_src + bytes, lower_luma + luma_at, vectors);
            sums.cb_sums = _mm256_add_epi32(sums.cb_sums, lower.cb_sums);
            sums.cr_sums = _mm256_add_epi32(sums.cr_sums, lower.cr_sums);
        }
        store_8(cb + i * step_pairs, steps_of<ycc::cb>(sums.cb_sums, log2_pixels));
        store_8(cr + i * step_pairs, steps_of<ycc::cr>(sums.cr_sums, log2_pixels));
    }
    return steps * step_pairs;
}

}  // namespace

template <int PixelBytes, bool StudioRange>
ptrdiff_t cvt_rgb_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, uint8_t* luma,
                           uint8_t* lower_luma, uint8_t* cb, uint8_t* cr) {
    constexpr const ycc::fitted_set& fit = StudioRange ? ycc::studio_range_fit : ycc::full_range_fit;
    return run<PixelBytes, fit>(pairs, src, lower_src, luma, lower_luma, cb, cr);
}

template run_kernel<uint8_t> cvt_rgb_run_avx2<3, false>;
template run_kernel<uint8_t> cvt_rgb_run_avx2<4, false>;
template run_kernel<uint8_t> cvt_rgb_run_avx2<3, true>;
template run_kernel<uint8_t> cvt_rgb_run_avx2<4, true>;

}  // namespace quarnel
