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

bytes expected_pixel(preview_layout layout, int x, uint8_t y, uint8_t cb, uint8_t cr) {
    const uint8_t chroma = x % 2 ? cr : cb;
    if (layout == preview_layout::yuy2) return {y, chroma};
    if (layout == preview_layout::uyvy) return {chroma, y};
    const double luma = std::max(y - 16, 0) / 219.0;
    const double blue = luma + 1.772 * (cb - 128) / 224;
    const double red = luma + 1.402 * (cr - 128) / 224;
    bytes pixel;
    for (const double value : {blue, (luma - 0.299 * red - 0.114 * blue) / 0.587, red, 1.0}) {
        pixel.push_back(static_cast<uint8_t>(std::lround(255 * std::clamp(value, 0.0, 1.0))));
    }
    pixel.resize(preview_bytes_per_pixel(layout));
    return pixel;
}

void check_preview(chroma_format format, preview_layout layout, int width, int height, bool bottom_up) {
    const int stride = (width + 3) & ~1;
    const int rows_per_chroma = format == chroma_format::yuv420 ? 2 : 1;
    std::minstd_rand random(width);
    const auto noise = [&](int count) {
        bytes samples(count);
        for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random() >> 8);
        return samples;
    };
    const bytes luma = noise(stride * height);
    const bytes cb = noise(stride / 2 * (height / rows_per_chroma));
    const bytes cr = noise(stride / 2 * (height / rows_per_chroma));

    const int pixel_bytes = preview_bytes_per_pixel(layout);
    const int gap = 5;
    const int row_bytes = width * pixel_bytes + gap;
    const int pitch = bottom_up ? -row_bytes : row_bytes;
    const int top = bottom_up ? (height - 1) * row_bytes : 0;
    bytes frame = noise(height * row_bytes - gap);
    bytes expected = frame;
    for (int y = 0; y < height - height % rows_per_chroma; ++y) {
        for (int x = 0; x < width; ++x) {
            const int chroma = y / rows_per_chroma * (stride / 2) + x / 2;
            const bytes pixel = expected_pixel(layout, x, luma[y * stride + x], cb[chroma], cr[chroma]);
            std::copy(pixel.begin(), pixel.end(), &expected[top + y * pitch + x * pixel_bytes]);
        }
    }
    preview_find_converter(format, layout)(&frame[top], pitch, stride, {luma.data(), cb.data(), cr.data()}, width,
                                           height);
    EXPECT_EQ(frame, expected) << "format " << int(format) << ", layout " << int(layout) << ", width " << width;
}

TEST(preview, every_layout_gives_the_right_bytes_and_no_others) {
    using enum preview_layout;
    for (const chroma_format format : {chroma_format::yuv420, chroma_format::yuv422}) {
        for (const preview_layout layout : {bgr4, bgr3, yuy2, uyvy}) {
            for (const int width : {1, 16, 17, 134}) {
                check_preview(format, layout, width, 8, false);
                check_preview(format, layout, width, 5, true);
            }
        }
    }
}

TEST(preview, has_no_converter_for_monochrome_or_444) {
    EXPECT_EQ(preview_find_converter(chroma_format::monochrome, preview_layout::bgr4), nullptr);
    EXPECT_EQ(preview_find_converter(chroma_format::yuv444, preview_layout::yuy2), nullptr);
}

}  // namespace
}  // namespace quarnel
