// The transform SATD on words. It is exact at every bit depth. With AVX2, blocks 8 and 16 wide take two pairs of tiles
// a vector.
#pragma once

#ifdef __AVX2__
#include <immintrin.h>
#endif

#include "kernels/simd/block_reader.h"

namespace quarnel {
namespace {

/// a - b as words, of the samples in the low halves or, for 16-bit samples, in the whole vectors.
template <typename Sample>
vec differences(vec a, vec b) {
    if constexpr (!is_narrow<Sample>) return subtract(a, b);
#ifdef __SSSE3__
    return _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), byte_pairs(1, -1));
#else
    return subtract(widen_low(a), widen_low(b));
#endif
}

/// The same for the bytes in the high halves.
inline vec high_differences(vec a, vec b) {
#ifdef __SSSE3__
    return _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), byte_pairs(1, -1));
#else
    return subtract(widen_high(a), widen_high(b));
#endif
}

// The butterflies below run on one vector of 128 bits or, with AVX2, on two of them side by side: each 128-bit lane
// holds its own pair of tiles, and every step stays inside its lane.

inline vec add_lanes(vec a, vec b) {
    return _mm_add_epi32(a, b);
}

/// The lower or upper halves of each lane of `a` and `b`, interleaved in units of `Bits`.
template <int Bits>
vec interleave_low(vec a, vec b) {
    if constexpr (Bits == 16) return _mm_unpacklo_epi16(a, b);
    if constexpr (Bits == 32) return _mm_unpacklo_epi32(a, b);
    if constexpr (Bits == 64) return _mm_unpacklo_epi64(a, b);
}

template <int Bits>
vec interleave_high(vec a, vec b) {
    if constexpr (Bits == 16) return _mm_unpackhi_epi16(a, b);
    if constexpr (Bits == 32) return _mm_unpackhi_epi32(a, b);
    if constexpr (Bits == 64) return _mm_unpackhi_epi64(a, b);
}

inline vec larger_words(vec a, vec b) {
    return _mm_max_epi16(a, b);
}

/// Each signed word shifted right, its sign kept.
template <int Shift>
vec shift_words_right(vec value) {
    return _mm_srai_epi16(value, Shift);
}

inline vec flip_bits(vec value, vec mask) {
    return _mm_xor_si128(value, mask);
}

/// Twice the words of `half`, added up in pairs.
inline vec doubled_pair_sums(vec half) {
    return _mm_madd_epi16(half, words(2));
}

#ifdef __AVX2__
using wide_vec = __m256i;

inline wide_vec add(wide_vec a, wide_vec b) {
    return _mm256_add_epi16(a, b);
}
inline wide_vec subtract(wide_vec a, wide_vec b) {
    return _mm256_sub_epi16(a, b);
}
inline wide_vec magnitude(wide_vec value) {
    return _mm256_abs_epi16(value);
}
inline wide_vec add_lanes(wide_vec a, wide_vec b) {
    return _mm256_add_epi32(a, b);
}

template <int Bits>
wide_vec interleave_low(wide_vec a, wide_vec b) {
    if constexpr (Bits == 16) return _mm256_unpacklo_epi16(a, b);
    if constexpr (Bits == 32) return _mm256_unpacklo_epi32(a, b);
    if constexpr (Bits == 64) return _mm256_unpacklo_epi64(a, b);
}

template <int Bits>
wide_vec interleave_high(wide_vec a, wide_vec b) {
    if constexpr (Bits == 16) return _mm256_unpackhi_epi16(a, b);
    if constexpr (Bits == 32) return _mm256_unpackhi_epi32(a, b);
    if constexpr (Bits == 64) return _mm256_unpackhi_epi64(a, b);
}

inline wide_vec larger_words(wide_vec a, wide_vec b) {
    return _mm256_max_epi16(a, b);
}

template <int Shift>
wide_vec shift_words_right(wide_vec value) {
    return _mm256_srai_epi16(value, Shift);
}

inline wide_vec flip_bits(wide_vec value, wide_vec mask) {
    return _mm256_xor_si256(value, mask);
}

inline wide_vec pair_sums(wide_vec signed_words) {
    return _mm256_madd_epi16(signed_words, _mm256_set1_epi16(1));
}

inline wide_vec unsigned_pair_sums(wide_vec unsigned_words) {
    return _mm256_add_epi32(_mm256_and_si256(unsigned_words, _mm256_set1_epi32(0xFFFF)),
                            _mm256_srli_epi32(unsigned_words, 16));
}

inline wide_vec doubled_pair_sums(wide_vec half) {
    return _mm256_madd_epi16(half, _mm256_set1_epi16(2));
}
#endif

/// |2a + b| as an unsigned word. With 10-bit samples the sum can wrap, so its sign is taken from its half.
template <typename Sample, typename V>
V odd_magnitude(V a, V b) {
    const V sum = add(add(a, a), b);
    if constexpr (is_narrow<Sample>) return magnitude(sum);
    const V sign = shift_words_right<15>(add(a, shift_words_right<1>(b)));
    return subtract(flip_bits(sum, sign), sign);
}

