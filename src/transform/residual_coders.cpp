// The portable form of the residual coders, and the choice between the forms.
#include "transform/residual_coders.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "transform/coder_steps.h"
#include "transform/level_range.h"
#include "transform/scalar_block.h"
#include "transform/simd/residual_coders_avx2.h"
#include "transform/simd/residual_coders_sse2.h"

namespace quarnel {
namespace {

// Supplies the steps that residual_coders assembles into whole coders, one block at a time in
// plain ints. transform_4x4 and code_4x4 are separate, so a caller can decide from the mask, and
// from the split-off DC values, which blocks to code.
template <SampleType Sample>
struct portable_form {
    using sample = Sample;
    using block4x4 = scalar_block<4>;

    // Transforms the blocks and returns one bit for each that has levels, the first block in the
    // highest bit: with 4 x 4 blocks, block 0 ends at bit 15 and block 15 at bit 0.
    template <int Columns, int Rows, bool SplitDc>
    static uint32_t transform_4x4(const Sample* source, const Sample* pred, block4x4* blocks, int* dc,
                                  const quantiser<4>& q) {
        constexpr int stride = 4 * Columns;
        uint32_t mask = 0;
        for (int block = 0; block < Columns * Rows; ++block) {
            const int offset = block_offset<Columns>(block);
            blocks[block] = transform_residual<4>(source + offset, pred + offset, stride);
            // The DC must leave the block before the dead-zone test, so that a block with nothing
            // but DC yields a 0 bit.
            if constexpr (SplitDc) dc[block] = std::exchange(blocks[block][0], 0);
            mask = 2 * mask + has_levels(blocks[block], q);
        }
        return mask;
    }

    static bool code_4x4(const block4x4& block, int dc, const block_samples<Sample>& samples, int16_t* out,
                         const quantiser<4>& q, const quant_ctx<4>& quant) {
        return code_block(block, dc, samples, out, q, quant);
    }

    // When no coefficient leaves its dead zone, this returns false with `out` and `recon`
    // unwritten. It can also return false after writing both, if limiting the range removed the
    // last level.
    static bool code_8x8(const Sample* source, const block_samples<Sample>& samples, int16_t* out,
                         const quantiser<8>& q, const quant_ctx<8>& quant) {
        const scalar_block<8> block = transform_residual<8>(source, samples.pred, samples.stride);
        return has_levels(block, q) && code_block(block, 0, samples, out, q, quant);
    }

    // Takes one residual per 4x4 block, in raster order: in an 8-wide component, sample (5, 9)
    // uses dc[1 + 2 * 2].
    template <int Columns, int Rows>
    static void add_dc(const Sample* pred, Sample* recon, const int* dc, int max_sample) {
        for (int y = 0; y < 4 * Rows; ++y) {
            for (int x = 0; x < 4 * Columns; ++x) {
                *recon++ = reconstructed(*pred++, dc[x / 4 + Columns * (y / 4)], max_sample);
            }
        }
    }

private:
    // Residuals are in 1/64 of a sample: 250 plus a residual of 400 gives 250 + (432 >> 6) = 256,
    // clipped to 255 at 8 bits.
    static Sample reconstructed(int pred, int residual, int max_sample) {
        return static_cast<Sample>(std::clamp(pred + ((residual + 32) >> 6), 0, max_sample));
    }

    template <int Size>
    static scalar_block<Size> transform_residual(const Sample* source, const Sample* pred, int stride) {
        scalar_block<Size> block;
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x) {
                block[coefficient_index<Size>(x, y)] = source[y * stride + x] - pred[y * stride + x];
            }
        }
        const auto forward = [](auto& line) { forward_transform(line); };
        transform_rows<Size>(block, forward);
        transform_columns<Size>(block, forward);
        return block;
    }

    // Matches the quantiser's outcome without multiplying. Where mf is 0 the dead zone is 65535,
    // so such coefficients never count.
    template <int Size>
    static bool has_levels(const scalar_block<Size>& block, const quantiser<Size>& q) {
        int outside = 0;
        for (int i = 0; i < Size * Size; ++i) outside |= std::abs(block[i]) > q.dead_zone[i];
        return outside;
    }

    template <int Size>
    static bool code_block(const scalar_block<Size>& block, int dc, const block_samples<Sample>& samples, int16_t* out,
                           const quantiser<Size>& q, const quant_ctx<Size>& quant) {
        constexpr uint32_t max_level = std::numeric_limits<int16_t>::max();
        std::array<int16_t, Size * Size> levels;
        int swing = swing_of(std::abs(dc), quant.bit_depth);
        for (int i = 0; i < Size * Size; ++i) {
            const uint32_t magnitude = std::abs(block[i]);
            // The sum may need all 32 unsigned bits, so it is capped before the cast; the cap also
            // lets the negated level fit. With mf 13107, rounding 10912 and shift 15, a
            // coefficient of -10 gives 141982 >> 15 = 4, stored as -4.
            const int level = static_cast<int>(std::min((magnitude * q.mf[i] + q.rounding[i]) >> q.shift, max_level));
            swing += level * q.swing[i];
            levels[i] = static_cast<int16_t>(block[i] < 0 ? -level : level);
        }
        // Within the budget the result is true without a look at the levels, so has_levels must
        // have held for the block beforehand.
        const bool coded = swing <= swing_budget || xq_limit_levels(levels.data(), dc, q, quant.bit_depth);
        xq_layout(levels.data(), out, quant);

        // Decodes the levels as limited, the same ones that went to `out`, so the reconstruction
        // matches a decoder's.
        const scalar_block<Size> residual = decode_block(levels.data(), dc, q);
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x) {
                samples.recon[y * samples.recon_stride + x] = reconstructed(
                    samples.pred[y * samples.stride + x], residual[coefficient_index<Size>(x, y)], quant.max_sample);
            }
        }
        return coded;
    }
};

}  // namespace

template <SampleType Sample>
residual_coder_pointers<Sample> xq_init_dispatch(cpu_flags cpu) {
    if (cpu_has(cpu, cpu_avx2)) return xq_coders_avx2<Sample>();
    return cpu_has(cpu, cpu_sse2) ? xq_coders_sse2<Sample>() : residual_coders<portable_form<Sample>>::pointers();
}

// The template is defined in this source file, so other files can link only to these two sample
// types.
template residual_coder_pointers<uint8_t> xq_init_dispatch(cpu_flags);
template residual_coder_pointers<uint16_t> xq_init_dispatch(cpu_flags);

}  // namespace quarnel
