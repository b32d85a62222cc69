// Packing finds each block's significance mask and count once, on the row worker, so that the serial writer need not.
#include "entropy/mb_packing.h"

#include <array>
#include <cstring>

#include "base/bit_count.h"
#include "entropy/residual_blocks.h"

namespace quarnel {
namespace {

/// The residual coder's position of each 4:2:2 chroma DC level, in coding order (H.264 8.5.11.1).
constexpr int chroma_dc_422_order[8] = {0, 1, 4, 2, 3, 5, 6, 7};

/// The bits of an 8x8 block at the origin, in a mask of four columns.
constexpr uint32_t quadrant_bits = 0x33;

/// Bit i: levels[i] is not zero. Tests four levels at a time, each in its quarter of a word.
template <int Count>
uint64_t find_significant(const int16_t* levels) {
    static_assert(Count % 4 == 0 && std::endian::native == std::endian::little);
    if constexpr (Count > 16) {
        return find_significant<16>(levels) | find_significant<Count - 16>(levels + 16) << 16;
    } else {
        constexpr uint64_t low_bits = 0x7FFF7FFF7FFF7FFF;
        uint64_t flags = 0;  // the flag of level 4 * group + quarter at bit 4 * group of that quarter
        for (int group = 0; group < Count / 4; ++group) {
            uint64_t four;
            std::memcpy(&four, levels + 4 * group, sizeof four);
            flags |= ((((four & low_bits) + low_bits) | four) & ~low_bits) >> (15 - 4 * group);
        }
        return (flags | flags >> 15 | flags >> 30 | flags >> 45) & 0xFFFF;
    }
}

/// Appends a block, given from scan position 0, and returns how many of its levels are not zero.
template <block_kind Kind>
uint8_t mbpack_collect_block(const int16_t* block, int16_t*& cursor) {
    constexpr int size = shape_of(Kind).max_levels;
    constexpr int first = size % 2;  // an AC block starts at position 1
    const auto significant = static_cast<significance_mask<Kind>>(find_significant<first + size>(block) >> first);
    if (significant == 0) return 0;
    int16_t* levels = cursor + sizeof significant / sizeof(int16_t);
    std::memcpy(cursor, &significant, sizeof significant);
    std::memcpy(levels, block + first, size * sizeof(int16_t));
    cursor = levels + last_position(significant) + 1;
    return count_bits(significant);
}

struct mb_packer {
    mb_record& mb;
    const luma_levels& luma;
    const chroma_levels& chroma;
    int16_t* cursor;

    template <block_kind Kind>
    void dc_block(int component) {
        if (!(component == 0 ? luma.dc_coded : chroma.dc_coded[component - 1])) return;
        const int16_t* levels = component == 0 ? luma.dc : chroma.dc[component - 1];
        int16_t reordered[std::size(chroma_dc_422_order)];
        if constexpr (Kind == block_kind::chroma_dc_422) {
            for (size_t i = 0; i < std::size(reordered); ++i) reordered[i] = levels[chroma_dc_422_order[i]];
            levels = reordered;
        }
        mb.coded.dc_count[component] = mbpack_collect_block<Kind>(levels, cursor);
        if (mb.coded.dc_count[component] != 0) mb.coded.mask[component] |= coded_dc_bit;
    }

    template <block_kind Kind>
    void blocks(int component, unsigned pattern) {
        constexpr block_shape shape = shape_of(Kind);
        const uint32_t marked = component == 0 ? luma.coded_mask : chroma.ac_mask[component - 1];
        const int16_t* levels = component == 0 ? luma.blocks : chroma.ac[component - 1];
        const bool in_8x8_blocks = component == 0 && (mb.flags & mb_transform_8x8) && Kind != block_kind::luma_ac;
        int16_t* next = cursor;
        uint32_t coded = 0;
        for_each_block<Kind>(pattern, [&](int x, int y) {
            const int raster = x + shape.columns * y;
            if (!(marked >> (shape.columns * shape.rows - 1 - raster) & 1)) return;
            const int luma4x4_index = 8 * (y / 2) + 4 * (x / 2) + 2 * (y % 2) + x % 2;
            const uint8_t count =
                mbpack_collect_block<Kind>(levels + 16 * (in_8x8_blocks ? luma4x4_index : raster), next);
            mb.coded.count[component][x + 4 * y] = count;
            if (count != 0) coded |= in_8x8_blocks ? quadrant_bits << ((x & 2) + 4 * (y & 2)) : 1u << raster;
        });
        mb.coded.mask[component] |= coded << coded_blocks_shift;
        cursor = next;
    }
};

}  // namespace

int16_t* mbpack_mb(mb_record& mb, const luma_levels& luma, const chroma_levels& chroma, const slice_desc& slice,
                   int16_t* cursor) {
    mb.coded = {};
    if (mb.is_skipped()) return cursor;
    mb_packer packer{mb, luma, chroma, cursor};
    walk_residual(packer, mb, slice);
    return packer.cursor;
}

}  // namespace quarnel
