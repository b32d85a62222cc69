// The transform SATD on words. It is exact at every bit depth.
#pragma once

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

/// |2a + b| as an unsigned word. With 10-bit samples the sum can wrap, so its sign is taken from its half.
template <typename Sample>
vec odd_magnitude(vec a, vec b) {
    const vec sum = add(add(a, a), b);
    if constexpr (is_narrow<Sample>) return magnitude(sum);
    const vec sign = _mm_srai_epi16(add(a, _mm_srai_epi16(b, 1)), 15);
    return subtract(_mm_xor_si128(sum, sign), sign);
}

/// Partial sums, in 32-bit lanes, of the SATD of two tiles side by side, given their four rows of differences.
template <typename Sample>
vec satd_of_tile_pair(const vec (&rows)[4]) {
    const vec sum03 = add(rows[0], rows[3]), sum12 = add(rows[1], rows[2]);
    const vec step03 = subtract(rows[0], rows[3]), step12 = subtract(rows[1], rows[2]);
    const vec f0 = add(sum03, sum12), f1 = add(add(step03, step03), step12);
    const vec f2 = subtract(sum03, sum12), f3 = subtract(subtract(step03, step12), step12);

    const vec left01 = _mm_unpacklo_epi16(f0, f1), left23 = _mm_unpacklo_epi16(f2, f3);
    const vec right01 = _mm_unpackhi_epi16(f0, f1), right23 = _mm_unpackhi_epi16(f2, f3);
    const vec left_near = _mm_unpacklo_epi32(left01, left23), left_far = _mm_unpackhi_epi32(left01, left23);
    const vec right_near = _mm_unpacklo_epi32(right01, right23), right_far = _mm_unpackhi_epi32(right01, right23);
    const vec c0 = _mm_unpacklo_epi64(left_near, right_near), c1 = _mm_unpackhi_epi64(left_near, right_near);
    const vec c2 = _mm_unpacklo_epi64(left_far, right_far), c3 = _mm_unpackhi_epi64(left_far, right_far);

    // The even frequencies need no second butterfly: |p + q| + |p - q| = 2 max(|p|, |q|).
    const vec half_even = _mm_max_epi16(magnitude(add(c0, c3)), magnitude(add(c1, c2)));
    const vec outer = subtract(c0, c3), inner = subtract(c1, c2);
    const vec odd = add(odd_magnitude<Sample>(outer, inner), odd_magnitude<Sample>(inner, subtract(c3, c0)));
    if constexpr (is_narrow<Sample>) return pair_sums(add(add(half_even, half_even), odd));
    return _mm_add_epi32(_mm_madd_epi16(half_even, words(2)), unsigned_pair_sums(odd));
}

/// The same for one tile of 8-bit samples, with two of its rows to a vector.
inline vec satd_of_narrow_tile(vec cur, vec prediction) {
    // Turns the lines (0, 1) and (2, 3) into the frequencies (0, 1) and (2, 3).
    const auto transform = [](vec& first, vec& second) {
        const vec mirrored = _mm_shuffle_epi32(second, _MM_SHUFFLE(1, 0, 3, 2));
        const vec sums = add(first, mirrored), steps = subtract(first, mirrored);
        const vec outer = _mm_unpacklo_epi64(sums, steps), inner = _mm_unpackhi_epi64(sums, steps);
        const vec factors = _mm_setr_epi16(1, 1, 1, 1, 2, 2, 2, 2);
        first = add(_mm_mullo_epi16(outer, factors), inner);
        second = subtract(outer, _mm_mullo_epi16(inner, factors));
    };
    vec first = differences<uint8_t>(cur, prediction), second = high_differences(cur, prediction);
    transform(first, second);
    const vec even = _mm_unpacklo_epi16(first, second), odd = _mm_unpackhi_epi16(first, second);
    first = _mm_unpacklo_epi32(even, odd);
    second = _mm_unpackhi_epi32(even, odd);
    transform(first, second);
    return pair_sums(add(magnitude(first), magnitude(second)));
}

template <typename Sample>
struct satd {
    /// Partial sums of the first four rows.
    template <int Width>
    static vec tile_row(auto cur, auto prediction) {
        if constexpr (is_narrow<Sample> && Width == 4) {
            return satd_of_narrow_tile(read_vector<4, 0>(cur), read_vector<4, 0>(prediction));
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
            if constexpr (Width == 16) return _mm_add_epi32(sums, satd_of_tile_pair<Sample>(right));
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

}  // namespace
}  // namespace quarnel
