// H.264's half-sample filters (8.4.2.2.1) over a strip of eight columns.
//
// A filter is made for the strip's first row and then walks down it: each call of next() takes the address of one more
// row and gives its eight half samples as words, not yet clipped.
#pragma once

#include "kernels/simd/lanes.h"

namespace quarnel {
namespace {

/// Six-tap sums of 10-bit samples span -10230..42966. They are kept less this bias, which makes them signed words.
template <typename Sample>
inline constexpr int sum_bias = is_narrow<Sample> ? 0 : 1 << 14;

template <typename Sample>
vec six_tap_sum(vec e, vec f, vec g, vec h, vec i, vec j) {
    const vec inner = subtract(_mm_slli_epi16(add(g, h), 2), add(f, i));
    const vec sum = add(add(e, j), _mm_mullo_epi16(inner, words(5)));
    return is_narrow<Sample> ? sum : subtract(sum, words(sum_bias<Sample>));
}

template <typename Sample>
vec half_samples_of(vec sums) {
    const vec rounded = round_shift<5>(sums);
    return is_narrow<Sample> ? rounded : add(rounded, words(sum_bias<Sample> >> 5));
}

#ifdef __SSSE3__
/// The byte pairs of 8-bit samples that horizontal_sums() multiplies, shuffled from a run of sixteen that starts two
/// samples left of the first half sample: the taps 1 and -5 from the left, 20 and 20, and 1 and -5 from the right.
struct six_tap_pairs {
    static vec outer() { return _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8); }
    static vec inner() { return _mm_setr_epi8(2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10); }
    static vec last() { return _mm_setr_epi8(5, 4, 6, 5, 7, 6, 8, 7, 9, 8, 10, 9, 11, 10, 12, 11); }
};
#endif

template <typename Sample>
vec horizontal_sums(const Sample* at) {
#ifdef __SSSE3__
    if constexpr (is_narrow<Sample>) {
        const vec run = load(at - 2);
        const vec outer = _mm_shuffle_epi8(run, six_tap_pairs::outer());
        const vec inner = _mm_shuffle_epi8(run, six_tap_pairs::inner());
        const vec last = _mm_shuffle_epi8(run, six_tap_pairs::last());
        return add(add(_mm_maddubs_epi16(outer, byte_pairs(1, -5)), _mm_maddubs_epi16(last, byte_pairs(1, -5))),
                   _mm_maddubs_epi16(inner, byte_pairs(20, 20)));
    }
#endif
    return six_tap_sum<Sample>(load_words(at - 2), load_words(at - 1), load_words(at), load_words(at + 1),
                               load_words(at + 2), load_words(at + 3));
}

/// The values of the last six rows, oldest first.
struct row_history {
    vec rows[6] = {};

    void push(vec newest) {
        for_each_index<5>([&]<int I>() { rows[I] = rows[I + 1]; });
        rows[5] = newest;
    }
};

/// The half samples right of a row: b in H.264's Figure 8-4.
template <typename Sample>
struct horizontal_filter {
    horizontal_filter(const Sample*, ptrdiff_t) {}

    vec next(const Sample* row, ptrdiff_t) { return half_samples_of<Sample>(horizontal_sums(row)); }
};

/// The half samples below a row: h.
template <typename Sample>
struct vertical_filter {
    row_history history;

    vertical_filter(const Sample* first, ptrdiff_t stride) {
        for_each_index<5>([&]<int I>() { history.push(load_words(first + (I - 2) * stride)); });
    }

    vec next(const Sample* row, ptrdiff_t stride) {
        history.push(load_words(row + 3 * stride));
        const vec* r = history.rows;
        return half_samples_of<Sample>(six_tap_sum<Sample>(r[0], r[1], r[2], r[3], r[4], r[5]));
    }
};

#ifdef __SSSE3__
/// Keeps each row interleaved with the one before it, so that one multiplication applies two taps.
template <>
struct vertical_filter<uint8_t> {
    row_history pairs;

    vertical_filter(const uint8_t* first, ptrdiff_t stride) {
        for_each_index<4>([&]<int I>() { take(first + (I - 1) * stride, stride); });
    }

    void take(const uint8_t* row, ptrdiff_t stride) {
        pairs.push(_mm_unpacklo_epi8(load<8>(row - stride), load<8>(row)));
    }

    vec next(const uint8_t* row, ptrdiff_t stride) {
        take(row + 3 * stride, stride);
        const vec outer = add(_mm_maddubs_epi16(pairs.rows[1], byte_pairs(1, -5)),
                              _mm_maddubs_epi16(pairs.rows[5], byte_pairs(-5, 1)));
        return round_shift<5>(add(outer, _mm_maddubs_epi16(pairs.rows[3], byte_pairs(20, 20))));
    }
};
#endif

/// The half samples right of and below a row: j. Each row is filtered horizontally once.
template <typename Sample>
struct centre_filter {
    row_history sums;

    centre_filter(const Sample* first, ptrdiff_t stride) {
        for_each_index<5>([&]<int I>() { sums.push(horizontal_sums(first + (I - 2) * stride)); });
    }

    /// A by-product: b of the row last given to next(), or of one up to two above or three below it.
    vec horizontal(int rows_below) const { return half_samples_of<Sample>(sums.rows[2 + rows_below]); }

    vec next(const Sample* row, ptrdiff_t stride) {
        sums.push(horizontal_sums(row + 3 * stride));
        const vec* r = sums.rows;
        if constexpr (is_narrow<Sample>) {
            // (a - 5b + 20c) / 16 = ((a - b) / 4 + c - b) / 4 + c, also with every division rounding down. The one sum
            // that can saturate does so far beyond the clip.
            const vec a = add(r[0], r[5]), b = add(r[1], r[4]), c = add(r[2], r[3]);
            const vec quarter = _mm_adds_epi16(_mm_srai_epi16(subtract(a, b), 2), subtract(c, b));
            return round_shift<6>(add(_mm_srai_epi16(quarter, 2), c));
        } else {
            const auto filter = [=](auto interleave) {
                const vec outer = _mm_add_epi32(_mm_madd_epi16(interleave(r[0], r[1]), word_pairs(1, -5)),
                                                _mm_madd_epi16(interleave(r[5], r[4]), word_pairs(1, -5)));
                const vec sum = _mm_add_epi32(outer, _mm_madd_epi16(interleave(r[2], r[3]), words(20)));
                return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32 * sum_bias<Sample> + 512)), 10);
            };
            return _mm_packs_epi32(filter([](vec a, vec b) { return _mm_unpacklo_epi16(a, b); }),
                                   filter([](vec a, vec b) { return _mm_unpackhi_epi16(a, b); }));
        }
    }
};

}  // namespace
}  // namespace quarnel
