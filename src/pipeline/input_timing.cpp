// The picture timing of a passed-through stream: how its parameter sets lay it out, and its rewriting.
// A reader that has run out yields 1 or 0 and keeps its error, so the parsers look at that only when they are done.
#include "pipeline/input_timing.h"

#include <algorithm>

#include "bitstream/bit_reader.h"
#include "bitstream/nal.h"
#include "bitstream/nal_reader.h"
#include "bitstream/sei_message.h"
#include "bitstream/time_code.h"
#include "settings/stream_parameters.h"

namespace quarnel {
namespace {

/// Enough for the first three fields of a slice header or a picture parameter set.
constexpr size_t leading_fields_size = 32;

/// The profiles whose SPS has chroma_format_idc (7.3.2.1.1), and the withdrawn High 4:4:4.
constexpr std::array<uint8_t, 14> profiles_with_chroma_format = {100, 110, 122, 244, 44,  83,  86,
                                                                 118, 128, 138, 139, 134, 135, 144};

bool read_flag(bit_reader& reader) {
    return bs_reader_read(reader, 1) != 0;
}

/// Skips ue(v) or se(v) codes.
void skip_codes(bit_reader& reader, uint32_t count) {
    // The length of a ue(v) code and an se(v) code depends on the leading zeros alone, so one
    // reader skips both. Counts come straight from the stream and may be huge; the error check
    // ends the loop as soon as the data runs out.
    for (; count > 0 && !reader.error; --count) bs_reader_read_ue(reader);
}

// Scaling lists have no length field, so the deltas must be followed to find the end. The sum
// wraps modulo 256, as the standard wants, and a scale of 0 means that no further deltas are
// coded. A first delta of -8 gives 8 + 248 = 256, which is 0 in eight bits, so such a list takes a
// single code.
void skip_scaling_list(bit_reader& reader, int size) {
    uint8_t scale = 8;
    for (int i = 0; i < size && scale != 0; ++i) scale += static_cast<uint8_t>(bs_reader_read_se(reader));
}

void skip_format_and_scaling(bit_reader& reader, int profile_idc) {
    const bool yuv444 = bs_reader_read_ue(reader) == 3;
    // separate_colour_plane_flag exists only with 4:4:4.
    if (yuv444) bs_reader_skip(reader, 1);
    skip_codes(reader, 2);      // the bit depths
    bs_reader_skip(reader, 1);  // qpprime_y_zero_transform_bypass_flag
    if (!read_flag(reader)) return;
    // With 4:4:4 there are lists for the 8x8 blocks of Cb and Cr too, hence 12, but the withdrawn
    // profile keeps to 8. The first six are 4x4 lists of 16 entries, the others 8x8 lists of 64.
    const int lists = yuv444 && profile_idc != profile_idc_high444 ? 12 : 8;
    for (int list = 0; list < lists; ++list) {
        if (read_flag(reader)) skip_scaling_list(reader, list < 6 ? 16 : 64);
    }
}

// Type 0 has one code, the length of the order count; type 1 has a flag, two offsets and a counted
// list; type 2 has nothing.
void skip_order_counts(bit_reader& reader) {
    const uint32_t type = bs_reader_read_ue(reader);
    if (type == 0) skip_codes(reader, 1);
    if (type != 1) return;
    bs_reader_skip(reader, 1);  // delta_pic_order_always_zero_flag
    skip_codes(reader, 2);
    skip_codes(reader, bs_reader_read_ue(reader));  // offset_for_ref_frame
}

void skip_frame_layout(bit_reader& reader) {
    skip_codes(reader, 1);                              // max_num_ref_frames
    bs_reader_skip(reader, 1);                          // gaps_in_frame_num_value_allowed_flag
    skip_codes(reader, 2);                              // the size
    // The flag read here is frame_mbs_only_flag; the adaptive one follows only when it is 0.
    if (!read_flag(reader)) bs_reader_skip(reader, 1);  // mb_adaptive_frame_field_flag
    bs_reader_skip(reader, 1);                          // direct_8x8_inference_flag
    if (read_flag(reader)) skip_codes(reader, 4);       // the cropping
}

void read_hrd(bit_reader& reader, timing_layout& layout) {
    const uint32_t cpb_cnt_minus1 = bs_reader_read_ue(reader);
    bs_reader_skip(reader, 8);  // the scales
    // The reader's error bounds this loop as well: with a count of UINT32_MAX the comparison alone
    // would never become false.
    for (uint32_t cpb = 0; cpb <= cpb_cnt_minus1 && !reader.error; ++cpb) {
        skip_codes(reader, 2);
        bs_reader_skip(reader, 1);
    }
    bs_reader_skip(reader, 5);  // initial_cpb_removal_delay_length_minus1
    // Stored as real lengths, 1 to 32, so a coded 23 becomes 24. A length of 0 therefore still
    // means that no HRD was read, which read_vui relies on.
    layout.cpb_removal_delay_length = static_cast<int>(bs_reader_read(reader, 5)) + 1;
    layout.dpb_output_delay_length = static_cast<int>(bs_reader_read(reader, 5)) + 1;
    // Coded without the minus 1, unlike the two above, so 0 is a valid length and means that time
    // stamps carry no offset.
    layout.time_offset_length = static_cast<int>(bs_reader_read(reader, 5));
}

/// E.1.1, as far as pic_struct_present_flag.
void read_vui(bit_reader& reader, timing_layout& layout) {
    // The extended ratio is followed by its width and height, 16 bits each.
    if (read_flag(reader) && bs_reader_read(reader, 8) == aspect_ratio_idc_extended) bs_reader_skip(reader, 32);
    if (read_flag(reader)) bs_reader_skip(reader, 1);  // overscan
    if (read_flag(reader)) {
        bs_reader_skip(reader, 4);                          // video format and range
        if (read_flag(reader)) bs_reader_skip(reader, 24);  // colour description
    }
    if (read_flag(reader)) skip_codes(reader, 2);                    // chroma location
    // 32 bits each for num_units_in_tick and time_scale, and one for fixed_frame_rate_flag.
    if (read_flag(reader)) bs_reader_skip(reader, 65);               // timing
    if (read_flag(reader)) read_hrd(reader, layout);                 // NAL
    if (read_flag(reader)) read_hrd(reader, layout);                 // VCL, with the same lengths
    // The flag is there when either HRD was, and a length above 0 shows just that.
    if (layout.cpb_removal_delay_length) bs_reader_skip(reader, 1);  // low_delay_hrd_flag
    layout.pic_struct_present = read_flag(reader);
}

// Writes 36 bits and the offset, 60 with the inferred offset length of 24. The offset must have
// the length the SPS gives, or a decoder would misread what follows. With full_timestamp_flag set,
// seconds, minutes and hours come without presence flags of their own.
void put_full_timestamp(bit_writer& payload, const time_code& code, const timing_layout& layout) {
    bs_put_bits(payload, 0, 8);   // ct_type, nuit_field_based_flag, counting_type
    bs_put_flag(payload, true);   // full_timestamp_flag
    bs_put_bits(payload, 0, 10);  // discontinuity_flag, cnt_dropped_flag, n_frames
    bs_put_bits(payload, code.seconds, 6);
    bs_put_bits(payload, code.minutes, 6);
    bs_put_bits(payload, code.hours, 5);
    bs_put_bits(payload, 0, layout.time_offset_length);
}

}  // namespace

// Reads the whole SPS, because the VUI stands at its end and each field before it has to be
// stepped over. Without a VUI the defaults of timing_layout are stored. When even the id cannot be
// read or is above 31, the sets stay as they were.
void avcin_note_sps(input_parameter_sets& sets, std::span<const uint8_t> payload) {
    const std::vector<uint8_t> rbsp = nal_read_rbsp(payload);
    bit_reader reader = bs_reader_init(rbsp);
    const auto profile_idc = static_cast<uint8_t>(bs_reader_read(reader, 8));
    bs_reader_skip(reader, 16);  // the constraint flags and the level
    const uint32_t id = bs_reader_read_ue(reader);
    if (reader.error || id >= sets.sps.size()) return;

    if (std::count(profiles_with_chroma_format.begin(), profiles_with_chroma_format.end(), profile_idc)) {
        skip_format_and_scaling(reader, profile_idc);
    }
    skip_codes(reader, 1);  // log2_max_frame_num_minus4
    skip_order_counts(reader);
    skip_frame_layout(reader);
    timing_layout layout;
    if (read_flag(reader)) read_vui(reader, layout);
    // A damaged SPS clears the entry of its id, so that later slices get no layout rather than
    // that of an earlier SPS.
    sets.sps[id] = reader.error ? std::nullopt : std::optional(layout);
}

void avcin_note_pps(input_parameter_sets& sets, std::span<const uint8_t> payload) {
    // A ue(v) code takes at most 63 bits, so three of them fit in 189 bits, less than 24 bytes.
    const std::vector<uint8_t> rbsp = nal_read_rbsp(payload, leading_fields_size);
    bit_reader reader = bs_reader_init(rbsp);
    const uint32_t id = bs_reader_read_ue(reader);
    const uint32_t sps_id = bs_reader_read_ue(reader);
    // The SPS need not have been seen yet, since it is looked up only when a slice asks. The bound
    // on sps_id makes the cast lossless and lets avcin_layout_of_slice index without a check.
    if (reader.error || id >= sets.sps_of_pps.size() || sps_id >= sets.sps.size()) return;
    sets.sps_of_pps[id] = static_cast<uint8_t>(sps_id);
}

// Goes from the slice to its PPS and from there to the SPS. The sets must have been noted in
// stream order up to this slice, as a later one replaces an earlier one with the same id.
std::optional<timing_layout> avcin_layout_of_slice(const input_parameter_sets& sets, std::span<const uint8_t> payload) {
    const std::vector<uint8_t> rbsp = nal_read_rbsp(payload, leading_fields_size);
    bit_reader reader = bs_reader_init(rbsp);
    skip_codes(reader, 2);  // first_mb_in_slice, slice_type
    const uint32_t pps_id = bs_reader_read_ue(reader);
    if (reader.error || pps_id >= sets.sps_of_pps.size() || !sets.sps_of_pps[pps_id]) return std::nullopt;
    return sets.sps[*sets.sps_of_pps[pps_id]];
}

std::vector<uint8_t> avcin_find_picture_timing(std::span<const uint8_t> payload) {
    const std::vector<uint8_t> rbsp = nal_read_rbsp(payload);
    std::span<const uint8_t> rest = rbsp;
    for (sei_message_view message; sei_take_message(rest, message);) {
        if (message.type == static_cast<size_t>(sei_payload_type::picture_timing)) {
            // Copied out, because the view points into the local rbsp. The bytes are free of
            // emulation prevention, as avcin_rewrite_picture_timing expects them.
            return {message.payload.begin(), message.payload.end()};
        }
    }
    return {};
}

std::vector<uint8_t> avcin_rewrite_picture_timing(std::span<const uint8_t> message, const timing_layout& layout,
                                                  uint64_t seconds) {
    bit_reader reader = bs_reader_init(message);
    const uint32_t cpb_removal_delay = bs_reader_read(reader, layout.cpb_removal_delay_length);
    const uint32_t dpb_output_delay = bs_reader_read(reader, layout.dpb_output_delay_length);
    const uint32_t pic_struct = layout.pic_struct_present ? bs_reader_read(reader, 4) : 0;
    // The position is still 0 when the layout has neither delays nor pic_struct, and there is
    // nothing to rewrite then. The four bits of pic_struct can reach 15, so the value is checked
    // before it indexes the table.
    if (reader.error || reader.position == 0 || pic_struct >= clock_timestamps_of_pic_struct.size()) return {};

    bit_writer rbsp;
    sei_put_syntax(rbsp, sei_payload_type::picture_timing, [&](bit_writer& payload) {
        bs_put_bits(payload, cpb_removal_delay, layout.cpb_removal_delay_length);
        bs_put_bits(payload, dpb_output_delay, layout.dpb_output_delay_length);
        // Such a layout has no room for time stamps; the message then carries the delays alone.
        if (!layout.pic_struct_present) return;
        bs_put_bits(payload, pic_struct, 4);
        bs_put_flag(payload, true);  // clock_timestamp_flag; the further ones are 0
        put_full_timestamp(payload, sei_tc_of_seconds(seconds), layout);
        // One zero flag for each further time stamp: a pic_struct with three of them gets two 0
        // bits. The time stamps of the old message are dropped.
        bs_put_bits(payload, 0, clock_timestamps_of_pic_struct[pic_struct] - 1);
    });
    bs_trailing_bits(rbsp);

    bit_writer out;
    nal_write_unit(rbsp, out, {nal_ref_none, nal_type_sei});
    // Leaves out the first byte of the unit, which shortens its start code to three bytes.
    const std::span<const uint8_t> unit = bs_bytes(out).subspan(1);
    return {unit.begin(), unit.end()};
}

}  // namespace quarnel
