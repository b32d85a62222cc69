// Pass-through of an H.264 byte stream: cut into output units of one slice each, without decoding it.
#include "pipeline/avc_input.h"

#include <algorithm>
#include <array>

#include "bitstream/nal.h"
#include "bitstream/nal_reader.h"

namespace quarnel {
namespace {

constexpr size_t prefix_size = short_start_code_size + 1;

/// What stands in for an SEI unit of which nothing is kept: filler data that is only its trailing bits.
constexpr std::array<uint8_t, prefix_size + 1> empty_filler = {0, 0, 1, nal_type_filler, 0x80};

/// The length of `bytes` up to the end of the first start code, which `zeros_before` zeros may already have begun.
std::optional<size_t> find_start_code_end(std::span<const uint8_t> bytes, int zeros_before) {
    if (zeros_before >= 2 && bytes[0] == 1) return 1;
    if (zeros_before >= 1 && bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == 1) return 2;
    const size_t code = nal_find_start_code(bytes, 0);
    return code < bytes.size() ? std::optional(code + short_start_code_size) : std::nullopt;
}

void begin_nal(avc_input& input) {
    input.nal_start = input.unit.size();
    input.unit.insert(input.unit.end(), {0, 0, 1});
}

/// Bytes in front of the first start code belong to no unit.
void receive(avc_input& input, std::span<const uint8_t> bytes) {
    if (!input.nal_start) return;
    if (input.unit.size() + bytes.size() > input.max_unit_bytes) {
        input.state = avcin_state::failed;
        return;
    }
    input.unit.insert(input.unit.end(), bytes.begin(), bytes.end());
}

void complete_sei(avc_input& input, size_t start, std::span<const uint8_t> payload) {
    if (input.time_code_pending) {
        input.timing_payload = avcin_find_picture_timing(payload);
        if (!input.timing_payload.empty()) {
            input.timing_start = start;
            input.time_code_pending = false;
        }
    }
    input.unit.resize(start);
    input.unit.insert(input.unit.end(), empty_filler.begin(), empty_filler.end());
}

/// Puts the picture timing that waits for this slice in the place of its stand-in.
void place_timing(avc_input& input, std::span<const uint8_t> slice) {
    const std::optional<timing_layout> layout = avcin_layout_of_slice(input.parameter_sets, slice);
    if (!layout) return;
    const uint64_t seconds = input.picture_count * input.num_units_in_tick / input.time_scale;
    const std::vector<uint8_t> sei = avcin_rewrite_picture_timing(input.timing_payload, *layout, seconds);
    if (sei.empty()) return;
    const auto place = input.unit.begin() + static_cast<ptrdiff_t>(*input.timing_start);
    const auto rest = sei.begin() + empty_filler.size();
    input.unit.insert(std::copy(sei.begin(), rest, place), rest, sei.end());
}

void complete_slice(avc_input& input, std::span<const uint8_t> payload) {
    const bool new_picture = !payload.empty() && (payload.front() & 0x80);  // first_mb_in_slice is 0
    if (input.timing_start) place_timing(input, payload);
    if (new_picture) {
        ++input.picture_count;
        input.time_code_pending = true;
    }
    input.state = avcin_state::unit_ready;
}

/// Keeps, rewrites or drops the NAL unit that has been received.
void complete_nal(avc_input& input) {
    if (!input.nal_start) return;
    const size_t start = *input.nal_start;
    input.nal_start.reset();
    while (input.unit.back() == 0) input.unit.pop_back();  // stops at the start code at the latest
    if (input.unit.size() < start + prefix_size) return input.unit.resize(start);

    const auto payload = std::span<const uint8_t>(input.unit).subspan(start + prefix_size);
    switch (nal_type_of(input.unit[start + short_start_code_size])) {
        case nal_type_slice:
        case nal_type_idr_slice: return complete_slice(input, payload);
        case nal_type_sei: return complete_sei(input, start, payload);
        case nal_type_sps: return avcin_note_sps(input.parameter_sets, payload);
        case nal_type_pps: return avcin_note_pps(input.parameter_sets, payload);
        case nal_type_end_of_sequence:
        case nal_type_end_of_stream: input.state = start == 0 ? avcin_state::ended : avcin_state::unit_ready; return;
        default: return input.unit.resize(start);
    }
}

/// Lets go of a unit that has been delivered, and opens the NAL unit whose start code has been seen meanwhile.
/// False when the input takes no more bytes.
bool resume(avc_input& input) {
    if (input.state == avcin_state::unit_ready) {
        input.unit.clear();
        input.timing_start.reset();
        input.state = input.closing ? avcin_state::ended : avcin_state::needs_input;
    }
    if (input.state != avcin_state::needs_input) return false;
    if (input.start_code_seen) begin_nal(input);
    input.start_code_seen = false;
    return true;
}

/// Takes bytes up to the end of the next start code, and returns how many.
size_t take_piece(avc_input& input, std::span<const uint8_t> bytes) {
    const std::optional<size_t> code_end = find_start_code_end(bytes, input.zeros_seen);
    // The zeros of a start code go with the unit before it, which loses its trailing zeros anyway.
    receive(input, code_end ? bytes.first(*code_end - 1) : bytes);
    if (!code_end) {
        for (const uint8_t byte : bytes.last(std::min<size_t>(bytes.size(), 2))) {
            input.zeros_seen = byte == 0 ? std::min(input.zeros_seen + 1, 2) : 0;
        }
        return bytes.size();
    }
    if (input.state != avcin_state::failed) complete_nal(input);
    input.zeros_seen = 0;
    input.start_code_seen = true;
    return *code_end;
}

}  // namespace

avc_input avcin_create(int32_t pic_num_offset, int32_t time_scale, int32_t num_units_in_tick) {
    constexpr int32_t default_frame_rate = 25;
    const bool has_rate = time_scale > 0 && num_units_in_tick > 0;
    avc_input input;
    input.picture_count = std::max(pic_num_offset, 0);
    input.time_scale = has_rate ? time_scale : default_frame_rate;
    input.num_units_in_tick = has_rate ? num_units_in_tick : 1;
    return input;
}

size_t avcin_put_bytes(avc_input& input, std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        avcin_finish(input);
        input.closing = true;
        if (input.state == avcin_state::needs_input) input.state = avcin_state::ended;
        return 0;
    }
    size_t taken = 0;
    while (taken < bytes.size() && resume(input)) {
        taken += take_piece(input, bytes.subspan(taken));
        if (input.state == avcin_state::unit_ready) return taken;
    }
    return bytes.size();
}

void avcin_finish(avc_input& input) {
    if (!resume(input)) return;
    complete_nal(input);
    if (input.state == avcin_state::needs_input && !input.unit.empty()) input.state = avcin_state::unit_ready;
}

}  // namespace quarnel
