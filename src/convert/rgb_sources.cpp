// Readers of 8-bit RGB: by table for 8-bit pictures, by multiplication for deeper ones.
#include "convert/bt601.h"
#include "convert/plane_writers.h"

namespace quarnel {
namespace {

using bt601::rgb;

enum { blue_byte, green_byte, red_byte };

// A table entry holds what one component adds to Y and Cr (in 1/256 of a step) and to Cb (in 1/32), in fields wide
// enough that a single addition sums all three, and that the chroma of four pixels can be summed too.
constexpr int cb_position = 0;
constexpr int cr_position = 20;
constexpr int luma_position = 48;
constexpr int cb_fraction_bits = 5;
constexpr int fraction_bits = 8;

using rgb_lut = rgb<std::array<uint64_t, 256>>;

/// The offsets carry the black level, the chroma midpoint and the rounding half, and keep falling shares above zero.
struct lut_recipe {
    double luma_scale;
    double chroma_scale;
    rgb<double> luma_offset;
    rgb<double> cb_offset;
};

constexpr rgb_lut make_lut(const lut_recipe& recipe) {
    using bt601::kb, bt601::kg, bt601::kr;
    constexpr rgb<double> cr_offset{0, 27520, 5376};
    // Studio RGB beyond its nominal range must not push chroma past 255.
    constexpr uint64_t largest_red_cr = 32637;
    constexpr uint64_t largest_blue_cb = 1019;

    rgb_lut lut{};
    for (int value = 0; value < 256; ++value) {
        const auto share = [value](double offset, double factor) {
            return static_cast<uint64_t>(std::max(offset + factor * value + 0.5, 0.0));
        };
        const auto entry = [](uint64_t luma, uint64_t cb, uint64_t cr) {
            return luma << luma_position | cb << cb_position | cr << cr_position;
        };
        const double luma = 256 * recipe.luma_scale;
        const double cb = recipe.chroma_scale / (2 * (1 - kb));
        const double cr = 256 * recipe.chroma_scale / (2 * (1 - kr));
        // The green share of Cb is rounded to 1/16 and the blue one to 1/8.
        lut.r[value] = entry(share(recipe.luma_offset.r, luma * kr), share(recipe.cb_offset.r, -32 * cb * kr),
                             std::min(share(cr_offset.r, cr * (1 - kr)), largest_red_cr));
        lut.g[value] = entry(share(recipe.luma_offset.g, luma * kg), 2 * share(recipe.cb_offset.g, -16 * cb * kg),
                             share(cr_offset.g, -cr * kg));
        lut.b[value] = entry(share(recipe.luma_offset.b, luma * kb),
                             4 * std::min(share(recipe.cb_offset.b, 8 * cb * (1 - kb)), largest_blue_cb),
                             share(cr_offset.b, -cr * kb));
    }
    return lut;
}

constexpr rgb_lut rgb_full_to_ycbcr_lut = make_lut({.luma_scale = bt601::studio_luma_range / bt601::full_range,
                                                    .chroma_scale = bt601::studio_chroma_range / bt601::full_range,
                                                    .luma_offset = {0, 4224, 0},
                                                    .cb_offset = {1391.36, 1360.13, -0.01}});

constexpr rgb_lut rgb_studio_to_ycbcr_lut =
    make_lut({.luma_scale = 1,
              .chroma_scale = bt601::studio_chroma_range / bt601::studio_luma_range,
              .luma_offset = {0.01, 128.01, 0.03},
              .cb_offset = {1392, 1360.15, -0.09}});

/// The chroma of a pair is the sum of both pixels' table entries.
template <int PixelBytes, const rgb_lut& Lut>
struct table_reader {
    using sample = uint8_t;
    static constexpr packed_format format{.group_bytes = 2 * PixelBytes, .centred = true, .by_field = true};

    explicit table_reader(int /*bit_depth*/) {}

    std::array<pixel_pair<uint64_t>, 1> read(const uint8_t* pair) const {
        const uint64_t left = look_up(pair);
        const uint64_t right = look_up(pair + PixelBytes);
        return {
            {{step(left, luma_position + fraction_bits), step(right, luma_position + fraction_bits), left + right}}};
    }

