// The slice header (H.264 7.3.3): its values, taken from the slice's description, and its writer.
#include "bitstream/slice_header.h"

#include <algorithm>
#include <cstdlib>

#include "settings/core_settings.h"

namespace quarnel {
namespace {

// Fills a slice_header from the picture record, the slice's description and the parameter sets in
// core, then writes it as bits in the order of the syntax. The two halves share no state but both
// read the parameter sets, and the choice to override the reference counts is made while filling,
// so the sets must stay the same until the header is written. slice_filter_offset produces the
// doubled offsets that a slice description carries, and the filling halves them again.
constexpr int slice_type_of_whole_picture = 5;  ///< added to slice_type: every slice of the picture has this type
constexpr int idr_pic_id_bits = 10;
constexpr int largest_filter_offset_div2 = 6;

// The value 2 of the standard addresses long-term references, which the marking written below
// never creates.
enum reordering_of_pic_nums_idc { subtract_from_pic_num = 0, add_to_pic_num = 1, end_of_reordering = 3 };

/// The adaptive filter offset is -6, and grows by 1 at each of these QPs.
constexpr std::array<int, 7> adaptive_offset_steps = {25, 27, 29, 32, 35, 40, 50};

/// A reference B picture is the latest in decoding order, which the default list of a P slice follows (8.2.4.2.1),
/// while ours follows the order counts. Picture numbers are those of 8.2.4.1.
void fill_reordering(slice_header& header, const reference_lists& lists) {
    // In a field, each frame number stands for two pictures, and the field of the same parity gets
    // the odd number: with frame_num 7 it is 15, and the opposite field is 14.
    const auto pic_num = [&](uint32_t frame_num, bool same_parity) {
        return header.field_pic_flag ? 2 * frame_num + same_parity : frame_num;
    };
    header.ref_pic_list_reordering_flag_l0 = true;
    // The first step is taken from the current picture's own number, which for a field is the
    // same-parity one.
    uint32_t predicted = pic_num(header.frame_num, true);
    for (int i = 0; i < lists.count[0]; ++i) {
        const picture_view& entry = *lists.entries[0][i];
        const uint32_t number = pic_num(entry.frame_num, entry.is_bottom_field() == header.bottom_field_flag);
        // The unsigned difference wraps, and the cast makes it negative for an earlier picture. In
        // frame 10, a list of frames 9, 7, 8 gives the steps -1, -2, +1.
        header.pic_num_steps[i] = static_cast<int32_t>(number - predicted);
        predicted = number;
    }
}

void fill_references(slice_header& header, const core_settings& core, const slice_desc& slice) {
    const reference_lists& lists = (*slice.references)[0];
    auto& active = header.num_ref_idx_active_minus1;
    // An empty list gives 0 rather than -1, since the element is unsigned in the bitstream.
    active = {std::max(lists.count[0] - 1, 0), std::max(lists.count[1] - 1, 0)};
    // The counts are sent only when they differ from the defaults of the picture parameter set.
    // List 1 counts for B slices alone, as a P slice has none to send.
    header.num_ref_idx_active_override_flag =
        active[0] != core.pps.num_ref_idx_l0_active_minus1 ||
        (slice.kind == slice_kind::b && active[1] != core.pps.num_ref_idx_l1_active_minus1);
    if (slice.kind == slice_kind::p && core.settings.BFramesReference) fill_reordering(header, lists);
    // Only the pointer is kept, so the weight table has to outlive the writing of the header.
    header.weights = slice.weights;
}

void put_picture_identity(bit_writer& rbsp, const slice_header& header, const core_settings& core) {
    const sequence_parameters& sps = core.sps;
    // The widths come from the sequence parameter set. With 4 bits, frame_num 17 is written as 1,
    // and a decoder restores the rest from the pictures before.
    bs_put_low_bits(rbsp, header.frame_num, sps.log2_max_frame_num_minus4 + 4);
    if (!sps.frame_mbs_only_flag) {
        bs_put_flag(rbsp, header.field_pic_flag);
        if (header.field_pic_flag) bs_put_flag(rbsp, header.bottom_field_flag);
    }
    // Identifiers wrap at 1024, so two that lie 1024 apart are written alike.
    if (header.idr) bs_put_ue(rbsp, header.idr_pic_id % (1u << idr_pic_id_bits));
    if (sps.pic_order_cnt_type != 0) return;
    bs_put_low_bits(rbsp, header.pic_order_cnt, sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
    // This is the condition under which row_fill_slice_header computes the difference. The two
    // must agree, or a bottom field's order count would be lost.
    if (core.pps.pic_order_present_flag && !header.field_pic_flag) bs_put_se(rbsp, header.delta_pic_order_cnt_bottom);
}

void put_reference_lists(bit_writer& rbsp, const slice_header& header) {
    const bool both_lists = header.kind == slice_kind::b;
    bs_put_flag(rbsp, header.num_ref_idx_active_override_flag);
    if (header.num_ref_idx_active_override_flag) {
        bs_put_ue(rbsp, header.num_ref_idx_active_minus1[0]);
        if (both_lists) bs_put_ue(rbsp, header.num_ref_idx_active_minus1[1]);
    }
    bs_put_flag(rbsp, header.ref_pic_list_reordering_flag_l0);
    if (header.ref_pic_list_reordering_flag_l0) {
        for (int i = 0; i <= header.num_ref_idx_active_minus1[0]; ++i) {
            bs_put_ue(rbsp, header.pic_num_steps[i] > 0 ? add_to_pic_num : subtract_from_pic_num);
            // The size of the step is sent less 1, so a step must not be 0: neighbouring entries
            // need different picture numbers. A step of -2 becomes the code 0 and the value 1.
            bs_put_ue(rbsp, std::abs(header.pic_num_steps[i]) - 1);
        }
        bs_put_ue(rbsp, end_of_reordering);
    }
    if (both_lists) bs_put_flag(rbsp, false);  // ref_pic_list_reordering_flag_l1
}

/// One entry of pred_weight_table; null leaves the reference unweighted.
void put_weight(bit_writer& rbsp, const prediction_weight* weight, bool has_chroma) {
    bs_put_flag(rbsp, weight != nullptr);
    if (weight) {
        bs_put_se(rbsp, weight->luma_weight);
        bs_put_se(rbsp, weight->luma_offset);
    }
    if (!has_chroma) return;
    bs_put_flag(rbsp, weight != nullptr);
    if (!weight) return;
    for (const int offset : weight->chroma_offset) {
        // The chroma weight is always exactly one in units of the denominator, so only the offset
        // alters chroma.
        bs_put_se(rbsp, 1 << chroma_log2_weight_denom);
        bs_put_se(rbsp, offset);
    }
}

void put_pred_weight_table(bit_writer& rbsp, const slice_header& header) {
    // Without weights no entry refers to the luma denominator, and 0 is its shortest code.
    bs_put_ue(rbsp, header.weights ? luma_log2_weight_denom : 0);
    if (header.has_chroma) bs_put_ue(rbsp, chroma_log2_weight_denom);
    for (int i = 0; i <= header.num_ref_idx_active_minus1[0]; ++i) {
        // Weights are looked up by list index, so the table must follow the order of list 0.
        put_weight(rbsp, header.weights ? &(*header.weights)[i] : nullptr, header.has_chroma);
    }
    if (header.kind != slice_kind::b) return;
    // List 1 is never weighted, but a decoder still reads the flags for each active entry.
    for (int i = 0; i <= header.num_ref_idx_active_minus1[1]; ++i) put_weight(rbsp, nullptr, header.has_chroma);
}

/// The sliding window alone retires references.
void put_dec_ref_pic_marking(bit_writer& rbsp, bool idr) {
    if (idr) bs_put_flag(rbsp, false);  // no_output_of_prior_pics_flag
    bs_put_flag(rbsp, false);           // long_term_reference_flag or adaptive_ref_pic_marking_mode_flag
}

void put_deblocking(bit_writer& rbsp, const slice_header& header) {
    bs_put_ue(rbsp, static_cast<uint32_t>(header.deblocking));
    // A decoder expects the offsets only while the filter is on.
    if (header.deblocking == deblock_mode::off) return;
    bs_put_se(rbsp, header.slice_alpha_c0_offset_div2);
    bs_put_se(rbsp, header.slice_beta_offset_div2);
}

}  // namespace

int slice_filter_offset(int configured_div2, bool adaptive_strength, int slice_qp) {
    int offset = configured_div2;
    if (adaptive_strength) {
        // At QP 32 four of the steps are reached, so a configured 0 becomes -6 + 4 = -2, and -4 is
        // returned. Below QP 25 it stays at -6, and from QP 50 on it is +1.
        offset -= largest_filter_offset_div2;
        for (const int step : adaptive_offset_steps) offset += slice_qp >= step;
    }
    return 2 * std::clamp(offset, -largest_filter_offset_div2, largest_filter_offset_div2);
}

slice_header row_fill_slice_header(const core_settings& core, const picture_record& picture, const slice_desc& slice) {
    slice_header header;
    // With MBAFF the address counts macroblock pairs, so macroblock 240 is sent as 120.
    header.first_mb_in_slice = slice.grid.first_mb >> slice.grid.mbaff;
    header.kind = slice.kind;
    header.idr = picture.is_idr();
    // An IDR picture counts as a reference even without the flag, because its header must carry
    // the marking bits.
    header.reference = picture.is_idr() || picture.is_reference();
    header.has_chroma = slice.format != chroma_format::monochrome;

    header.frame_num = picture.frame_num;
    header.field_pic_flag = picture.is_field();
    header.bottom_field_flag = picture.flags & picture_bottom_field;
    header.idr_pic_id = picture.idr_pic_id;
    header.pic_order_cnt = slice.view->poc;
    if (core.pps.pic_order_present_flag && !picture.is_field()) {
        const auto [top, bottom] = slice.view->field_poc;
        // A frame sends the top field's count and the distance to the bottom field's: 8 and 9
        // become 8 and +1.
        header.pic_order_cnt = top;
        header.delta_pic_order_cnt_bottom = bottom - top;
    }
    if (slice.kind != slice_kind::i) fill_references(header, core, slice);

    header.qp = slice.qp;
    header.deblocking = slice.deblocking;
    header.slice_alpha_c0_offset_div2 = slice.filter_offset_a / 2;
    header.slice_beta_offset_div2 = slice.filter_offset_b / 2;
    return header;
}

void slice_write_header(bit_writer& rbsp, const slice_header& header, const core_settings& core) {
    const picture_parameters& pps = core.pps;
    const bool inter = header.kind != slice_kind::i;
    // For B slices only the value 1 calls for an explicit table; with 2 a decoder derives the
    // weights from the order counts.
    const bool has_weights = header.kind == slice_kind::b ? pps.weighted_bipred_idc == 1 : pps.weighted_pred_flag;

    bs_reset(rbsp);
    bs_put_ue(rbsp, header.first_mb_in_slice);
    bs_put_ue(rbsp, static_cast<uint32_t>(header.kind) + slice_type_of_whole_picture);
    bs_put_ue(rbsp, pps.pic_parameter_set_id);
    put_picture_identity(rbsp, header, core);
    if (header.kind == slice_kind::b) bs_put_flag(rbsp, true);  // direct_spatial_mv_pred_flag
    if (inter) put_reference_lists(rbsp, header);
    // The parameter set's flag may be on while the slice is I, which has no table, hence the test
    // of both.
    if (inter && has_weights) put_pred_weight_table(rbsp, header);
    if (header.reference) put_dec_ref_pic_marking(rbsp, header.idr);
    if (inter && pps.entropy_coding_mode_flag) bs_put_ue(rbsp, 0);  // cabac_init_idc
    // The QP is sent relative to the parameter set's initial one: QP 30 with pic_init_qp_minus26
    // of 2 gives 30 - 26 - 2 = 2.
    bs_put_se(rbsp, header.qp - 26 - pps.pic_init_qp_minus26);
    if (pps.deblocking_filter_control_present_flag) put_deblocking(rbsp, header);
    // CABAC slice data starts on a byte boundary after one bits. CAVLC data follows at the very
    // next bit, so nothing is padded then.
    if (pps.entropy_coding_mode_flag) bs_flush(rbsp, bs_fill_ones);
}

}  // namespace quarnel
