// Splitting runs of 8-bit YUY2 or UYVY pixel pairs into rows, written once for the instruction sets that include it.
// Each supplies its vector type and the few operations that differ, as `Ops`:
//
//   vector                         the vector type, which holds pairs_per_vector pairs
//   load(src), store(out, v)       without alignment
//   low_bytes(v), high_bytes(v)    the low or the high byte of each 16-bit word, as words
//   add(a, b), halve(v)            on words
//   pack(a, b)                     the words of a, then those of b, as bytes, in their order
//   store_chroma(cb, cr, v)        bytes Cb Cr Cb Cr ... to two rows
//   widen(v), mean(a, b)           words times four; the rounded mean of two words
//   store_words(out, v), store_chroma_words(cb, cr, v)   the same for 16-bit samples
#pragma once

#include "convert/simd/yuv422_runs.h"

namespace quarnel {
namespace {

/// `LumaByte`: 0 for YUY2, 1 for UYVY.
template <typename Ops, int LumaByte>
struct yuv422_unpack {
    using vector = typename Ops::vector;

    static constexpr ptrdiff_t step_pairs = 2 * Ops::pairs_per_vector;
    static constexpr ptrdiff_t pair_bytes = 4;

    static vector luma_of(vector pairs) { return LumaByte == 0 ? Ops::low_bytes(pairs) : Ops::high_bytes(pairs); }
    static vector chroma_of(vector pairs) { return LumaByte == 0 ? Ops::high_bytes(pairs) : Ops::low_bytes(pairs); }

    /// The pairs of one step of a row, and their luma written out.
    struct step_of_row {
        step_of_row(const uint8_t* src, uint8_t* luma)
            : first(Ops::load(src)), second(Ops::load(src + Ops::pairs_per_vector * pair_bytes)) {
            Ops::store(luma, Ops::pack(luma_of(first), luma_of(second)));
        }

        vector first;
        vector second;
    };

    /// The run_kernel into 8-bit samples.
    static ptrdiff_t run(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, uint8_t* luma,
                         uint8_t* lower_luma, uint8_t* cb, uint8_t* cr) {
        if (!lower_src) return 0;
        const ptrdiff_t steps = pairs / step_pairs;
        for (ptrdiff_t i = 0; i < steps; ++i) {
            const ptrdiff_t bytes = i * step_pairs * pair_bytes;
            const ptrdiff_t luma_at = 2 * i * step_pairs;
            const step_of_row upper(src + bytes, luma + luma_at);
            const step_of_row lower(lower_src + bytes, lower_luma + luma_at);
            const auto mean = [](vector a, vector b) { return Ops::halve(Ops::add(chroma_of(a), chroma_of(b))); };
            Ops::store_chroma(cb + i * step_pairs, cr + i * step_pairs,
                              Ops::pack(mean(upper.first, lower.first), mean(upper.second, lower.second)));
        }
        return steps * step_pairs;
    }

    /// The run_kernel into 10-bit samples.
    static ptrdiff_t run(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, uint16_t* luma,
                         uint16_t* lower_luma, uint16_t* cb, uint16_t* cr) {
        constexpr ptrdiff_t vector_pairs = Ops::pairs_per_vector;
        const ptrdiff_t steps = pairs / vector_pairs;
        for (ptrdiff_t i = 0; i < steps; ++i) {
            const ptrdiff_t bytes = i * vector_pairs * pair_bytes;
            const ptrdiff_t luma_at = 2 * i * vector_pairs;
            const vector upper = Ops::load(src + bytes);
            Ops::store_words(luma + luma_at, Ops::widen(luma_of(upper)));
            vector chroma = chroma_of(upper);
            if (lower_src) {
                const vector lower = Ops::load(lower_src + bytes);
                Ops::store_words(lower_luma + luma_at, Ops::widen(luma_of(lower)));
                chroma = Ops::mean(chroma, chroma_of(lower));
            }
            Ops::store_chroma_words(cb + i * vector_pairs, cr + i * vector_pairs, Ops::widen(chroma));
        }
        return steps * vector_pairs;
    }
};

}  // namespace
}  // namespace quarnel
