// Bits as text, so that a test can spell out syntax elements.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarnel::bits {

inline std::string u(int count, uint64_t value) {
    return std::bitset<64>(value).to_string().substr(64 - count);
}

inline std::string ue(uint64_t value) {
    const std::string digits = u(64, value + 1);
    const std::string code = digits.substr(digits.find('1'));
    return std::string(code.size() - 1, '0') + code;
}

inline std::string se(int64_t value) {
    return ue(value > 0 ? 2 * value - 1 : -2 * value);
}

inline std::string of(std::span<const uint8_t> bytes) {
    std::string text;
    for (const uint8_t byte : bytes) text += u(8, byte);
    return text;
}

/// A last byte that is not full is completed with a 1 and zeros, as an SEI payload is.
inline std::vector<uint8_t> to_bytes(std::string text) {
    if (text.size() % 8) text += std::string("10000000").substr(0, 8 - text.size() % 8);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 8)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 8), nullptr, 2)));
    return bytes;
}

}  // namespace quarnel::bits
