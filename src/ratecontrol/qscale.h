// The quantiser scale, in which rate control thinks: a picture's bits are roughly inversely proportional to it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "picture/picture_view.h"

namespace quarnel {

inline constexpr std::array all_picture_types = {picture_type::i, picture_type::p, picture_type::b,
                                                 picture_type::reference_b};

/// One value for each of I, P, B and reference B.
template <typename T>
struct per_type {
    std::array<T, all_picture_types.size()> values{};

    constexpr T& operator[](picture_type type) { return values[static_cast<size_t>(type)]; }
    constexpr const T& operator[](picture_type type) const { return values[static_cast<size_t>(type)]; }
    bool operator==(const per_type&) const = default;
};

constexpr bool is_b_type(picture_type type) {
    return type == picture_type::b || type == picture_type::reference_b;
}

/// Like std::clamp, but the bounds may cross, as those that come from settings can: below `low` gives `low`.
template <typename T>
constexpr T bounded(T value, T low, T high) {
    return value < low ? low : std::min(value, high);
}

/// Six QPs double the quantiser's step.
template <typename Real>
Real qp_to_ratio(Real qp_difference) {
    return std::exp2(qp_difference / 6);
}

template <typename Real>
Real ratio_to_qp(Real ratio) {
    return 6 * std::log2(ratio);
}

/// The QP at which a picture's scale equals its type's factor.
inline constexpr int qscale_reference_qp = 12;
inline constexpr per_type<double> qscale_factor = {{0.47, 0.65, 0.85, 0.7}};

inline double qscale_of(picture_type type, double qp) {
    return qscale_factor[type] * qp_to_ratio(qp - qscale_reference_qp);
}

/// Inverts the scale of P pictures for every type, which is what gives I pictures a lower QP and B pictures a higher.
inline double qp_of(double qscale) {
    return ratio_to_qp(qscale / qscale_factor[picture_type::p]) + qscale_reference_qp;
}

/// The scale of a B picture over that of its P picture. The more detail (0..100), the less it is raised.
inline double b_scale_mix(picture_type type, double detail) {
    const double share = detail / 100;
    return qscale_factor[type] / qscale_factor[picture_type::p] * (1 - share) + share;
}

}  // namespace quarnel
