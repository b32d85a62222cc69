// The one shape of the SIMD kernels that convert runs of packed pixels into rows of samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

/// Converts the leading units of a row of `units` (pixel pairs, or v210's groups of six pixels), as many as fill the
/// kernel's blocks, and returns how many that was. With a `lower_src` row (4:2:0) it writes that row's luma to
/// `lower_luma` too, and chroma from both rows; else (4:2:2) the lower pointers are null. It writes the luma of each
/// unit's pixels and one sample of Cb and of Cr a pair, and nothing else. Nothing needs alignment. Each family of
/// kernels says what the samples are.
template <typename Sample>
using run_kernel = ptrdiff_t(ptrdiff_t units, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                             Sample* lower_luma, Sample* cb, Sample* cr);

}  // namespace quarnel
