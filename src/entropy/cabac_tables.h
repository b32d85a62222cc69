// The tables of CABAC (H.264 9.3), and the forms of them that are indexed by a cabac_state.
#pragma once

#include <array>
#include <cstdint>

#include "entropy/cabac_contexts.h"

namespace quarnel {

/// rangeTabLPS per pStateIdx and qCodIRangeIdx (Table 9-44).
inline constexpr uint8_t range_tab_lps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

/// transIdxLPS (Table 9-45). After a most probable symbol pStateIdx just grows, up to last_adaptive_state.
inline constexpr uint8_t trans_idx_lps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                              13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                              24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                              33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};
// Index 62 is a ceiling, not a fixed point: a most probable symbol leaves it at 62, while a least
// probable one takes it back to trans_idx_lps[62] = 38. Index 63 lies outside the adaptation,
// since no entry of the table below 63 leads to it and its own entry is 63.
inline constexpr int last_adaptive_state = 62;

/// Prices count 1/65536 bit.
inline constexpr int price_fraction_bits = 16;

/// -log2 of the probability of the most and of the least probable symbol, per pStateIdx. The latter's probability is
/// 0.5 * (0.01875 / 0.5)^(pStateIdx / 63).
inline constexpr uint32_t symbol_prices[64][2] = {
    {65536, 65536},  {60852, 70464},  {56612, 75391},  {52755, 80319},  {49234, 85247},  {46009, 90174},
    {43046, 95102},  {40318, 100030}, {37798, 104957}, {35467, 109885}, {33307, 114812}, {31301, 119740},
    {29435, 124668}, {27697, 129595}, {26077, 134523}, {24564, 139451}, {23150, 144378}, {21828, 149306},
    {20589, 154234}, {19428, 159161}, {18339, 164089}, {17317, 169017}, {16357, 173944}, {15454, 178872},
    {14605, 183800}, {13807, 188727}, {13055, 193655}, {12346, 198582}, {11679, 203510}, {11050, 208438},
    {10456, 213365}, {9897, 218293},  {9368, 223221},  {8870, 228148},  {8398, 233076},  {7953, 238004},
    {7533, 242931},  {7136, 247859},  {6760, 252787},  {6405, 257714},  {6069, 262642},  {5751, 267570},
    {5451, 272497},  {5166, 277425},  {4897, 282352},  {4642, 287280},  {4401, 292208},  {4172, 297135},
    {3956, 302063},  {3751, 306991},  {3557, 311918},  {3373, 316846},  {3199, 321774},  {3034, 326701},
    {2877, 331629},  {2729, 336557},  {2588, 341484},  {2455, 346412},  {2329, 351340},  {2209, 356267},
    {2096, 361195},  {1988, 366122},  {1886, 371050},  {1790, 375978}};

/// ctxIdxInc of significant_coeff_flag in frame and in field 8x8 blocks, and of their last flag (Table 9-43).
inline constexpr uint8_t significance_increment_8x8[2][63] = {
    {0, 1, 2,  3,  4,  5,  5, 4, 4, 3, 3,  4,  4, 4, 5, 5,  4,  4,  4,  4, 3, 3,  6,  7, 7,  7,  8,  9,  10, 9,  8, 7,
     7, 6, 11, 12, 13, 11, 6, 7, 8, 9, 14, 10, 9, 8, 6, 11, 12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10, 12},
    {0,  1,  1,  2,  2,  3,  3,  4,  5,  6,  7,  7,  7, 8,  4,  5,  6,  9,  10, 10, 8,
     11, 12, 11, 9,  9,  10, 10, 8,  11, 12, 11, 9,  9, 10, 10, 8,  11, 12, 11, 9,  9,
     10, 10, 8,  13, 13, 9,  9,  10, 10, 8,  13, 13, 9, 9,  10, 10, 14, 14, 14, 14, 14}};
// Indexed by scan position, with one row for both frame and field blocks. There are 63 entries for
// 64 positions because the last position has no flag of its own: when the scan gets that far
// without a last flag, its level is known to be significant. The steps widen and narrow with
// position: 1 to 15 share increment 1, 16 to 31 share 2, and 60 to 62 share 8.
inline constexpr uint8_t last_increment_8x8[63] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                                                   2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4,
                                                   4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};

/// The row of rangeTabLPS as one word, qCodIRangeIdx 0 in the low byte: it is loaded before the range is known.
inline constexpr auto cabac_lps_ranges = [] {
    // The rows must start at zero, because the bytes are ORed into them.
    std::array<uint32_t, cabac_state_count> rows{};
    // States 2 * i and 2 * i + 1 get the same row: the range depends on pStateIdx alone, not on
    // which bin value is the more probable.
    for (int state = 0; state < cabac_state_count; ++state) {
        // The cast comes before the shift because a uint8_t would be promoted to int, which cannot
        // hold 240 << 24. For state 0 the bytes 128, 176, 208 and 240 give 0xF0D0B080, and a
        // reader gets entry q back with row >> 8 * q & 0xFF.
        for (int q = 0; q < 4; ++q) rows[state] |= uint32_t{range_tab_lps[state / 2][q]} << 8 * q;
    }
    return rows;
}();

/// Per state and bin value.
inline constexpr auto cabac_next_state = [] {
    std::array<std::array<cabac_state, 2>, cabac_state_count> next{};
    for (int state = 0; state < cabac_state_count; ++state) {
        // A state packs pStateIdx in the upper bits and the most probable bin value in bit 0, as 2
        // * pStateIdx + valMPS. The other two tables here rely on the same layout.
        const int index = state / 2;
        const int mps = state % 2;
        // Adding 2 raises the index by one and leaves bit 0 alone, so state 20 goes to 22. From
        // index 62 on the state stays as it is: 124 remains 124, and 126 remains 126.
        next[state][mps] = static_cast<cabac_state>(index < last_adaptive_state ? state + 2 : state);
        // Only at index 0 does a least probable symbol swap the most probable value: state 0 with
        // bin 1 goes to state 1, and state 1 with bin 0 to state 0. Elsewhere bit 0 is kept: state
        // 21 is index 10 with value 1, so bin 0 leads to 2 * 8 + 1 = 17.
        next[state][1 - mps] = static_cast<cabac_state>(2 * trans_idx_lps[index] + (index == 0 ? 1 - mps : mps));
    }
    return next;
}();

/// Per state and bin value.
inline constexpr auto cabac_bin_price = [] {
    // The largest price is 375978, so a 32-bit unsigned sum has room for 11423 bins before it can
    // overflow.
    std::array<std::array<uint32_t, 2>, cabac_state_count> prices{};
    for (int state = 0; state < cabac_state_count; ++state) {
        // The comparison picks the column: 0 when the bin equals the most probable value, 1 when
        // it differs. State 3 is index 1 with value 1, so bin 1 costs 60852, about 0.93 bit, and
        // bin 0 costs 70464, about 1.08 bits.
        for (int bin = 0; bin < 2; ++bin) prices[state][bin] = symbol_prices[state / 2][bin != state % 2];
    }
    return prices;
}();

}  // namespace quarnel
