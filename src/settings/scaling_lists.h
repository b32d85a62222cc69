// The scaling lists of a sequence: one record serves the sequence parameter set and the quantiser.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "settings/internal_settings.h"

namespace quarnel {

/// Lists are numbered as in the SPS: 0 to 2 intra Y, Cb, Cr; 3 to 5 inter Y, Cb, Cr; 6 and 7 intra and inter Y 8x8.
inline constexpr int scaling_list_count = 8;
inline constexpr int first_8x8_scaling_list = 6;

struct scaling_lists {
    bool seq_scaling_matrix_present_flag = false;
    std::array<bool, scaling_list_count> present{};  ///< seq_scaling_list_present_flag
    std::array<bool, scaling_list_count> use_default{};
    /// Raster order. After seq_derive_scaling_lists() these are the weights that a decoder uses, whatever the flags
    /// say (all 16 without a matrix), and none is so small that MF * 16 / weight exceeds 16 bits.
    std::array<std::array<uint8_t, 16>, 6> list_4x4{};
    std::array<std::array<uint8_t, 64>, 2> list_8x8{};

    std::span<uint8_t> list(int index) {
        if (index < first_8x8_scaling_list) return list_4x4[index];
        return list_8x8[index - first_8x8_scaling_list];
    }
    std::span<const uint8_t> list(int index) const {
        if (index < first_8x8_scaling_list) return list_4x4[index];
        return list_8x8[index - first_8x8_scaling_list];
    }
    bool operator==(const scaling_lists&) const = default;
};

/// Flat lists, the built-in ones of AVC-Intra, those of the settings, or those of ScalingMatrixFile, which it reads.
scaling_lists seq_derive_scaling_lists(const internal_settings& settings);

}  // namespace quarnel
