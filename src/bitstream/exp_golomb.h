// The mapping and the length of the Exp-Golomb codes (H.264 9.1).
#pragma once

#include <bit>
#include <cstdint>

namespace quarnel {

/// The code number that se(v) sends for `value` (Table 9-3).
constexpr uint32_t se_code_number(int32_t value) {
    const uint32_t doubled = 2 * static_cast<uint32_t>(value);
    return value > 0 ? doubled - 1 : 0 - doubled;
}

/// Bits of ue(v), for code numbers up to 2^32 - 2.
constexpr int ue_length(uint32_t code_number) {
    return 63 - 2 * std::countl_zero(code_number + 1);
}

}  // namespace quarnel
