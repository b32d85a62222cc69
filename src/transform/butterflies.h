// The one-dimensional transforms, in place. `Value` is an int, or a vector that transforms several lines at once.
#pragma once

#include <array>

#include "kernels/forward_transform.h"

namespace quarnel {

/// The default observer of an inverse transform.
struct ignore_values {
    void operator()(const auto&...) const {}
};

// The inverse transforms show `observe` the values whose range is not implied by that of the results. (Of a sum and a
// difference, one is at least as large as either term.)

/// H.264 8.5.12.2.
template <typename Value, typename Observer = ignore_values>
[[gnu::always_inline]] inline void inverse_transform(std::array<Value, 4>& d, Observer observe = {}) {
    observe(d[1], d[3]);
    const Value e0 = d[0] + d[2], e1 = d[0] - d[2];
    const Value e2 = (d[1] >> 1) - d[3], e3 = d[1] + (d[3] >> 1);
    d = {e0 + e3, e1 + e2, e1 - e2, e0 - e3};
}

/// H.264 8.5.13.
template <typename Value, typename Observer = ignore_values>
[[gnu::always_inline]] inline void inverse_transform(std::array<Value, 8>& d, Observer observe = {}) {
    const Value e0 = d[0] + d[4], e2 = d[0] - d[4];
    const Value e4 = (d[2] >> 1) - d[6], e6 = d[2] + (d[6] >> 1);
    const Value e1 = d[5] - d[3] - d[7] - (d[7] >> 1);
    const Value e3 = d[1] + d[7] - d[3] - (d[3] >> 1);
    const Value e5 = d[7] - d[1] + d[5] + (d[5] >> 1);
    const Value e7 = d[3] + d[5] + d[1] + (d[1] >> 1);
    observe(d[1], d[2], d[3], d[5], d[6], d[7], e1, e3, e5, e7);
    const Value f0 = e0 + e6, f2 = e2 + e4, f4 = e2 - e4, f6 = e0 - e6;
    const Value f1 = e1 + (e7 >> 2), f3 = e3 + (e5 >> 2), f5 = (e3 >> 2) - e5, f7 = e7 - (e1 >> 2);
    d = {f0 + f7, f2 + f5, f4 + f3, f6 + f1, f6 - f1, f4 - f3, f2 - f5, f0 - f7};
}

/// The DC transforms (H.264 8.5.10, 8.5.11.1) are their own inverses, but for a factor.
inline void hadamard_transform(std::array<int, 2>& x) {
    x = {x[0] + x[1], x[0] - x[1]};
}

inline void hadamard_transform(std::array<int, 4>& x) {
    const int first_sum = x[0] + x[1], second_sum = x[2] + x[3];
    const int first = x[0] - x[1], second = x[2] - x[3];
    x = {first_sum + second_sum, first_sum - second_sum, first - second, first + second};
}

/// Runs `transform` on Count lines of Length values. The lines start LineStep apart; their values lie Step apart.
template <int Count, int LineStep, int Length, int Step, typename Transform>
[[gnu::always_inline]] inline void transform_lines(int* values, Transform transform) {
    for (int i = 0; i < Count; ++i) {
        std::array<int, Length> line;
        for (int k = 0; k < Length; ++k) line[k] = values[i * LineStep + k * Step];
        transform(line);
        for (int k = 0; k < Length; ++k) values[i * LineStep + k * Step] = line[k];
    }
}

}  // namespace quarnel
