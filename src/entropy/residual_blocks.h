// The residual blocks of a macroblock: their kinds, their order (H.264 7.3.5.3) and their form in the coefficient
// stream. Packing and the coders all walk them through here, so they cannot fall out of step.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "picture/slice_desc.h"

namespace quarnel {

/// 4:4:4, which no settings select, extends the DC and AC blocks of the other formats to 16x16 samples.
enum class block_kind : uint8_t {
    luma_dc,
    luma_ac,
    luma_8x8,  ///< CABAC only
    luma_4x4,  ///< also each of the four interleaved runs of a CAVLC 8x8 block
    chroma_dc_420,
    chroma_ac_420,
    chroma_dc_422,
    chroma_ac_422,
    chroma_dc_444,
    chroma_ac_444,
};

struct block_shape {
    int max_levels;  ///< maxNumCoeff
    int columns;     ///< of the component, in 4x4 blocks
    int rows;
};

constexpr block_shape shape_of(block_kind kind) {
    constexpr block_shape shapes[] = {{16, 4, 4}, {15, 4, 4}, {64, 4, 4}, {16, 4, 4}, {4, 2, 2},
                                      {15, 2, 2}, {8, 2, 4},  {15, 2, 4}, {16, 4, 4}, {15, 4, 4}};
    return shapes[static_cast<int>(kind)];
}

// The bits of mb_coded_blocks::mask.
inline constexpr uint32_t coded_dc_bit = 1;
inline constexpr int coded_blocks_shift = 1;

/// A block with at least one level. In the stream it is its `significant` mask, in one value or in four for an 8x8
/// block, and then its levels in scan order up to the last one that is not zero. Other blocks are not in the stream.
struct packed_block {
    uint64_t significant;  ///< bit i: levels[i] is not zero
    const int16_t* levels;
};

template <block_kind Kind>
using significance_mask = std::conditional_t<Kind == block_kind::luma_8x8, uint64_t, uint16_t>;

/// The index of the highest set bit of a mask that is not zero.
inline int last_position(uint64_t significant) {
    return 63 ^ __builtin_clzll(significant);
}

template <block_kind Kind>
packed_block read_packed_block(const int16_t*& cursor) {
    significance_mask<Kind> significant;
    std::memcpy(&significant, cursor, sizeof significant);
    const int16_t* levels = cursor + sizeof significant / sizeof(int16_t);
    cursor = levels + last_position(significant) + 1;
    return {significant, levels};
}

/// Calls visit(x, y) for the 4x4 blocks of the 8x8 blocks in `pattern`, in coding order.
template <block_kind Kind, typename Visit>
[[gnu::always_inline]] inline void for_each_block(unsigned pattern, Visit visit) {
    constexpr int quadrants_per_row = shape_of(Kind).columns / 2;
    constexpr int blocks_per_quadrant = Kind == block_kind::luma_8x8 ? 1 : 4;
    for (; pattern != 0; pattern &= pattern - 1) {
        const int quadrant = std::countr_zero(pattern);
        for (int i = 0; i < blocks_per_quadrant; ++i) {
            visit(2 * (quadrant % quadrants_per_row) + i % 2, 2 * (quadrant / quadrants_per_row) + i / 2);
        }
    }
}

template <block_kind Dc, block_kind Ac, typename Visitor>
void walk_chroma_residual(Visitor& visitor, int cbp) {
    constexpr unsigned all_quadrants = (1u << shape_of(Ac).columns * shape_of(Ac).rows / 4) - 1;
    for (int component = 1; component <= 2; ++component) visitor.template dc_block<Dc>(component);
    if (!(cbp & cbp_chroma_ac)) return;
    for (int component = 1; component <= 2; ++component) visitor.template blocks<Ac>(component, all_quadrants);
}

/// Calls dc_block<Kind>(component) and blocks<Kind>(component, pattern of 8x8 blocks) for what the macroblock sends.
template <typename Visitor>
void walk_residual(Visitor& visitor, const mb_record& mb, const slice_desc& slice) {
    using enum block_kind;
    const unsigned luma_pattern = mb.cbp & cbp_luma_mask;
    if (mb.flags & mb_intra_16x16) {
        visitor.template dc_block<luma_dc>(0);
        if (luma_pattern) visitor.template blocks<luma_ac>(0, luma_pattern);
    } else if (slice.cabac && (mb.flags & mb_transform_8x8)) {
        visitor.template blocks<luma_8x8>(0, luma_pattern);
    } else if (luma_pattern) {
        visitor.template blocks<luma_4x4>(0, luma_pattern);
    }
    if (mb.cbp < cbp_chroma_dc) return;
    switch (slice.format) {
        case chroma_format::yuv420: return walk_chroma_residual<chroma_dc_420, chroma_ac_420>(visitor, mb.cbp);
        case chroma_format::yuv422: return walk_chroma_residual<chroma_dc_422, chroma_ac_422>(visitor, mb.cbp);
        case chroma_format::yuv444: return walk_chroma_residual<chroma_dc_444, chroma_ac_444>(visitor, mb.cbp);
        case chroma_format::monochrome: return;
    }
}

}  // namespace quarnel
