// The steps of every residual coder, written once over a Form that does the arithmetic: portable or SIMD.
//
// Most blocks have no level. So a coder transforms its blocks and compares them with the dead zone, and only those
// that reach out of it are quantised, scanned and transformed back.
//
// A Form has the type `sample`, the type `block4x4` for the coefficients of a block, and these functions. With
// SplitDc, the DC coefficients are taken out of the blocks and go through a dc_coder.
//
//     transform_4x4<Columns, Rows, SplitDc>(source, pred, blocks, dc, q)
//         transforms an area whose stride is its width; returns a bit for each block with levels, the first highest
//     code_4x4(block, dc, samples, levels, q, quant)
//         quantises, lays out and reconstructs a block; returns whether it has levels
//     add_dc<Columns, Rows>(pred, recon, dc, max_sample)
//         reconstructs an area from its DC values alone
//     code_8x8(source, samples, levels, q, quant)
//         all steps of an 8x8 block; returns whether it has levels, and may leave `recon` unwritten if it has none
//
// and may have
//
//     code_8x8_pair(source, samples, levels, q, quant)
//         code_8x8 of two blocks side by side, the left at `samples`; returns a bit for each with levels, the left
//         lowest
#pragma once

#include <bit>
#include <cstring>

#include "picture/mb_record.h"
#include "transform/dc_coder.h"
#include "transform/level_layout.h"
#include "transform/residual_coders.h"

namespace quarnel {

/// The prediction and the reconstruction of one block.
template <SampleType Sample>
struct block_samples {
    const Sample* pred;
    Sample* recon;
    int stride;  ///< of the prediction and the source
    int recon_stride;
};

/// The first sample of a 4x4 block in an area that is Columns blocks wide.
template <int Columns>
constexpr int block_offset(unsigned block) {
    return static_cast<int>(4 * (block % Columns) + 16 * Columns * (block / Columns));
}

template <typename Form>
class residual_coders {
public:
    using Sample = typename Form::sample;

    static residual_coder_pointers<Sample> pointers() {
        return {xq_intra16x16,   xq_4x4,          xq_8x8,          xq_luma16x16_t4,
                xq_luma16x16_t8, xq_chroma<2, 2>, xq_chroma<2, 4>, xq_chroma<4, 4>};
    }

private:
    static constexpr int mb_stride = 16;

    template <int Width, int Height>
    static void copy_prediction(const block_samples<Sample>& samples) {
        for (int y = 0; y < Height; ++y) {
            std::memcpy(samples.recon + y * samples.recon_stride, samples.pred + y * samples.stride,
                        Width * sizeof(Sample));
        }
    }

    /// Codes the blocks of an area that `mask` names, and returns the mask of those that keep levels. `dc` may be null.
    template <int Columns, int Rows>
    [[gnu::always_inline]] static uint32_t code_blocks(uint32_t mask, const typename Form::block4x4* blocks,
                                                       const int* dc, const Sample* pred, Sample* recon,
                                                       int16_t* levels, const quant_ctx<4>& quant, quant_list list) {
        constexpr int stride = 4 * Columns;
        for (uint32_t rest = mask; rest; rest &= rest - 1) {
            const int bit = std::countr_zero(rest);
            const unsigned block = Columns * Rows - 1 - bit;
            const int offset = block_offset<Columns>(block);
            if (!Form::code_4x4(blocks[block], dc ? dc[block] : 0, {pred + offset, recon + offset, stride, stride},
                                levels + 16 * block, *quant.list[list], quant)) {
                mask ^= 1u << bit;
            }
        }
        return mask;
    }

    struct coded_parts {
        uint32_t ac_mask;
        bool dc_coded;
    };

    /// An area of 4x4 blocks with a DC transform.
    template <int Columns, int Rows>
    static coded_parts code_with_dc(const Sample* source, const Sample* pred, Sample* recon, int16_t* ac_levels,
                                    int16_t* dc_levels, const quant_ctx<4>& quant, quant_list list) {
        constexpr uint32_t all_blocks = (1u << Columns * Rows) - 1;
        typename Form::block4x4 blocks[Columns * Rows];
        typename dc_coder<Columns, Rows>::values dc;
        const uint32_t mask =
            Form::template transform_4x4<Columns, Rows, true>(source, pred, blocks, dc.data(), *quant.list[list]);
        const bool dc_coded = dc_coder<Columns, Rows>::code(dc, dc_levels, quant, list);

        if (!dc_coded) {
            copy_prediction<4 * Columns, 4 * Rows>({pred, recon, 4 * Columns, 4 * Columns});
        } else if (mask != all_blocks) {
            Form::template add_dc<Columns, Rows>(pred, recon, dc.data(), quant.max_sample);
        }
        const int* block_dc = dc_coded ? dc.data() : nullptr;
        return {code_blocks<Columns, Rows>(mask, blocks, block_dc, pred, recon, ac_levels, quant, list), dc_coded};
    }