/// Partial sums, in 32-bit lanes, of the SATD of two tiles side by side, given their four rows of differences.
template <typename Sample, typename V>
V satd_of_tile_pair(const V (&rows)[4]) {
    const V sum03 = add(rows[0], rows[3]), sum12 = add(rows[1], rows[2]);
    const V step03 = subtract(rows[0], rows[3]), step12 = subtract(rows[1], rows[2]);
    const V f0 = add(sum03, sum12), f1 = add(add(step03, step03), step12);
    const V f2 = subtract(sum03, sum12), f3 = subtract(subtract(step03, step12), step12);

    const V left01 = interleave_low<16>(f0, f1), left23 = interleave_low<16>(f2, f3);
    const V right01 = interleave_high<16>(f0, f1), right23 = interleave_high<16>(f2, f3);
    const V left_near = interleave_low<32>(left01, left23), left_far = interleave_high<32>(left01, left23);
    const V right_near = interleave_low<32>(right01, right23), right_far = interleave_high<32>(right01, right23);
    const V c0 = interleave_low<64>(left_near, right_near), c1 = interleave_high<64>(left_near, right_near);
    const V c2 = interleave_low<64>(left_far, right_far), c3 = interleave_high<64>(left_far, right_far);

    // The even frequencies need no second butterfly: |p + q| + |p - q| = 2 max(|p|, |q|).
    const V half_even = larger_words(magnitude(add(c0, c3)), magnitude(add(c1, c2)));
    const V outer = subtract(c0, c3), inner = subtract(c1, c2);
    const V odd = add(odd_magnitude<Sample>(outer, inner), odd_magnitude<Sample>(inner, subtract(c3, c0)));
    if constexpr (is_narrow<Sample>) return pair_sums(add(add(half_even, half_even), odd));
    return add_lanes(doubled_pair_sums(half_even), unsigned_pair_sums(odd));
}

/// The two 64-bit halves of each lane swapped.
inline vec swap_halves(vec value) {
    return _mm_shuffle_epi32(value, _MM_SHUFFLE(1, 0, 3, 2));
}

/// The words of the upper half of each lane doubled.
inline vec double_upper_half(vec words) {
    return _mm_mullo_epi16(words, _mm_setr_epi16(1, 1, 1, 1, 2, 2, 2, 2));
}

#ifdef __AVX2__
inline __m256i swap_halves(__m256i value) {
    return _mm256_shuffle_epi32(value, _MM_SHUFFLE(1, 0, 3, 2));
}

inline __m256i double_upper_half(__m256i words) {
    return _mm256_mullo_epi16(words, _mm256_setr_epi16(1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2));
}

/// a - b as words, of the bytes in the low or, `High`, the high half of each lane.
template <bool High>
__m256i byte_differences(__m256i a, __m256i b) {
    const __m256i pairs = High ? _mm256_unpackhi_epi8(a, b) : _mm256_unpacklo_epi8(a, b);
    return _mm256_maddubs_epi16(pairs, _mm256_set1_epi16(static_cast<int16_t>(0xFF01)));
}
#endif

template <bool High>
vec byte_differences(vec a, vec b) {
    return High ? high_differences(a, b) : differences<uint8_t>(a, b);
}

/// The same for one tile of 8-bit samples in each lane, with two of its rows to a half.
template <typename V>
V satd_of_narrow_tiles(V cur, V prediction) {
    // Turns the lines (0, 1) and (2, 3) into the frequencies (0, 1) and (2, 3).
    const auto transform = [](V& first, V& second) {
        const V mirrored = swap_halves(second);
        const V sums = add(first, mirrored), steps = subtract(first, mirrored);
        const V outer = interleave_low<64>(sums, steps), inner = interleave_high<64>(sums, steps);
        first = add(double_upper_half(outer), inner);
        second = subtract(outer, double_upper_half(inner));
    };
    V first = byte_differences<false>(cur, prediction), second = byte_differences<true>(cur, prediction);
    transform(first, second);
    const V even = interleave_low<16>(first, second), odd = interleave_high<16>(first, second);
    first = interleave_low<32>(even, odd);
    second = interleave_high<32>(even, odd);
    transform(first, second);
    return pair_sums(add(magnitude(first), magnitude(second)));
}

template <typename Sample>
struct satd {
    /// Partial sums of the first four rows.
    template <int Width>
    static vec tile_row(auto cur, auto prediction) {
        if constexpr (is_narrow<Sample> && Width == 4) {
            return satd_of_narrow_tiles(read_vector<4, 0>(cur), read_vector<4, 0>(prediction));
        } else {
            constexpr int bytes = row_pieces<Sample, Width>::bytes;
            vec left[4], right[4];
            for_each_index<4>([&]<int Y>() {
                const vec a = read_at<bytes>(cur, Y * cur.stride),
                          b = read_at<bytes>(prediction, Y * prediction.stride);
                left[Y] = differences<Sample>(a, b);
                if constexpr (Width == 16 && is_narrow<Sample>) {
                    right[Y] = high_differences(a, b);
                } else if constexpr (Width == 16) {
                    right[Y] = subtract(read_at<bytes>(cur, Y * cur.stride + 8),
                                        read_at<bytes>(prediction, Y * prediction.stride + 8));
                }
            });
            const vec sums = satd_of_tile_pair<Sample>(left);
            if constexpr (Width == 16) return add_lanes(sums, satd_of_tile_pair<Sample>(right));
            return sums;
        }
    }

