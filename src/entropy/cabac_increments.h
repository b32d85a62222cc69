// The context increments of CABAC that depend on neighbouring macroblocks, partitions and blocks (H.264 9.3.3.1.1).
#pragma once

#include <array>
#include <cstdlib>

#include "entropy/mb_syntax.h"

namespace quarnel {

/// condTermFlagA + weight_b * condTermFlagB, where a macroblock that is not available counts 0.
template <typename Condition>
int neighbour_increment(const mb_record* a, const mb_record* b, Condition holds, int weight_b = 1) {
    return (a && holds(*a)) + weight_b * (b && holds(*b));
}

/// Until a decoder has seen the field flag of a pair, it looks for the neighbours under the inferred one (7.3.4).
inline int skip_flag_increment(const entropy_mb_ctx& ctx) {
    const auto not_skipped = [](const mb_record& mb) { return !mb.is_skipped(); };
    if (!ctx.field_flag_is_due()) return neighbour_increment(ctx.left, ctx.above, not_skipped);
    mb_neighbourhood inferred = ctx.around;
    inferred.field = mbd_pair_field_inferred(ctx.around);
    return neighbour_increment(mb_locate_left(inferred, 0).mb, mb_locate_above(inferred), not_skipped);
}

/// transform_size_8x8_flag as a decoder has it: an inter macroblock without luma levels does not send it.
inline bool has_transform_8x8_flag(const mb_record& mb) {
    return (mb.flags & mb_transform_8x8) && (mb.is_intra() || (mb.cbp & cbp_luma_mask));
}

/// An 8x8 block; `mb` is null when it is not available.
struct quadrant_ref {
    const mb_record* mb;
    int quadrant;
};

/// The 8x8 blocks to the left of and above a quadrant (6.4.11.2).
inline std::array<quadrant_ref, 2> cabac_nb_setup(const entropy_mb_ctx& ctx, int quadrant) {
    const int y = 8 * (quadrant / 2);
    const nb_desc left = quadrant & 1 ? nb_desc{&ctx.mb, y} : mb_locate_left(ctx.around, y);
    return {{{left.mb, 2 * (left.row / 8) + (~quadrant & 1)}, {quadrant & 2 ? &ctx.mb : ctx.above, quadrant ^ 2}}};
}

inline int luma_pattern_increment(const entropy_mb_ctx& ctx, int quadrant) {
    const auto is_empty = [](quadrant_ref block) { return block.mb && !(block.mb->cbp >> block.quadrant & 1); };
    const auto [a, b] = cabac_nb_setup(ctx, quadrant);
    return is_empty(a) + 2 * is_empty(b);
}

/// A field neighbour of a frame macroblock counts its references in fields.
inline int ref_idx_increment(const entropy_mb_ctx& ctx, int list, int quadrant) {
    const auto is_beyond_first = [&](quadrant_ref block) {
        if (!block.mb || !(block.mb->flags & (mb_inter_large | mb_inter_8x8))) return false;
        return block.mb->motion[list][block.quadrant].ref > (block.mb->is_field() && !ctx.mb.is_field() ? 1 : 0);
    };
    const auto [a, b] = cabac_nb_setup(ctx, quadrant);
    return is_beyond_first(a) + 2 * is_beyond_first(b);
}

/// For the first bin of the horizontal and of the vertical component.
inline std::array<int, 2> mvd_increments(const entropy_mb_ctx& ctx, int list, int quadrant) {
    int horizontal = 0;
    int vertical = 0;
    for (const quadrant_ref block : cabac_nb_setup(ctx, quadrant)) {
        if (!block.mb) continue;
        const motion_vector mvd = block.mb->mvd[list][partition_origin(block.mb->partition, block.quadrant)];
        horizontal += std::abs(mvd.x);
        vertical += std::abs(mvd.y) << block.mb->is_field() >> ctx.mb.is_field();
    }
    const auto increment = [](int sum) { return (sum >= 3) + (sum > 32); };
    return {increment(horizontal), increment(vertical)};
}

/// The coded-block mask of a neighbour. One that is not available counts as coded beside an intra macroblock.
inline uint32_t neighbour_coded_mask(const entropy_mb_ctx& ctx, const mb_record* neighbour, int component) {
    return neighbour ? neighbour->coded.mask[component] : ctx.mb.is_intra() ? ~0u : 0;
}

inline int dc_coded_block_flag_increment(const entropy_mb_ctx& ctx, int component) {
    return (neighbour_coded_mask(ctx, ctx.left, component) & coded_dc_bit) +
           2 * (neighbour_coded_mask(ctx, ctx.above, component) & coded_dc_bit);
}

/// Per 4x4 block x + columns * y of a component: its coded_block_flag, and those of its two neighbours.
struct coded_block_flags {
    uint32_t own;
    uint32_t left;
    uint32_t above;

    int increment(int block) const { return (left >> block & 1) + 2 * (above >> block & 1); }
};

template <block_kind Kind>
coded_block_flags gather_coded_block_flags(const entropy_mb_ctx& ctx, int component) {
    constexpr int columns = shape_of(Kind).columns;
    constexpr int rows = shape_of(Kind).rows;
    constexpr uint32_t first_row = (1u << columns) - 1;
    constexpr uint32_t first_column = 0xFFFF / first_row;
    const auto flags_of = [&](const mb_record* mb) {
        return neighbour_coded_mask(ctx, mb, component) >> coded_blocks_shift;
    };
    const uint32_t own = ctx.mb.coded.mask[component] >> coded_blocks_shift;
    uint32_t left = own << 1 & ~first_column;
    for (int y = 0; y < rows; ++y) {
        const nb_desc beside = mb_locate_left(ctx.around, 4 * y, 4 * rows);
        left |= (flags_of(beside.mb) >> (columns * (beside.row / 4) + columns - 1) & 1) << columns * y;
    }
    return {own, left, own << columns | (flags_of(ctx.above) >> columns * (rows - 1) & first_row)};
}

}  // namespace quarnel
