// Sample types and chroma formats: the two axes along which pixel code is a template.
#pragma once

#include <concepts>
#include <cstdint>

namespace quarnel {

/// uint8_t holds 8-bit samples, uint16_t samples of 9 and 10 bits.
template <typename T>
concept SampleType = std::same_as<T, uint8_t> || std::same_as<T, uint16_t>;

/// The values are chroma_format_idc.
enum class chroma_format : uint8_t { monochrome = 0, yuv420 = 1, yuv422 = 2, yuv444 = 3 };

/// Width of one chroma component of a macroblock (MbWidthC).
constexpr int chroma_mb_width(chroma_format format) {
    return format == chroma_format::monochrome ? 0 : format == chroma_format::yuv444 ? 16 : 8;
}

/// Height of one chroma component of a macroblock (MbHeightC).
constexpr int chroma_mb_height(chroma_format format) {
    return format == chroma_format::monochrome ? 0 : format == chroma_format::yuv420 ? 8 : 16;
}

constexpr int max_sample_value(int bit_depth) {
    return (1 << bit_depth) - 1;
}

/// QpBdOffset of H.264 7.4.2.1.1.
constexpr int qp_bit_depth_offset(int bit_depth) {
    return 6 * (bit_depth - 8);
}

}  // namespace quarnel
