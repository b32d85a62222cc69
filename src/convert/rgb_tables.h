// 8-bit RGB to YCbCr by table, and the same steps as integer arithmetic that SIMD kernels can take. Only data: the
// portable reader looks the table up, the kernels compute.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "convert/bt601.h"

namespace quarnel::rgb_to_ycbcr {

enum component { red, green, blue };
enum field { luma, cb, cr };

// A table entry holds what one component adds to Y and Cr (in 1/256 of a step) and to Cb (in 1/32), in fields wide
// enough that a single addition sums all three, and that the chroma of four pixels can be summed too.
inline constexpr std::array<int, 3> positions = {48, 0, 20};  ///< by field
inline constexpr std::array<int, 3> fraction_bits = {8, 5, 8};

/// The offsets carry the black level, the chroma midpoint and the rounding half, and keep falling shares above zero.
struct recipe {
    double luma_scale;
    double chroma_scale;
    bt601::rgb<double> luma_offset;
    bt601::rgb<double> cb_offset;
};

/// What one component adds to one field: offset + factor * value, rounded down after adding a half, neither below 0
/// nor above `cap`, then shifted left by `multiple_shift`.
struct share_rule {
    double offset;
    double factor;
    int multiple_shift = 0;
    int cap = INT32_MAX;
};

using rule_set = std::array<std::array<share_rule, 3>, 3>;  ///< by component, then by field

constexpr rule_set rules_of(const recipe& recipe) {
    using bt601::kb, bt601::kg, bt601::kr;
    constexpr bt601::rgb<double> cr_offset{0, 27520, 5376};
    // Studio RGB beyond its nominal range must not push chroma past 255.
    constexpr int largest_red_cr = 32637;
    constexpr int largest_blue_cb = 1019;

    const double luma = 256 * recipe.luma_scale;
    const double cb = recipe.chroma_scale / (2 * (1 - kb));
    const double cr = 256 * recipe.chroma_scale / (2 * (1 - kr));
    // The green share of Cb is rounded to 1/16 and the blue one to 1/8.
    rule_set rules{};
    rules[red] = {{{recipe.luma_offset.r, luma * kr},
                   {recipe.cb_offset.r, -32 * cb * kr},
                   {cr_offset.r, cr * (1 - kr), 0, largest_red_cr}}};
    rules[green] = {
        {{recipe.luma_offset.g, luma * kg}, {recipe.cb_offset.g, -16 * cb * kg, 1}, {cr_offset.g, -cr * kg}}};
    rules[blue] = {{{recipe.luma_offset.b, luma * kb},
                    {recipe.cb_offset.b, 8 * cb * (1 - kb), 2, largest_blue_cb},
                    {cr_offset.b, -cr * kb}}};
    return rules;
}

constexpr int64_t rounded_share(const share_rule& rule, int value) {
    const double share = rule.offset + rule.factor * value + 0.5;
    const auto truncated = static_cast<int64_t>(share);
    return truncated > share ? truncated - 1 : truncated;
}

constexpr uint64_t share_of(const share_rule& rule, int value) {
    return static_cast<uint64_t>(std::clamp<int64_t>(rounded_share(rule, value), 0, rule.cap)) << rule.multiple_shift;
}

using table = bt601::rgb<std::array<uint64_t, 256>>;

constexpr table make_table(const recipe& recipe) {
    const rule_set rules = rules_of(recipe);
    table lut{};
    for (int value = 0; value < 256; ++value) {
        const auto entry = [&](component c) {
            uint64_t sum = 0;
            for (const field f : {luma, cb, cr}) sum |= share_of(rules[c][f], value) << positions[f];
            return sum;
        };
        lut.r[value] = entry(red);
        lut.g[value] = entry(green);
        lut.b[value] = entry(blue);
    }
    return lut;
}

/// A share as (factor * value + bias) >> shift, clamped and shifted as its rule says: exactly the rounded share of
/// every 8-bit value.
struct fitted_share {
    int32_t factor = 0;
    int32_t bias = 0;
    int shift = 0;
    int multiple_shift = 0;
    int32_t cap = 0;
};

using fitted_set = std::array<std::array<fitted_share, 3>, 3>;  ///< by component, then by field

/// The first shift from 8 bits on for which the factor, rounded, leaves room for a bias that every value meets.
constexpr fitted_share fit(const share_rule& rule) {
    for (int shift = 8; shift < 20; ++shift) {
        const double scaled = rule.factor * (1 << shift);
        const auto factor = static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
        int64_t lowest = INT64_MIN;  // of the biases that every value allows
        int64_t above = INT64_MAX;
        for (int value = 0; value < 256; ++value) {
            const int64_t share = rounded_share(rule, value);
            lowest = std::max(lowest, share * (1 << shift) - factor * value);
            above = std::min(above, (share + 1) * (1 << shift) - factor * value);
        }
        if (lowest < above) {
            return {static_cast<int32_t>(factor), static_cast<int32_t>(lowest), shift, rule.multiple_shift,
                    static_cast<int32_t>(std::min(rule.cap, INT32_MAX >> rule.multiple_shift))};
        }
    }
    return {};
}

constexpr fitted_set fit_all(const recipe& recipe) {
    const rule_set rules = rules_of(recipe);
    fitted_set fitted{};
    for (const component c : {red, green, blue}) {
        for (const field f : {luma, cb, cr}) fitted[c][f] = fit(rules[c][f]);
    }
    return fitted;
}

/// Whether the arithmetic gives every share of the table, in 32 bits.
constexpr bool fits_exactly(const recipe& recipe) {
    const rule_set rules = rules_of(recipe);
    const fitted_set fitted = fit_all(recipe);
    for (const component c : {red, green, blue}) {
        for (const field f : {luma, cb, cr}) {
            const fitted_share& share = fitted[c][f];
            for (int value = 0; value < 256; ++value) {
                const int64_t sum = int64_t{share.factor} * value + share.bias;
                if (share.shift == 0 || sum < INT32_MIN || sum > INT32_MAX) return false;
                const int64_t computed = std::clamp<int64_t>(sum >> share.shift, 0, share.cap) << share.multiple_shift;
                if (static_cast<uint64_t>(computed) != share_of(rules[c][f], value)) return false;
            }
        }
    }
    return true;
}

inline constexpr recipe full_range = {.luma_scale = bt601::studio_luma_range / bt601::full_range,
                                      .chroma_scale = bt601::studio_chroma_range / bt601::full_range,
                                      .luma_offset = {0, 4224, 0},
                                      .cb_offset = {1391.36, 1360.13, -0.01}};

inline constexpr recipe studio_range = {.luma_scale = 1,
                                        .chroma_scale = bt601::studio_chroma_range / bt601::studio_luma_range,
                                        .luma_offset = {0.01, 128.01, 0.03},
                                        .cb_offset = {1392, 1360.15, -0.09}};

inline constexpr fitted_set full_range_fit = fit_all(full_range);
inline constexpr fitted_set studio_range_fit = fit_all(studio_range);
static_assert(fits_exactly(full_range) && fits_exactly(studio_range));

}  // namespace quarnel::rgb_to_ycbcr
