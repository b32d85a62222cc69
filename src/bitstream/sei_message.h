// The framing of an SEI message (H.264 7.3.2.3.1), and what its writers and readers agree on.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bitstream/bit_writer.h"

namespace quarnel {

enum class sei_payload_type {
    buffering_period = 0,
    picture_timing = 1,
    pan_scan = 2,
    registered = 4,
    unregistered = 5
};

inline constexpr size_t sei_uuid_size = 16;

/// NumClockTS per pic_struct (Table D-1).
inline constexpr std::array<uint8_t, 9> clock_timestamps_of_pic_struct = {1, 1, 1, 2, 2, 3, 3, 2, 3};

/// Appends a message whose payload is `head`, then `tail`. Makes the room for it and for the trailing bits.
inline void sei_put_message(bit_writer& rbsp, sei_payload_type type, std::span<const uint8_t> head,
                            std::span<const uint8_t> tail = {}) {
    size_t size = head.size() + tail.size();
    bs_ensure_room(rbsp, size + size / 0xFF + 3);
    bs_put_byte(rbsp, static_cast<uint8_t>(type));
    for (; size >= 0xFF; size -= 0xFF) bs_put_byte(rbsp, 0xFF);
    bs_put_byte(rbsp, static_cast<uint8_t>(size));
    for (const uint8_t byte : head) bs_put_byte(rbsp, byte);
    for (const uint8_t byte : tail) bs_put_byte(rbsp, byte);
}

/// Appends a message whose payload is the few dozen bytes that `write` puts into the writer that it is given.
template <typename PayloadWriter>
void sei_put_syntax(bit_writer& rbsp, sei_payload_type type, PayloadWriter write) {
    std::array<uint8_t, 64> bytes;
    bit_writer payload;
    bs_attach(payload, bytes);
    write(payload);
    bs_trailing_bits(payload, true);
    sei_put_message(rbsp, type, bs_bytes(payload));
}

}  // namespace quarnel
