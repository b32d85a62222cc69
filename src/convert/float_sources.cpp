// The cells of the formats with four single-precision floats a pixel: Y32F and B32F.
#include "convert/float_readers.h"
#include "convert/simd/float_runs.h"

namespace quarnel {
namespace {

// Joins the float readers to the row loops for packed formats, once portably and once with AVX2
// kernels. Each cell chooses by the job's bit depth: uint8_t samples at 8 bits, uint16_t samples
// above. In the AVX2 cells a kernel takes the leading pixel pairs of a row, and the reader's own
// read() converts what the kernel leaves.
template <chroma_format Format, float_layout Layout, template <typename> class Reader>
void convert_float_avx2(const convert_job& job) {
    // The deep kernel is instantiated for 10 bits alone, so a 9-bit job must not reach it.
    convert_packed_with<Format, Reader<uint8_t>, Reader<uint16_t>, kernel_list<cvt_float_run_avx2<Layout, uint8_t, 8>>,
                        kernel_list<cvt_float_run_avx2<Layout, uint16_t, 10>>>(job);
}

using enum chroma_format;

}  // namespace

// clang-format off
void cvt_y32f_to_420(const convert_job& job) { convert_packed<yuv420, y32f<uint8_t>, y32f<uint16_t>>(job); }
void cvt_y32f_to_422(const convert_job& job) { convert_packed<yuv422, y32f<uint8_t>, y32f<uint16_t>>(job); }
// 4:4:4 goes pixel by pixel through full_chroma, which does not use write_run.
void cvt_y32f_to_444(const convert_job& job) { convert_packed<yuv444, y32f<uint8_t>, y32f<uint16_t>>(job); }
void cvt_b32f_to_420(const convert_job& job) { convert_packed<yuv420, b32f<uint8_t>, b32f<uint16_t>>(job); }
void cvt_b32f_to_422(const convert_job& job) { convert_packed<yuv422, b32f<uint8_t>, b32f<uint16_t>>(job); }
void cvt_b32f_to_444(const convert_job& job) { convert_packed<yuv444, b32f<uint8_t>, b32f<uint16_t>>(job); }
void cvt_y32f_to_420_avx2(const convert_job& job) { convert_float_avx2<yuv420, float_layout::y32f, y32f>(job); }
void cvt_y32f_to_422_avx2(const convert_job& job) { convert_float_avx2<yuv422, float_layout::y32f, y32f>(job); }
void cvt_b32f_to_420_avx2(const convert_job& job) { convert_float_avx2<yuv420, float_layout::b32f, b32f>(job); }
void cvt_b32f_to_422_avx2(const convert_job& job) { convert_float_avx2<yuv422, float_layout::b32f, b32f>(job); }
// clang-format on

}  // namespace quarnel
