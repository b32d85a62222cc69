// The SIMD kernels that convert runs of 8-bit BGRX and BGR pixel pairs into 8-bit YCbCr rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

/// Converts the leading pixel pairs of a row of `pairs` pairs of BGRX or BGR pixels (four or three bytes each, blue
/// first), as many as fill the kernel's blocks, and returns how many that was. It reads nothing beyond the row. Per
/// pair it writes two luma samples and one of Cb and of Cr, exactly as the tables of rgb_tables.h give them, and
/// nothing else. With a `lower_src` row (4:2:0) it writes its luma to `lower_luma`, and chroma is that of the four
/// pixels; else (4:2:2) the lower pointers are null. Nothing needs alignment.
using rgb_run_kernel = ptrdiff_t(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, uint8_t* luma,
                                 uint8_t* lower_luma, uint8_t* cb, uint8_t* cr);

/// For pixels of `PixelBytes` bytes, full-range RGB (BGR3, BGR4) or studio-range (R24C, R32C), blocks of 8 pairs.
template <int PixelBytes, bool StudioRange>
ptrdiff_t cvt_rgb_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, uint8_t* luma,
                           uint8_t* lower_luma, uint8_t* cb, uint8_t* cr);

}  // namespace quarnel
