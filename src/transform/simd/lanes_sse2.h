// SSE2 vectors as values for the butterflies, and the steps that blocks of both sizes take eight coefficients at a
// time.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "base/sample.h"
#include "transform/quantiser.h"

namespace quarnel {
namespace {

/// A vector of lanes as a value for the butterflies, with the arithmetic of `Ops`. Sums wrap. That is exact as long as
/// every value that is shifted or kept is in range.
template <typename Ops>
struct lanes_of {
    typename Ops::vector v;

    friend lanes_of operator+(lanes_of a, lanes_of b) { return {Ops::add(a.v, b.v)}; }
    friend lanes_of operator-(lanes_of a, lanes_of b) { return {Ops::subtract(a.v, b.v)}; }
    friend lanes_of operator>>(lanes_of a, int bits) { return {Ops::shift_right(a.v, bits)}; }
};

struct sse2_words {
    using vector = __m128i;
    static vector add(vector a, vector b) { return _mm_add_epi16(a, b); }
    static vector subtract(vector a, vector b) { return _mm_sub_epi16(a, b); }
    static vector shift_right(vector a, int bits) { return _mm_srai_epi16(a, bits); }
};

struct sse2_doublewords {
    using vector = __m128i;
    static vector add(vector a, vector b) { return _mm_add_epi32(a, b); }
    static vector subtract(vector a, vector b) { return _mm_sub_epi32(a, b); }
    static vector shift_right(vector a, int bits) { return _mm_srai_epi32(a, bits); }
};

using i16x8 = lanes_of<sse2_words>;
using i32x4 = lanes_of<sse2_doublewords>;

/// Eight values in 32 bits each.
struct wide_lanes {
    i32x4 low, high;
};

inline __m128i load_aligned(const void* from) {
    return _mm_load_si128(static_cast<const __m128i*>(from));
}

inline void store_aligned(void* to, __m128i value) {
    _mm_store_si128(static_cast<__m128i*>(to), value);
}

inline bool is_zero(__m128i value) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(value, _mm_setzero_si128())) == 0xFFFF;
}

inline int sum_of_lanes(i32x4 value) {
    value = value + i32x4{_mm_shuffle_epi32(value.v, _MM_SHUFFLE(1, 0, 3, 2))};
    value = value + i32x4{_mm_shuffle_epi32(value.v, _MM_SHUFFLE(2, 3, 0, 1))};
    return _mm_cvtsi128_si32(value.v);
}

inline wide_lanes widen(i16x8 value) {
    return {i32x4{_mm_unpacklo_epi16(value.v, value.v)} >> 16, i32x4{_mm_unpackhi_epi16(value.v, value.v)} >> 16};
}

/// Saturates.
inline i16x8 narrow(wide_lanes value) {
    return {_mm_packs_epi32(value.low.v, value.high.v)};
}

[[gnu::always_inline]] inline void transpose(std::array<i32x4, 4>& rows) {
    const __m128i left01 = _mm_unpacklo_epi32(rows[0].v, rows[1].v), left23 = _mm_unpacklo_epi32(rows[2].v, rows[3].v);
    const __m128i right01 = _mm_unpackhi_epi32(rows[0].v, rows[1].v),
                  right23 = _mm_unpackhi_epi32(rows[2].v, rows[3].v);
    rows = {{{_mm_unpacklo_epi64(left01, left23)},
             {_mm_unpackhi_epi64(left01, left23)},
             {_mm_unpacklo_epi64(right01, right23)},
             {_mm_unpackhi_epi64(right01, right23)}}};
}

// Samples.

inline i16x8 load_samples(const uint8_t* from) {
    return {_mm_unpacklo_epi8(_mm_loadu_si64(from), _mm_setzero_si128())};
}

inline i16x8 load_samples(const uint16_t* from) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))};
}

template <SampleType Sample>
i16x8 load_residual(const Sample* source, const Sample* pred) {
    return load_samples(source) - load_samples(pred);
}

inline __m128i clip_samples(i16x8 value, int max_sample) {
    return _mm_min_epi16(_mm_max_epi16(value.v, _mm_setzero_si128()), _mm_set1_epi16(static_cast<int16_t>(max_sample)));
}

/// Clips and stores two rows of eight samples.
inline void store_two_rows(uint8_t* to, int stride, i16x8 first, i16x8 second, int /*max_sample*/) {
    const __m128i both = _mm_packus_epi16(first.v, second.v);
    _mm_storeu_si64(to, both);
    _mm_storeu_si64(to + stride, _mm_unpackhi_epi64(both, both));
}

