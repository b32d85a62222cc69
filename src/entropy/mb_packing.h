// Packing: the levels of a decided or priced macroblock become a compact run of the coefficient stream, which is all
// that the entropy coders need beside the macroblock's record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/mb_levels.h"
#include "picture/slice_desc.h"

namespace quarnel {

/// The most stream values that packing one macroblock touches: per component 256 levels and the masks of 17 blocks.
inline constexpr size_t max_packed_mb_values = 3 * (256 + 17);

/// Appends the levels of `mb`, whose flags and cbp are final, at `cursor` and returns the advanced cursor. Sets all of
/// mb.coded. Reads only the blocks that cbp and the masks mark as coded, and none of a skipped macroblock.
int16_t* mbpack_mb(mb_record& mb, const luma_levels& luma, const chroma_levels& chroma, const slice_desc& slice,
                   int16_t* cursor);

}  // namespace quarnel
