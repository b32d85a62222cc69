// The vector operations that the pixel kernels are built from.
//
// The headers of this folder are compiled once per instruction set, and use the best one that their source file is
// built for. Everything in them has internal linkage, so that no SSSE3 function can stand in for its SSE2 twin.
#pragma once

#include <emmintrin.h>
#ifdef __SSSE3__
#include <tmmintrin.h>
#endif

#include <cstring>

#include "kernels/binders.h"

namespace quarnel {
namespace {

using vec = __m128i;

inline constexpr int vec_bytes = sizeof(vec);

template <typename Sample>
inline constexpr bool is_narrow = sizeof(Sample) == 1;

/// Fills the low `Bytes` (4, 8 or 16) from any address and clears the rest.
template <int Bytes = vec_bytes>
vec load(const void* from) {
    if constexpr (Bytes == 4) {
        int32_t value;
        std::memcpy(&value, from, Bytes);
        return _mm_cvtsi32_si128(value);
    } else if constexpr (Bytes == 8) {
        return _mm_loadl_epi64(static_cast<const __m128i_u*>(from));
    } else {
        return _mm_loadu_si128(static_cast<const __m128i_u*>(from));
    }
}

inline vec load_aligned(const void* from) {
    return _mm_load_si128(static_cast<const vec*>(from));
}

/// Eight bytes from each of two addresses.
inline vec load_halves(const void* low, const void* high) {
    return _mm_unpacklo_epi64(load<8>(low), load<8>(high));
}

/// Stores the low `Bytes` (2, 4, 8 or 16) at any address.
template <int Bytes = vec_bytes>
void store(void* to, vec value) {
    if constexpr (Bytes <= 4) {
        const int32_t low = _mm_cvtsi128_si32(value);
        std::memcpy(to, &low, Bytes);
    } else if constexpr (Bytes == 8) {
        _mm_storel_epi64(static_cast<__m128i_u*>(to), value);
    } else {
        _mm_storeu_si128(static_cast<__m128i_u*>(to), value);
    }
}

inline vec high_half(vec value) {
    return _mm_unpackhi_epi64(value, value);
}

// A "word" is a 16-bit lane.

inline vec words(int value) {
    return _mm_set1_epi16(static_cast<int16_t>(value));
}

/// Factors for a multiply-and-add of neighbouring words.
inline vec word_pairs(int first, int second) {
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(second) << 16 | (first & 0xFFFF)));
}

/// Factors for a multiply-and-add of neighbouring bytes.
inline vec byte_pairs(int first, int second) {
    return words(second * 256 + (first & 0xFF));
}

inline vec add(vec a, vec b) {
    return _mm_add_epi16(a, b);
}

inline vec subtract(vec a, vec b) {
    return _mm_sub_epi16(a, b);
}

inline vec magnitude(vec value) {
#ifdef __SSSE3__
    return _mm_abs_epi16(value);
#else
    return _mm_max_epi16(value, subtract(_mm_setzero_si128(), value));
#endif
}

/// (value + half) >> Shift on signed words that leave room for the half.
template <int Shift>
vec round_shift(vec value) {
#ifdef __SSSE3__
    return _mm_mulhrs_epi16(value, words(1 << (15 - Shift)));
#else
    return _mm_srai_epi16(add(value, words(1 << (Shift - 1))), Shift);
#endif
}

/// Words First..First + 7 of the sixteen in `low` and `high`.
template <int First>
vec word_window(vec low, vec high) {
    if constexpr (First == 0 || First == 8) {
        return First == 0 ? low : high;
    } else {
#ifdef __SSSE3__
        return _mm_alignr_epi8(high, low, 2 * First);
#else
        return _mm_or_si128(_mm_srli_si128(low, 2 * First), _mm_slli_si128(high, vec_bytes - 2 * First));
#endif
    }
}

inline vec widen_low(vec bytes) {
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

inline vec widen_high(vec bytes) {
    return _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
}

/// `Count` samples (4 or 8) as words.
template <int Count = 8, typename Sample>
vec load_words(const Sample* from) {
    const vec samples = load<Count * sizeof(Sample)>(from);
    return is_narrow<Sample> ? widen_low(samples) : samples;
}

inline vec clip_words(vec value, vec max) {
    return _mm_min_epi16(_mm_max_epi16(value, _mm_setzero_si128()), max);
}

/// Eight signed words as samples, clipped to 0..max.
template <typename Sample>
vec to_samples(vec value, vec max) {
    return is_narrow<Sample> ? _mm_packus_epi16(value, value) : clip_words(value, max);
}

/// Stores sixteen words that are in the sample range. 8-bit samples need not be: they are clipped.
template <typename Sample>
void store_words(Sample* to, vec low, vec high) {
    if constexpr (is_narrow<Sample>) {
        store(to, _mm_packus_epi16(low, high));
    } else {
        store(to, low);
        store(to + 8, high);
    }
}

template <typename Sample>
vec broadcast(int sample) {
    return words(is_narrow<Sample> ? sample * 0x0101 : sample);
}

template <typename Sample>
vec average(vec a, vec b) {
    return is_narrow<Sample> ? _mm_avg_epu8(a, b) : _mm_avg_epu16(a, b);
}

/// Partial sums of |a - b| as words: one per sample, or for 8-bit samples one per half of the vector.
template <typename Sample>
vec distances(vec a, vec b) {
    return is_narrow<Sample> ? _mm_sad_epu8(a, b) : _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
}

/// Adds neighbouring words into 32-bit lanes.
inline vec pair_sums(vec signed_words) {
    return _mm_madd_epi16(signed_words, words(1));
}

inline vec unsigned_pair_sums(vec unsigned_words) {
    return _mm_add_epi32(_mm_and_si128(unsigned_words, word_pairs(-1, 0)), _mm_srli_epi32(unsigned_words, 16));
}

/// The sum of the 32-bit lanes 0 and 2.
inline uint32_t sum_of_halves(vec value) {
    return _mm_cvtsi128_si32(_mm_add_epi32(value, _mm_shuffle_epi32(value, _MM_SHUFFLE(1, 0, 3, 2))));
}

/// The sum of all 32-bit lanes.
inline uint32_t sum_of_lanes(vec value) {
    return sum_of_halves(_mm_add_epi32(value, _mm_shuffle_epi32(value, _MM_SHUFFLE(2, 3, 0, 1))));
}

/// The sum of distances() that were added up in words.
template <typename Sample>
uint32_t total_distance(vec sums) {
    return is_narrow<Sample> ? sum_of_halves(sums) : sum_of_lanes(unsigned_pair_sums(sums));
}

/// A row of `Width` samples as equal pieces that fit a vector.
template <typename Sample, int Width>
struct row_pieces {
    static constexpr int row_bytes = Width * sizeof(Sample);
    static constexpr int bytes = row_bytes < vec_bytes ? row_bytes : vec_bytes;
    static constexpr int samples = bytes / sizeof(Sample);
    static constexpr int count = row_bytes / bytes;
};

}  // namespace
}  // namespace quarnel
