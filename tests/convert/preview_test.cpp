// The preview converters against the BT.601 formulas, on buffers of exactly the needed size.
#include "convert/preview/preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace quarnel {
namespace {

using bytes = std::vector<uint8_t>;

// Gives the bytes of one pixel in memory order, two to four of them by layout, computed in
// floating point so as not to share the rounding of the converters.
bytes expected_pixel(preview_layout layout, int x, uint8_t y, uint8_t cb, uint8_t cr) {
    // A pair of pixels shares one Cb and one Cr: the even column carries Cb and the odd one Cr.
    const uint8_t chroma = x % 2 ? cr : cb;
    if (layout == preview_layout::yuy2) return {y, chroma};
    if (layout == preview_layout::uyvy) return {chroma, y};
    // Luma below 16 counts as black before chroma is added, so 0 and 16 give the same pixel. Luma
    // above 235 goes past 1 and is cut only at the end.
    const double luma = std::max(y - 16, 0) / 219.0;
    const double blue = luma + 1.772 * (cb - 128) / 224;
    const double red = luma + 1.402 * (cr - 128) / 224;
    bytes pixel;
    // Green is solved from Y = 0.299 R + 0.587 G + 0.114 B with red and blue not yet clamped;
    // clamping them first would change it for saturated colours. The last value becomes an opaque
    // 255.
    for (const double value : {blue, (luma - 0.299 * red - 0.114 * blue) / 0.587, red, 1.0}) {
        pixel.push_back(static_cast<uint8_t>(std::lround(255 * std::clamp(value, 0.0, 1.0))));
    }
    // For bgr3 this drops the fourth byte.
    pixel.resize(preview_bytes_per_pixel(layout));
    return pixel;
}

void check_preview(chroma_format format, preview_layout layout, int width, int height, bool bottom_up, cpu_flags cpu) {
    // The stride is even and wider than the picture, so chroma rows are exactly half of it: width
    // 17 gives 20 and 10.
    const int stride = (width + 3) & ~1;
    const int rows_per_chroma = format == chroma_format::yuv420 ? 2 : 1;
    std::minstd_rand random(width);
    const auto noise = [&](int count) {
        bytes samples(count);
        for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random() >> 8);
        return samples;
    };
    const bytes luma = noise(stride * height);
    // With 5 rows in 4:2:0 only two chroma rows exist, so a converter that reached for a third
    // would read past the buffer.
    const bytes cb = noise(stride / 2 * (height / rows_per_chroma));
    const bytes cr = noise(stride / 2 * (height / rows_per_chroma));

    const int pixel_bytes = preview_bytes_per_pixel(layout);
    const int gap = 5;
    const int row_bytes = width * pixel_bytes + gap;
    // A bottom-up frame starts at its last row in memory and steps back with a negative pitch.
    const int pitch = bottom_up ? -row_bytes : row_bytes;
    const int top = bottom_up ? (height - 1) * row_bytes : 0;
    // The gap after the last row is left out, and the frame starts as noise so that a stray write
    // shows.
    bytes frame = noise(height * row_bytes - gap);
    // Starting from a copy means that gaps and unconverted rows are expected to keep their noise.
    bytes expected = frame;
    // An odd last row has no chroma of its own in 4:2:0 and must stay untouched; in 4:2:2 the
    // remainder is 0 and every row is converted.
    for (int y = 0; y < height - height % rows_per_chroma; ++y) {
        for (int x = 0; x < width; ++x) {
            // In 4:2:0 with a stride of 18, the pixel at x 5, y 3 uses chroma sample 1 * 9 + 2 =
            // 11.
            const int chroma = y / rows_per_chroma * (stride / 2) + x / 2;
            const bytes pixel = expected_pixel(layout, x, luma[y * stride + x], cb[chroma], cr[chroma]);
            std::copy(pixel.begin(), pixel.end(), &expected[top + y * pitch + x * pixel_bytes]);
        }
    }
    preview_find_converter(format, layout, cpu)(&frame[top], pitch, stride, {luma.data(), cb.data(), cr.data()}, width,
                                                height);
    EXPECT_EQ(frame, expected) << "format " << int(format) << ", layout " << int(layout) << ", width " << width
                               << ", instruction sets " << cpu;
}

TEST(preview, every_layout_gives_the_right_bytes_and_no_others) {
    using enum preview_layout;
    // The portable forms, and the newest that this processor has.
    for (const cpu_flags cpu : {cpu_flags{0}, cpu_detect_for_option(0)}) {
        for (const chroma_format format : {chroma_format::yuv420, chroma_format::yuv422}) {
            for (const preview_layout layout : {bgr4, bgr3, yuy2, uyvy}) {
                // Width 1 is half a pair, 17 leaves one pixel after 16, and 134 leaves six after
                // eight runs of 16.
                for (const int width : {1, 16, 17, 134}) {
                    check_preview(format, layout, width, 8, false, cpu);
                    check_preview(format, layout, width, 5, true, cpu);
                }
            }
        }
    }
}

// Every luma sample with every pair of chroma samples, through the SIMD forms and the portable ones: 128 rows of
// 4:2:2, a pair for each value of Cb, for each value of Cr.
TEST(preview, the_avx2_forms_write_the_portable_bytes_for_every_sample_value) {
    const cpu_flags cpu = cpu_detect_for_option(0);
    if (!cpu_has(cpu, cpu_avx2)) GTEST_SKIP() << "no AVX2 on this processor";
    constexpr int width = 512, height = 128;
    bytes luma(width * height), cb(width / 2 * height), cr(width / 2 * height);
    for (int y = 0; y < height; ++y) {
        // For one pair of columns, 2 * y + x % 2 runs through 0 to 255 once over the 128 rows.
        // Adding 37 per pair only rotates that order, so each Cb still meets every luma value
        // while neighbouring pairs differ.
        for (int x = 0; x < width; ++x) luma[y * width + x] = static_cast<uint8_t>(2 * y + x % 2 + 37 * (x / 2));
        for (int pair = 0; pair < width / 2; ++pair) cb[y * width / 2 + pair] = static_cast<uint8_t>(pair);
    }
    for (const preview_layout layout : {preview_layout::bgr4, preview_layout::bgr3}) {
        const preview_converter simd = preview_find_converter(chroma_format::yuv422, layout, cpu);
        const preview_converter portable = preview_find_converter(chroma_format::yuv422, layout, 0);
        // If both lookups gave the same function, the comparison would prove nothing.
        ASSERT_NE(simd, portable);
        const int pitch = width * preview_bytes_per_pixel(layout);
        bytes expected(pitch * height), result(pitch * height);
        // An int counter is needed, since a uint8_t would wrap before reaching 256.
        for (int red = 0; red < 256; ++red) {
            std::fill(cr.begin(), cr.end(), static_cast<uint8_t>(red));
            portable(expected.data(), pitch, width, {luma.data(), cb.data(), cr.data()}, width, height);
            simd(result.data(), pitch, width, {luma.data(), cb.data(), cr.data()}, width, height);
            ASSERT_EQ(result, expected) << "layout " << int(layout) << ", Cr " << red;
        }
    }
}

// Callers must check for null before calling what the lookup returns.
TEST(preview, has_no_converter_for_monochrome_or_444) {
    for (const cpu_flags cpu : {cpu_flags{0}, cpu_detect_for_option(0)}) {
        EXPECT_EQ(preview_find_converter(chroma_format::monochrome, preview_layout::bgr4, cpu), nullptr);
        EXPECT_EQ(preview_find_converter(chroma_format::yuv444, preview_layout::yuy2, cpu), nullptr);
    }
}

}  // namespace
}  // namespace quarnel
