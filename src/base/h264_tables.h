// Tables of H.264 that more than one stage needs.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/sample.h"

namespace quarnel {

inline constexpr int max_qp = 51;

// Scans (Tables 8-13 and 8-14): the raster position, x + width * y, of each scan index.
inline constexpr std::array<uint8_t, 16> zigzag_scan_4x4 = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
inline constexpr std::array<uint8_t, 16> field_scan_4x4 = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
inline constexpr std::array<uint8_t, 64> zigzag_scan_8x8 = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
inline constexpr std::array<uint8_t, 64> field_scan_8x8 = {
    0,  8,  16, 1,  9,  24, 32, 17, 2, 25, 40, 48, 56, 33, 10, 3,  18, 41, 49, 57, 26, 11,
    4,  19, 34, 42, 50, 58, 27, 12, 5, 20, 35, 43, 51, 59, 28, 13, 6,  21, 36, 44, 52, 60,
    29, 14, 22, 37, 45, 53, 61, 30, 7, 15, 38, 46, 54, 62, 23, 31, 39, 47, 55, 63};

/// QPC per qPI (Table 8-15).
inline constexpr std::array<int8_t, max_qp + 1> chroma_qp_table = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

/// QPC of a macroblock (8.5.8), without the bit-depth offset: negative values occur above 8 bits.
constexpr int chroma_qp(int luma_qp, int chroma_qp_offset, int bit_depth) {
    const int index = std::clamp(luma_qp + chroma_qp_offset, -qp_bit_depth_offset(bit_depth), max_qp);
    return index < 0 ? index : chroma_qp_table[index];
}

}  // namespace quarnel
