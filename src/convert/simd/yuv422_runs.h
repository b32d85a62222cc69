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

/// The kernels of each instruction set, for YUY2 (`LumaByte` 0) and UYVY (1), into 8-bit samples (yuv422_run_kernel)
/// or 10-bit ones (yuv422_run_kernel_10). SSSE3 takes blocks of 8 pairs into 8 bits and 4 into 10, AVX2 twice that.
template <int LumaByte, typename Sample>
ptrdiff_t cvt_yuv422_run_ssse3(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                               Sample* lower_luma, Sample* cb, Sample* cr);
template <int LumaByte, typename Sample>
ptrdiff_t cvt_yuv422_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                              Sample* lower_luma, Sample* cb, Sample* cr);

}  // namespace quarnel
