// Taking apart NAL units that come from outside. Nothing here trusts the bytes or leaves them.
#include "bitstream/nal_reader.h"

#include <cstring>

namespace quarnel {
namespace {

// Finds start codes, undoes emulation prevention and splits an SEI RBSP into messages.
// nal_read_rbsp returns a copy, while sei_take_message only moves spans: a message's payload
// points into the caller's RBSP bytes.
constexpr uint8_t trailing_bits_byte = 0x80;

/// payloadType or payloadSize.
bool take_extended_value(std::span<const uint8_t>& bytes, size_t& value) {
    value = 0;
    while (!bytes.empty()) {
        const uint8_t byte = bytes.front();
        bytes = bytes.subspan(1);
        value += byte;
        // FF 05 gives 255 + 5 = 260; running out before a byte below FF is a failure.
        if (byte != 0xFF) return true;
    }
    return false;
}

}  // namespace

size_t nal_find_start_code(std::span<const uint8_t> bytes, size_t from) {
    // `one` seeks the 01 byte, so the two bytes looked back at lie at or after `from`.
    for (size_t one = from + 2; one < bytes.size(); ++one) {
        const void* found = std::memchr(&bytes[one], 1, bytes.size() - one);
        if (!found) break;
        one = static_cast<const uint8_t*>(found) - bytes.data();
        if (bytes[one - 1] == 0 && bytes[one - 2] == 0) return one - 2;
    }
    return bytes.size();
}

std::vector<uint8_t> nal_read_rbsp(std::span<const uint8_t> payload, size_t limit) {
    std::vector<uint8_t> rbsp;
    size_t zeros = 0;
    for (const uint8_t byte : payload) {
        if (rbsp.size() == limit) break;
        // 00 00 03 00 00 03 becomes four zeros: a dropped 03 restarts the count.
        if (zeros < 2 || byte != 3) rbsp.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return rbsp;
}

bool sei_take_message(std::span<const uint8_t>& rbsp, sei_message_view& message) {
    if (rbsp.empty() || rbsp.front() == trailing_bits_byte) return false;
    size_t size = 0;
    if (!take_extended_value(rbsp, message.type) || !take_extended_value(rbsp, size) || size > rbsp.size())
        return false;
    message.payload = rbsp.first(size);
    rbsp = rbsp.subspan(size);
    return true;
}

}  // namespace quarnel
