// Taking apart NAL units that come from outside. Nothing here trusts the bytes or leaves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quarnel {

inline constexpr size_t short_start_code_size = 3;
inline constexpr uint8_t nal_forbidden_bit = 0x80;

constexpr int nal_type_of(uint8_t header) {
    return header & 0x1F;
}

/// Where the first 00 00 01 at or after `from` begins; the size of `bytes` when there is none.
size_t nal_find_start_code(std::span<const uint8_t> bytes, size_t from);

/// The RBSP in `payload`, a unit without its header byte; only the first `limit` bytes of it.
std::vector<uint8_t> nal_read_rbsp(std::span<const uint8_t> payload, size_t limit = SIZE_MAX);

struct sei_message_view {
    size_t type = 0;
    std::span<const uint8_t> payload;
};

/// Takes the next message off the front of an SEI RBSP. False at the trailing bits, or when the message is cut short.
bool sei_take_message(std::span<const uint8_t>& rbsp, sei_message_view& message);

}  // namespace quarnel
