// The SIMD kernels that unpack runs of whole v210 groups into 10-bit rows, one for each instruction set.
#pragma once

#include "convert/simd/run_kernel.h"

namespace quarnel {

/// The run_kernel of v210, whose units are groups of 16 bytes and six pixels.
///
/// Into 10-bit samples each luma sample is the source's code; each chroma sample is the code itself in 4:2:2, and the
/// rounded mean of the two rows' codes in 4:2:0. Into 8-bit samples each is the rounded quarter of a code, or the
/// rounded eighth of two, and at most 255.
run_kernel<uint16_t> cvt_v210_run_ssse3;  ///< blocks of 8 groups
run_kernel<uint16_t> cvt_v210_run_avx2;   ///< blocks of 16 groups
run_kernel<uint8_t> cvt_v210_run_8_ssse3;
run_kernel<uint8_t> cvt_v210_run_8_avx2;

}  // namespace quarnel
