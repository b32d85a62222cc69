// Known colours, a picture packed by FFmpeg, the alpha plane, and jobs that convert nothing.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "convert/test_picture.h"
#include "support/ffmpeg.h"
#include "support/temp_file.h"

namespace quarnel {
namespace {

using enum colour_code;
using enum chroma_format;
using ycbcr = std::array<int, 3>;

/// The samples that a picture of one colour is converted to.
template <typename T>
ycbcr convert_colour(colour_code code, std::array<T, 4> pixel, chroma_format format, int depth) {
    // The other codes used with this function have four samples a pixel, so for bgr3 and r24c the
    // fourth element of pixel is never read.
    const int pixel_size = code == bgr3 || code == r24c ? 3 : 4;
    std::vector<T> source(4 * pixel_size);
    for (size_t i = 0; i < source.size(); ++i) source[i] = pixel[i % pixel_size];
    test_picture picture(2, 2, format, depth);
    // The stride is in bytes: 2 * 3 * 1 = 6 for bgr3, 2 * 4 * 4 = 32 for the float codes.
    picture.set_source(source.data(), 2, 2, 2 * pixel_size * sizeof(T));
    EXPECT_TRUE(dsp_convert_input(portable_converters, picture.job, code, format));
    // Luma is read at the far corner, but chroma at 0,0, because in 4:2:0 the chroma planes of a
    // 2x2 picture hold a single sample.
    return {picture.at(0, 1, 1), picture.at(1, 0, 0), picture.at(2, 0, 0)};
}

TEST(convert, colour_bars_have_their_bt601_values) {
    // By the bits red, green, blue.
    constexpr ycbcr bars[] = {{16, 128, 128}, {41, 240, 110},  {145, 54, 34},  {170, 166, 16},
                              {81, 90, 240},  {106, 202, 222}, {210, 16, 146}, {235, 128, 128}};
    // Bit 0 of the number is blue, bit 1 green and bit 2 red. Bar 6 has red and green on, which is
    // yellow: 210, 16, 146.
    for (int bar = 0; bar < 8; ++bar) {
        // The samples come out in memory order, blue first. The fourth one stays off in each bar,
        // so it must have no effect on the result.
        const auto pixel = [bar]<typename T>(T off, T on) {
            return std::array{bar & 1 ? on : off, bar & 2 ? on : off, bar & 4 ? on : off, off};
        };
        for (const chroma_format format : {yuv420, yuv422}) {
            const auto full = pixel(uint8_t{0}, uint8_t{255});
            const auto studio = pixel(uint8_t{16}, uint8_t{235});
            // The bgr codes span 0 to 255 and the r24c and r32c codes 16 to 235, yet both must
            // land exactly on the same table.
            for (const colour_code code : {bgr3, bgr4}) EXPECT_EQ(convert_colour(code, full, format, 8), bars[bar]);
            for (const colour_code code : {r24c, r32c}) EXPECT_EQ(convert_colour(code, studio, format, 8), bars[bar]);
            for (int c = 0; c < 3; ++c) {
                // The table holds values rounded to 8 bits, so a 10-bit sample divided by 4 can
                // only be expected within one step of it.
                EXPECT_NEAR(convert_colour(bgr4, full, format, 10)[c] / 4.0, bars[bar][c], 1);
                EXPECT_NEAR(convert_colour(b32f, pixel(0.0f, 1.0f), format, 8)[c], bars[bar][c], 1);
            }
        }
    }
}

TEST(convert, extreme_values_stay_in_range) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Codes above the nominal white of 235 are not cut: a grey of 255 keeps its luma of 255.
    EXPECT_EQ(convert_colour<uint8_t>(r32c, {255, 255, 255}, yuv420, 8), (ycbcr{255, 127, 127}));
    EXPECT_EQ(convert_colour<uint8_t>(bgr4, {255, 255, 255}, yuv420, 10), (ycbcr{940, 512, 512}));
    EXPECT_EQ(convert_colour<float>(b32f, {1, 1, 1}, yuv444, 10), (ycbcr{943, 512, 512}));
    // The expected values show the order of a y32f pixel: Cr first (-0.5 gives 64), then Cb (0.5
    // gives 960), then luma (1 gives 940).
    EXPECT_EQ(convert_colour<float>(y32f, {-0.5f, 0.5f, 1}, yuv422, 10), (ycbcr{940, 960, 64}));
    // Chroma far out of range goes to the nearest end, 255 or 0, but a luma of 1e9 is expected to
    // give 0, as infinities and NaN do below.
    EXPECT_EQ(convert_colour<float>(y32f, {-1000, 1000, 1e9f}, yuv420, 8), (ycbcr{0, 255, 0}));
    EXPECT_EQ(convert_colour<float>(y32f, {-infinity, infinity, nan}, yuv444, 9), (ycbcr{0, 0, 0}));
    // The bytes of two v210 rows in which every code is 1023.
    const std::vector<uint8_t> all_ones(32, 0xFF);
    test_picture picture(6, 2, yuv420, 8);
    picture.set_source(all_ones.data(), 6, 2, 16);
    ASSERT_TRUE(dsp_convert_input(portable_converters, picture.job, v210, yuv420));
    // 1023 / 4 is 255.75, which rounding would take to 256 and an 8-bit sample would wrap to 0.
    // The last sample of each plane's checked row must be 255 instead.
    EXPECT_EQ((ycbcr{picture.at(0, 5, 1), picture.at(1, 2, 0), picture.at(2, 0, 0)}), (ycbcr{255, 255, 255}));
}

TEST(convert, v210_packed_by_ffmpeg_comes_out_unchanged) {
    // v210 packs six pixels to a group, so 100 pixels are 16 whole groups and a partial one of
    // four.
    constexpr int width = 100;
    constexpr int height = 6;
    // In 4:2:2 the two chroma planes together hold as many samples as luma.
    std::vector<uint16_t> planar(2 * width * height);
    std::minstd_rand random;
    for (uint16_t& sample : planar) sample = 4 + random() % 1016;  // the other codes are reserved
    const test::temp_file input(std::span(reinterpret_cast<const uint8_t*>(planar.data()), 2 * planar.size()));
    const test::ffmpeg_result packed =
        test::run_ffmpeg("-f rawvideo -pix_fmt yuv422p10le -s 100x6 -i " + input.path() + " -c:v v210 -f rawvideo -");
    ASSERT_TRUE(packed.succeeded) << packed.messages;

    test_picture picture(width, height, yuv422, 10);
    // The stride is taken from the size of the output, so the padding that FFmpeg puts at the end
    // of a row need not be known here.
    picture.set_source(packed.output.data(), width, height, static_cast<int>(packed.output.size()) / height);
    ASSERT_TRUE(dsp_convert_input(portable_converters, picture.job, v210, yuv422));
    std::vector<uint16_t> unpacked;
    // Planes are joined in the order of the file, Y, Cb, Cr, and each row stops at the width,
    // which leaves out the spare samples between rows.
    for (const plane& p : picture.job.planes) {
        for (int y = 0; y < height; ++y)
            unpacked.insert(unpacked.end(), p.at<uint16_t>(0, y), p.at<uint16_t>(p.width, y));
    }
    EXPECT_EQ(unpacked, planar);
}

TEST(convert, alpha_comes_from_the_same_window_as_luma) {
    constexpr int width = 20;
    constexpr int height = 6;
    const std::vector<uint8_t> source(width * height * 3 / 2);
    std::vector<uint8_t> alpha(width * height);
    // There are 120 samples, fewer than 256, so each value tells its own position: 20 * row +
    // column.
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i);
    test_picture picture(16, 4, yuv420, 8);
    picture.set_source(source.data(), width, height, width);
    picture.job.src_aux = alpha.data();
    // The picture has no alpha plane until add_alpha, so this job has alpha to read but nowhere to
    // put it, and must still succeed.
    ASSERT_TRUE(dsp_convert_input(portable_converters, picture.job, i420, yuv420))
        << "a stream without alpha ignores the plane";
    picture.add_alpha();
    ASSERT_TRUE(dsp_convert_input(portable_converters, picture.job, i420, yuv420));
    // The window starts at column 2 and row 2, so the first sample is 42 and the last is 5 * 20 +
    // 17 = 117. Even offsets keep 4:2:0 chroma aligned with luma.
    EXPECT_EQ(picture.at(3, 0, 0), 2 * width + 2);
    EXPECT_EQ(picture.at(3, 15, 3), 5 * width + 17);
}

TEST(convert, jobs_that_write_nothing) {
    test_picture picture(72, 48, yuv420, 8);
    // This must come before set_source: the same code is refused below once the job has a source.
    EXPECT_TRUE(dsp_convert_input(portable_converters, picture.job, h264, yuv420)) << "no source";
    EXPECT_FALSE(dsp_convert_input(portable_converters, picture.job, colour_code{colour_code_count}, yuv420));
    const uint8_t never_read = 0;
    // One byte stands in for a 72x48 picture, so the calls below must return without reading the
    // source.
    picture.set_source(&never_read, 72, 48, 72);
    EXPECT_FALSE(dsp_convert_input(portable_converters, picture.job, h264, yuv420));
    EXPECT_TRUE(dsp_convert_input(portable_converters, picture.job, i422, yuv420)) << "too narrow for the notice";
    // The planes are shared by all the calls above, so a single look at the end covers each of
    // them.
    EXPECT_EQ(picture.at(0, 16, 16), picture.untouched());
}

}  // namespace
}  // namespace quarnel
