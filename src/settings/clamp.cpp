// The rules of the clamp, grouped by subject. Their order matters: later rules rely on the ranges of earlier ones.
#include "settings/clamp.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "base/h264_tables.h"
#include "base/saturate.h"
#include "settings/levels.h"
#include "settings/stream_parameters.h"

namespace quarnel {
namespace {

constexpr int max_picture_side = 543 * 16;  // Sqrt(8 * MaxFS) macroblocks at level 5.1 (A.3.1)
constexpr int max_video_type = 25;
constexpr int max_intra_period = 300;
constexpr int max_b_frames = 3;
constexpr int max_frames_per_second = 172;
constexpr int min_bit_rate = 1024;
constexpr int min_frames_in_cpb = 4;
constexpr int max_aspect_term = 1 << 20;
constexpr int last_aspect_ratio_idc = 16;
constexpr int max_pulldown_mode = 8;
constexpr int max_intra_format_index = 9;
constexpr int avc_intra_slices = 10;

/// Unlike std::clamp it takes limits that are wider than the field, or that cross.
void limit(int32_t& field, int64_t low, int64_t high) {
    field = saturate_int32(field < low ? low : std::min<int64_t>(field, high));
}

/// For codes: a negative one counts as too large.
void limit_unsigned(int32_t& field, int32_t high) {
    if (field < 0 || field > high) field = high;
}

/// A field whose range depends on no other.
struct field_range {
    int32_t internal_settings::*field;
    int32_t low;
    int32_t high;
};

using S = internal_settings;
constexpr field_range fixed_ranges[] = {
    {&S::EntropyMode, 0, 1},
    {&S::BitDepthLuma, 8, 10},
    {&S::InterlaceMode, interlace_none, interlace_mbaff},
    {&S::SliceMode, 0, 0},
    {&S::MaxIntraPeriod, 0, max_intra_period},
    {&S::BFramesReference, 0, 1},
    {&S::IDRPeriod, 0, std::numeric_limits<int32_t>::max()},
    {&S::fixed_i_position, 0, 1},
    {&S::isolated_gops, 0, 1},
    {&S::QuantI, 0, max_qp},
    {&S::QuantP, 0, max_qp},
    {&S::QuantB, 0, max_qp},
    {&S::QuantAux, 0, max_qp},
    {&S::CbOffset, -12, 12},
    {&S::CrOffset, -12, 12},
    {&S::CpbFullnessUnits, fullness_in_percent, fullness_in_90khz_ticks},
    {&S::MaskingStrengthLuma, -100, 100},
    {&S::MaskingStrengthContr, -100, 100},
    {&S::MaskingStrengthCplx, -100, 100},
    {&S::hrd_bit_rate_scale, 0, hrd_parameters::max_scale},
    {&S::hrd_cpb_size_scale, 0, hrd_parameters::max_scale},
    {&S::SubPelMode, 0, 2},
    {&S::SubBlockMode, 0, 1},
    {&S::WeightedPred, 0, 1},
    {&S::WeightedBiPred, 0, 0},
    {&S::SearchRange, 0, max_search_range},
    {&S::DeblockMode, 0, 2},
    {&S::AlphaC0Offset, -6, 6},
    {&S::BetaOffset, -6, 6},
    {&S::TimeScale, 1, std::numeric_limits<int32_t>::max()},
    {&S::PAR_Width, -1, max_aspect_term},
    {&S::PAR_Height, -1, max_aspect_term},
    {&S::SAR_Width, -1, max_aspect_term},
    {&S::SAR_Height, -1, max_aspect_term},
    {&S::VideoFormat, 0, 5},
    {&S::VideoFullRange, 0, 1},
    {&S::StreamType, 0, 3},
    {&S::RDOMode, 0, 3},
    {&S::FastIntraDecision, 0, 2},
    {&S::FastInterDecision, 0, 2},
    {&S::FastMRME, 0, 2},
    {&S::FastSBME, 0, 2},
    {&S::HadamardTransform, 0, 2},
    {&S::QuantOptimization, 0, 2},
    {&S::GrainOptimization, 0, 2},
    {&S::FGOStrength, 0, 100},
    {&S::Lambda, 10, 150},
    {&S::DenoiseStrengthY, 0, 100},
    {&S::DenoiseStrengthC, 0, 100},
    {&S::AuxFormatIdc, -1, 3},
    {&S::AlphaIncrFlag, 0, 1},
    {&S::AlphaOpaqueValue, 0, 511},  // nine bits beside an 8-bit alpha plane
    {&S::AlphaTransparentValue, 0, 511},
    {&S::CalcQuality, 0, 1},
    {&S::CpuOpt, 0, 6},
    {&S::use_worker_thread, 0, 1},
    {&S::NumThreads, 0, 16},
    {&S::Buffering, 0, 30},
    {&S::constrained_intra_pred, 0, 1},
};

void clamp_fixed_ranges(internal_settings& s) {
    for (const field_range& range : fixed_ranges) limit(s.*range.field, range.low, range.high);
    for (int32_t& strength : s.masking_strength_ext) limit(strength, -100, 100);
}

void clamp_format(internal_settings& s, const input_description& description) {
    if (s.Level != level_automatic && seq_level_row(s.Level) < 0) s.Level = level_automatic;
    const bool high = s.Profile >= profile_idc_high;
    limit(s.ChromaFormat, high ? 0 : 1, high ? 2 : 1);
    limit(s.TransformType, transform_4x4_only, high ? transform_8x8_only : transform_4x4_only);
    s.BitDepthChroma = s.BitDepthLuma;
    limit_unsigned(s.VideoType, max_video_type);
    if (!high && s.UseScalingMatrix) {
        s.ScalingMatrixFile.clear();
        s.UseScalingMatrix = 0;
    }

    if (s.InterlaceMode != interlace_none && s.FrameMBsMode == 0) s.FrameMBsMode = 1;
    if (s.Level != level_automatic && s.Level > last_interlaced_level && s.FrameMBsMode == 1) s.FrameMBsMode = 0;
    const int slice_rows = seq_frame_mb_rows(s, description) / (s.InterlaceMode == interlace_none ? 1 : 2);
    if (!s.is_avc_intra()) limit(s.SliceArgument, 0, slice_rows);  // whose slices need not be whole rows
}

void clamp_coding_order(internal_settings& s) {
    const int period = s.MaxIntraPeriod > 0 ? s.MaxIntraPeriod : max_intra_period + 1;
    limit(s.MinIntraPeriod, 1, period);
    limit(s.BFramesCount, 0, std::min(period - 1, max_b_frames));
    if (s.BFramesCount == 0 || s.InterlaceMode != interlace_none) s.BFramesReference = 0;
    s.PyramidCoding = s.PyramidCoding && s.BFramesReference && s.BFramesCount == max_b_frames;
    if (s.MaxIntraPeriod == 1) s.EnableSCD = 0;
}

void clamp_motion(internal_settings& s) {
    const int needed = s.PyramidCoding      ? s.BFramesCount / 2 + 2
                       : s.BFramesReference ? s.BFramesCount + 1
                                            : 1 + (s.BFramesCount > 0);
    const bool intra_only = s.MaxIntraPeriod == 1;
    limit(s.NumRefFrames, intra_only ? 0 : needed, intra_only ? 0 : max_reference_frames);
    if (s.SearchRange < 1) s.EnableME = 0;
    if (!s.EnableME) s.SubPelMode = s.SubBlockMode = 0;
    s.MaxL1ActiveMinus1 = std::max(s.MaxL1ActiveMinus1, s.MaxL0ActiveMinus1);
    if (s.InterlaceMode == interlace_mbaff) s.WeightedPred = 0;
}

/// Gives a counter of the slice header, which has 4 to 16 bits, enough of them to tell `values` values apart.
void widen_counter(int32_t& bits, int64_t values) {
    const int needed = static_cast<int>(std::bit_width(static_cast<uint64_t>(values - 1)));
    limit(bits, std::clamp(needed, 4, 16), 16);
}

void clamp_counters(internal_settings& s) {
    // An order count may lie at most half its range beyond that of the previous reference picture (8.2.1.1). That is
    // the last anchor, or a reference B picture one frame (in a pyramid, two) before it.
    const int frames_ahead = s.BFramesCount + 1 + s.BFramesReference + s.PyramidCoding;
    widen_counter(s.Log2MaxPOC, 2 * 2 * frames_ahead);

    // frame_num has to differ from that of every reference frame (7.4.3).
    const int64_t idr_distance = s.IDRPeriod < 1 ? 1 << 16 : int64_t{s.IDRPeriod} * s.MaxIntraPeriod;
    widen_counter(s.Log2MaxFrameNum, std::max<int64_t>(idr_distance, s.NumRefFrames + 1));

    if (s.pic_order_cnt_type != 0 && s.pic_order_cnt_type != 2) {
        s.pic_order_cnt_type = s.VideoType == video_type_1seg ? 2 : 0;
    }
    if (s.BFramesCount > 0) s.pic_order_cnt_type = 0;
}

void clamp_rate_mode(internal_settings& s) {
    limit(s.QuantMin, 0, s.QuantMax);
    limit(s.QuantMax, s.QuantMin, max_qp);
    // Each limit follows the value that the field before it came with, so they go from last to first.
    limit(s.TwoPassSkip, 0, s.Pass >= pass_encoding ? s.TwoPassSkip : 0);
    limit(s.TwoPassLimit, 0, s.Pass >= pass_encoding ? s.TwoPassLimit : 0);
    limit(s.Pass, pass_single, s.RCMode == rc_mode_vbr || s.RCMode == rc_mode_cbr ? pass_encoding : pass_single);
    limit(s.RCMode, rc_mode_constant_qp, rc_mode_qp_ratio);
    limit(s.UseNalHRD, 0, s.RCMode != rc_mode_constant_qp);
    limit(s.UseVclHRD, 0, s.RCMode != rc_mode_constant_qp);
}

int64_t bits_per_frame(const internal_settings& s, int32_t bit_rate) {
    constexpr int64_t beyond_any_buffer = int64_t{1} << 40;  // leaves room to multiply
    return std::min(int64_t{bit_rate} * s.NumUnitsInTick / s.TimeScale, beyond_any_buffer);
}

void clamp_bit_rates(internal_settings& s) {
    s.AvgBitrate = std::max(s.AvgBitrate, s.RCMode == rc_mode_constant_qp ? 0 : min_bit_rate);
    s.HssRate = std::max(s.HssRate, 0);
    s.CpbSize = std::max(s.CpbSize, 0);
    if (s.has_hrd()) {
        const int highest = level_table.back().max_br * seq_cpb_br_factor(s, s.Profile);
        limit(s.AvgBitrate, min_bit_rate, highest);
        limit(s.HssRate, s.AvgBitrate, highest);
    }
    // AVC-Intra has no HRD, whatever the mode: its frames have a size of their own.
    if (s.RCMode == rc_mode_cbr && !s.is_avc_intra()) s.UseNalHRD = 1;
}

/// The buffer holds four frames, or nearly; when no buffer is so large, the rates give way.
void clamp_cpb_size(internal_settings& s) {
    const int64_t largest = level_table.back().max_cpb * seq_cpb_br_factor(s, s.Profile);
    int64_t needed = min_frames_in_cpb * bits_per_frame(s, std::max(s.AvgBitrate, s.HssRate));
    if (needed > largest) {
        needed = 0;
        const int64_t highest_rate = largest / min_frames_in_cpb * s.TimeScale / s.NumUnitsInTick;
        limit(s.AvgBitrate, 0, highest_rate);
        limit(s.HssRate, 0, highest_rate);
    }
    limit(s.CpbSize, needed - s.CpbSize < needed / 32 ? 0 : needed, largest);
}

/// Rate control works with exactly the values that the HRD parameters announce.
void round_to_hrd_steps(internal_settings& s) {
    const bool cbr = s.RCMode == rc_mode_cbr;
    const hrd_parameters hrd = seq_derive_hrd(s, cbr ? s.AvgBitrate : s.HssRate);
    s.HssRate = static_cast<int32_t>(hrd.bit_rate());
    s.CpbSize = static_cast<int32_t>(hrd.cpb_size());
    s.AvgBitrate = cbr ? s.HssRate : std::min(s.AvgBitrate, s.HssRate);
}

void clamp_fullness(internal_settings& s) {
    const int64_t full = s.CpbFullnessUnits == fullness_in_percent ? 100
                         : s.CpbFullnessUnits == fullness_in_bits  ? s.CpbSize
                                                                   : int64_t{s.CpbSize} * 90000 / s.HssRate;
    limit(s.CpbFullness, 1, full);
    limit(s.CpbFullnessTarget, 0, full);
}

void clamp_size_limits(internal_settings& s) {
    const int pictures = s.InterlaceMode == interlace_fields ? 2 : 1;
    const int64_t average_slice = bits_per_frame(s, s.AvgBitrate) / pictures / std::max(s.SliceArgument, 1);
    limit(s.slice_size_limit, s.slice_size_limit > 0 ? 5 * average_slice / 4 : 0, s.slice_size_limit);
    for (int32_t& bits : s.max_picture_bits) limit(bits, 0, s.CpbSize);
}

/// Everything that follows from the bit rates and the buffer size.
void clamp_buffer_model(internal_settings& s) {
    if (s.has_hrd()) {
        clamp_cpb_size(s);
        round_to_hrd_steps(s);
        clamp_fullness(s);
    }
    clamp_size_limits(s);
}

void clamp_mb_kinds(internal_settings& s) {
    if (s.TransformType == transform_4x4_only) s.EnableIntra_8x8 = s.EnableInter_8x8 = 0;
    if (s.TransformType == transform_8x8_only) {
        s.EnableIntra_16x16 = s.EnableIntra_4x4 = s.EnableInter_16x16 = s.EnableInter_4x4 = 0;
    }
    if (!s.EnableIntra_16x16 && !s.EnableIntra_8x8 && !s.EnableIntra_4x4) {
        (s.TransformType == transform_8x8_only ? s.EnableIntra_8x8 : s.EnableIntra_16x16) = 1;
    }
}

/// In field pictures with disable_deblocking_filter_idc 2, FFmpeg's intra prediction departs from H.264, even where
/// there is one slice and the mode means the same as 0. Players matter more than slice edges that stay unfiltered.
void clamp_deblocking(internal_settings& s) {
    if (s.InterlaceMode == interlace_fields && s.DeblockMode == 2) s.DeblockMode = 0;
}

void clamp_signalling(internal_settings& s) {
    const bool explicit_vui = s.VUIFlags & vui_flag_explicit;
    if (s.has_hrd() && (!explicit_vui || (s.VUIFlags & (vui_flag_nal_hrd | vui_flag_vcl_hrd)))) {
        s.SeiMask |= sei_mask_picture_timing | (s.LiveMode ? 0 : sei_mask_buffering_period);
    }
    if (s.VideoType == video_type_high_dvd || s.VideoType == video_type_hd_dvd) s.SeiMask |= sei_mask_pan_scan;
    s.SeiMask |= sei_mask_registered_user_data | sei_mask_unregistered_user_data;
    if (explicit_vui && s.BFramesReference) s.VUIFlags |= vui_flag_bitstream_restriction;

    limit(s.TimeScale, 1, int64_t{max_frames_per_second} * s.NumUnitsInTick);
    const bool known_idc = s.SAR_IDC >= 0 && s.SAR_IDC <= last_aspect_ratio_idc;
    if (!known_idc && s.SAR_IDC != aspect_ratio_idc_extended) s.SAR_IDC = sar_idc_derived;
    limit_unsigned(s.video_pulldown_flag, s.InterlaceMode == interlace_fields ? 0 : max_pulldown_mode);
}

void clamp_input(internal_settings& s) {
    limit(s.BlackLevel, 0, max_sample_value(s.BitDepthLuma));
    limit(s.encoding_buffering, 0, s.Buffering);
    if (s.AIRMode < 0 || s.AIRMode > 3) s.AIRMode = 0;
}

void force_avc_intra(internal_settings& s) {
    const bool class50 = s.VideoType == video_type_intra_class50;
    s.Profile = class50 ? profile_idc_high10 : profile_idc_high422;
    s.ChromaFormat = static_cast<int>(class50 ? chroma_format::yuv420 : chroma_format::yuv422);
    s.EntropyMode = class50;
    s.BitDepthLuma = s.BitDepthChroma = 10;
    limit_unsigned(s.IntraFormatIndex, max_intra_format_index);
    if (s.InterlaceMode == interlace_fields) s.InterlaceMode = interlace_none;
    s.WriteAUD = 1;
    s.Pass = std::min(s.Pass, pass_analysis);
    s.UseNalHRD = s.UseVclHRD = s.LiveMode = 0;
    s.SliceArgument = avc_intra_slices;
    s.Log2MaxFrameNum = s.Log2MaxPOC = 4;
    s.DeblockMode = 1;
    s.EnableIntra_16x16 = s.EnableIntra_4x4 = 0;
    s.EnableIntra_8x8 = 1;  // the only kind left
    s.IDRPeriod = s.MaxIntraPeriod = s.MinIntraPeriod = 1;
}

/// Runs `rules`, and returns whether they changed the record.
template <typename Rules>
bool changes(internal_settings& s, Rules rules) {
    const internal_settings before = s;  // NOLINT(performance-unnecessary-copy-initialization): `rules` changes `s`
    rules();
    return s != before;
}

/// No repair could guess what the host meant by these.
bool is_meaningless(const internal_settings& s, const input_description& description) {
    return std::min(description.width, description.height) < 1 ||
           std::max(description.width, description.height) > max_picture_side || s.NumUnitsInTick < 1;
}

/// Only 8-bit pictures have an alpha plane, and it has 8 bits too.
bool lacks_alpha_plane(const internal_settings& s) {
    return s.AuxFormatIdc > 0 && (s.BitDepthAux != 8 || s.BitDepthLuma != 8);
}

}  // namespace

int seq_clamp_settings(internal_settings& s, const input_description& description) {
    if (is_meaningless(s, description)) return result_unattainable;

    // Without High 4:4:4 there is no lossless coding, so no later rule has to consider it.
    bool changed = seq_profile_index(s.Profile) < 0 || s.Profile == profile_idc_high444;
    if (changed) s.Profile = profile_idc_main;
    changed |= seq_apply_profile_limits(s) == result_changed;

    changed |= changes(s, [&] {
        clamp_fixed_ranges(s);
        clamp_format(s, description);
        clamp_coding_order(s);
        clamp_motion(s);
        clamp_counters(s);
        clamp_rate_mode(s);
        clamp_bit_rates(s);
        clamp_buffer_model(s);
        clamp_mb_kinds(s);
        clamp_deblocking(s);
        clamp_signalling(s);
        clamp_input(s);
    });

    if (s.is_avc_intra()) {
        changed |= changes(s, [&] { force_avc_intra(s); });
    } else if (const int level_result = seq_check_level(s, description); level_result != result_ok) {
        if (level_result < 0) return level_result;
        clamp_buffer_model(s);  // a level's limits are not whole HRD steps
        changed = true;
    }
    if (lacks_alpha_plane(s)) return result_unattainable;
    return changed ? result_changed : result_ok;
}

int seq_verify_settings(const internal_settings& settings, const input_description& description) {
    internal_settings copy = settings;
    return seq_clamp_settings(copy, description) == result_ok ? result_ok : result_unattainable;
}

int seq_check_settings(internal_settings& settings, const input_description& description) {
    if (seq_clamp_settings(settings, description) < 0) return result_unattainable;
    return seq_verify_settings(settings, description);
}

}  // namespace quarnel
