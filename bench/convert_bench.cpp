// The time that converting one 1080p picture takes, for the common source formats and the previews.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "convert/convert.h"
#include "convert/preview/preview.h"

namespace quarnel {
namespace {

using enum colour_code;
using enum chroma_format;

// Times the converters on a noise picture of 1920 by 1080. The `BENCHMARK_CAPTURE` rows at the end
// bind their arguments to one of two functions: `convert` turns a source layout into planar
// pictures, and `preview` turns planar 4:2:0 into a display layout. Both fill their buffers and
// look up the converter before the benchmark loop starts, so that one iteration is one conversion.
// Rows that differ in `cpu_opt` alone can be compared with each other.
constexpr int width = 1920;
constexpr int height = 1080;

/// Random bytes, or random floats from 0 to 1.
std::vector<uint8_t> noise(size_t size, bool floats = false) {
    std::vector<uint8_t> bytes(size);
    // Without a seed the generator starts from its fixed default state, so each run converts the
    // same bytes and the timings stay comparable.
    std::mt19937 random;
    // Whole 4-byte words are written, so `size` has to be a multiple of 4, or the last copy would
    // pass the end.
    for (size_t i = 0; i < size; i += sizeof(uint32_t)) {
        const auto word = static_cast<uint32_t>(random());
        // Scales by 2^-32: 0x80000000 becomes 0.5, and 0xffffffff, which rounds up to 2^32 as a
        // float, becomes exactly 1.
        const float fraction = static_cast<float>(word) * 0x1p-32f;
        std::memcpy(&bytes[i], floats ? static_cast<const void*>(&fraction) : &word, sizeof word);
    }
    return bytes;
}

/// With the converters that a `cpu_opt` setting admits: 0, the fastest, unless the row says otherwise.
void convert(benchmark::State& state, colour_code code, int stride, chroma_format format, int depth, bool progressive,
             int cpu_opt = 0) {
    const convert_table converters = cvt_init_dispatch(cpu_detect_for_option(cpu_opt));
    // Twice stride times height also covers planar 4:2:0, where `stride` is that of luma alone and
    // the picture takes 1.5 times as much. The two float layouts get real fractions, since random
    // bits would include NaNs and infinities.
    const std::vector<uint8_t> source = noise(size_t{2} * stride * height, code == y32f || code == b32f);
    const int sample_bytes = depth == 8 ? 1 : 2;
    const int plane_bytes = width * height * sample_bytes;
    // Three planes of full size; chroma is smaller in both formats and leaves a part of its plane
    // unused.
    std::vector<uint8_t> planes(3 * plane_bytes);
    convert_job job;
    job.planes[0] = {planes.data(), width, width, height, 0, sample_bytes};
    for (const int i : {1, 2}) {
        // Chroma is 960 samples wide, and 540 rows high for 4:2:0 or 1080 for 4:2:2.
        job.planes[i] = {
            &planes[i * plane_bytes], width / 2, width / 2, height / (format == yuv420 ? 2 : 1), 0, sample_bytes};
    }
    job.bit_depth = depth;
    job.src = source.data();
    job.src_width = width;
    job.src_height = height;
    job.src_stride = stride;
    job.progressive = progressive;
    for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(dsp_convert_input(converters, job, code, format));
}

void preview(benchmark::State& state, preview_layout layout, int cpu_opt = 0) {
    const std::vector<uint8_t> source = noise(2 * width * height);
    // The chroma planes start at bytes 2,073,600 and 3,110,400. A 4:2:0 picture needs 518,400
    // bytes in each, half of the space between them.
    const preview_plane_set planes{source.data(), &source[width * height], &source[width * height * 3 / 2]};
    const int pitch = width * preview_bytes_per_pixel(layout);
    std::vector<uint8_t> frame(pitch * height);
    const preview_converter converter = preview_find_converter(yuv420, layout, cpu_detect_for_option(cpu_opt));
    for ([[maybe_unused]] auto _ : state) converter(frame.data(), pitch, width, planes, width, height);
}

BENCHMARK_CAPTURE(convert, i420_to_420, i420, width, yuv420, 8, true);
BENCHMARK_CAPTURE(convert, yuy2_to_420, yuy2, 2 * width, yuv420, 8, true);
BENCHMARK_CAPTURE(convert, yuy2_to_420_ssse3, yuy2, 2 * width, yuv420, 8, true, 6);
BENCHMARK_CAPTURE(convert, yuy2_to_420_portable, yuy2, 2 * width, yuv420, 8, true, 1);
BENCHMARK_CAPTURE(convert, uyvy_to_420_by_field, uyvy, 2 * width, yuv420, 8, false);
BENCHMARK_CAPTURE(convert, uyvy_to_422, uyvy, 2 * width, yuv422, 8, true);
BENCHMARK_CAPTURE(convert, uyvy_to_422_10bit, uyvy, 2 * width, yuv422, 10, true);
BENCHMARK_CAPTURE(convert, uyvy_to_422_10bit_portable, uyvy, 2 * width, yuv422, 10, true, 1);
BENCHMARK_CAPTURE(convert, vuya_to_420, vuya, 4 * width, yuv420, 8, true);
BENCHMARK_CAPTURE(convert, vuya_to_420_portable, vuya, 4 * width, yuv420, 8, true, 1);
BENCHMARK_CAPTURE(convert, vuya_to_422_10bit, vuya, 4 * width, yuv422, 10, true);
BENCHMARK_CAPTURE(convert, vuya_to_422_10bit_portable, vuya, 4 * width, yuv422, 10, true, 1);
BENCHMARK_CAPTURE(convert, bgr3_to_420, bgr3, 3 * width, yuv420, 8, true);
BENCHMARK_CAPTURE(convert, bgr3_to_420_portable, bgr3, 3 * width, yuv420, 8, true, 1);
BENCHMARK_CAPTURE(convert, bgr4_to_420, bgr4, 4 * width, yuv420, 8, true);
BENCHMARK_CAPTURE(convert, bgr4_to_420_portable, bgr4, 4 * width, yuv420, 8, true, 1);
BENCHMARK_CAPTURE(convert, bgr4_to_422, bgr4, 4 * width, yuv422, 8, true);
BENCHMARK_CAPTURE(convert, bgr4_to_422_portable, bgr4, 4 * width, yuv422, 8, true, 1);
BENCHMARK_CAPTURE(convert, bgr4_to_422_10bit, bgr4, 4 * width, yuv422, 10, true);
// Six v210 pixels take 16 bytes, so a row is 1920 / 6 * 16 = 5120 bytes. The division leaves no
// remainder at this width.
BENCHMARK_CAPTURE(convert, v210_to_420, v210, width / 6 * 16, yuv420, 8, true);
BENCHMARK_CAPTURE(convert, v210_to_420_portable, v210, width / 6 * 16, yuv420, 8, true, 1);
BENCHMARK_CAPTURE(convert, v210_to_420_10bit, v210, width / 6 * 16, yuv420, 10, true);
BENCHMARK_CAPTURE(convert, v210_to_420_10bit_portable, v210, width / 6 * 16, yuv420, 10, true, 1);
BENCHMARK_CAPTURE(convert, v210_to_422_10bit, v210, width / 6 * 16, yuv422, 10, true);
BENCHMARK_CAPTURE(convert, v210_to_422_10bit_ssse3, v210, width / 6 * 16, yuv422, 10, true, 6);
BENCHMARK_CAPTURE(convert, v210_to_422_10bit_portable, v210, width / 6 * 16, yuv422, 10, true, 1);
// Four floats of 4 bytes for each pixel make a row of 30,720 bytes.
BENCHMARK_CAPTURE(convert, y32f_to_422_10bit, y32f, 16 * width, yuv422, 10, true);
BENCHMARK_CAPTURE(convert, y32f_to_422_10bit_portable, y32f, 16 * width, yuv422, 10, true, 1);
BENCHMARK_CAPTURE(convert, b32f_to_420, b32f, 16 * width, yuv420, 8, true);
BENCHMARK_CAPTURE(convert, b32f_to_420_portable, b32f, 16 * width, yuv420, 8, true, 1);
BENCHMARK_CAPTURE(preview, 420_to_bgr4, preview_layout::bgr4);
BENCHMARK_CAPTURE(preview, 420_to_bgr4_portable, preview_layout::bgr4, 1);
BENCHMARK_CAPTURE(preview, 420_to_bgr3, preview_layout::bgr3);
BENCHMARK_CAPTURE(preview, 420_to_bgr3_portable, preview_layout::bgr3, 1);
BENCHMARK_CAPTURE(preview, 420_to_uyvy, preview_layout::uyvy);

}  // namespace
}  // namespace quarnel
