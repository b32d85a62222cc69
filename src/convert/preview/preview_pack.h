// The portable packing of previews: one loop over pixel pairs, with a layout that packs them. The SIMD forms take its
// tables, and its loop for the pixels that do not fill a vector.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/bt601.h"
#include "convert/preview/preview.h"

namespace quarnel {
namespace {

inline constexpr int fraction_bits = 23;

/// What a sample value adds to the RGB components, in fixed point.
struct rgb_terms {
    int64_t luma;  ///< includes the rounding half
    int64_t cb_to_green;
    int64_t cb_to_blue;
    int64_t cr_to_green;
    int64_t cr_to_red;
};

inline constexpr std::array<rgb_terms, 256> ycbcr_to_rgb_lut = [] {
    using namespace bt601;
    constexpr double cb_to_blue = 2 * (1 - kb) * full_range / studio_chroma_range;
    constexpr double cr_to_red = 2 * (1 - kr) * full_range / studio_chroma_range;
    const auto fixed = [](double x) { return static_cast<int64_t>(x * (1 << fraction_bits) + (x < 0 ? -0.5 : 0.5)); };

    std::array<rgb_terms, 256> lut{};
    for (int value = 0; value < 256; ++value) {
        const int colour = value - 128;
        lut[value] = {fixed(std::max(value - studio_black, 0) * full_range / studio_luma_range + 0.5),
                      fixed(colour * cb_to_blue * kb / kg), fixed(colour * cb_to_blue),
                      fixed(colour * cr_to_red * kr / kg), fixed(colour * cr_to_red)};
    }
    return lut;
}();

/// No sum lies further than this outside 0..255. A table, because strong colours would defeat the branch predictor.
inline constexpr int saturation_reach = 288;
inline constexpr auto saturation_lut = [] {
    std::array<uint8_t, 256 + 2 * saturation_reach> lut{};
    for (int i = 0; i < std::ssize(lut); ++i) lut[i] = static_cast<uint8_t>(std::clamp(i - saturation_reach, 0, 255));
    return lut;
}();

// Blue has the widest swing.
static_assert((ycbcr_to_rgb_lut[0].luma + ycbcr_to_rgb_lut[0].cb_to_blue) >> fraction_bits >= -saturation_reach);
static_assert((ycbcr_to_rgb_lut[255].luma + ycbcr_to_rgb_lut[255].cb_to_blue) >> fraction_bits <=
              255 + saturation_reach);

// A layout is constructed from the chroma of a pair, and puts its left (side 0) or right (side 1) pixel.

template <int PixelBytes>
class rgb_layout {
public:
    static constexpr int pixel_bytes = PixelBytes;

    rgb_layout(uint8_t cb, uint8_t cr)
        : colour_{ycbcr_to_rgb_lut[cr].cr_to_red, -ycbcr_to_rgb_lut[cb].cb_to_green - ycbcr_to_rgb_lut[cr].cr_to_green,
                  ycbcr_to_rgb_lut[cb].cb_to_blue} {}

    void put(uint8_t* pixel, uint8_t y, int /*side*/) const {
        const int64_t luma = ycbcr_to_rgb_lut[y].luma;
        pixel[0] = saturate(luma + colour_.b);
        pixel[1] = saturate(luma + colour_.g);
        pixel[2] = saturate(luma + colour_.r);
        if constexpr (PixelBytes == 4) pixel[3] = UINT8_MAX;
    }

private:
    static uint8_t saturate(int64_t sum) { return saturation_lut[(sum >> fraction_bits) + saturation_reach]; }

    bt601::rgb<int64_t> colour_;
};

template <int LumaByte>
class yuv_layout {
public:
    static constexpr int pixel_bytes = 2;

    yuv_layout(uint8_t cb, uint8_t cr) : chroma_{cb, cr} {}

    void put(uint8_t* pixel, uint8_t y, int side) const {
        pixel[LumaByte] = y;
        pixel[1 - LumaByte] = chroma_[side];
    }

private:
    std::array<uint8_t, 2> chroma_;
};

/// Converts the `Rows` rows that share one chroma row.
template <typename Layout, int Rows>
void pack_rows(uint8_t* __restrict dst, ptrdiff_t pitch, const uint8_t* __restrict luma, ptrdiff_t luma_stride,
               const uint8_t* __restrict cb, const uint8_t* __restrict cr, ptrdiff_t width) {
    const auto pack_pair = [&](ptrdiff_t pair, int pixels) {
        const Layout layout(cb[pair], cr[pair]);
        for (int row = 0; row < Rows; ++row) {
            for (int side = 0; side < pixels; ++side) {
                const ptrdiff_t x = 2 * pair + side;
                layout.put(dst + row * pitch + x * Layout::pixel_bytes, luma[row * luma_stride + x], side);
            }
        }
    };
    for (ptrdiff_t pair = 0; pair < width / 2; ++pair) pack_pair(pair, 2);
    if (width % 2 == 1) pack_pair(width / 2, 1);
}

/// Converts the rows of a picture by `PackRows`, the `Rows` rows at a time that share one chroma row.
template <int Rows, auto PackRows>
void pack_rows_of_picture(uint8_t* dst, int pitch, int src_stride, const preview_plane_set& planes, int width,
                          int height) {
    for (ptrdiff_t step = 0; step < height / Rows; ++step) {
        const ptrdiff_t chroma_offset = step * (src_stride / 2);
        PackRows(dst + step * Rows * pitch, pitch, planes.y + step * Rows * src_stride, src_stride,
                 planes.cb + chroma_offset, planes.cr + chroma_offset, width);
    }
}

template <typename Layout, int Rows>
constexpr preview_converter pack_picture = pack_rows_of_picture<Rows, pack_rows<Layout, Rows>>;

}  // namespace

/// The AVX2 forms, of BGR4 and BGR3 from 4:2:0 and 4:2:2; null for the others.
preview_converter preview_find_converter_avx2(chroma_format format, preview_layout layout);

}  // namespace quarnel