    cb_cr<int> chroma(uint64_t sum) const { return mean(sum, 1); }
    cb_cr<int> chroma(uint64_t upper, uint64_t lower) const { return mean(upper + lower, 2); }

private:
    static uint64_t look_up(const uint8_t* pixel) {
        return Lut.r[pixel[red_byte]] + Lut.g[pixel[green_byte]] + Lut.b[pixel[blue_byte]];
    }

    static int step(uint64_t sum, int position) { return static_cast<uint8_t>(sum >> position); }

    static cb_cr<int> mean(uint64_t sum, int log2_pixels) {
        return {step(sum, cb_position + cb_fraction_bits + log2_pixels),
                step(sum, cr_position + fraction_bits + log2_pixels)};
    }
};

using bgr3 = table_reader<3, rgb_full_to_ycbcr_lut>;
using bgr4 = table_reader<4, rgb_full_to_ycbcr_lut>;
using r24c = table_reader<3, rgb_studio_to_ycbcr_lut>;
using r32c = table_reader<4, rgb_studio_to_ycbcr_lut>;

/// The chroma of a pair is that of its left pixel. Every result lies in the studio range, so none needs clamping.
class deep_bgr4 {
public:
    using sample = uint16_t;
    static constexpr int pixel_bytes = 4;
    static constexpr packed_format format{.group_bytes = 2 * pixel_bytes, .centred = true};

    explicit deep_bgr4(int bit_depth)
        : unit_(1 << (precision + bit_depth - 8)),
          one_pixel_(static_cast<float>(unit_)),
          two_pixels_(static_cast<float>(unit_) / 2) {}

    std::array<pixel_pair<rgb<int16_t>>, 1> read(const uint8_t* pair) const {
        const rgb<int16_t> left = load(pair);
        return {{{luma(left), luma(load(pair + pixel_bytes)), left}}};
    }

    cb_cr<int> chroma(const rgb<int16_t>& pixel) const { return chroma_by(one_pixel_, pixel); }
    cb_cr<int> chroma(const rgb<int16_t>& upper, const rgb<int16_t>& lower) const {
        return chroma_by(two_pixels_, upper + lower);
    }

private:
    static constexpr int precision = 12;

    static rgb<int16_t> load(const uint8_t* pixel) { return {pixel[red_byte], pixel[green_byte], pixel[blue_byte]}; }

    int component(const rgb<int16_t>& weights, const rgb<int16_t>& pixel, int level) const {
        return (dot(weights, pixel) + level * unit_ + (1 << (precision - 1))) >> precision;
    }

    int luma(const rgb<int16_t>& pixel) const { return component(one_pixel_.y, pixel, bt601::studio_black); }

    cb_cr<int> chroma_by(const bt601::matrix<int16_t>& matrix, const rgb<int16_t>& pixel) const {
        return {component(matrix.cb, pixel, neutral_chroma), component(matrix.cr, pixel, neutral_chroma)};
    }

    int unit_;  ///< one 8-bit step, in fixed point at the picture's depth
    bt601::matrix<int16_t> one_pixel_;
    bt601::matrix<int16_t> two_pixels_;
};

using enum chroma_format;

}  // namespace

// clang-format off
void cvt_bgr3_to_420(const convert_job& job) { convert_packed<yuv420, bgr3>(job); }
void cvt_bgr3_to_422(const convert_job& job) { convert_packed<yuv422, bgr3>(job); }
void cvt_bgr4_to_420(const convert_job& job) { convert_packed<yuv420, bgr4, deep_bgr4>(job); }
void cvt_bgr4_to_422(const convert_job& job) { convert_packed<yuv422, bgr4, deep_bgr4>(job); }
void cvt_r24c_to_420(const convert_job& job) { convert_packed<yuv420, r24c>(job); }
void cvt_r24c_to_422(const convert_job& job) { convert_packed<yuv422, r24c>(job); }
void cvt_r32c_to_420(const convert_job& job) { convert_packed<yuv420, r32c>(job); }
void cvt_r32c_to_422(const convert_job& job) { convert_packed<yuv422, r32c>(job); }
// clang-format on

}  // namespace quarnel
