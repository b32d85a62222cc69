// The parameter sets. Their writers decide nothing: every value comes from the derived records.
#pragma once

#include <cstdint>
#include <vector>

#include "bitstream/bit_writer.h"
#include "settings/stream_parameters.h"

namespace quarnel {

// Each empties `rbsp`, makes the room that it needs and ends with the trailing bits.
void ps_write_sps(bit_writer& rbsp, const sequence_parameters& sps);
/// Leaves `rbsp` empty when the stream has no extension.
void ps_write_sps_extension(bit_writer& rbsp, const sps_extension_parameters& extension);
void ps_write_pps(bit_writer& rbsp, const sequence_parameters& sps, const picture_parameters& pps);

// Whole NAL units onto `out`. `rbsp` is scratch space.

/// The SPS, followed by its extension when the stream has one.
void ps_write_sps_units(bit_writer& rbsp, bit_writer& out, const sequence_parameters& sps,
                        const sps_extension_parameters& extension, bool start_code);
void ps_write_pps_unit(bit_writer& rbsp, bit_writer& out, const sequence_parameters& sps, const picture_parameters& pps,
                       bool start_code);

/// What a host gets on request: the SPS and the PPS, with start codes and without the extension.
std::vector<uint8_t> ps_parameter_set_units(const sequence_parameters& sps, const picture_parameters& pps);

}  // namespace quarnel
