// The cells of the conversion table: one converter for each pair of source format and chroma format.
#pragma once

#include <algorithm>
#include <array>

#include "convert/convert.h"

namespace quarnel {

/// The part of the source that is converted, in pixels.
struct crop_window {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// As much of the source's top left as the picture holds.
inline crop_window cvt_corner_window(const convert_job& job) {
    return {0, 0, std::min(job.planes[0].width, job.src_width), std::min(job.planes[0].height, job.src_height)};
}

/// As much of the source's middle as the picture holds. Even offsets keep the chroma siting and the field order.
inline crop_window cvt_crop_window(const convert_job& job) {
    const auto offset = [](int excess) { return (excess / 2 + 1) & ~1; };
    crop_window window = cvt_corner_window(job);
    window.x = offset(job.src_width - window.width);
    window.y = offset(job.src_height - window.height);
    return window;
}

/// v210 packs six pixels in four 32-bit words; the words that hold the first n pixels of a group, with their chroma.
inline constexpr std::array<int, 6> v210_words_holding_pixels = {0, 1, 2, 3, 3, 4};

/// The 8-bit chroma sample of a pixel without colour.
inline constexpr int neutral_chroma = 128;

/// Paints "FourCC is not supported" into the luma plane, if it is large enough, and leaves all else as it is.
convert_cell cvt_paint_unsupported;

// planar_sources.cpp
convert_cell cvt_yv12_to_400, cvt_yv12_to_420;
convert_cell cvt_i420_to_400, cvt_i420_to_420;
convert_cell cvt_i444_to_444;

// packed_yuv_sources.cpp
convert_cell cvt_yuy2_to_400, cvt_yuy2_to_420, cvt_yuy2_to_422;
convert_cell cvt_uyvy_to_400, cvt_uyvy_to_420, cvt_uyvy_to_422;
convert_cell cvt_vuya_to_420, cvt_vuya_to_422;
convert_cell cvt_v210_to_400, cvt_v210_to_420, cvt_v210_to_422;
convert_cell cvt_v210_to_420_ssse3, cvt_v210_to_422_ssse3;  ///< with the kernels of convert/simd
convert_cell cvt_v210_to_420_avx2, cvt_v210_to_422_avx2;
convert_cell cvt_yuy2_to_420_ssse3, cvt_yuy2_to_422_ssse3;  ///< 8- and 10-bit pictures with the kernels
convert_cell cvt_uyvy_to_420_ssse3, cvt_uyvy_to_422_ssse3;
convert_cell cvt_yuy2_to_420_avx2, cvt_yuy2_to_422_avx2;
convert_cell cvt_uyvy_to_420_avx2, cvt_uyvy_to_422_avx2;
convert_cell cvt_vuya_to_420_avx2, cvt_vuya_to_422_avx2;
convert_cell cvt_y32f_to_420_avx2, cvt_y32f_to_422_avx2;
convert_cell cvt_b32f_to_420_avx2, cvt_b32f_to_422_avx2;

// rgb_sources.cpp
convert_cell cvt_bgr3_to_420, cvt_bgr3_to_422;
convert_cell cvt_bgr4_to_420, cvt_bgr4_to_422;
convert_cell cvt_r24c_to_420, cvt_r24c_to_422;
convert_cell cvt_r32c_to_420, cvt_r32c_to_422;
convert_cell cvt_bgr3_to_420_avx2, cvt_bgr3_to_422_avx2;  ///< 8-bit pictures with the kernels, deeper ones without
convert_cell cvt_bgr4_to_420_avx2, cvt_bgr4_to_422_avx2;
convert_cell cvt_r24c_to_420_avx2, cvt_r24c_to_422_avx2;
convert_cell cvt_r32c_to_420_avx2, cvt_r32c_to_422_avx2;

// float_sources.cpp
convert_cell cvt_y32f_to_420, cvt_y32f_to_422, cvt_y32f_to_444;
convert_cell cvt_b32f_to_420, cvt_b32f_to_422, cvt_b32f_to_444;

}  // namespace quarnel
