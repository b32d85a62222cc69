// NAL units (H.264 7.3.1 and Annex B): a finished RBSP goes behind a header onto the access unit's writer, with
// emulation prevention. Every function here makes the room that it needs, and leaves `out` flushed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitstream/bit_writer.h"

namespace quarnel {

// nal_unit_type (Table 7-1).
inline constexpr int nal_type_slice = 1;
inline constexpr int nal_type_idr_slice = 5;
inline constexpr int nal_type_sei = 6;
inline constexpr int nal_type_sps = 7;
inline constexpr int nal_type_pps = 8;
inline constexpr int nal_type_delimiter = 9;
inline constexpr int nal_type_end_of_sequence = 10;
inline constexpr int nal_type_end_of_stream = 11;
inline constexpr int nal_type_filler = 12;
inline constexpr int nal_type_sps_extension = 13;
inline constexpr int nal_type_auxiliary_slice = 19;

// nal_ref_idc.
inline constexpr int nal_ref_none = 0;
inline constexpr int nal_ref_reference = 2;
inline constexpr int nal_ref_highest = 3;  ///< IDR slices and parameter sets

struct nal_header_args {
    int nal_ref_idc = nal_ref_none;
    int nal_unit_type = 0;
    int minimum_payload = 0;  ///< bytes after the header that a CABAC slice needs for its bins (7.4.2.10)
    bool start_code = true;   ///< 00 00 00 01; without it the unit has no prefix at all
};

/// The bytes in front of a unit's payload.
constexpr int nal_prefix_size(bool start_code) {
    return start_code ? 5 : 1;
}

void nal_write_unit(const bit_writer& rbsp, bit_writer& out, const nal_header_args& args);

/// The bytes that nal_write_unit() would write.
size_t nal_unit_size(const bit_writer& rbsp, const nal_header_args& args);

/// Pads the payload with zeros to exactly `payload_size` bytes. A unit that needs more is written whole, unpadded.
void nal_write_unit_fixed_size(const bit_writer& rbsp, bit_writer& out, const nal_header_args& args, int payload_size);

/// Raw zero bytes between units; none for a count below 1.
void nal_put_zero_bytes(bit_writer& out, int count);

/// Fills `rbsp` so that its filler unit takes `unit_size` bytes. Returns the RBSP's length: 0 when no unit is so small.
int nal_write_filler_rbsp(bit_writer& rbsp, int unit_size, bool start_code);

// Whole units. `rbsp` is scratch space.

/// A filler unit of exactly `unit_size` bytes, or nothing when no unit is so small. Returns the bytes written.
int nal_write_filler(bit_writer& rbsp, bit_writer& out, int unit_size, bool start_code);
/// primary_pic_type: 0 for I pictures, 1 for P, 2 for B.
void nal_write_delimiter(bit_writer& rbsp, bit_writer& out, int primary_pic_type, bool start_code);
void nal_write_end_of_sequence(bit_writer& out, bool start_code);

}  // namespace quarnel
