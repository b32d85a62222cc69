// The SIMD kernels that convert runs of Y32F and B32F pixel pairs into 8- and 10-bit rows.
#pragma once

#include "convert/simd/run_kernel.h"

namespace quarnel {

enum class float_layout : uint8_t { y32f, b32f };

/// The run_kernel of pixels of four floats, in blocks of 4 pairs. Its samples are exactly those that the portable
/// reader of the layout gives at `BitDepth` (8 or 10, which `Sample` holds).
template <float_layout Layout, typename Sample, int BitDepth>
ptrdiff_t cvt_float_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                             Sample* lower_luma, Sample* cb, Sample* cr);

}  // namespace quarnel
