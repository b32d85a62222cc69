// The slice header (H.264 7.3.3): its values, taken from the slice's description, and its writer.
#pragma once

#include <array>
#include <cstdint>

#include "bitstream/bit_writer.h"
#include "picture/picture_record.h"
#include "picture/slice_desc.h"

namespace quarnel {

struct core_settings;

/// No slice header is longer, even with 32 reordered and weighted references.
inline constexpr size_t max_slice_header_bytes = 768;

/// The values that differ between slices. The syntax elements that are missing here are constant.
struct slice_header {
    uint32_t first_mb_in_slice = 0;
    slice_kind kind = slice_kind::i;
    bool idr = false;  ///< also in the auxiliary picture of an IDR picture
    bool reference = false;
    bool has_chroma = true;  ///< never in an auxiliary picture

    uint32_t frame_num = 0;  ///< the writer keeps the low bits of this, of idr_pic_id and of the order count
    bool field_pic_flag = false;
    bool bottom_field_flag = false;
    uint32_t idr_pic_id = 0;
    int32_t pic_order_cnt = 0;
    int32_t delta_pic_order_cnt_bottom = 0;

    std::array<int, 2> num_ref_idx_active_minus1{};
    bool num_ref_idx_active_override_flag = false;
    bool ref_pic_list_reordering_flag_l0 = false;
    /// Per entry of list 0: its picture number less that of the entry before, or of the current picture.
    std::array<int32_t, max_list_entries> pic_num_steps{};
    const weight_table* weights = nullptr;  ///< of list 0; null when no reference is weighted

    int qp = 0;
    deblock_mode deblocking = deblock_mode::all_edges;
    int slice_alpha_c0_offset_div2 = 0;
    int slice_beta_offset_div2 = 0;
};

/// FilterOffsetA or FilterOffsetB for slice_desc, from the setting AlphaC0Offset or BetaOffset. The header takes its
/// offsets from slice_desc, as the filter does, so the two cannot disagree.
int slice_filter_offset(int configured_div2, bool adaptive_strength, int slice_qp);

/// The order counts are those of slice.view: `poc` for a field, `field_poc` for a frame (`poc` again when the picture
/// parameter set has no pic_order_present_flag). The reference counts are compared with those that `core` holds now.
slice_header row_fill_slice_header(const core_settings& core, const picture_record& picture, const slice_desc& slice);

/// Resets `rbsp`, which has room for max_slice_header_bytes, and writes the header. With CABAC it ends byte aligned.
void slice_write_header(bit_writer& rbsp, const slice_header& header, const core_settings& core);

}  // namespace quarnel
