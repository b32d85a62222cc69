// The Form that the coder steps run on with SSE2. Forms for newer instruction sets build on it.
#pragma once

#include <cstdlib>

#include "transform/coder_steps.h"
#include "transform/level_range.h"
#include "transform/simd/block4x4_sse2.h"
#include "transform/simd/block8x8_sse2.h"

namespace quarnel {
namespace {

// The steps are static and share no state, so a derived form can replace one by declaring the same
// name, as avx2_form does with transform_4x4, and keep the rest.
template <SampleType Sample>
struct sse2_form {
    using sample = Sample;
    using block4x4 = coefficients_4x4;

    // Returns a mask of the blocks that have a level, the first block in the highest bit. With
    // several columns the blocks are taken in fours, so their number must be a multiple of four.
    template <int Columns, int Rows, bool SplitDc>
    [[gnu::always_inline]] static uint32_t transform_4x4(const Sample* source, const Sample* pred, block4x4* blocks,
                                                         int* dc, const quantiser<4>& q) {
        if constexpr (Columns == 1) {
            // The DC coefficient stays in the block here, and `dc` is not written.
            i16x8 unused_dc;
            *blocks = finish_forward_4x4<Sample, false>(begin_forward_4x4(source, pred), unused_dc);
            return !is_zero(beyond_dead_zone(*blocks, q));
        } else {
            uint32_t without_levels = 0;
            for (int first = 0; first < Columns * Rows; first += 4) {
                const pair_summary earlier = transform_pair<Columns, SplitDc>(source, pred, first, blocks, q);
                const pair_summary later = transform_pair<Columns, SplitDc>(source, pred, first + 2, blocks, q);
                if constexpr (SplitDc) {
                    // Each summary holds its left block's DC before its right one's, so
                    // interleaving the pairs gives block order.
                    const i32x4 four = widen({_mm_unpacklo_epi32(earlier.dc, later.dc)}).low;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dc + first), four.v);
                }
                // Packing saturates but never turns a non-zero lane into zero. The later pair goes
                // in first, which puts block `first` + 3 in bit 0 and `first` in bit 3.
                const __m128i empty =
                    _mm_cmpeq_epi32(_mm_packs_epi16(later.beyond, earlier.beyond), _mm_setzero_si128());
                without_levels = without_levels << 4 | _mm_movemask_ps(_mm_castsi128_ps(empty));
            }
            // Turns empty blocks into coded ones: if only block 1 of four has levels, 1011 becomes
            // 0100.
            return without_levels ^ ((1u << Columns * Rows) - 1);
        }
    }

    [[gnu::always_inline]] static bool code_4x4(const block4x4& block, int dc, const block_samples<Sample>& samples,
                                                int16_t* out, const quantiser<4>& q, const quant_ctx<4>& quant) {
        // quantise stores with aligned writes, which fault on an unaligned address.
        alignas(16) int16_t levels[16];
        const int bit_depth = sizeof(Sample) == 1 ? 8 : quant.bit_depth;
        const int swing = quantise(block.data(), levels, q) + swing_of(std::abs(dc), bit_depth);
        bool coded = true;
        if (swing > swing_budget) [[unlikely]] {
            // Even if this returns false the steps below still run, as reconstruct also takes the
            // DC value.
            coded = xq_limit_levels(levels, dc, q, bit_depth);
        }
        // Has to follow the limiting, so that the samples come from the same levels that xq_layout
        // receives.
        reconstruct(levels, dc, samples, q, quant.max_sample);
        xq_layout(levels, out, quant);
        return coded;
    }

    [[gnu::always_inline]] static bool code_8x8(const Sample* source, const block_samples<Sample>& samples,
                                                int16_t* out, const quantiser<8>& q, const quant_ctx<8>& quant) {
        const coefficients_8x8 block = forward_8x8(source, samples.pred, samples.stride);
        __m128i beyond = _mm_setzero_si128();
        for (int y = 0; y < 8; ++y) beyond = _mm_or_si128(beyond, beyond_dead_zone(block[y], q, y));
        // Without a level nothing is written to `out` or the reconstruction.
        return !is_zero(beyond) && code_transformed_8x8(block, samples, out, q, quant);
    }

    template <int Columns, int Rows>
    static void add_dc(const Sample* pred, Sample* recon, const int* dc, int max_sample) {
        constexpr int stride = 4 * Columns;
        for (int first = 0; first < Columns * Rows; first += 2) {
            // A DC value alone gives all sixteen samples the same residual: 100 gives 132 >> 6 =
            // 2, and -100 gives -68 >> 6 = -2.
            const i32x4 both =
                (i32x4{_mm_loadu_si64(dc + first)} + i32x4{_mm_set1_epi32(residual_rounding)}) >> residual_shift;
            // Repeats the low 16 bits of each value, and the next step doubles that, for four
            // lanes of the left block's residual and four of the right's.
            const __m128i doubled = _mm_shufflelo_epi16(both.v, _MM_SHUFFLE(2, 2, 0, 0));
            const i16x8 residual = {_mm_unpacklo_epi32(doubled, doubled)};
            for (int y = 0; y < 4; y += 2) {
                const int offset = block_offset<Columns>(first) + y * stride;
                store_two_rows(recon + offset, stride, load_samples(pred + offset) + residual,
                               load_samples(pred + offset + stride) + residual, max_sample);
            }
        }
    }

protected:
    /// The steps of code_8x8 after the dead zone.
    [[gnu::always_inline]] static bool code_transformed_8x8(const coefficients_8x8& block,
                                                            const block_samples<Sample>& samples, int16_t* out,
                                                            const quantiser<8>& q, const quant_ctx<8>& quant) {
        alignas(16) int16_t levels[64];
        // No DC value is kept apart for 8x8 blocks, so the swing of the levels is the whole swing,
        // and the limiter gets 0.
        if (quantise(block.data(), levels, q) > swing_budget) [[unlikely]] {
            // Leaves before `out` or the reconstruction is touched, unlike code_4x4.
            if (!xq_limit_levels(levels, 0, q, quant.bit_depth)) return false;
        }
        reconstruct(levels, samples, q, quant.max_sample);
        xq_layout(levels, out, quant);
        return true;
    }

private:
    struct pair_summary {
        __m128i beyond;  ///< the high half is non-zero when the left block has levels, the low half for the right one
        __m128i dc;      ///< in the first two lanes
    };

    /// Transforms the blocks `first` and `first` + 1.
    template <int Columns, bool SplitDc>
    [[gnu::always_inline]] static pair_summary transform_pair(const Sample* source, const Sample* pred, int first,
                                                              block4x4* blocks, const quantiser<4>& q) {
        const int offset = block_offset<Columns>(first);
        const auto pair = begin_forward_pair(source + offset, pred + offset, 4 * Columns);
        i16x8 left_dc, right_dc;
        const block4x4 left = finish_forward_4x4<Sample, SplitDc>(pair[0], left_dc);
        const block4x4 right = finish_forward_4x4<Sample, SplitDc>(pair[1], right_dc);
        blocks[first] = left;
        blocks[first + 1] = right;
        // The right block is packed first to put the left one in the high half, the order that the
        // mask in transform_4x4 relies on.
        return {_mm_packs_epi16(beyond_dead_zone(right, q), beyond_dead_zone(left, q)),
                _mm_unpacklo_epi16(left_dc.v, right_dc.v)};
    }
};

}  // namespace
}  // namespace quarnel
