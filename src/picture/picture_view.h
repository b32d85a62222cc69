// Reconstructed pictures as the coding stages see them, and the reference lists made of them.
#pragma once

#include <array>
#include <cstdint>

#include "picture/mb_record.h"
#include "picture/plane.h"

namespace quarnel {

enum class picture_type : uint8_t { i = 0, p = 1, b = 2, reference_b = 3 };

enum picture_flags : uint32_t {
    picture_frame = 1,
    picture_top_field = 2,
    picture_bottom_field = 4,
    picture_reference = 8,
    picture_idr = 16,
    picture_first_field = 32,
    picture_buffering_period = 0x200,
};

/// What the look-ahead found a frame to be.
enum class lookahead_class : uint8_t {
    plain = 0,
    scene_change = 1,
    fade = 2,          ///< the weighted previous frame predicts better than the plain one
    nearly_intra = 3,  ///< intra coding is nearly as cheap as prediction
    chapter = 4,
    flash = 5,  ///< a scene change that another one follows at once
};

/// A decoded picture seen as a frame or as one field. The alpha auxiliary picture is a monochrome view of its own.
struct picture_view {
    picture_type type = picture_type::i;
    uint32_t flags = 0;                  ///< picture_flags
    int32_t poc = 0;                     ///< PicOrderCnt of the frame or field
    std::array<int32_t, 2> field_poc{};  ///< of a frame's top and bottom field
    uint32_t frame_num = 0;

    picture_planes planes;  ///< written by reconstruction, read by motion compensation
    plane search_luma;      ///< read by the motion search: planes[0], or its weighted copy

    /// Per macroblock address of a coded frame or field. The fields of an MBAFF frame have none; the frame has.
    mb_motion_export* motion = nullptr;

    bool is_bottom_field() const { return flags & picture_bottom_field; }
};

inline constexpr int max_list_entries = 32;

struct reference_lists {
    std::array<std::array<const picture_view*, max_list_entries>, 2> entries{};
    std::array<int, 2> count{};  ///< num_ref_idx_active of list 0 and list 1
};

/// [0] serves the picture itself, frame or field; [1] and [2] the top and bottom macroblock of an MBAFF field pair.
using reference_list_sets = std::array<reference_lists, 3>;

inline constexpr int luma_log2_weight_denom = 5;
inline constexpr int chroma_log2_weight_denom = 0;

/// Explicit weighting of one list-0 reference of a P picture (H.264 8.4.2.3). The offsets are the values of the slice
/// header, which count 8-bit steps. Chroma has the weight 1.
struct prediction_weight {
    int luma_weight = 1 << luma_log2_weight_denom;
    int luma_offset = 0;
    std::array<int, 2> chroma_offset{};

    bool changes_luma() const { return luma_weight != 1 << luma_log2_weight_denom || luma_offset != 0; }
};

using weight_table = std::array<prediction_weight, max_list_entries>;

}  // namespace quarnel
