// The SIMD kernels that split runs of 8-bit YUY2 and UYVY pixel pairs into 8- and 10-bit rows, one for each instruction
// set.
#pragma once

#include "convert/simd/run_kernel.h"

namespace quarnel {

/// The run_kernel of YUY2 and UYVY (four bytes a pair: luma first in YUY2, chroma first in UYVY).
///
/// Into 8-bit samples, it splits two rows into 4:2:0: each chroma sample is the mean of the two rows' codes rounded
/// down. One row alone (8-bit 4:2:2, whose lower pointers are null) is left to the portable code, which the compiler
/// vectorises, and the kernel returns 0.
///
/// Into 10-bit samples each code is times four, for 4:2:2 as well: its chroma is the code, 4:2:0's the mean of the two
/// rows' codes rounded up, each times four.
///
/// The kernels of each instruction set, for YUY2 (`LumaByte` 0) and UYVY (1). SSSE3 takes blocks of 8 pairs into 8
/// bits and 4 into 10, AVX2 twice that.
template <int LumaByte, typename Sample>
ptrdiff_t cvt_yuv422_run_ssse3(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                               Sample* lower_luma, Sample* cb, Sample* cr);
template <int LumaByte, typename Sample>
ptrdiff_t cvt_yuv422_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                              Sample* lower_luma, Sample* cb, Sample* cr);

}  // namespace quarnel
