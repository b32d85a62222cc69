// The SIMD kernels that convert runs of Y32F and B32F pixel pairs into 8- and 10-bit rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

enum class float_layout : uint8_t { y32f, b32f };

template <typename Sample>
using float_run_kernel = ptrdiff_t(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                                   Sample* lower_luma, Sample* cb, Sample* cr);

/// Converts the leading pixel pairs of a row of `pairs` pairs of four-float pixels into 4:2:2, or of two rows into
/// 4:2:0, as many as fill the kernel's blocks of 4 pairs, and returns how many that was. Per pair it writes two luma
/// samples of each row and one of Cb and of Cr, exactly as the portable reader of the layout gives them at `BitDepth`
/// (8 or 10, which `Sample` holds), and nothing else. The lower pointers are null for 4:2:2. Nothing needs alignment.
template <float_layout Layout, typename Sample, int BitDepth>
ptrdiff_t cvt_float_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                             Sample* lower_luma, Sample* cb, Sample* cr);

}  // namespace quarnel
