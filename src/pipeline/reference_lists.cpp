/*
 * Sorts a picture's reference frames by their distance in order count and turns them into its two
 * lists. Each list starts from its own sorted copy of the references; a frame picture then takes
 * one entry per frame, a field picture one per marked field. The counts are cut down for B
 * pictures alone, once both full lists have been built and compared.
 */
#include "pipeline/reference_lists.h"

#include <algorithm>
#include <cstdlib>

#include "settings/internal_settings.h"

namespace quarnel {
namespace {

/// The frames on one side of the picture, nearest first, then those on the other side likewise (8.2.4.2.3, 8.2.4.2.4).
void sort_frames(std::span<reference_frame> frames, int32_t poc, bool earlier_first) {
    // False sorts before true, so the preferred side comes first. For poc 8 and references 4, 6,
    // 10 and 12, list 0 becomes 6, 4, 10, 12 and list 1 becomes 10, 12, 6, 4.
    const auto rank = [&](const reference_frame& frame) {
        return std::pair((frame.poc <= poc) != earlier_first, std::abs(frame.poc - poc));
    };
    std::sort(frames.begin(), frames.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
}

entry_list list_of_frames(std::span<const reference_frame> frames) {
    entry_list list;
    for (const reference_frame& frame : frames) list.entries[list.count++] = {frame.store};
    return list;
}

/// The two parities take turns, the picture's own first; when one runs out the rest of the other follows (8.2.4.2.5).
entry_list list_of_fields(std::span<const reference_frame> frames, int own_parity) {
    entry_list list;
    // One position per parity in the same sorted frames. With A and C whole and B only a top
    // field, a top field picture gets A top, A bottom, B top, C bottom, C top.
    std::array<size_t, 2> next{};
    while (next[0] < frames.size() || next[1] < frames.size()) {
        for (const int parity : {own_parity, 1 - own_parity}) {
            size_t& index = next[parity];
            while (index < frames.size() && !frames[index].has_field[parity]) ++index;
            if (index < frames.size()) list.entries[list.count++] = {frames[index++].store, parity};
        }
    }
    return list;
}

entry_list initial_list(std::span<const reference_frame> references, const picture_record& picture, int list) {
    std::array<reference_frame, max_reference_frames> storage;
    const std::span frames(storage.begin(), std::copy(references.begin(), references.end(), storage.begin()));
    sort_frames(frames, picture.poc_base, list == 0);
    return picture.is_field() ? list_of_fields(frames, picture.flags & picture_bottom_field ? 1 : 0)
                              : list_of_frames(frames);
}

int earlier_pictures(std::span<const reference_frame> references, const picture_record& picture) {
    int count = 0;
    for (const reference_frame& frame : references) {
        if (frame.poc <= picture.poc_base) count += picture.is_field() ? frame.has_field[0] + frame.has_field[1] : 1;
    }
    return count;
}

}  // namespace

std::array<entry_list, 2> dpb_build_lists(std::span<const reference_frame> references, const picture_record& picture,
                                          bool one_frame_per_list) {
    std::array<entry_list, 2> lists{};
    if (picture.type == picture_type::i) return lists;
    lists[0] = initial_list(references, picture, 0);
    // P leaves before the cuts below, so its list 0 keeps the later references too.
    if (picture.type == picture_type::p) return lists;

    lists[1] = initial_list(references, picture, 1);
    // With poc 8 and references 6 and 4, both lists start as 6, 4; after the swap list 1 is 4, 6,
    // so that cutting each to one frame still leaves two different references.
    if (lists[1].count > 1 && lists[1].entries == lists[0].entries) std::swap(lists[1].entries[0], lists[1].entries[1]);
    // A list cannot be empty: without an earlier picture, list 0 keeps the nearest later one.
    lists[0].count = std::min(lists[0].count, std::max(earlier_pictures(references, picture), 1));
    if (one_frame_per_list) {
        for (entry_list& list : lists) list.count = std::min(list.count, picture.is_field() ? 2 : 1);
    }
    return lists;
}

}  // namespace quarnel