    static uint32_t xq_intra16x16(const Sample* source, const Sample* pred, Sample* recon, luma_levels& levels,
                                  const quant_ctx<4>& quant) {
        const coded_parts coded = code_with_dc<4, 4>(source, pred, recon, levels.blocks, levels.dc, quant, intra_list);
        levels.coded_mask = coded.ac_mask;
        levels.dc_coded = coded.dc_coded;
        return levels.cbp = coded.ac_mask ? cbp_luma_mask : 0;
    }

    template <int Columns, int Rows>
    static uint32_t xq_chroma(const Sample* source, const Sample* pred, Sample* recon, chroma_levels& levels,
                              int component, const quant_ctx<4>& quant, quant_list list) {
        const coded_parts coded =
            code_with_dc<Columns, Rows>(source, pred, recon, levels.ac[component], levels.dc[component], quant, list);
        levels.ac_mask[component] = coded.ac_mask;
        levels.dc_coded[component] = coded.dc_coded;
        return coded.ac_mask ? cbp_chroma_ac : coded.dc_coded ? cbp_chroma_dc : 0;
    }

    static uint32_t xq_luma16x16_t4(const Sample* source, const Sample* pred, Sample* recon, luma_levels& levels,
                                    const quant_ctx<4>& quant) {
        typename Form::block4x4 blocks[16];
        const uint32_t mask =
            Form::template transform_4x4<4, 4, false>(source, pred, blocks, nullptr, *quant.list[inter_list]);
        copy_prediction<16, 16>({pred, recon, mb_stride, mb_stride});
        levels.coded_mask = code_blocks<4, 4>(mask, blocks, nullptr, pred, recon, levels.blocks, quant, inter_list);
        levels.dc_coded = false;
        return levels.cbp = cbp_of_coded_mask(levels.coded_mask);
    }

    static bool xq_4x4(const Sample* source, const Sample* pred, Sample* recon, luma_levels& levels, int block,
                       const quant_ctx<4>& quant) {
        const quantiser<4>& q = *quant.list[intra_list];
        const block_samples<Sample> samples = {pred, recon, 4, mb_stride};
        typename Form::block4x4 coefficients;
        if (!Form::template transform_4x4<1, 1, false>(source, pred, &coefficients, nullptr, q) ||
            !Form::code_4x4(coefficients, 0, samples, levels.blocks + 16 * block, q, quant)) {
            copy_prediction<4, 4>(samples);
            return false;
        }
        const int x = block & 3, y = block >> 2;
        levels.coded_mask |= coded_mark(x, y);
        levels.cbp |= 1u << (x / 2 + 2 * (y / 2));
        return true;
    }

    static void mark_8x8(luma_levels& levels, int block, const quant_ctx<8>& quant) {
        levels.coded_mask |= coded_marks_8x8(levels.blocks + 64 * block, block, quant.cabac);
        levels.cbp |= 1u << block;
    }

    /// Adds the marks of the block to `levels`. The caller sees to the reconstruction of a block without levels.
    [[gnu::always_inline]] static bool code_marked_8x8(const Sample* source, const block_samples<Sample>& samples,
                                                       luma_levels& levels, int block, const quant_ctx<8>& quant,
                                                       quant_list list) {
        if (!Form::code_8x8(source, samples, levels.blocks + 64 * block, *quant.list[list], quant)) return false;
        mark_8x8(levels, block, quant);
        return true;
    }

    static bool xq_8x8(const Sample* source, const Sample* pred, Sample* recon, luma_levels& levels, int block,
                       const quant_ctx<8>& quant) {
        const block_samples<Sample> samples = {pred, recon, 8, mb_stride};
        if (code_marked_8x8(source, samples, levels, block, quant, intra_list)) return true;
        copy_prediction<8, 8>(samples);
        return false;
    }

    static uint32_t xq_luma16x16_t8(const Sample* source, const Sample* pred, Sample* recon, luma_levels& levels,
                                    const quant_ctx<8>& quant) {
        levels.cbp = levels.coded_mask = 0;
        levels.dc_coded = false;
        copy_prediction<16, 16>({pred, recon, mb_stride, mb_stride});
        if constexpr (requires { &Form::code_8x8_pair; }) {
            for (int first = 0; first < 4; first += 2) {
                const int offset = 4 * mb_stride * first;
                const unsigned coded =
                    Form::code_8x8_pair(source + offset, {pred + offset, recon + offset, mb_stride, mb_stride},
                                        levels.blocks + 64 * first, *quant.list[inter_list], quant);
                for (int i = 0; i < 2; ++i) {
                    if (coded >> i & 1) mark_8x8(levels, first + i, quant);
                }
            }
        } else {
            for (int block = 0; block < 4; ++block) {
                const int offset = 8 * (block & 1) + 8 * mb_stride * (block >> 1);
                code_marked_8x8(source + offset, {pred + offset, recon + offset, mb_stride, mb_stride}, levels, block,
                                quant, inter_list);
            }
        }
        return levels.cbp;
    }
};

}  // namespace quarnel