    template <int Width>
    [[gnu::flatten]] static uint32_t measure(auto cur, auto prediction, int rows) {
        vec sums = _mm_setzero_si128();
        for (; rows > 0; rows -= 4, skip_rows(cur, 4), skip_rows(prediction, 4)) {
            sums = _mm_add_epi32(sums, tile_row<Width>(cur, prediction));
        }
        return sum_of_lanes(sums);
    }
};

inline void bind_satd(kernel_pointers& kernels) {
    bind_metric<satd<uint8_t>>(kernels.narrow.kp_satd);
    bind_metric<satd<uint16_t>>(kernels.wide.kp_satd);
}

#ifdef __AVX2__
/// The SATD of blocks 8 or 16 samples wide, sixteen differences a vector. A row of 16 fills one, its left tiles in the
/// low lane; in a block 8 wide, the rows y and y + 4 share one.
template <typename Sample>
struct wide_satd {
    /// A row of 16 samples at `at`, or eight there and eight at `at + lower`.
    template <int Width>
    static vec sample_bytes(const Sample* at, ptrdiff_t lower) {
        return Width == 16 ? load(at) : load_halves(at, at + lower);
    }

    /// The same sixteen samples as words.
    template <int Width>
    static wide_vec sample_words(const Sample* at, ptrdiff_t lower) {
        if constexpr (is_narrow<Sample>) {
            return _mm256_cvtepu8_epi16(sample_bytes<Width>(at, lower));
        } else if constexpr (Width == 16) {
            return _mm256_loadu_si256(static_cast<const __m256i_u*>(static_cast<const void*>(at)));
        } else {
            return _mm256_inserti128_si256(_mm256_castsi128_si256(load(at)), load(at + lower), 1);
        }
    }

    template <int Width>
    static wide_vec words_at(auto block, ptrdiff_t offset) {
        return sample_words<Width>(block.samples + offset, 4 * block.stride);
    }

    template <int Width>
    static wide_vec words_at(averaged_block<Sample> block, ptrdiff_t offset) {
        const Sample* const first = block.first + offset;
        const Sample* const second = block.second + offset;
        const ptrdiff_t lower = 4 * block.stride;
        if constexpr (is_narrow<Sample>) {
            // The samples are averaged before they widen, as the forms of 128 bits average them.
            return _mm256_cvtepu8_epi16(
                _mm_avg_epu8(sample_bytes<Width>(first, lower), sample_bytes<Width>(second, lower)));
        } else {
            return _mm256_avg_epu16(sample_words<Width>(first, lower), sample_words<Width>(second, lower));
        }
    }

    /// Partial sums of four rows: of both halves of a row of 16, or of a block 8 wide and the four rows below them.
    template <int Width>
    static wide_vec tile_rows(auto cur, auto prediction) {
        wide_vec differences[4];
        for_each_index<4>([&]<int Y>() {
            differences[Y] =
                subtract(words_at<Width>(cur, Y * cur.stride), words_at<Width>(prediction, Y * prediction.stride));
        });
        return satd_of_tile_pair<Sample>(differences);
    }

    // Inline in the table's functions, so that the blocks' records are not passed through memory.
    template <int Width>
    [[gnu::always_inline, gnu::flatten]] static uint32_t measure(auto cur, auto prediction, int rows) {
        constexpr int rows_a_step = Width == 16 ? 4 : 8;
        // Four rows of a block 8 wide would fill half a vector: they take the form of 128 bits.
        if (Width == 8 && rows < rows_a_step) return satd<Sample>::template measure<Width>(cur, prediction, rows);
        wide_vec sums = _mm256_setzero_si256();
        for (; rows >= rows_a_step;
             rows -= rows_a_step, skip_rows(cur, rows_a_step), skip_rows(prediction, rows_a_step)) {
            sums = add_lanes(sums, tile_rows<Width>(cur, prediction));
        }
        const vec rest = rows > 0 ? satd<Sample>::template tile_row<Width>(cur, prediction) : _mm_setzero_si128();
        return sum_of_lanes(
            add_lanes(add_lanes(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)), rest));
    }
};

/// Overlays the forms for blocks 8 and 16 wide; those 4 wide keep a vector of 128 bits.
inline void bind_wide_satd(kernel_pointers& kernels) {
    bind_metric<wide_satd<uint8_t>, uint8_t, width_8>(kernels.narrow.kp_satd);
    bind_metric<wide_satd<uint16_t>, uint16_t, width_8>(kernels.wide.kp_satd);
}
#endif

}  // namespace
}  // namespace quarnel
