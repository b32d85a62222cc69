// The edge filters for AVX2: the sixteen lines of a luma edge in one vector, each half of it holding the eight lines
// that SSSE3 filters in one. Chroma edges are eight lines long and keep SSSE3's steps.
#include <immintrin.h>

#include "deblock/simd/edge_filter_sets.h"
#include "deblock/simd/edge_lanes.h"

namespace quarnel {
namespace {

// Gives the shared edge filter templates a 256-bit vector, so that one pass covers all sixteen
// lines of a luma edge. Rows along a horizontal edge load directly, while columns across a
// vertical edge are transposed by lanes_128 in two groups of eight rows and then joined. The
// 128-bit distance() serves the chroma edges, which stay on lanes_128.
struct avx2 {
    static __m128i distance(__m128i a, __m128i b) { return _mm_abs_epi16(_mm_sub_epi16(a, b)); }
    static __m256i distance(__m256i a, __m256i b) { return _mm256_abs_epi16(_mm256_sub_epi16(a, b)); }
};

/// Sixteen lines a vector: lines 0 to 7 in the low half, 8 to 15 in the high half.
struct lanes_256 {
    using vec = __m256i;

    // The intrinsic takes the high half first, hence the swapped arguments.
    static vec join(__m128i low, __m128i high) { return _mm256_set_m128i(high, low); }
    static vec zero() { return _mm256_setzero_si256(); }
    static vec words(int value) { return _mm256_set1_epi16(static_cast<int16_t>(value)); }
    static vec add(vec a, vec b) { return _mm256_add_epi16(a, b); }
    static vec subtract(vec a, vec b) { return _mm256_sub_epi16(a, b); }
    template <int Bits>
    static vec shift_right(vec a) {
        // The arithmetic shift keeps the sign, as the scalar filter does: -3 >> 1 is -2.
        return _mm256_srai_epi16(a, Bits);
    }
    template <int Bits>
    static vec shift_left(vec a) {
        return _mm256_slli_epi16(a, Bits);
    }
    static vec min(vec a, vec b) { return _mm256_min_epi16(a, b); }
    static vec max(vec a, vec b) { return _mm256_max_epi16(a, b); }
    static vec both(vec a, vec b) { return _mm256_and_si256(a, b); }
    static vec either(vec a, vec b) { return _mm256_or_si256(a, b); }
    static vec and_not(vec mask, vec a) { return _mm256_andnot_si256(mask, a); }
    static vec greater(vec a, vec b) { return _mm256_cmpgt_epi16(a, b); }
    // Computes (a + b + 1) >> 1, the same rounding as `middle` in the scalar luma filter.
    static vec average(vec a, vec b) { return _mm256_avg_epu16(a, b); }
    // testz returns 1 when no bit is set, hence the negation.
    static bool any(vec mask) { return !_mm256_testz_si256(mask, mask); }

    template <SampleType Sample>
    static vec load_line(const Sample* samples) {
        if constexpr (sizeof(Sample) == 1) {
            return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
        }
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
    }

    template <SampleType Sample>
    static void store_line(Sample* samples, vec values) {
        if constexpr (sizeof(Sample) == 1) {
            // The 256-bit pack works within each half and would leave the lines out of order, so
            // the halves are packed as two 128-bit vectors. Saturation does the clipping that
            // clip_sample() omits for bytes: 260 becomes 255 and -3 becomes 0.
            const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples), bytes);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples), values);
        }
    }

    /// The eight lines of each half as lanes_128 loads them, the upper ones in the low half.
    template <int Depth, SampleType Sample>
    [[gnu::always_inline]] static void load_across(vec (&p)[4], vec (&q)[4], const Sample* q0, ptrdiff_t stride) {
        lanes_128::vec upper_p[4], upper_q[4], lower_p[4], lower_q[4];
        lanes_128::load_across<Depth>(upper_p, upper_q, q0, stride);
        lanes_128::load_across<Depth>(lower_p, lower_q, q0 + 8 * stride, stride);
        // Only this many columns were loaded; at a depth of two, entries 2 and 3 are unset and
        // must not be read.
        for (int i = 0; i < lanes_128::columns_across<Depth>; ++i) {
            p[i] = join(upper_p[i], lower_p[i]);
            q[i] = join(upper_q[i], lower_q[i]);
        }
    }

    // Writes two or four whole columns per side, even if fewer changed. At a depth of three it
    // also writes p[3] and q[3], so these must still hold the loaded samples, as they do after
    // strong_lanes() loads four.
    template <int Depth, SampleType Sample>
    [[gnu::always_inline]] static void store_across(const vec (&p)[4], const vec (&q)[4], Sample* q0,
                                                    ptrdiff_t stride) {
        lanes_128::vec upper_p[4], upper_q[4], lower_p[4], lower_q[4];
        for (int i = 0; i < lanes_128::columns_across<Depth>; ++i) {
            upper_p[i] = _mm256_castsi256_si128(p[i]);
            upper_q[i] = _mm256_castsi256_si128(q[i]);
            lower_p[i] = _mm256_extracti128_si256(p[i], 1);
            lower_q[i] = _mm256_extracti128_si256(q[i], 1);
        }
        lanes_128::store_across<Depth>(upper_p, upper_q, q0, stride);
        lanes_128::store_across<Depth>(lower_p, lower_q, q0 + 8 * stride, stride);
    }
};

}  // namespace

// The extern declaration in edge_filter_sets.h gives this constant external linkage; constexpr
// alone would make it local to the file.
constexpr edge_filter_pointers dbf_edge_filters_avx2 = simd_edge_filters<avx2, lanes_256>;

}  // namespace quarnel
