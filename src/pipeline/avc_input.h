// Pass-through of an H.264 byte stream: cut into output units of one slice each, without decoding it.
//
//     do {
//         bytes = bytes.subspan(avcin_put_bytes(input, bytes));
//         if (input.state == avcin_state::unit_ready) deliver(avcin_unit(input));
//     } while (!bytes.empty());
//
// Growing a buffer throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pipeline/input_timing.h"

namespace quarnel {

enum class avcin_state {
    needs_input,
    unit_ready,  ///< avcin_unit is valid until the next call
    ended,       ///< by an end-of-sequence unit; later input is ignored
    failed,      ///< a unit exceeded avc_input::max_unit_bytes; the host must be told, and later input is ignored
};

struct avc_input {
    avcin_state state = avcin_state::needs_input;
    size_t max_unit_bytes = size_t{1} << 28;

    /// The NAL units kept since the last slice, each behind a three-byte start code, then the one being received.
    std::vector<uint8_t> unit;
    std::optional<size_t> nal_start;  ///< of the one being received; none before the first start code
    int zeros_seen = 0;               ///< at the end of the input so far, up to 2
    bool start_code_seen = false;     ///< the next byte is the header of a NAL unit
    bool closing = false;             ///< the unit that is ready is the last

    uint64_t picture_count = 0;
    uint32_t time_scale = 0;
    uint32_t num_units_in_tick = 0;

    /// The picture timing waits for its slice, which tells the sequence parameter set that lays it out.
    std::optional<size_t> timing_start;  ///< where its placeholder stands in `unit`
    std::vector<uint8_t> timing_payload;
    bool time_code_pending = true;
    input_parameter_sets parameter_sets;
};

/// The arguments are the settings PicNumOffset, TimeScale and NumUnitsInTick.
avc_input avcin_create(int32_t pic_num_offset, int32_t time_scale, int32_t num_units_in_tick);

/// Takes bytes until a unit is ready, and returns how many; all of them once the input has ended or failed.
/// An empty block completes the NAL unit being received and ends the input.
size_t avcin_put_bytes(avc_input& input, std::span<const uint8_t> bytes);

/// For Flush and Done: completes the NAL unit being received. The state is unit_ready when anything was left.
void avcin_finish(avc_input& input);

inline std::span<const uint8_t> avcin_unit(const avc_input& input) {
    return input.unit;
}

}  // namespace quarnel
