// The SIMD kernels that convert runs of 8-bit BGRX and BGR pixel pairs into 8-bit YCbCr rows.
#pragma once

#include "convert/simd/run_kernel.h"

namespace quarnel {

/// The run_kernel of BGRX and BGR pixels (four or three bytes each, blue first), into 8-bit samples. It reads nothing
/// beyond the row. Its samples are exactly those that the tables of rgb_tables.h give; chroma in 4:2:0 is that of the
/// four pixels.
///
/// For pixels of `PixelBytes` bytes, full-range RGB (BGR3, BGR4) or studio-range (R24C, R32C), blocks of 8 pairs.
template <int PixelBytes, bool StudioRange>
ptrdiff_t cvt_rgb_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, uint8_t* luma,
                           uint8_t* lower_luma, uint8_t* cb, uint8_t* cr);

}  // namespace quarnel
