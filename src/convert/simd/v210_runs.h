// The SIMD kernels that unpack runs of whole v210 groups into 10-bit rows, one for each instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

/// Unpacks the leading groups of a row of `groups` v210 groups (16 bytes and six pixels each), as many as fill the
/// kernel's blocks, and returns how many that was. Per group it writes six luma samples, each the source's 10-bit code,
/// and three of Cb and of Cr, and nothing else. With a `lower_src` row (4:2:0) it writes its luma to `lower_luma`, and
/// each chroma sample is the rounded mean of the two rows' codes; else (4:2:2) the lower pointers are null and chroma
/// is the code itself. Nothing needs alignment.
using v210_run_kernel = ptrdiff_t(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, uint16_t* luma,
                                  uint16_t* lower_luma, uint16_t* cb, uint16_t* cr);

/// The same into 8-bit samples: each the rounded quarter of a code, or the rounded eighth of two, and at most 255.
using v210_run_kernel_8 = ptrdiff_t(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, uint8_t* luma,
                                    uint8_t* lower_luma, uint8_t* cb, uint8_t* cr);

v210_run_kernel cvt_v210_run_ssse3;  ///< blocks of 8 groups
v210_run_kernel cvt_v210_run_avx2;   ///< blocks of 16 groups
v210_run_kernel_8 cvt_v210_run_8_ssse3;
v210_run_kernel_8 cvt_v210_run_8_avx2;

}  // namespace quarnel
