// One dimension of H.264's forward transforms, in place. `Value` is an int, or a vector that transforms several lines
// at once.
#pragma once

#include <array>

namespace quarnel {

template <typename Value>
[[gnu::always_inline]] inline void forward_transform(std::array<Value, 4>& x) {
    const Value outer_sum = x[0] + x[3], inner_sum = x[1] + x[2];
    const Value outer = x[0] - x[3], inner = x[1] - x[2];
    x = {outer_sum + inner_sum, outer + outer + inner, outer_sum - inner_sum, outer - inner - inner};
}

template <typename Value>
[[gnu::always_inline]] inline void forward_transform(std::array<Value, 8>& x) {
    const Value a0 = x[0] + x[7], a1 = x[1] + x[6], a2 = x[2] + x[5], a3 = x[3] + x[4];
    const Value a4 = x[0] - x[7], a5 = x[1] - x[6], a6 = x[2] - x[5], a7 = x[3] - x[4];
    const Value b0 = a0 + a3, b1 = a1 + a2, b2 = a0 - a3, b3 = a1 - a2;
    const Value b4 = a5 + a6 + (a4 >> 1) + a4;
    const Value b5 = a4 - a7 - (a6 >> 1) - a6;
    const Value b6 = a4 + a7 - (a5 >> 1) - a5;
    const Value b7 = a5 - a6 + (a7 >> 1) + a7;
    x = {b0 + b1, b4 + (b7 >> 2), b2 + (b3 >> 1), b5 + (b6 >> 2),
         b0 - b1, b6 - (b5 >> 2), (b2 >> 1) - b3, (b4 >> 2) - b7};
}

}  // namespace quarnel
