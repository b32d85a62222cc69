// Narrowing to 32 bits without overflow, for values that follow from a host's numbers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quarnel {

constexpr int32_t saturate_int32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

/// Drops the fraction; NaN gives 0.
inline int32_t saturating_trunc(double value) {
    return std::isnan(value) ? 0 : static_cast<int32_t>(std::clamp<double>(value, INT32_MIN, INT32_MAX));
}

}  // namespace quarnel
