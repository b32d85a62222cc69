// The order of the reference lists (H.264 8.2.4), apart from the pictures that they point to.
#pragma once

#include <array>
#include <span>

#include "picture/picture_record.h"

namespace quarnel {

/// A frame of which at least one field is marked as a reference.
struct reference_frame {
    int store = 0;
    int32_t poc = 0;                ///< the lower of its two order counts
    std::array<bool, 2> has_field;  ///< top and bottom
};

struct list_entry {
    int store = 0;
    int parity = 0;  ///< in the list of a field picture

    bool operator==(const list_entry&) const = default;
};

struct entry_list {
    std::array<list_entry, max_list_entries> entries{};
    int count = 0;
};

/// The active entries of list 0 and list 1. List 0 holds the earlier pictures, nearest first; list 1 of a B picture the
/// later ones and then the earlier ones. A decoder derives the same, except for P pictures in a stream with reference B
/// pictures: their slice headers reorder list 0. `one_frame_per_list` applies to B pictures.
std::array<entry_list, 2> dpb_build_lists(std::span<const reference_frame> references, const picture_record& picture,
                                          bool one_frame_per_list);

}  // namespace quarnel