inline void store_two_rows(uint16_t* to, int stride, i16x8 first, i16x8 second, int max_sample) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), clip_samples(first, max_sample));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + stride), clip_samples(second, max_sample));
}

// Coefficients and levels. `part` counts the vectors of a block.

/// The coefficients of deep samples take 17 bits, so they are kept as an unsigned magnitude and a sign.
struct coefficient_lanes {
    __m128i magnitude;
    __m128i sign;  ///< -1 or 0
};

inline __m128i apply_sign(__m128i value, __m128i sign) {
    return _mm_sub_epi16(_mm_xor_si128(value, sign), sign);
}

/// From the low 16 bits of each coefficient, and any value of the same sign.
inline coefficient_lanes split_sign(i16x8 wrapped, i16x8 same_sign) {
    const __m128i sign = (same_sign >> 15).v;
    return {apply_sign(wrapped.v, sign), sign};
}

/// Non-zero in the lanes that have a level.
template <int Size>
__m128i beyond_dead_zone(const coefficient_lanes& coefficients, const quantiser<Size>& q, int part) {
    return _mm_subs_epu16(coefficients.magnitude, load_aligned(q.dead_zone + 8 * part));
}

/// Writes the levels of a block, by coefficient_index, and returns its swing.
template <int Size>
[[gnu::always_inline]] inline int quantise(const coefficient_lanes* coefficients, int16_t* levels,
                                           const quantiser<Size>& q) {
    const __m128i shift = _mm_cvtsi32_si128(q.shift);
    i32x4 swing = {_mm_setzero_si128()};
    for (int part = 0; part < Size * Size / 8; ++part) {
        const __m128i mf = load_aligned(q.mf + 8 * part);
        const __m128i low = _mm_mullo_epi16(coefficients[part].magnitude, mf);
        const __m128i high = _mm_mulhi_epu16(coefficients[part].magnitude, mf);
        const __m128i first = _mm_add_epi32(_mm_unpacklo_epi16(low, high), load_aligned(q.rounding + 8 * part));
        const __m128i second = _mm_add_epi32(_mm_unpackhi_epi16(low, high), load_aligned(q.rounding + 8 * part + 4));
        const __m128i level = _mm_packs_epi32(_mm_srl_epi32(first, shift), _mm_srl_epi32(second, shift));
        swing = swing + i32x4{_mm_madd_epi16(level, load_aligned(q.swing + 8 * part))};
        store_aligned(levels + 8 * part, apply_sign(level, coefficients[part].sign));
    }
    return sum_of_lanes(swing);
}

template <int Size>
[[gnu::always_inline]] inline wide_lanes dequantise_wide(const int16_t* levels, const quantiser<Size>& q, int part) {
    const __m128i level = load_aligned(levels + 8 * part), dq = load_aligned(q.dq + 8 * part);
    const __m128i low = _mm_mullo_epi16(level, dq), high = _mm_mulhi_epi16(level, dq);
    const auto shifted = [&q](__m128i product) -> i32x4 {
        if (q.dq_right == 0) return {_mm_sll_epi32(product, _mm_cvtsi32_si128(q.dq_left))};
        return {_mm_sra_epi32(_mm_add_epi32(product, _mm_set1_epi32(q.dq_rounding)), _mm_cvtsi32_si128(q.dq_right))};
    };
    return {shifted(_mm_unpacklo_epi16(low, high)), shifted(_mm_unpackhi_epi16(low, high))};
}

/// For 8-bit samples, whose scaled values fit 16 bits.
template <int Size>
[[gnu::always_inline]] inline std::array<i16x8, Size * Size / 8> dequantise_narrow(const int16_t* levels,
                                                                                   const quantiser<Size>& q) {
    std::array<i16x8, Size * Size / 8> scaled;
    if (q.dq_right == 0) {
        for (int part = 0; part < Size * Size / 8; ++part) {
            const __m128i product = _mm_mullo_epi16(load_aligned(levels + 8 * part), load_aligned(q.dq + 8 * part));
            scaled[part] = {_mm_sll_epi16(product, _mm_cvtsi32_si128(q.dq_left))};
        }
    } else {
        for (int part = 0; part < Size * Size / 8; ++part) scaled[part] = narrow(dequantise_wide(levels, q, part));
    }
    return scaled;
}

/// The DC value reaches every sample unshifted, so the rounding term of the final shift by 6 can travel with it.
inline constexpr int residual_rounding = 32;
inline constexpr int residual_shift = 6;

}  // namespace
}  // namespace quarnel
