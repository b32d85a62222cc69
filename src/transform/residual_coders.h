// The residual coders: from source and prediction to levels, and to the reconstruction that a decoder makes of them.
#pragma once

#include <cstdint>

#include "base/sample.h"
#include "kernels/cpu.h"
#include "picture/mb_levels.h"
#include "transform/quant_tables.h"

namespace quarnel {

/// Every form of a coder gives the same levels and samples. The samples need no alignment; `recon` overlaps neither
/// `source` nor `pred`, and is written whether or not there are levels.
template <SampleType Sample>
struct residual_coder_pointers {
    /// A whole macroblock; all strides are 16. Sets levels.cbp, coded_mask and dc_coded, and returns the cbp.
    template <int Size>
    using luma_coder = uint32_t (*)(const Sample* source, const Sample* pred, Sample* recon, luma_levels& levels,
                                    const quant_ctx<Size>& quant);

    /// One block of an Intra_NxN macroblock: x + 4 * y for 4x4, x + 2 * y for 8x8. `source` and `pred` are packed
    /// (stride Size); `recon` points at the block and has stride 16. Adds the block's marks to levels.cbp and
    /// coded_mask, which the caller clears (with dc_coded) before the first block. Returns whether there are levels.
    template <int Size>
    using block_coder = bool (*)(const Sample* source, const Sample* pred, Sample* recon, luma_levels& levels,
                                 int block, const quant_ctx<Size>& quant);

    /// One component (0 Cb, 1 Cr); all strides are its width, 8 or 16. Sets its ac_mask and dc_coded and returns 0,
    /// cbp_chroma_dc or cbp_chroma_ac: the larger of the two components' results belongs in levels.cbp.
    using chroma_coder = uint32_t (*)(const Sample* source, const Sample* pred, Sample* recon, chroma_levels& levels,
                                      int component, const quant_ctx<4>& quant, quant_list list);

    luma_coder<4> intra16x16;
    block_coder<4> intra4x4;
    block_coder<8> intra8x8;
    luma_coder<4> luma16x16_t4;  ///< inter, as sixteen 4x4 blocks
    luma_coder<8> luma16x16_t8;  ///< inter, as four 8x8 blocks
    chroma_coder chroma420;
    chroma_coder chroma422;
    chroma_coder chroma444;

    chroma_coder chroma(chroma_format format) const {
        return format == chroma_format::yuv420 ? chroma420 : format == chroma_format::yuv422 ? chroma422 : chroma444;
    }
};

/// The fastest coders that `cpu` admits.
template <SampleType Sample>
residual_coder_pointers<Sample> xq_init_dispatch(cpu_flags cpu);

}  // namespace quarnel
