// Neighbouring locations (H.264 6.4.12), for mode decision, entropy coding and deblocking alike.
#pragma once

#include "picture/mb_record.h"

namespace quarnel {

/// The macroblock records of a picture, as far as one slice can see them.
struct mb_grid {
    mb_record* records = nullptr;
    int width = 0;  ///< in macroblocks
    bool mbaff = false;
    int first_mb = 0;  ///< lower addresses are not available: the slice's first, or 0 to look across slices
};

/// Gives `count` records their address, column and row.
void mb_grid_number_records(const mb_grid& grid, int count);

/// mbAddrA to mbAddrD of 6.4.9, or of 6.4.10 (the top macroblock of each pair) in an MBAFF frame; null when not
/// available. Availability follows from addresses alone, never from a record that another thread may be writing.
struct mb_neighbourhood {
    const mb_record* current = nullptr;
    const mb_record* a = nullptr;  ///< left
    const mb_record* b = nullptr;  ///< above
    const mb_record* c = nullptr;  ///< above right
    const mb_record* d = nullptr;  ///< above left
    bool mbaff = false;
    bool field = false;  ///< the current macroblock is taken as one of a field pair
};

inline mb_neighbourhood mb_neighbourhood_of(const mb_grid& grid, const mb_record& mb, bool field) {
    const int step = grid.mbaff ? 2 : 1;
    const int own = grid.mbaff ? mb.address & ~1 : mb.address;
    const int above = own - step * grid.width;
    const auto available = [&](bool inside, int address) -> const mb_record* {
        return inside && address >= grid.first_mb ? grid.records + address : nullptr;
    };
    return {&mb,
            available(mb.column > 0, own - step),
            available(true, above),
            available(mb.column + 1 < grid.width, above + step),
            available(mb.column > 0, above - step),
            grid.mbaff,
            grid.mbaff && field};
}

/// The macroblock that holds a neighbouring sample (null when not available) and the sample's row inside it.
struct nb_desc {
    const mb_record* mb = nullptr;
    int row = 0;
};

// The mb_locate functions are Table 6-4. `height` is that of the macroblock in the component at hand.

/// The location (-1, y) for 0 <= y < height.
inline nb_desc mb_locate_left(const mb_neighbourhood& around, int y, int height = 16) {
    const mb_record* pair = around.a;
    if (!around.mbaff || !pair) return {pair, y};
    const int bottom = around.current->address & 1;
    if (around.field == pair->is_field()) return {pair + bottom, y};
    if (!around.field) return {pair + (y & 1), (y + bottom * height) >> 1};
    const int frame_row = 2 * y + bottom;
    return frame_row < height ? nb_desc{pair, frame_row} : nb_desc{pair + 1, frame_row - height};
}

/// The macroblock of the pair `pair` (b, c or d) that lies over the current one.
inline const mb_record* mb_facing_from_above(const mb_neighbourhood& around, const mb_record* pair) {
    if (!around.mbaff || !pair) return pair;
    const bool top_field = around.field && !(around.current->address & 1);
    return top_field && pair->is_field() ? pair : pair + 1;
}

/// Whether the current macroblock is the lower one of a frame pair, whose upper neighbour is its own partner.
inline bool mb_is_lower_of_frame_pair(const mb_neighbourhood& around) {
    return around.mbaff && !around.field && (around.current->address & 1);
}

/// The locations (x, -1) for 0 <= x < width. They lie in the last row of blocks of the macroblock returned.
inline const mb_record* mb_locate_above(const mb_neighbourhood& around) {
    return mb_is_lower_of_frame_pair(around) ? around.current - 1 : mb_facing_from_above(around, around.b);
}

/// The location (width, -1), likewise.
inline const mb_record* mb_locate_above_right(const mb_neighbourhood& around) {
    return mb_is_lower_of_frame_pair(around) ? nullptr : mb_facing_from_above(around, around.c);
}

/// The luma location (-1, -1); the row is exact to the 4x4 block.
inline nb_desc mb_locate_above_left(const mb_neighbourhood& around) {
    if (!mb_is_lower_of_frame_pair(around)) return {mb_facing_from_above(around, around.d), 15};
    return around.a && around.a->is_field() ? nb_desc{around.a + 1, 7} : nb_desc{around.a, 15};
}

/// The mb_field_decoding_flag that a decoder infers for a pair that sends none (7.3.4).
inline bool mbd_pair_field_inferred(const mb_neighbourhood& around) {
    return around.a ? around.a->is_field() : around.b && around.b->is_field();
}

}  // namespace quarnel
