// The syntax of H.264 7.3.2.1, 7.3.2.2, E.1.1 and E.1.2.
#include "bitstream/parameter_sets.h"

#include <span>

#include "base/h264_tables.h"
#include "bitstream/nal.h"

namespace quarnel {
namespace {

/// The scaling lists take at most 476 bytes, and all else stays below 150.
constexpr size_t max_rbsp_size = 1000;

// One reservation covers a whole parameter set, since the puts that follow check nothing.
// Resetting first makes the room count from an empty buffer: a reused writer grows only when its
// capacity is below 1000 + 4 bytes of slack.
void begin_rbsp(bit_writer& rbsp) {
    bs_reset(rbsp);
    bs_ensure_room(rbsp, max_rbsp_size);
}

/// Writes a flag that announces further syntax, and returns it.
bool put_presence(bit_writer& rbsp, bool present) {
    bs_put_flag(rbsp, present);
    return present;
}

// Sends each weight as its difference from the one before, starting from 8: 6, 13, 16 go out as
// -2, 7, 3. `weights` is indexed by position, and the scan gives the order of sending. A weight
// must not be 0, because a decoder takes a running value of 0 as the end of the list.
void ps_write_scaling_list(bit_writer& rbsp, bool use_default, std::span<const uint8_t> weights) {
    int last_scale = 8;
    // The running value 8 - 8 = 0 at the first entry tells a decoder to use the default list, so
    // nothing else follows.
    if (use_default) return bs_put_se(rbsp, -last_scale);
    const uint8_t* scan = weights.size() == zigzag_scan_4x4.size() ? zigzag_scan_4x4.data() : zigzag_scan_8x8.data();
    for (size_t i = 0; i < weights.size(); ++i) {
        const int scale = weights[scan[i]];
        // The cast wraps the difference into -128..127: from 10 to 200 is 190, sent as -66, and 10
        // - 66 + 256 is 200 again.
        bs_put_se(rbsp, static_cast<int8_t>(scale - last_scale));  // a decoder adds modulo 256
        last_scale = scale;
    }
}

void write_high_profile_fields(bit_writer& rbsp, const sequence_parameters& sps) {
    bs_put_ue(rbsp, sps.chroma_format_idc);
    if (sps.chroma_format_idc == static_cast<int>(chroma_format::yuv444)) {
        bs_put_flag(rbsp, sps.residual_colour_transform_flag);
    }
    bs_put_ue(rbsp, sps.bit_depth_luma_minus8);
    bs_put_ue(rbsp, sps.bit_depth_chroma_minus8);
    bs_put_flag(rbsp, sps.qpprime_y_zero_transform_bypass_flag);
    const scaling_lists& lists = sps.scaling;
    if (!put_presence(rbsp, lists.seq_scaling_matrix_present_flag)) return;
    for (int i = 0; i < scaling_list_count; ++i) {
        if (put_presence(rbsp, lists.present[i])) ps_write_scaling_list(rbsp, lists.use_default[i], lists.list(i));
    }
}

void ps_write_hrd(bit_writer& rbsp, const hrd_parameters& hrd) {
    bs_put_ue(rbsp, 0);  // cpb_cnt_minus1
    bs_put_bits(rbsp, hrd.bit_rate_scale, 4);
    bs_put_bits(rbsp, hrd.cpb_size_scale, 4);
    // Both values must be at least 1: 0 - 1 would wrap to 2^32 - 1, one more than bs_put_ue can
    // code.
    bs_put_ue(rbsp, hrd.bit_rate_value - 1);
    bs_put_ue(rbsp, hrd.cpb_size_value - 1);
    bs_put_flag(rbsp, hrd.cbr_flag);
    // Five bits hold 0..31, which stands for lengths of 1 to 32 bits; the SEI writers add the 1
    // back. time_offset_length is sent as it is, and 0 leaves the time offset out of the clock
    // timestamps.
    bs_put_bits(rbsp, hrd.initial_cpb_removal_delay_length_minus1, 5);
    bs_put_bits(rbsp, hrd.cpb_removal_delay_length_minus1, 5);
    bs_put_bits(rbsp, hrd.dpb_output_delay_length_minus1, 5);
    bs_put_bits(rbsp, hrd.time_offset_length, 5);
}

void write_video_signal_type(bit_writer& rbsp, const vui_parameters& vui) {
    bs_put_bits(rbsp, vui.video_format, 3);
    bs_put_flag(rbsp, vui.video_full_range_flag);
    if (!put_presence(rbsp, vui.colour_description_present_flag)) return;
    bs_put_bits(rbsp, vui.colour_primaries, 8);
    bs_put_bits(rbsp, vui.transfer_characteristics, 8);
    bs_put_bits(rbsp, vui.matrix_coefficients, 8);
}

void write_bitstream_restriction(bit_writer& rbsp, const vui_parameters& vui) {
    bs_put_flag(rbsp, vui.motion_vectors_over_pic_boundaries_flag);
    bs_put_ue(rbsp, vui.max_bytes_per_pic_denom);
    bs_put_ue(rbsp, vui.max_bits_per_mb_denom);
    bs_put_ue(rbsp, vui.log2_max_mv_length_horizontal);
    bs_put_ue(rbsp, vui.log2_max_mv_length_vertical);
    bs_put_ue(rbsp, vui.num_reorder_frames);
    bs_put_ue(rbsp, vui.max_dec_frame_buffering);
}

void ps_write_vui(bit_writer& rbsp, const vui_parameters& vui) {
    if (put_presence(rbsp, vui.aspect_ratio_info_present_flag)) {
        bs_put_bits(rbsp, vui.aspect_ratio_idc, 8);
        if (vui.aspect_ratio_idc == aspect_ratio_idc_extended) {
            bs_put_bits(rbsp, vui.sar_width, 16);
            bs_put_bits(rbsp, vui.sar_height, 16);
        }
    }
    if (put_presence(rbsp, vui.overscan_info_present_flag)) bs_put_flag(rbsp, vui.overscan_appropriate_flag);
    if (put_presence(rbsp, vui.video_signal_type_present_flag)) write_video_signal_type(rbsp, vui);
    bs_put_flag(rbsp, false);  // chroma_loc_info_present_flag
    if (put_presence(rbsp, vui.timing_info_present_flag)) {
        // With double_tick set, the announced tick is twice as long, 1001 becoming 2002, and
        // put_picture_timing halves its delays to match. The shifted value must still fit in 32
        // bits.
        bs_put_bits(rbsp, vui.num_units_in_tick << vui.double_tick, 32);
        bs_put_bits(rbsp, vui.time_scale, 32);
        bs_put_flag(rbsp, vui.fixed_frame_rate_flag);
    }
    if (put_presence(rbsp, vui.nal_hrd_parameters_present_flag)) ps_write_hrd(rbsp, vui.nal_hrd);
    if (put_presence(rbsp, vui.vcl_hrd_parameters_present_flag)) ps_write_hrd(rbsp, vui.vcl_hrd);
    // A decoder expects this flag exactly when one of the two HRD flags above was 1, so has_hrd()
    // has to agree with them.
    if (vui.has_hrd()) bs_put_flag(rbsp, vui.low_delay_hrd_flag);
    bs_put_flag(rbsp, vui.pic_struct_present_flag);
    if (put_presence(rbsp, vui.bitstream_restriction_flag)) write_bitstream_restriction(rbsp, vui);
}

void write_picture_size(bit_writer& rbsp, const sequence_parameters& sps) {
    bs_put_ue(rbsp, sps.pic_width_in_mbs_minus1);
    // Without frame_mbs_only_flag a map unit is two macroblock rows high: 1088 lines are 68 rows,
    // thus 34 units, sent as 33.
    bs_put_ue(rbsp, sps.pic_height_in_map_units_minus1);
    bs_put_flag(rbsp, sps.frame_mbs_only_flag);
    if (!sps.frame_mbs_only_flag) bs_put_flag(rbsp, sps.mb_adaptive_frame_field_flag);
    bs_put_flag(rbsp, sps.direct_8x8_inference_flag);
    if (!put_presence(rbsp, sps.frame_cropping_flag)) return;
    // The offsets count crop units, not always luma lines: in progressive 4:2:0, cutting 1088
    // lines to 1080 takes a bottom offset of 4.
    bs_put_ue(rbsp, sps.frame_crop_left_offset);
    bs_put_ue(rbsp, sps.frame_crop_right_offset);
    bs_put_ue(rbsp, sps.frame_crop_top_offset);
    bs_put_ue(rbsp, sps.frame_crop_bottom_offset);
}

void put_unit(const bit_writer& rbsp, bit_writer& out, int type, bool start_code) {
    nal_write_unit(rbsp, out, {.nal_ref_idc = nal_ref_highest, .nal_unit_type = type, .start_code = start_code});
}

}  // namespace

void ps_write_sps(bit_writer& rbsp, const sequence_parameters& sps) {
    begin_rbsp(rbsp);
    // Profile, constraint flags with the reserved bits, and level fill three whole bytes: profile
    // 100 without constraints at level 40 gives 64 00 28.
    bs_put_bits(rbsp, sps.profile_idc, 8);
    bs_put_flag(rbsp, sps.constraint_set0_flag);
    bs_put_flag(rbsp, sps.constraint_set1_flag);
    bs_put_flag(rbsp, sps.constraint_set2_flag);
    bs_put_flag(rbsp, sps.constraint_set3_flag);
    bs_put_bits(rbsp, 0, 4);  // reserved_zero_4bits
    bs_put_bits(rbsp, sps.level_idc, 8);
    bs_put_ue(rbsp, sps.seq_parameter_set_id);
    if (sps.is_high_profile()) write_high_profile_fields(rbsp, sps);
    bs_put_ue(rbsp, sps.log2_max_frame_num_minus4);
    bs_put_ue(rbsp, sps.pic_order_cnt_type);
    if (sps.pic_order_cnt_type == 0) bs_put_ue(rbsp, sps.log2_max_pic_order_cnt_lsb_minus4);
    bs_put_ue(rbsp, sps.num_ref_frames);
    bs_put_flag(rbsp, sps.gaps_in_frame_num_value_allowed_flag);
    write_picture_size(rbsp, sps);
    if (put_presence(rbsp, sps.vui_parameters_present_flag)) ps_write_vui(rbsp, sps.vui);
    // Completes and stores the last byte; nal_write_unit copies only stored bytes, so pending bits
    // would be lost.
    bs_trailing_bits(rbsp);
}

void ps_write_sps_extension(bit_writer& rbsp, const sps_extension_parameters& extension) {
    begin_rbsp(rbsp);
    if (!extension.is_present()) return;
    bs_put_ue(rbsp, extension.seq_parameter_set_id);
    bs_put_ue(rbsp, extension.aux_format_idc);
    if (extension.has_alpha()) {
        // One bit more than the sample depth, as the standard has it: 8-bit alpha gives 0 + 9 = 9
        // bits.
        const int value_bits = extension.bit_depth_aux_minus8 + 9;
        bs_put_ue(rbsp, extension.bit_depth_aux_minus8);
        bs_put_flag(rbsp, extension.alpha_incr_flag);
        bs_put_bits(rbsp, extension.alpha_opaque_value, value_bits);
        bs_put_bits(rbsp, extension.alpha_transparent_value, value_bits);
    }
    bs_put_flag(rbsp, extension.additional_extension_flag);
    bs_trailing_bits(rbsp);
}

void ps_write_pps(bit_writer& rbsp, const sequence_parameters& sps, const picture_parameters& pps) {
    begin_rbsp(rbsp);
    bs_put_ue(rbsp, pps.pic_parameter_set_id);
    bs_put_ue(rbsp, pps.seq_parameter_set_id);
    bs_put_flag(rbsp, pps.entropy_coding_mode_flag);
    bs_put_flag(rbsp, pps.pic_order_present_flag);
    bs_put_ue(rbsp, 0);  // num_slice_groups_minus1
    bs_put_ue(rbsp, pps.num_ref_idx_l0_active_minus1);
    bs_put_ue(rbsp, pps.num_ref_idx_l1_active_minus1);
    bs_put_flag(rbsp, pps.weighted_pred_flag);
    bs_put_bits(rbsp, pps.weighted_bipred_idc, 2);
    bs_put_se(rbsp, pps.pic_init_qp_minus26);
    bs_put_se(rbsp, pps.pic_init_qs_minus26);
    bs_put_se(rbsp, pps.chroma_qp_index_offset);
    bs_put_flag(rbsp, pps.deblocking_filter_control_present_flag);
    bs_put_flag(rbsp, pps.constrained_intra_pred_flag);
    bs_put_flag(rbsp, pps.redundant_pic_cnt_present_flag);
    // The SPS is needed for this test alone. Other profiles end the set here, and a decoder finds
    // out from whether data remains before the trailing bits.
    if (sps.is_high_profile()) {
        bs_put_flag(rbsp, pps.transform_8x8_mode_flag);
        bs_put_flag(rbsp, false);  // pic_scaling_matrix_present_flag
        bs_put_se(rbsp, pps.second_chroma_qp_index_offset);
    }
    bs_trailing_bits(rbsp);
}

void ps_write_sps_units(bit_writer& rbsp, bit_writer& out, const sequence_parameters& sps,
                        const sps_extension_parameters& extension, bool start_code) {
    ps_write_sps(rbsp, sps);
    put_unit(rbsp, out, nal_type_sps, start_code);
    // `rbsp` can be reused because put_unit has already copied the SPS to `out`. Without this test
    // an absent extension would leave a unit with a header and no payload.
    if (!extension.is_present()) return;
    ps_write_sps_extension(rbsp, extension);
    put_unit(rbsp, out, nal_type_sps_extension, start_code);
}

void ps_write_pps_unit(bit_writer& rbsp, bit_writer& out, const sequence_parameters& sps, const picture_parameters& pps,
                       bool start_code) {
    ps_write_pps(rbsp, sps, pps);
    put_unit(rbsp, out, nal_type_pps, start_code);
}

std::vector<uint8_t> ps_parameter_set_units(const sequence_parameters& sps, const picture_parameters& pps) {
    bit_writer rbsp;
    bit_writer out;
    ps_write_sps_units(rbsp, out, sps, {}, true);
    ps_write_pps_unit(rbsp, out, sps, pps, true);
    // nal_write_unit leaves `out` flushed, so `next` is the true end. The bytes are copied before
    // both writers free their buffers.
    return {out.buffer, out.next};
}

}  // namespace quarnel
