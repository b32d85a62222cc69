// Packing: the levels of a decided or priced macroblock become a compact run of the coefficient stream, which is all
// that the entropy coders need beside the macroblock's record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/sample.h"
#include "picture/mb_levels.h"
#include "picture/slice_desc.h"

namespace quarnel {

/// The most stream values that packing one component of `blocks` 4x4 blocks touches: the DC block, its mask and a
/// level per block, and the AC blocks, each a mask and 15 levels. A component of 4x4 or 8x8 luma blocks touches less.
constexpr size_t max_packed_component_values(int blocks) {
    return 1 + blocks + blocks * (1 + 15);
}

/// The most stream values that packing one macroblock of `format` touches.
constexpr size_t max_packed_mb_values_for(chroma_format format) {
    const int chroma_blocks = chroma_mb_width(format) * chroma_mb_height(format) / 16;
    return max_packed_component_values(16) + (chroma_blocks == 0 ? 0 : 2 * max_packed_component_values(chroma_blocks));
}

/// The most for any format.
inline constexpr size_t max_packed_mb_values = max_packed_mb_values_for(chroma_format::yuv444);
static_assert(max_packed_mb_values == 3 * (256 + 17));

/// Appends the levels of `mb`, whose flags and cbp are final, at `cursor` and returns the advanced cursor. Sets all of
/// mb.coded. Reads only the blocks that cbp and the masks mark as coded, and none of a skipped macroblock.
int16_t* mbpack_mb(mb_record& mb, const luma_levels& luma, const chroma_levels& chroma, const slice_desc& slice,
                   int16_t* cursor);

}  // namespace quarnel
