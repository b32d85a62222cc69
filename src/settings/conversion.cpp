// The conversion of enc_settings into internal_settings, group by group.
#include "settings/conversion.h"

#include "base/saturate.h"
#include "settings/frame_rate.h"

namespace quarnel {
namespace {

/// No profile_idc; the clamp turns it into Main.
constexpr int32_t no_profile = 777;

// Indexed by the public code.
constexpr int32_t profile_by_id[] = {profile_idc_baseline, profile_idc_main,    no_profile,         profile_idc_high,
                                     profile_idc_high10,   profile_idc_high422, profile_idc_high444};
// Code 0 gives the same as code 2, which is 4:2:0; codes 1 to 4 are chroma_format_idc plus one.
// The rows must stay in this order, since the position is the code.
constexpr int32_t chroma_format_idc_by_code[] = {1, 0, 1, 2, 3};
constexpr int32_t interlace_by_code[] = {interlace_none, interlace_fields, interlace_mbaff};
// Codes outside the table do not reach it: convert_rate falls back to constant QP for them.
constexpr int32_t rc_mode_by_code[] = {rc_mode_cbr, rc_mode_constant_qp, rc_mode_vbr, rc_mode_qp_ratio};

/// The fields that an even and an odd frame last.
constexpr std::array<int32_t, 2> fields_by_pulldown[] = {{2, 2}, {2, 3}, {3, 2}, {2, 2}, {4, 6},
                                                         {6, 4}, {2, 2}, {4, 4}, {6, 6}};

template <typename T, size_t Size>
T look_up(const T (&table)[Size], int32_t code, T otherwise) {
    // The cast turns a negative code into a huge one, so a single comparison guards both ends: -1
    // becomes 4294967295 and yields `otherwise`. Size comes from the table itself, so an added row
    // widens the range without a change here.
    return static_cast<uint32_t>(code) < Size ? table[code] : otherwise;
}

void convert_format(const enc_settings& in, internal_settings& out) {
    out.Profile = look_up(profile_by_id, in.profile_id, no_profile);
    // The host's 0 asks for an automatic level, which derive_profile_and_level later resolves from
    // the settings and the picture size. Other values go through unchecked.
    out.Level = in.level_id == 0 ? level_automatic : in.level_id;
    out.ChromaFormat = look_up(chroma_format_idc_by_code, in.chroma_format, 1);
    out.BitDepthLuma = in.bit_depth_luma;
    out.BitDepthChroma = in.bit_depth_chroma;
    out.LosslessCompression = 0;
    // Reads the Profile stored above, so it has to come after it. An unknown profile carries 777,
    // which also passes this comparison.
    out.TransformType = out.Profile >= profile_idc_high ? transform_4x4_and_8x8 : transform_4x4_only;
    out.InterlaceMode = look_up(interlace_by_code, in.interlace_mode, interlace_none);
    out.TopFieldFirst = in.field_order == H264Q_TOP_FIELD_FIRST;
    out.FrameMBsMode = in.frame_mbs_mode;
    // Set to a constant, not left alone, so that a slice mode already in the destination does not
    // survive; the argument is still carried over.
    out.SliceMode = 0;
    out.SliceArgument = in.slice_arg;
    out.AIRMode = in.air_mode;
    out.constrained_intra_pred = in.constrained_intra_pred;
    out.VideoType = in.video_type;
    // The question goes to the destination, so it has to wait until VideoType and the other format
    // fields are in place. For the remaining video types IntraFormatIndex keeps its earlier value.
    if (out.is_avc_intra()) out.IntraFormatIndex = api_intra_format_code(in);
}

void convert_coding_order(const enc_settings& in, coding_order_settings& out) {
    out.MaxIntraPeriod = in.idr_interval;
    out.MinIntraPeriod = in.min_idr_interval;
    // A delay of 3 frames allows 2 B frames, and a delay of 1 allows none. The test keeps 0 and
    // negative delays from giving a negative count.
    out.BFramesCount = in.reordering_delay >= 1 ? in.reordering_delay - 1 : 0;
    out.BFramesReference = in.b_slice_reference;
    out.PyramidCoding = in.b_slice_pyramid;
    // The comparison folds any nonzero flag to 1. Fields copied without it keep the host's number
    // as it is.
    out.EnableSCD = in.use_scene_detection != 0;
    out.AdaptiveB = in.adaptive_b_frames != 0;
    out.IDRPeriod = in.idr_frequency;
    out.fixed_i_position = in.fixed_i_position;
    out.isolated_gops = in.isolated_gops;
}

/// In percent and in bits the engine counts from the other end of the buffer than the host does.
void convert_buffer(const enc_settings& in, rate_settings& out) {
    // Widened to 64 bits so that neither the product with 8 nor the subtractions below can
    // overflow before they are saturated.
    const int64_t size = in.bit_rate_buffer_size;
    const auto count_down_from = [&](int64_t full) {
        out.CpbFullness = saturate_int32(full - in.vbv_buffer_fullness);
        out.CpbFullnessTarget = saturate_int32(full - in.vbv_buffer_fullness_trg);
    };
    // Stored before the unit is examined. With a unit that none of the branches knows, this is the
    // only field that changes; the size and both fullness values stay as the destination had them.
    out.CpbFullnessUnits = in.vbv_buffer_units;
    if (in.vbv_buffer_units == H264Q_BUFFER_UNITS_PERCENT) {
        // A size of 1000 becomes 8000, and a fullness of 90 percent becomes 10. A size of
        // 300000000 would give 2400000000, which does not fit 32 bits and is saturated.
        out.CpbSize = saturate_int32(8 * size);
        count_down_from(100);
    } else if (in.vbv_buffer_units == H264Q_BUFFER_UNITS_BITS) {
        out.CpbSize = in.bit_rate_buffer_size;
        // Here the full mark is the size itself: 900000 of 1000000 bits becomes 100000.
        count_down_from(size);
    } else if (in.vbv_buffer_units == H264Q_BUFFER_UNITS_90KHZ) {
        // In this unit the fullness is not turned round; all three values are copied.
        out.CpbSize = in.bit_rate_buffer_size;
        out.CpbFullness = in.vbv_buffer_fullness;
        out.CpbFullnessTarget = in.vbv_buffer_fullness_trg;
    }
}

void convert_rate(const enc_settings& in, rate_settings& out) {
    out.RCMode = look_up(rc_mode_by_code, in.bit_rate_mode, rc_mode_constant_qp);
    out.QuantI = in.quant_pI;
    out.QuantP = in.quant_pP;
    out.QuantB = in.quant_pB;
    out.QuantMin = in.min_quant;
    out.QuantMax = in.max_quant;
    out.CbOffset = in.cb_offset;
    out.CrOffset = in.cr_offset;
    out.AvgBitrate = in.bit_rate;
    out.HssRate = in.max_bit_rate;
    out.slice_size_limit = in.slice_size_limit;
    // std::to_array copies the host's C array element by element, and the assignment compiles only
    // while both sides have the same length.
    out.max_picture_bits = std::to_array(in.max_picture_bits);
    // The host has one HRD switch, so the NAL and the VCL model go on and off together.
    out.UseNalHRD = out.UseVclHRD = in.hrd_maintain != 0;
    out.CpbRemovalDelay = in.cpb_removal_delay;
    out.MaskingStrengthLuma = in.masking_strength_luma;
    out.MaskingStrengthContr = in.masking_strength_contrast;
    out.MaskingStrengthCplx = in.masking_strength_complexity;
    out.masking_strength_ext = std::to_array(in.masking_strength_ext);
    convert_buffer(in, out);
}

void convert_motion(const enc_settings& in, motion_settings& out) {
    out.EnableME = 1;
    out.SubPelMode = in.me_subpel_mode;
    // Shape 1 alone turns this on; it is not a test for nonzero.
    out.SubBlockMode = in.inter_search_shape == 1;
    out.WeightedPred = in.me_weighted_p_mode != 0;
    out.WeightedBiPred = 0;
    out.NumRefFrames = in.num_reference_frames;
    out.SearchRange = in.search_range;
    out.OutOfPicMVs = in.allow_out_of_pic_mvs != 0;
    out.ConstrainedME = in.constrained_me != 0;
    // A host value of 0 becomes -1, which derive_reference_counts takes as "not given" and
    // replaces by a count drawn from NumRefFrames. The subtraction is done in 64 bits so that the
    // lowest int32 cannot overflow.
    out.MaxL0ActiveMinus1 = saturate_int32(int64_t{in.max_l0_active} - 1);
    out.MaxL1ActiveMinus1 = saturate_int32(int64_t{in.max_l1_active} - 1);
}

void convert_mb_tools(const enc_settings& in, mb_tool_settings& out) {
    out.EnableIntra_16x16 = in.enable_intra_16x16 != 0;
    out.EnableIntra_8x8 = in.enable_intra_8x8 != 0;
    out.EnableIntra_4x4 = in.enable_intra_4x4 != 0;
    out.EnableIntra_PCM = in.enable_intra_pcm != 0;
    out.EnableInter_16x16 = in.enable_inter_16x16 != 0;
    out.EnableInter_8x8 = in.enable_inter_8x8 != 0;
    out.EnableInter_4x4 = in.enable_inter_4x4 != 0;
    out.EnableInter_PCM = in.enable_inter_pcm != 0;
    // The sense is reversed: a host that does not use the filter gets mode 1, and any nonzero use
    // gives mode 0.
    out.DeblockMode = in.use_deblocking_filter == 0;
    out.AlphaC0Offset = in.deblocking_alphaC0_offset;
    out.BetaOffset = in.deblocking_beta_offset;
    out.AdaptiveStrength = in.deblocking_adaptive_strength;
}

void convert_decisions(const enc_settings& in, decision_settings& out) {
    // Only 0 and 2 are taken literally. Any other value leaves the choice to the fast flag: 1 with
    // the flag set, 3 without it. So 2 stays 2 even with the flag, and RDOMode cannot leave the
    // range 0 to 3.
    const bool mode_is_explicit = in.rd_optimization == 0 || in.rd_optimization == 2;
    out.RDOMode = mode_is_explicit ? in.rd_optimization : in.fast_rd_optimization ? 1 : 3;
    out.FastIntraDecision = in.enable_fast_intra_decisions;
    out.FastInterDecision = in.enable_fast_inter_decisions;
    out.FastMRME = in.fast_multi_ref_me;
    out.FastSBME = in.fast_sub_block_me;
    out.HadamardTransform = in.use_hadamard_transform;
    out.QuantOptimization = in.quant_optimization;
    out.GrainOptimization = in.grain_optimization;
    out.FGOStrength = in.fgo_strength;
}

/// All that a running encoder can change.
void convert_updatable_groups(const enc_settings& in, internal_settings& out) {
    // Shared by the first conversion and by api_convert_update, so a field added to one of these
    // helpers also becomes changeable while the encoder runs. Anything that must stay fixed for
    // the sequence belongs in another group.
    out.EntropyMode = in.entropy_coding_mode;
    convert_coding_order(in, out);
    convert_rate(in, out);
    convert_motion(in, out);
    convert_mb_tools(in, out);
    convert_decisions(in, out);
}

void convert_matrices(const enc_settings& in, internal_settings& out) {
    // Intra class 50 uses the matrix whatever the host asks for. For other types only the exact
    // value 1 switches it on.
    out.UseScalingMatrix = in.video_type == H264Q_TYPE_INTRA_CLASS_50 || in.use_scaling_matrix == 1;
    out.UseOffsetsMatrix = 0;
    const h264q_scaling_matrix& from = in.scaling_matrix_data;
    host_scaling_lists& to = out.scaling_matrix_data;
    // The lists and their flags are copied even when the matrix is off, so UseScalingMatrix has to
    // be consulted before they are used.
    to.present = std::to_array(from.list_present);
    for (size_t i = 0; i < to.list_4x4.size(); ++i) to.list_4x4[i] = std::to_array(from.list_4x4[i]);
    for (size_t i = 0; i < to.list_8x8.size(); ++i) to.list_8x8[i] = std::to_array(from.list_8x8[i]);
}

void convert_vui(const enc_settings& in, internal_settings& out) {
    out.VUIFlags = in.vui_flags;
    // Intra class 100 is fixed to index 1, square samples. Everything else is marked as derived,
    // and the host's picture and sample ratios are stored below in both cases.
    out.SAR_IDC = in.video_type == H264Q_TYPE_INTRA_CLASS_100 ? 1 : sar_idc_derived;
    out.PAR_Width = in.pic_ar_x;
    out.PAR_Height = in.pic_ar_y;
    out.SAR_Width = in.sar_width;
    out.SAR_Height = in.sar_height;
    out.TimeScale = in.time_scale;
    out.NumUnitsInTick = in.num_units_in_tick;
    out.fixed_frame_rate = in.fixed_frame_rate;
    out.double_tick = in.double_tick;
    out.VideoFormat = api_default_video_format(in.video_format, in.frame_rate, in.def_vertical_size);
    out.VideoFullRange = in.video_full_range != 0;
    out.hrd_bit_rate_scale = in.hrd_bit_rate_scale;
    out.hrd_cpb_size_scale = in.hrd_cpb_size_scale;
}

void convert_stream_layout(const enc_settings& in, internal_settings& out) {
    out.AnnexB = 1;
    out.WriteAUD = in.write_au_delimiters != 0;
    out.WriteEOS = in.write_seq_end_code != 0;
    out.WriteTS = in.write_timestamps != 0;
    out.WriteSingleSEI = in.write_single_sei != 0;
    // Parameter sets go out at least at each IDR picture; the host's flag can only make them more
    // frequent.
    out.WriteSPS = in.write_sps ? write_at_intra : write_at_idr;
    out.WritePPS = in.write_pps ? write_at_intra : write_at_idr;
    out.Log2MaxPOC = in.log2_max_poc;
    out.Log2MaxFrameNum = in.log2_max_frame_num;
    out.pic_order_cnt_type = in.pic_order_cnt_type;
    out.pic_order_present = in.pic_order_present != 0;
    out.StreamType = in.stream_type;
}

void convert_time_codes(const enc_settings& in, internal_settings& out) {
    const int64_t frames = in.timestamp_offset;
    // An unknown pulldown flag falls back to the first row, two fields for every frame.
    const auto [even, odd] = look_up(fields_by_pulldown, in.video_pulldown_flag, fields_by_pulldown[0]);
    out.PicNumOffset = saturate_int32(2 * frames);
    // With unequal durations, whole pairs of frames count even + odd fields and a leftover frame
    // counts as an even one. Flag 1 has {2, 3}, so 5 frames last 5 * 2 + 2 = 12 fields, the same
    // as 2 + 3 + 2 + 3 + 2. The sums run in 64 bits and are saturated at the end.
    out.PulldownTimestampOffset =
        saturate_int32(even == odd ? even * frames : (even + odd) * (frames / 2) + even * (frames & 1));
    out.video_pulldown_flag = in.video_pulldown_flag;
    out.drop_frame_timecode = in.drop_frame_timecode;
}

void convert_source_handling(const enc_settings& in, internal_settings& out) {
    out.DenoiseStrengthY = in.denoise_strength_y;
    out.DenoiseStrengthC = in.denoise_strength_c;
    out.BlackLevel = in.black_level;
    out.AuxFormatIdc = in.aux_format_idc;
    out.BitDepthAux = in.bit_depth_aux;
    out.AlphaIncrFlag = in.alpha_incr_flag;
    out.AlphaOpaqueValue = in.alpha_opaque_value;
    out.AlphaTransparentValue = in.alpha_transparent_value;
}

void convert_execution(const enc_settings& in, internal_settings& out) {
    out.CpuOpt = in.cpu_opt;
    out.NumThreads = in.num_threads;
    out.LiveMode = in.live_mode != 0;
    out.Buffering = in.buffering;
    out.encoding_buffering = in.encoding_buffering;
    out.use_worker_thread = in.use_worker_thread;
    out.CalcQuality = in.calc_quality;
    out.PrintProgress = 0;
}

// Starts from a default record and carries two fields across, so a member added to
// two_pass_settings is reset here unless it is listed too.
void reset_to_single_pass(two_pass_settings& out) {
    two_pass_settings single;
    single.TwoPassSkip = out.TwoPassSkip;
    single.TwoPassLimit = out.TwoPassLimit;
    out = single;
}

}  // namespace

void api_convert_settings(const enc_settings& source, internal_settings& destination) {
    // Each group takes its input from `source`, so the calls do not depend on one another; the
    // order matters only inside convert_format.
    convert_format(source, destination);
    convert_updatable_groups(source, destination);
    reset_to_single_pass(destination);
    convert_matrices(source, destination);
    convert_vui(source, destination);
    convert_stream_layout(source, destination);
    convert_time_codes(source, destination);
    convert_source_handling(source, destination);
    convert_execution(source, destination);
}

input_description api_input_description(const enc_settings& source) {
    // Members not named here, the colour space among them, take their defaults.
    return {.width = source.def_horizontal_size, .height = source.def_vertical_size};
}

internal_settings api_convert_update(const enc_settings& source, const internal_settings& current) {
    // Works on a copy, so `current` stays as it was. Changes the host made to the format, the
    // matrices, the VUI or the stream layout are not picked up.
    internal_settings updated = current;
    convert_updatable_groups(source, updated);
    // These follow from the HRD, which may just have gone; the clamp and the derivation set them again.
    updated.SeiMask &= ~(sei_mask_buffering_period | sei_mask_picture_timing);
    return updated;
}

}  // namespace quarnel
