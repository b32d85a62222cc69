// The diagonal intra modes on words: each row is a window on a line of filtered edge samples.
#pragma once

#include "kernels/intra_modes.h"
#include "kernels/simd/lanes.h"

namespace quarnel {
namespace {

/// (a + 2b + c + 2) >> 2 on words.
inline vec three_tap(vec a, vec b, vec c) {
    // Halving a + c first may drop a bit, but the result is still exact: 1, 2, 2 gives avg(1, 2) =
    // 2, and (1 + 4 + 2 + 2) >> 2 is 2 too.
    return _mm_avg_epu16(_mm_srli_epi16(add(a, c), 1), b);
}

// Reverses the eight words. The left column is stored top down, while edge positions run up it
// towards the corner.
inline vec reversed(vec value) {
#ifdef __SSSE3__
    return _mm_shuffle_epi8(value, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
#else
    constexpr int backwards = _MM_SHUFFLE(0, 1, 2, 3);
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(value, backwards), backwards),
                             _MM_SHUFFLE(1, 0, 3, 2));
#endif
}

/// Eight positions of the edge (see intra::edge_tap) at a time.
template <typename Sample, int Size>
struct edge_words {
    // Position 0 is the corner top[-1], position p > 0 is top[p - 1], and position -p is left[p -
    // 1]. Past either end the last sample repeats.
    const Sample* top;
    const Sample* left;

    /// From position 8 * Index on.
    template <int Index>
    vec run() const {
        if constexpr (Index < -1) {
            return words(left[Size - 1]);
        } else if constexpr (Index == -1) {
            // A column of four fills only positions -4..-1, so left[3] is repeated in -8..-5.
            return reversed(Size == 8 ? load_words(left) : _mm_unpacklo_epi64(load_words<4>(left), run<-2>()));
        } else if constexpr (Index < Size / 4) {
            return load_words(top + 8 * Index - 1);
        } else {
            // Position 2 * Size is the last real sample. The bottom right sample of
            // diagonal_down_left is centred there, so its third tap needs the repeat.
            return words(top[2 * Size - 1]);
        }
    }

    template <int First>
    vec at() const {
        if constexpr (First >= 0 && First + 7 <= 2 * Size) return load_words(top + First - 1);
        // The shift rounds down, so negative positions work too: First = -3 takes words from word
        // 5 of run<-1>, and -8 + 5 = -3.
        return word_window<First & 7>(run<(First >> 3)>(), run<(First >> 3) + 1>());
    }

    template <int First>
    vec two_taps() const {
        return _mm_avg_epu16(at<First>(), at<First + 1>());
    }

    template <int First>
    vec three_taps() const {
        return three_tap(at<First - 1>(), at<First>(), at<First + 1>());
    }
};

/// A row of `Size` words from word `First` of a line.
template <int Size, int First>
vec row_of(vec line0, vec line1, vec line2 = _mm_setzero_si128()) {
    if constexpr (First >= 8) {
        return row_of<Size, First - 8>(line1, line2);
    } else if constexpr (First + Size <= 8) {
        // Zeros move in behind the row. They do no harm, as only the first `Size` words count.
        return _mm_srli_si128(line0, 2 * First);
    } else {
        return word_window<First>(line0, line1);
    }
}

template <int Size, int Mode, int Y, typename Edge>
vec directional_row(const Edge& edge) {
    if constexpr (Mode == intra::diagonal_down_left) {
        return row_of<Size, Y>(edge.template three_taps<2>(), edge.template three_taps<10>());
    } else if constexpr (Mode == intra::diagonal_down_right) {
        // The line starts at position 1 - Size, so row Y starts at position -Y: each row begins
        // one sample further down the left column.
        return row_of<Size, Size - 1 - Y>(edge.template three_taps<1 - Size>(), edge.template three_taps<9 - Size>());
    } else if constexpr (Mode == intra::vertical_left && Y % 2 == 0) {
        return row_of<Size, Y / 2>(edge.template two_taps<1>(), edge.template two_taps<9>());
    } else if constexpr (Mode == intra::vertical_left) {
        return row_of<Size, Y / 2>(edge.template three_taps<2>(), edge.template three_taps<10>());
    } else if constexpr (Mode == intra::vertical_right) {
        // Every other filtered sample of the left column leads up to the corner.
        const vec column = edge.template three_taps<-8>();
        // Even rows keep positions -7, -5, -3, -1 and odd rows -8, -6, -4, -2. Row 3 starts at
        // word 7, which is position -2, and goes on with the three-tap line from the corner.
        const vec every_other = _mm_srli_epi32(Y % 2 ? _mm_slli_epi32(column, 16) : column, 16);
        return row_of<Size, 8 - Y / 2>(_mm_packs_epi32(every_other, every_other),
                                       Y % 2 ? edge.template three_taps<0>() : edge.template two_taps<0>());
    } else if constexpr (Mode == intra::horizontal_down) {
        // Interleaving puts the two-tap value of position p before the three-tap value of p + 1.
        // Row Y starts with the pair for p = -1 - Y, so row 0 starts at word 14, and the three-tap
        // line along the top follows.
        const vec even = edge.template two_taps<-8>(), odd = edge.template three_taps<-7>();
        return row_of<Size, 14 - 2 * Y>(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd),
                                        edge.template three_taps<1>());
    } else {
        // This is horizontal_up, which walks down the column, hence the reversal. Each row starts
        // one pair later, and past the end it takes the repeated last left sample.
        const vec even = reversed(edge.template two_taps<-9>()), odd = reversed(edge.template three_taps<-9>());
        return row_of<Size, 2 * Y>(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd),
                                   edge.template run<-2>());
    }
}

/// Makes all rows before it stores any, so that the compiler filters each line once.
template <typename Sample, int Size, int Mode>
[[gnu::flatten]] void ipred_directional(Sample* dst, const Sample* top, const Sample* left, int) {
    const edge_words<Sample, Size> edge{top, left};
    vec rows[Size];
    for_each_index<Size>([&]<int Y>() { rows[Y] = directional_row<Size, Mode, Y>(edge); });
    if constexpr (Size == 4) {
        store_words(dst, _mm_unpacklo_epi64(rows[0], rows[1]), _mm_unpacklo_epi64(rows[2], rows[3]));
    } else {
        for_each_index<4>([&]<int I>() { store_words(dst + 16 * I, rows[2 * I], rows[2 * I + 1]); });
    }
}

template <typename Sample>
void bind_directional(kernel_set<Sample>& set) {
    // Relies on the directional modes having consecutive numbers up to block_mode_count. The
    // entries before them are left alone.
    for_each_index<intra::block_mode_count - intra::diagonal_down_left>([&]<int I>() {
        constexpr int mode = intra::diagonal_down_left + I;
        set.kp_ipred_4x4[mode] = ipred_directional<Sample, 4, mode>;
        set.kp_ipred_8x8[mode] = ipred_directional<Sample, 8, mode>;
    });
}

}  // namespace
}  // namespace quarnel
