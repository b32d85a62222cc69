// The picture timing of a passed-through stream: how its parameter sets lay it out, and its rewriting.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarnel {

/// What a sequence parameter set says of the syntax of pic_timing (H.264 D.1.3).
struct timing_layout {
    int cpb_removal_delay_length = 0;  ///< both are 0 without HRD parameters
    int dpb_output_delay_length = 0;
    int time_offset_length = 24;  ///< as inferred without HRD parameters
    bool pic_struct_present = false;
};

/// The parameter sets seen so far, by their ids.
struct input_parameter_sets {
    std::array<std::optional<timing_layout>, 32> sps;
    std::array<std::optional<uint8_t>, 256> sps_of_pps;
};

// `payload` is a NAL unit behind its header byte, with emulation prevention, and is not trusted.

void avcin_note_sps(input_parameter_sets& sets, std::span<const uint8_t> payload);
void avcin_note_pps(input_parameter_sets& sets, std::span<const uint8_t> payload);

/// The layout in force for a slice; none when its parameter sets are missing or malformed.
std::optional<timing_layout> avcin_layout_of_slice(const input_parameter_sets& sets, std::span<const uint8_t> payload);

/// The first picture timing message of an SEI unit; empty when it has none.
std::vector<uint8_t> avcin_find_picture_timing(std::span<const uint8_t> payload);

/// An SEI NAL unit, behind a three-byte start code, with the delays and pic_struct of `message` and the time code
/// `seconds`. Empty when the message does not follow the layout.
std::vector<uint8_t> avcin_rewrite_picture_timing(std::span<const uint8_t> message, const timing_layout& layout,
                                                  uint64_t seconds);

}  // namespace quarnel
