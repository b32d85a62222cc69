#include "analysis/rate_estimate.h"

#include <algorithm>
#include <array>
#include <bit>

#include "base/bit_count.h"

// Everything here counts half bits until it returns.

namespace quarnel {
namespace {

/// What every block of a coded area costs, whether it has levels or not.
constexpr int block_flag_cost = 2;

int intra_modes_cost(uint32_t mode, const intra_mode_pairs& modes) {
    int unpredicted = 0;
    for (const intra_mode_pair& pair : modes) unpredicted += pair.mode != pair.predicted;
    return mode & mb_transform_8x8 ? 8 + 6 * (unpredicted / 4) : 32 + 6 * unpredicted;
}

int motion_cost(const mb_state& mb) {
    const motion_candidate& candidate = mb.motion_slot.working();
    int bits = 0;
    for (const partition& part : partitions_of(candidate.kind)) {
        for (int list = 0; list < mb.list_count; ++list) {
            const mv_entry& entry = candidate.motion[list][part.quadrant()];
            if (entry.ref >= 0) bits += motion_bits(entry.mv, candidate.predictors[list][part.quadrant()], entry.ref);
        }
    }
    return 2 * bits;
}

int header_cost(const mb_state& mb, const level_cost_group& level_cost, uint32_t mode, const luma_levels& levels,
                const intra_mode_pairs& modes) {
    const bool intra_16x16 = mode & mb_intra_16x16;
    int cost = intra_16x16 ? 4 + (levels.dc_coded ? level_cost.of_16(levels.dc, 0) : 0) : 14;
    if (mb.list_count == 0) {
        cost += intra_16x16 ? 8 : 2;
    } else {
        cost += (mode & mb_any_intra ? 6 * mb.list_count : 0) + (mode & mb_inter_8x8 ? 12 * mb.list_count : 2);
    }
    if (mode & mb_intra_nxn) cost += intra_modes_cost(mode, modes);
    if (mode & (mb_inter_large | mb_inter_8x8)) cost += motion_cost(mb);
    return cost;
}

/// The 4x4 blocks of the 8x8 blocks that a luma cbp codes, as coded_mask marks them.
constexpr auto blocks_of_cbp = [] {
    std::array<uint32_t, 16> masks{};
    for (uint32_t cbp = 0; cbp < masks.size(); ++cbp) {
        for (int quarter = 0; quarter < 4; ++quarter) {
            if (cbp >> quarter & 1) masks[cbp] |= 0xCC00u >> (8 * (quarter / 2) + 2 * (quarter % 2));
        }
    }
    return masks;
}();

/// The levels of the coded 8x8 areas. The blocks are taken by their bits, without a branch for each area or block,
/// which would often be mispredicted.
int luma_levels_cost(const mb_state& mb, const level_cost_group& level_cost, uint32_t mode, const luma_levels& levels) {
    const uint32_t quarters = levels.cbp & 15;
    const bool transform_8x8 = mode & mb_transform_8x8;
    if (transform_8x8 && mb.slice->cabac) {
        int cost = 0;
        for (uint32_t mask = quarters; mask; mask &= mask - 1) {
            cost += block_flag_cost + level_cost.of_64(levels.blocks + 64 * std::countr_zero(mask));
        }
        return cost;
    }

    int cost = 4 * block_flag_cost * count_bits(static_cast<uint8_t>(quarters));
    const int first = mode & mb_intra_16x16 ? 1 : 0;
    for (uint32_t mask = levels.coded_mask & blocks_of_cbp[quarters]; mask; mask &= mask - 1) {
        const int block = 15 - std::countr_zero(mask);  // x + 4 * y
        // Under CAVLC an 8x8 block keeps its four runs in a row, in the order of the 4x4 blocks that stand for them.
        const int run = 4 * (2 * (block / 8) + block % 4 / 2) + 2 * (block / 4 % 2) + block % 2;
        cost += level_cost.of_16(levels.blocks + 16 * (transform_8x8 ? run : block), first);
    }
    return cost;
}

template <int Blocks>
int chroma_levels_cost(const level_cost_group& level_cost, const chroma_levels& levels) {
    int cost = levels.cbp == cbp_chroma_ac ? 2 + 2 * Blocks * block_flag_cost : 0;
    for (int component = 0; component < 2; ++component) {
        cost += block_flag_cost + (levels.dc_coded[component] ? level_lengths<Blocks>(levels.dc[component]) : 0);
        for (uint32_t mask = levels.ac_mask[component]; mask; mask &= mask - 1) {
            cost += level_cost.of_16(levels.ac[component] + 16 * (Blocks - 1 - std::countr_zero(mask)), 1);
        }
    }
    return cost;
}

}  // namespace

int mbd_rate_estimate(const mb_state& mb, const level_cost_group& level_cost, uint32_t mode, const luma_levels& levels,
                      const intra_mode_pairs& modes, int64_t partial) {
    if (mode & mb_skip) return 1;

    int cost = header_cost(mb, level_cost, mode, levels, modes);
    if (mb.best_rd_cost < int64_t{mb.mode_lambda} * (cost >> 1) + partial) return cost;
    return (cost + luma_levels_cost(mb, level_cost, mode, levels)) >> 1;
}

int mbd_chroma_bits(const mb_state& mb, const level_cost_group& level_cost, const chroma_levels& levels,
                    bool with_mode) {
    int cost = with_mode ? 4 * se_len(mb.intra_chroma_mode + 1) : 0;
    if (levels.cbp) {
        cost += mb.chroma_height == 8  ? chroma_levels_cost<4>(level_cost, levels)
                : mb.chroma_width == 8 ? chroma_levels_cost<8>(level_cost, levels)
                                       : chroma_levels_cost<16>(level_cost, levels);
    }
    return cost >> 1;
}

}  // namespace quarnel
