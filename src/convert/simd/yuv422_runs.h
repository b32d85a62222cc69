// The SIMD kernels that split runs of 8-bit YUY2 and UYVY pixel pairs into 8- and 10-bit rows, one for each instruction
// set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

/// Splits the leading pixel pairs of two rows of `pairs` pairs (four bytes each: luma first in YUY2, chroma first in
/// UYVY) into 4:2:0, as many as fill the kernel's blocks, and returns how many that was. Per pair it writes two luma
/// samples of each row and one of Cb and of Cr, the mean of the two rows' codes rounded down, and nothing else. One
/// row alone (8-bit 4:2:2, whose lower pointers are null) is left to the portable code, which the compiler vectorises.
/// Nothing needs alignment.
using yuv422_run_kernel = ptrdiff_t(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, uint8_t* luma,
                                    uint8_t* lower_luma, uint8_t* cb, uint8_t* cr);

/// The same into 10-bit samples, each code times four, for 4:2:2 as well: its chroma is the code, 4:2:0's the mean of
/// the two rows' codes rounded up, each times four.
using yuv422_run_kernel_10 = ptrdiff_t(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, uint16_t* luma,
                                       uint16_t* lower_luma, uint16_t* cb, uint16_t* cr);

yuv422_run_kernel cvt_yuy2_run_ssse3, cvt_uyvy_run_ssse3;           ///< blocks of 8 pairs
yuv422_run_kernel cvt_yuy2_run_avx2, cvt_uyvy_run_avx2;             ///< blocks of 16 pairs
yuv422_run_kernel_10 cvt_yuy2_run_10_ssse3, cvt_uyvy_run_10_ssse3;  ///< blocks of 4 pairs
yuv422_run_kernel_10 cvt_yuy2_run_10_avx2, cvt_uyvy_run_10_avx2;    ///< blocks of 8 pairs

}  // namespace quarnel
