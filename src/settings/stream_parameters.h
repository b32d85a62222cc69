// The values of the parameter sets, under the names of their syntax elements (H.264 7.3.2 and E.1).
#pragma once

#include <cstdint>

#include "settings/levels.h"
#include "settings/scaling_lists.h"

namespace quarnel {

/// One CPB: cpb_cnt_minus1 is always 0.
struct hrd_parameters {
    // Bit rates come in multiples of 2^(6 + scale), CPB sizes in multiples of 2^(4 + scale) (E.2.2).
    static constexpr int bit_rate_shift = 6;
    static constexpr int cpb_size_shift = 4;
    static constexpr int max_scale = 15;

    int bit_rate_scale = 0;
    int cpb_size_scale = 0;
    uint32_t bit_rate_value = 1;  ///< the value itself, not minus 1
    uint32_t cpb_size_value = 1;
    bool cbr_flag = false;
    int initial_cpb_removal_delay_length_minus1 = 31;
    int cpb_removal_delay_length_minus1 = 17;
    int dpb_output_delay_length_minus1 = 17;
    int time_offset_length = 24;

    int64_t bit_rate() const { return int64_t{bit_rate_value} << (bit_rate_shift + bit_rate_scale); }
    int64_t cpb_size() const { return int64_t{cpb_size_value} << (cpb_size_shift + cpb_size_scale); }
    bool operator==(const hrd_parameters&) const = default;
};

inline constexpr int aspect_ratio_idc_extended = 255;

struct vui_parameters {
    bool aspect_ratio_info_present_flag = false;
    int aspect_ratio_idc = 0;
    int sar_width = 0;
    int sar_height = 0;
    bool overscan_info_present_flag = false;
    bool overscan_appropriate_flag = false;
    bool video_signal_type_present_flag = false;
    int video_format = 0;
    bool video_full_range_flag = false;
    bool colour_description_present_flag = false;
    int colour_primaries = 2;
    int transfer_characteristics = 2;
    int matrix_coefficients = 2;
    bool timing_info_present_flag = false;
    uint32_t num_units_in_tick = 1;  ///< a tick is a field period
    uint32_t time_scale = 50;
    bool fixed_frame_rate_flag = false;
    bool double_tick = false;  ///< the SPS carries twice num_units_in_tick
    bool nal_hrd_parameters_present_flag = false;
    hrd_parameters nal_hrd;  ///< both records are filled whether or not they are present
    bool vcl_hrd_parameters_present_flag = false;
    hrd_parameters vcl_hrd;
    bool low_delay_hrd_flag = false;
    bool pic_struct_present_flag = false;
    bool bitstream_restriction_flag = false;
    bool motion_vectors_over_pic_boundaries_flag = false;
    int max_bytes_per_pic_denom = 2;
    int max_bits_per_mb_denom = 1;
    int log2_max_mv_length_horizontal = 0;
    int log2_max_mv_length_vertical = 0;
    int num_reorder_frames = 0;
    int max_dec_frame_buffering = 0;

    bool has_hrd() const { return nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag; }
    bool operator==(const vui_parameters&) const = default;
};

struct sequence_parameters {
    int profile_idc = profile_idc_main;
    int profile_index = 1;
    bool constraint_set0_flag = false;
    bool constraint_set1_flag = false;
    bool constraint_set2_flag = false;
    bool constraint_set3_flag = false;
    int level_idc = 10;
    int level_row = 0;
    int seq_parameter_set_id = 0;
    int chroma_format_idc = 1;
    bool residual_colour_transform_flag = false;
    int bit_depth_luma_minus8 = 0;
    int bit_depth_chroma_minus8 = 0;
    bool qpprime_y_zero_transform_bypass_flag = false;
    scaling_lists scaling;
    int log2_max_frame_num_minus4 = 0;
    int pic_order_cnt_type = 0;  ///< 0 or 2
    int log2_max_pic_order_cnt_lsb_minus4 = 0;
    int num_ref_frames = 0;
    bool gaps_in_frame_num_value_allowed_flag = false;
    int pic_width_in_mbs_minus1 = 0;
    int pic_height_in_map_units_minus1 = 0;
    bool frame_mbs_only_flag = true;
    bool field_pictures = false;  ///< no syntax element: every frame is coded as two fields
    bool mb_adaptive_frame_field_flag = false;
    bool direct_8x8_inference_flag = true;
    bool frame_cropping_flag = false;
    int frame_crop_left_offset = 0;
    int frame_crop_right_offset = 0;
    int frame_crop_top_offset = 0;
    int frame_crop_bottom_offset = 0;
    bool vui_parameters_present_flag = false;
    vui_parameters vui;

    const level_limits& level() const { return level_table[level_row]; }
    bool is_high_profile() const { return profile_idc >= profile_idc_high; }
    bool operator==(const sequence_parameters&) const = default;
};

/// There is always one slice group, and never a scaling matrix at picture level.
struct picture_parameters {
    int pic_parameter_set_id = 0;
    int seq_parameter_set_id = 0;
    bool entropy_coding_mode_flag = false;
    bool pic_order_present_flag = false;
    int num_ref_idx_l0_active_minus1 = 0;
    int num_ref_idx_l1_active_minus1 = 0;
    bool weighted_pred_flag = false;
    int weighted_bipred_idc = 0;
    int pic_init_qp_minus26 = 0;
    int pic_init_qs_minus26 = 0;
    int chroma_qp_index_offset = 0;
    int second_chroma_qp_index_offset = 0;
    bool deblocking_filter_control_present_flag = true;
    bool constrained_intra_pred_flag = false;
    bool redundant_pic_cnt_present_flag = false;
    bool transform_8x8_mode_flag = false;

    bool operator==(const picture_parameters&) const = default;
};

struct sps_extension_parameters {
    int seq_parameter_set_id = 0;
    int aux_format_idc = -1;  ///< -1: the stream has no SPS extension
    int bit_depth_aux_minus8 = 0;
    bool alpha_incr_flag = false;
    int alpha_opaque_value = 0;
    int alpha_transparent_value = 0;
    bool additional_extension_flag = false;

    bool is_present() const { return aux_format_idc >= 0; }
    bool has_alpha() const { return aux_format_idc > 0; }
    bool operator==(const sps_extension_parameters&) const = default;
};

struct sample_aspect_ratio {
    int idc = 0;
    int width = 0;  ///< the stream carries width and height only with aspect_ratio_idc_extended
    int height = 0;

    bool operator==(const sample_aspect_ratio&) const = default;
};

sample_aspect_ratio seq_aspect_ratio_idc(const internal_settings& settings, const input_description& description);

/// The smallest scale that leaves `value >> (base + scale)` at most `bits / 2` bits long; 0 for a negative value.
int seq_hrd_scale(int32_t value, int bits, int base);

/// A bit rate and a buffer size as the HRD parameters can carry them: rounded down, to one step at least.
hrd_parameters seq_derive_hrd(const internal_settings& settings, int32_t bit_rate);

/// `sps` is complete but for its VUI.
vui_parameters seq_derive_vui(const internal_settings& settings, const input_description& description,
                              const sequence_parameters& sps);

}  // namespace quarnel
