// The SIMD kernel that splits runs of 8-bit VUYA pixel pairs into 8- and 10-bit rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

/// Splits the leading pixel pairs of a row of `pairs` pairs of VUYA pixels (four bytes each: V, U, Y and A, which is
/// left out) into 4:2:2, or of two rows into 4:2:0, as many as fill the kernel's blocks of 8 pairs, and returns how
/// many that was. Per pair it writes two luma samples of each row and one of Cb and of Cr, exactly as the portable
/// reader does, and nothing else: 4:2:2 the rounded mean of the pair's codes, 4:2:0 that of the four pixels' codes, at
/// 8 bits, or at 10 with every code times four. The lower pointers are null for 4:2:2. Nothing needs alignment.
template <typename Sample>
ptrdiff_t cvt_vuya_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                            Sample* lower_luma, Sample* cb, Sample* cr);

}  // namespace quarnel
