// What follows from the settings once per sequence: plane geometry, parameter-set values and lambdas.
#include "settings/core_settings.h"

#include <algorithm>
#include <cmath>

namespace quarnel {
namespace {

// Fills one core_settings with the values that hold for a whole sequence, reading its settings and
// picture description and writing the results beside them. Geometry comes first, because the SPS
// takes its macroblock counts and cropping from it. The SPS extension and the PPS follow the SPS,
// whose id they copy; the PPS also asks it for the profile class. Scaling lists and lambdas are
// added only by the full derivation. The settings are not purely input: the SPS step can set a bit
// in SeiMask.
constexpr int luma_pad = 32;
// Room for 32 entries, the two fields of each of 16 frames.
constexpr int max_ref_idx = 31;
constexpr int class100_1080_line_cb_offset = 3;

/// SubWidthC and SubHeightC; a monochrome picture is cropped in luma samples.
struct subsampling {
    int x;
    int y;
};

subsampling subsampling_of(chroma_format format) {
    // Leaves early because a monochrome macroblock has no chroma block to divide by. For the
    // others, 4:2:0 has 8x8 chroma blocks and gives {2, 2}; 4:2:2 has 8x16 and gives {2, 1}.
    if (format == chroma_format::monochrome) return {1, 1};
    return {16 / chroma_mb_width(format), 16 / chroma_mb_height(format)};
}

void derive_profile_and_level(sequence_parameters& sps, const internal_settings& s,
                              const input_description& description) {
    const bool is_1seg = s.VideoType == video_type_1seg;
    sps.profile_idc = s.Profile;
    sps.profile_index = seq_profile_index(s.Profile);
    sps.constraint_set0_flag = s.Profile == profile_idc_baseline;
    sps.constraint_set1_flag = s.Profile == profile_idc_main || is_1seg;
    sps.constraint_set2_flag = s.Profile == profile_idc_extended || is_1seg;
    sps.constraint_set3_flag = s.is_avc_intra();
    sps.level_idc = s.Level == level_automatic ? seq_auto_level(s, description) : s.Level;
    // Must be looked up before level 1b is respelled below: with 11 in level_idc the row of level
    // 1.1 would be found instead.
    sps.level_row = seq_level_row(sps.level_idc);
    if (sps.level_idc != level_1b) return;
    // Level 1b has two spellings (7.4.2.1.1).
    sps.level_idc = sps.is_high_profile() ? 9 : 11;
    // Outside the High profiles, 11 alone means level 1.1, and this flag is what marks it as 1b.
    // The |= keeps a flag already set for AVC-Intra.
    sps.constraint_set3_flag |= !sps.is_high_profile();
}

void derive_picture_size(core_settings& core) {
    const internal_settings& s = core.settings;
    sequence_parameters& sps = core.sps;
    sps.frame_mbs_only_flag = s.frame_mbs_only();
    sps.field_pictures = s.InterlaceMode == interlace_fields;
    sps.mb_adaptive_frame_field_flag = s.InterlaceMode == interlace_mbaff;
    // Without frame_mbs_only a map unit covers a pair of macroblock rows: 68 rows make 34 units,
    // stored as 33.
    const int rows_per_map_unit = sps.frame_mbs_only_flag ? 1 : 2;
    sps.pic_width_in_mbs_minus1 = core.mb_geometry.width - 1;
    sps.pic_height_in_map_units_minus1 = core.mb_geometry.height / rows_per_map_unit - 1;

    const crop_unit unit = seq_crop_unit(s);
    const int extra_columns = core.luma.width - core.description.width;
    const int extra_rows = core.luma.height - core.description.height;
    sps.frame_cropping_flag = extra_columns != 0 || extra_rows != 0;
    // Padding sits only at the right and the bottom, and offsets are counted in crop units. A
    // height of 1080 coded as 1088 has 8 extra rows: 4 units for progressive 4:2:0, 2 units when
    // interlaced.
    sps.frame_crop_right_offset = extra_columns / unit.x;
    sps.frame_crop_bottom_offset = extra_rows / unit.y;
}

/// An explicit choice of no group leaves the VUI out; otherwise it is there, and always with its timing.
bool has_vui(const vui_parameters& vui, const internal_settings& s) {
    return vui.aspect_ratio_info_present_flag || vui.video_signal_type_present_flag ||
           vui.colour_description_present_flag || (s.VUIFlags & vui_flag_timing) || vui.has_hrd() ||
           vui.pic_struct_present_flag || vui.bitstream_restriction_flag;
}

void derive_reference_counts(picture_parameters& pps, const internal_settings& s) {
    // Field pictures refer to single fields, so 4 reference frames give 8 entries and a last index
    // of 7.
    const int pictures = s.InterlaceMode == interlace_fields ? 2 * s.NumRefFrames : s.NumRefFrames;
    const int last_l0 = s.MaxL0ActiveMinus1 != -1 ? s.MaxL0ActiveMinus1 : pictures - 1;
    // A given L1 count is raised to at least the L0 count: L0 at 3 and L1 at 1 give 3. When it is
    // not given, L1 gets all pictures with B frames and a single entry without them.
    const int last_l1 = s.MaxL1ActiveMinus1 != -1 ? std::max(s.MaxL1ActiveMinus1, s.MaxL0ActiveMinus1)
                        : s.BFramesCount > 0      ? pictures - 1
                                                  : 0;
    // With no reference frames the last index would be -1; the lower bound makes it 0.
    pps.num_ref_idx_l0_active_minus1 = std::clamp(last_l0, 0, max_ref_idx);
    pps.num_ref_idx_l1_active_minus1 = std::clamp(last_l1, 0, max_ref_idx);
}

/// 0.85 * 2^((QP - 12) / 3), or 0.68 times that power with B pictures; both factors are counted in hundredths.
void derive_lambdas(core_settings& core) {
    const int factor = core.settings.BFramesCount > 0 ? 68 : 85;
    for (int qp = 0; qp <= max_qp; ++qp) {
        // Every QP up to 12 shares the power 1.00, held as 100.
        const int64_t power = std::llround(100 * std::exp2(std::max(qp - 12, 0) / 3.0));
        // The table is in sixteenths, rounded down. QP 18 has the power 4.00, so 400 * 85 * 16 /
        // 10000 = 54.4 is stored as 54, which stands for about 3.4.
        core.lambda[qp] = static_cast<int32_t>(power * factor * 16 / (100 * 100));
    }
}

}  // namespace

plane_geometry seq_plane_geometry(int width, int height, int pad) {
    // Padding is one `pad` on the left and right, but four pads of rows in the total. A 1920x1088
    // plane with pad 32 has a stride of 1984 and 1216 * 1984 = 2412544 samples.
    const int stride = width + 2 * pad;
    return {width, height, pad, stride, width * height, (height + 4 * pad) * stride};
}

crop_unit seq_crop_unit(const internal_settings& settings) {
    const subsampling unit = subsampling_of(settings.format());
    // Interlaced coding crops the two fields alike, which doubles the vertical step: interlaced
    // 4:2:0 gives {2, 4}.
    return {unit.x, unit.y * (settings.frame_mbs_only() ? 1 : 2)};
}

void seq_frame_geometry(core_settings& core) {
    const int columns = seq_frame_mb_columns(core.description);
    const int rows = seq_frame_mb_rows(core.settings, core.description);
    core.mb_geometry = seq_plane_geometry(columns, rows, 0);
    core.luma = seq_plane_geometry(16 * columns, 16 * rows, luma_pad);
    // Cleared first, so that a monochrome sequence does not keep the chroma planes of an earlier
    // derivation.
    core.chroma = {};
    if (core.settings.format() == chroma_format::monochrome) return;
    const subsampling divisor = subsampling_of(core.settings.format());
    // The smaller divisor sets the pad for both directions: 16 for 4:2:0, but the full 32 for
    // 4:2:2, whose chroma is as tall as the luma.
    core.chroma = seq_plane_geometry(core.luma.width / divisor.x, core.luma.height / divisor.y,
                                     luma_pad / std::min(divisor.x, divisor.y));
}

void seq_derive_sps(core_settings& core) {
    internal_settings& s = core.settings;
    sequence_parameters& sps = core.sps;
    derive_profile_and_level(sps, s, core.description);
    sps.chroma_format_idc = s.ChromaFormat;
    // Plain subtractions with no range check, here and below, so the settings need to have been
    // through the clamp.
    sps.bit_depth_luma_minus8 = s.BitDepthLuma - 8;
    sps.bit_depth_chroma_minus8 = s.BitDepthChroma - 8;
    sps.qpprime_y_zero_transform_bypass_flag = s.LosslessCompression;
    sps.log2_max_frame_num_minus4 = s.Log2MaxFrameNum - 4;
    sps.pic_order_cnt_type = s.pic_order_cnt_type;
    sps.log2_max_pic_order_cnt_lsb_minus4 = s.Log2MaxPOC - 4;
    sps.num_ref_frames = std::clamp(s.NumRefFrames, 0, max_reference_frames);
    sps.gaps_in_frame_num_value_allowed_flag = s.VideoType == video_type_high_dvd || s.VideoType == video_type_hd_dvd;
    derive_picture_size(core);
    // Receives the SPS, so it runs after the level and picture size have been filled in.
    sps.vui = seq_derive_vui(s, core.description, sps);
    sps.vui_parameters_present_flag = has_vui(sps.vui, s);
    // Only ever sets the bit. When the HRD goes away, api_convert_update is what clears it before
    // the next derivation.
    if (sps.vui.has_hrd() || sps.vui.pic_struct_present_flag) s.SeiMask |= sei_mask_picture_timing;
}

void seq_derive_sps_ext(core_settings& core) {
    const internal_settings& s = core.settings;
    sps_extension_parameters& extension = core.sps_ext;
    // Assigns the whole record, so without alpha the remaining fields fall back to defaults
    // instead of keeping old values.
    extension = {.seq_parameter_set_id = core.sps.seq_parameter_set_id, .aux_format_idc = s.AuxFormatIdc};
    if (!extension.has_alpha()) return;
    extension.bit_depth_aux_minus8 = s.BitDepthAux - 8;
    extension.alpha_incr_flag = s.AlphaIncrFlag;
    extension.alpha_opaque_value = s.AlphaOpaqueValue;
    extension.alpha_transparent_value = s.AlphaTransparentValue;
}

void seq_derive_pps(core_settings& core) {
    const internal_settings& s = core.settings;
    picture_parameters& pps = core.pps;
    pps.seq_parameter_set_id = core.sps.seq_parameter_set_id;
    pps.entropy_coding_mode_flag = s.EntropyMode == 1;
    pps.pic_order_present_flag = s.pic_order_present;
    derive_reference_counts(pps, s);
    pps.weighted_pred_flag = s.WeightedPred || s.WeightedBiPred;
    const bool class100_1080 =
        s.VideoType == video_type_intra_class100 && s.IntraFormatIndex < first_720_line_intra_format;
    pps.chroma_qp_index_offset = class100_1080 ? class100_1080_line_cb_offset : s.CbOffset;
    // Only the High profiles carry a second offset in the PPS. For the others Cr follows Cb, which
    // is what a decoder infers when the field is absent.
    pps.second_chroma_qp_index_offset = core.sps.is_high_profile() ? s.CrOffset : pps.chroma_qp_index_offset;
    pps.constrained_intra_pred_flag = s.constrained_intra_pred;
    pps.transform_8x8_mode_flag = s.TransformType != transform_4x4_only;
}

void seq_derive_parameter_sets(core_settings& core) {
    seq_frame_geometry(core);
    seq_derive_sps(core);
    seq_derive_sps_ext(core);
    seq_derive_pps(core);
}

void seq_derive_all(core_settings& core) {
    // The parameter-set step leaves the scaling lists and lambdas untouched, so a change to the
    // matrices, or a switch between having and not having B frames, needs this full derivation.
    seq_derive_parameter_sets(core);
    core.sps.scaling = seq_derive_scaling_lists(core.settings);
    derive_lambdas(core);
}

}  // namespace quarnel
