// The SIMD kernel that splits runs of 8-bit VUYA pixel pairs into 8- and 10-bit rows.
#pragma once

#include "convert/simd/run_kernel.h"

namespace quarnel {

/// The run_kernel of VUYA pixels (four bytes each: V, U, Y and A, which is left out), in blocks of 8 pairs. Its samples
/// are exactly the portable reader's: chroma is the rounded mean of the pair's codes in 4:2:2, of the four pixels'
/// codes in 4:2:0, at 8 bits, or at 10 with every code times four.
template <typename Sample>
ptrdiff_t cvt_vuya_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                            Sample* lower_luma, Sample* cb, Sample* cr);

}  // namespace quarnel
