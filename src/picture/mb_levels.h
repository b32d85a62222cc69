// The quantised levels of one macroblock candidate, as the residual coders leave them and packing reads them.
// Levels are in scan order. Only blocks that are marked as coded hold defined values.
#pragma once

#include <cstdint>

namespace quarnel {

struct luma_levels {
    /// Sixteen 4x4 blocks x + 4 * y (Intra_16x16: entry 0 of each is undefined), or four 8x8 blocks of 64 levels. Under
    /// CAVLC an 8x8 block is four runs of 16, run r holding the scan positions r, r + 4, ...
    alignas(16) int16_t blocks[256];
    alignas(16) int16_t dc[16];  ///< Intra_16x16 only
    uint32_t cbp;                ///< bit b: 8x8 block b holds levels; 0 or 15 for Intra_16x16
    /// Bit 15 - (x + 4 * y): the 4x4 block holds levels. An 8x8 block is marked at its top-left 4x4 block under CABAC;
    /// under CAVLC each of its runs is marked at the 4x4 block that it stands for.
    uint32_t coded_mask;
    bool dc_coded;
};

/// Indexed by component: 0 Cb, 1 Cr.
struct chroma_levels {
    alignas(16) int16_t ac[2][256];  ///< 4x4 blocks in raster order; entry 0 of each is undefined
    alignas(16) int16_t dc[2][16];   ///< 4:2:2: column by column; packing puts them in the order of H.264
    uint32_t cbp;                    ///< 0, cbp_chroma_dc or cbp_chroma_ac
    uint32_t ac_mask[2];             ///< one bit per 4x4 block, the first block in the most significant of them
    bool dc_coded[2];
};

}  // namespace quarnel
