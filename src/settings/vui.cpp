// The values of the VUI and of its HRD parameters (H.264 Annex E).
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "settings/stream_parameters.h"

namespace quarnel {
namespace {

/// Table E-1, as far as every decoder of these profiles knows it.
constexpr sample_aspect_ratio listed_aspect_ratios[] = {
    {1, 1, 1},   {2, 12, 11}, {3, 10, 11},  {4, 16, 11},  {5, 40, 33},  {6, 24, 11},  {7, 20, 11},
    {8, 32, 11}, {9, 80, 33}, {10, 18, 11}, {11, 15, 11}, {12, 64, 33}, {13, 160, 99}};

constexpr double aspect_ratio_tolerance = 0.05;
constexpr int max_sar_term = 0xFFFF;

// The codes that Tables E-3, E-4 and E-5 share.
constexpr int colour_bt709 = 1;
constexpr int colour_unspecified = 2;
constexpr int colour_625_lines = 5;
constexpr int colour_525_lines = 6;

constexpr int video_format_pal = 1;
constexpr int video_format_ntsc = 2;
constexpr int max_standard_definition_width = 720;

/// sar_width and sar_height have 16 bits and are relatively prime; 0:0 leaves the ratio unspecified (E.2.1).
sample_aspect_ratio extended_aspect_ratio(int64_t width, int64_t height) {
    // Each pass reduces the ratio and returns it if both terms fit in 16 bits. Otherwise it halves
    // both until they do and reduces again, since the rounding can create a new common divisor:
    // 100000:50001 has none, is halved to 50000:25000 and ends as 2:1. A term halved down to 0, as
    // in 131072:1, or one that is not positive to begin with, ends the loop and yields 0:0.
    while (width > 0 && height > 0) {
        const int64_t divisor = std::gcd(width, height);
        width /= divisor;
        height /= divisor;
        if (std::max(width, height) <= max_sar_term) {
            return {aspect_ratio_idc_extended, static_cast<int>(width), static_cast<int>(height)};
        }
        while (std::max(width, height) > max_sar_term) {
            width /= 2;
            height /= 2;
        }
    }
    return {aspect_ratio_idc_extended, 0, 0};
}

sample_aspect_ratio given_aspect_ratio(const internal_settings& s) {
    for (const sample_aspect_ratio& listed : listed_aspect_ratios) {
        // Only the exact terms match: 12:11 gives idc 2, while 24:22 goes on to the extended form,
        // which reduces it to 12:11. The idc alone conveys a listed ratio, so the terms are
        // returned as 0.
        if (listed.width == s.SAR_Width && listed.height == s.SAR_Height) return {listed.idc, 0, 0};
    }
    return extended_aspect_ratio(s.SAR_Width, s.SAR_Height);
}

/// The sample aspect that gives the picture its display aspect.
sample_aspect_ratio implied_aspect_ratio(const internal_settings& s, const input_description& description) {
    // The sample aspect is the display aspect times picture height over picture width. A PAR term
    // below 1 is replaced by the picture's own dimension, so with neither set both products are
    // equal and the ratio is 1:1. The 64-bit products keep large pictures from overflowing.
    const int64_t width = int64_t{description.height} * (s.PAR_Width >= 1 ? s.PAR_Width : description.width);
    const int64_t height = int64_t{description.width} * (s.PAR_Height >= 1 ? s.PAR_Height : description.height);
    const auto error = [&](const sample_aspect_ratio& listed) {
        return std::abs(static_cast<double>(listed.width * height) / static_cast<double>(listed.height * width) - 1);
    };
    // The error is relative to the wanted ratio. For 720x576 shown at 4:3 the terms are 2304:2160,
    // or 16:15; 12:11 is about 2.3 % off and 1:1 about 6.3 %, so 12:11 is chosen.
    const sample_aspect_ratio& nearest =
        *std::min_element(std::begin(listed_aspect_ratios), std::end(listed_aspect_ratios),
                          [&](const auto& a, const auto& b) { return error(a) < error(b); });
    if (error(nearest) < aspect_ratio_tolerance) return nearest;
    // The caller comes here only if the SAR terms are not both positive, so at least one is 0 at
    // this point and the ratio is left unspecified. A negative term is what lets the computed
    // ratio be written out in extended form.
    if (s.SAR_Width >= 0 && s.SAR_Height >= 0) return {aspect_ratio_idc_extended, 0, 0};
    return extended_aspect_ratio(width, height);
}

void describe_colour(vui_parameters& vui, int code) {
    vui.colour_description_present_flag = true;
    vui.colour_primaries = vui.transfer_characteristics = vui.matrix_coefficients = code;
}

int usual_colour_code(const internal_settings& s, const sequence_parameters& sps) {
    // This compares the coded width, a multiple of 16, not the input width: 45 macroblocks make
    // 720 and still count as standard definition, 46 make 736 and do not.
    if (16 * (sps.pic_width_in_mbs_minus1 + 1) > max_standard_definition_width) return colour_bt709;
    if (s.VideoFormat == video_format_pal) return colour_625_lines;
    return s.VideoFormat == video_format_ntsc ? colour_525_lines : colour_unspecified;
}

/// Which groups an ordinary stream carries: all that apply, or those that VUIFlags names.
void select_groups(vui_parameters& vui, const internal_settings& s) {
    const bool is_explicit = s.VUIFlags & vui_flag_explicit;
    const auto wanted = [&](int flag) { return !is_explicit || (s.VUIFlags & flag); };
    // Without the explicit flag, the value that describe_colour may have set before stays. With
    // it, VUIFlags decides alone, so this has to run after describe_colour, which would otherwise
    // switch the group on again.
    if (is_explicit) vui.colour_description_present_flag = wanted(vui_flag_colour_description);
    vui.aspect_ratio_info_present_flag = wanted(vui_flag_aspect_ratio);
    vui.video_signal_type_present_flag = wanted(vui_flag_video_signal_type);
    // An HRD group needs its own setting as well; VUIFlags can suppress it but not force it.
    vui.nal_hrd_parameters_present_flag = wanted(vui_flag_nal_hrd) && s.UseNalHRD;
    vui.vcl_hrd_parameters_present_flag = wanted(vui_flag_vcl_hrd) && s.UseVclHRD;
    vui.pic_struct_present_flag = wanted(vui_flag_pic_struct);
    vui.bitstream_restriction_flag = wanted(vui_flag_bitstream_restriction);
}

void derive_timing(vui_parameters& vui, const internal_settings& s) {
    const uint32_t tick = s.NumUnitsInTick;
    // H.264 counts two ticks to a frame, hence the doubled scale. For 25000/1000 the pair 1000 and
    // 50000 is reduced to 1 and 50, except for 1seg, which keeps the unreduced numbers.
    const uint32_t scale = 2u * s.TimeScale;
    const uint32_t divisor = s.VideoType == video_type_1seg ? 1 : std::gcd(tick, scale);
    vui.timing_info_present_flag = true;
    vui.num_units_in_tick = tick / divisor;
    vui.time_scale = scale / divisor;
    vui.fixed_frame_rate_flag = s.fixed_frame_rate;
    // Ticks that last a frame could not give two field pictures a removal time each (H.264 C.1.2), nor time the frames
    // that 2:3 and 3:2 pulldown show for three fields: their halved delays would lose half a frame.
    const bool three_field_frames = s.video_pulldown_flag == pulldown_23 || s.video_pulldown_flag == pulldown_32;
    const bool needs_field_ticks = s.InterlaceMode == interlace_fields || three_field_frames;
    vui.double_tick = s.double_tick && !(needs_field_ticks && s.has_hrd());

    vui.nal_hrd = vui.vcl_hrd = seq_derive_hrd(s, s.HssRate);
    // The lines below read the presence flags, so the groups must be selected before, and they
    // must follow the assignment above, which would overwrite the zeroed lengths.
    if (s.VideoType != video_type_1seg) return;
    if (vui.nal_hrd_parameters_present_flag) vui.nal_hrd.time_offset_length = 0;
    if (vui.vcl_hrd_parameters_present_flag) vui.vcl_hrd.time_offset_length = 0;
}

void derive_restrictions(vui_parameters& vui, const internal_settings& s, const sequence_parameters& sps) {
    vui.motion_vectors_over_pic_boundaries_flag = s.OutOfPicMVs;
    // Vectors count quarter samples, so the range is multiplied by 4. The result n satisfies 2^n >
    // 4 * SearchRange: a range of 16 gives 64 and n = 7, because 6 bits would end at +63.
    vui.log2_max_mv_length_horizontal = static_cast<int>(std::bit_width(4u * s.SearchRange));
    vui.log2_max_mv_length_vertical = vui.log2_max_mv_length_horizontal;
    // With three B frames this gives 2 for a pyramid, 3 if B frames serve as references without
    // one, and 1 if they do not.
    vui.num_reorder_frames = s.PyramidCoding      ? s.BFramesCount / 2 + 1
                             : s.BFramesReference ? s.BFramesCount
                                                  : s.BFramesCount > 0;
    vui.max_dec_frame_buffering = std::min(sps.num_ref_frames + s.PyramidCoding, max_reference_frames);
}

}  // namespace

// An extended idc takes the given terms, reduced to fit. Another explicit idc passes through with
// its terms untouched. Both sar_idc_derived and 0 mean that the ratio is worked out, from the SAR
// terms if both are positive, else from the display aspect.
sample_aspect_ratio seq_aspect_ratio_idc(const internal_settings& s, const input_description& description) {
    if (s.SAR_IDC == aspect_ratio_idc_extended) return extended_aspect_ratio(s.SAR_Width, s.SAR_Height);
    if (s.SAR_IDC != sar_idc_derived && s.SAR_IDC != 0) return {s.SAR_IDC, s.SAR_Width, s.SAR_Height};
    return s.SAR_Width > 0 && s.SAR_Height > 0 ? given_aspect_ratio(s) : implied_aspect_ratio(s, description);
}

// Finds how many more bits to drop, after `base`, so that about bits / 2 significant bits remain.
// With 32 bits and base 6, 10000000 becomes 156250, which has 18 bits, so the scale is 2 and the
// value left is 39062. Negative values count as 0.
int seq_hrd_scale(int32_t value, int bits, int base) {
    const int length = static_cast<int>(std::bit_width<uint32_t>(std::max(value, 0) >> base));
    return std::max(length - bits / 2, 0);
}

hrd_parameters seq_derive_hrd(const internal_settings& s, int32_t bit_rate) {
    const auto scale_of = [](int32_t value, int32_t fixed_scale, int shift) {
        // A fixed scale of 0 means that none is set, so a fixed scale of 0 cannot be requested.
        return fixed_scale ? fixed_scale : seq_hrd_scale(value, 32, shift);
    };
    hrd_parameters hrd;
    hrd.bit_rate_scale = scale_of(bit_rate, s.hrd_bit_rate_scale, hrd.bit_rate_shift);
    hrd.cpb_size_scale = scale_of(s.CpbSize, s.hrd_cpb_size_scale, hrd.cpb_size_shift);
    // The shifts round down, so the rate described can be slightly below the real one. The minimum
    // of 1 is needed because the syntax carries the value minus one.
    hrd.bit_rate_value = std::max(bit_rate >> (hrd.bit_rate_shift + hrd.bit_rate_scale), 1);
    hrd.cpb_size_value = std::max(s.CpbSize >> (hrd.cpb_size_shift + hrd.cpb_size_scale), 1);
    hrd.cbr_flag = s.RCMode == rc_mode_cbr;
    return hrd;
}

vui_parameters seq_derive_vui(const internal_settings& s, const input_description& description,
                              const sequence_parameters& sps) {
    vui_parameters vui;
    const sample_aspect_ratio aspect = seq_aspect_ratio_idc(s, description);
    vui.aspect_ratio_idc = aspect.idc;
    vui.sar_width = aspect.width;
    vui.sar_height = aspect.height;
    vui.video_format = s.VideoFormat;
    vui.video_full_range_flag = s.VideoFullRange;
    // AVC-Intra streams have a fixed set of groups and bypass select_groups, so VUIFlags has no
    // effect on them and the HRD flags keep their defaults.
    if (s.is_avc_intra()) {
        vui.aspect_ratio_info_present_flag = vui.video_signal_type_present_flag = true;
        vui.overscan_info_present_flag = vui.overscan_appropriate_flag = true;
        describe_colour(vui, colour_bt709);
    } else {
        if (sps.is_high_profile()) describe_colour(vui, usual_colour_code(s, sps));
        select_groups(vui, s);
    }
    // Timing and restriction values are filled in for both kinds of stream, after the flags that
    // derive_timing depends on are final.
    derive_timing(vui, s);
    derive_restrictions(vui, s, sps);
    return vui;
}

}  // namespace quarnel
