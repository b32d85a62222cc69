// RGB previews with AVX2, sixteen pixels a step, in the portable form's fixed point. A chroma term is split into its
// whole part, a multiple of 2^fraction_bits, and the rest, so that every sum fits 32 bits: the floor of luma plus a
// term is the whole part plus the floor of luma plus the rest, which is never negative.
#include <immintrin.h>

#include "convert/preview/preview_pack.h"

namespace quarnel {
namespace {

using wide_vec = __m256i;

constexpr int64_t fraction_mask = (int64_t{1} << fraction_bits) - 1;

/// A pair's terms from one chroma sample: those of its own colour (blue from Cb, red from Cr), then those of green.
struct alignas(16) chroma_terms {
    int32_t own_whole;
    int32_t own_rest;
    int32_t green_whole;
    int32_t green_rest;
};

constexpr int32_t whole_of(int64_t term) {
    return static_cast<int32_t>(term >> fraction_bits);
}
constexpr int32_t rest_of(int64_t term) {
    return static_cast<int32_t>(term & fraction_mask);
}

template <bool FromCb>
constexpr std::array<chroma_terms, 256> chroma_terms_by_value = [] {
    std::array<chroma_terms, 256> terms{};
    for (int value = 0; value < 256; ++value) {
        const rgb_terms& t = ycbcr_to_rgb_lut[value];
        const int64_t own = FromCb ? t.cb_to_blue : t.cr_to_red;
        const int64_t green = -(FromCb ? t.cb_to_green : t.cr_to_green);
        terms[value] = {whole_of(own), rest_of(own), whole_of(green), rest_of(green)};
    }
    return terms;
}();

// The table's luma term rounds (255 m / 219 + 1/2) 2^23 with m = max(y - 16, 0). Since 255 * 2^23 = 219 Q + 57, that
// is 2^22 + m Q + floor((114 m + 219) / 438), and the floor is a product and a shift; the assertion below holds it to
// the table for every sample value. Above studio white the term passes 2^31, so it is unsigned.
constexpr uint32_t luma_step = (255u << fraction_bits) / 219;
constexpr uint32_t floor_438_factor = 9577;  // floor(x / 438) = x * 9577 >> 22 for x up to 114 * 239 + 219
constexpr int floor_438_shift = 22;

constexpr uint32_t luma_term(int y) {
    const uint32_t m = static_cast<uint32_t>(std::max(y - bt601::studio_black, 0));
    return (1u << (fraction_bits - 1)) + m * luma_step + ((114 * m + 219) * floor_438_factor >> floor_438_shift);
}

static_assert(fraction_bits == 23 && (255u << fraction_bits) == 219 * luma_step + 57);
static_assert([] {
    for (int y = 0; y < 256; ++y) {
        if (luma_term(y) != ycbcr_to_rgb_lut[y].luma) return false;
    }
    return true;
}());

// Luma plus both of green's rests fits an unsigned 32-bit lane.
static_assert(ycbcr_to_rgb_lut[255].luma + 2 * fraction_mask <= UINT32_MAX);

/// luma_term() of 8 samples.
wide_vec luma_terms(const uint8_t* samples) {
    const wide_vec y = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)));
    const wide_vec m =
        _mm256_max_epi32(_mm256_sub_epi32(y, _mm256_set1_epi32(bt601::studio_black)), _mm256_setzero_si256());
    const wide_vec rounding = _mm256_srli_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(m, _mm256_set1_epi32(114)), _mm256_set1_epi32(219)),
                           _mm256_set1_epi32(floor_438_factor)),
        floor_438_shift);
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(m, _mm256_set1_epi32(static_cast<int>(luma_step))),
                                             _mm256_set1_epi32(1 << (fraction_bits - 1))),
                            rounding);
}

/// The whole parts and rests of blue, green and red, for 8 pixels.
struct pixel_terms {
    wide_vec whole[3];
    wide_vec rest[3];
};

/// The four terms of 8 pairs from one chroma component, each by pair: pairs 0 to 3 in the lower half, 4 to 7 in the
/// upper.
struct pair_terms {
    wide_vec own_whole, own_rest, green_whole, green_rest;
};

pair_terms terms_of_pairs(const std::array<chroma_terms, 256>& table, const uint8_t* samples) {
    wide_vec rows[4];
    for (int pair = 0; pair < 4; ++pair) {
        const auto entry = [&](int at) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(&table[samples[at]]));
        };
        rows[pair] = _mm256_inserti128_si256(_mm256_castsi128_si256(entry(pair)), entry(pair + 4), 1);
    }
    const wide_vec own01 = _mm256_unpacklo_epi32(rows[0], rows[1]), green01 = _mm256_unpackhi_epi32(rows[0], rows[1]);
    const wide_vec own23 = _mm256_unpacklo_epi32(rows[2], rows[3]), green23 = _mm256_unpackhi_epi32(rows[2], rows[3]);
    return {_mm256_unpacklo_epi64(own01, own23), _mm256_unpackhi_epi64(own01, own23),
            _mm256_unpacklo_epi64(green01, green23), _mm256_unpackhi_epi64(green01, green23)};
}

/// The terms of the 16 pixels of 8 pairs, as two sets of 8 in pixel order.
std::array<pixel_terms, 2> terms_of_pixels(const uint8_t* cb, const uint8_t* cr) {
    const pair_terms blue = terms_of_pairs(chroma_terms_by_value<true>, cb);
    const pair_terms red = terms_of_pairs(chroma_terms_by_value<false>, cr);
    // Green's rests add up to less than 2^(fraction_bits + 1), which the luma sum allows for.
    const wide_vec by_pair[2][3] = {
        {blue.own_whole, _mm256_add_epi32(blue.green_whole, red.green_whole), red.own_whole},
        {blue.own_rest, _mm256_add_epi32(blue.green_rest, red.green_rest), red.own_rest}};
    std::array<pixel_terms, 2> pixels;
    for (int half = 0; half < 2; ++half) {
        const wide_vec spread =
            half ? _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7) : _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
        for (int channel = 0; channel < 3; ++channel) {
            pixels[half].whole[channel] = _mm256_permutevar8x32_epi32(by_pair[0][channel], spread);
            pixels[half].rest[channel] = _mm256_permutevar8x32_epi32(by_pair[1][channel], spread);
        }
    }
    return pixels;
}

/// Blue, green and red of 8 pixels, unclamped.
struct colours {
    wide_vec channel[3];
};

colours colours_of(const uint8_t* samples, const pixel_terms& terms) {
    const wide_vec luma = luma_terms(samples);
    colours result;
    for (int channel = 0; channel < 3; ++channel) {
        const wide_vec floor = _mm256_srli_epi32(_mm256_add_epi32(luma, terms.rest[channel]), fraction_bits);
        result.channel[channel] = _mm256_add_epi32(floor, terms.whole[channel]);
    }
    return result;
}

/// 16 pixels in RGB layouts.
struct bgra_pixels {
    wide_vec first;  ///< pixels 0 to 7, 4 bytes each
    wide_vec second;
};

/// Packing saturates the colours into bytes, which is the clamp that the table does.
bgra_pixels bgra_of(const colours& first, const colours& second) {
    // Within each half, pixels 0 to 3 and 8 to 11, then 4 to 7 and 12 to 15.
    const wide_vec blue = _mm256_packs_epi32(first.channel[0], second.channel[0]);
    const wide_vec green = _mm256_packs_epi32(first.channel[1], second.channel[1]);
    const wide_vec red = _mm256_packs_epi32(first.channel[2], second.channel[2]);
    const wide_vec blue_green = _mm256_packus_epi16(blue, green);
    const wide_vec red_alpha = _mm256_packus_epi16(red, _mm256_set1_epi16(255));
    const wide_vec bg = _mm256_unpacklo_epi8(blue_green, _mm256_srli_si256(blue_green, 8));
    const wide_vec ra = _mm256_unpacklo_epi8(red_alpha, _mm256_srli_si256(red_alpha, 8));
    return {_mm256_unpacklo_epi16(bg, ra), _mm256_unpackhi_epi16(bg, ra)};
}

/// Stores 16 pixels of `PixelBytes` bytes, and nothing beyond them.
template <int PixelBytes>
void store_pixels(uint8_t* out, const bgra_pixels& pixels) {
    if constexpr (PixelBytes == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels.first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), pixels.second);
    } else {
        // Each half's 4 pixels without alpha, in its lowest 12 bytes, then the two halves' 24 bytes together.
        const wide_vec without_alpha = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2,
                                                        4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const wide_vec together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
        for (int half = 0; half < 2; ++half) {
            const wide_vec packed = _mm256_permutevar8x32_epi32(
                _mm256_shuffle_epi8(half ? pixels.second : pixels.first, without_alpha), together);
            uint8_t* const at = out + 24 * half;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), _mm256_extracti128_si256(packed, 1));
        }
    }
}

/// Converts the `Rows` rows that share one chroma row into pixels of `PixelBytes` bytes.
template <int PixelBytes, int Rows>
void pack_rgb_rows(uint8_t* dst, ptrdiff_t pitch, const uint8_t* luma, ptrdiff_t luma_stride, const uint8_t* cb,
                   const uint8_t* cr, ptrdiff_t width) {
    constexpr ptrdiff_t step = 16;
    ptrdiff_t x = 0;
    for (; x + step <= width; x += step) {
        const std::array<pixel_terms, 2> terms = terms_of_pixels(cb + x / 2, cr + x / 2);
        for (int row = 0; row < Rows; ++row) {
            const uint8_t* const samples = luma + row * luma_stride + x;
            store_pixels<PixelBytes>(dst + row * pitch + PixelBytes * x,
                                     bgra_of(colours_of(samples, terms[0]), colours_of(samples + 8, terms[1])));
        }
    }
    if (x < width) {
        pack_rows<rgb_layout<PixelBytes>, Rows>(dst + PixelBytes * x, pitch, luma + x, luma_stride, cb + x / 2,
                                                cr + x / 2, width - x);
    }
}

}  // namespace

preview_converter preview_find_converter_avx2(chroma_format format, preview_layout layout) {
    if (layout != preview_layout::bgr4 && layout != preview_layout::bgr3) return nullptr;
    const bool four = layout == preview_layout::bgr4;
    if (format == chroma_format::yuv420) {
        return four ? pack_rows_of_picture<2, pack_rgb_rows<4, 2>> : pack_rows_of_picture<2, pack_rgb_rows<3, 2>>;
    }
    if (format == chroma_format::yuv422) {
        return four ? pack_rows_of_picture<1, pack_rgb_rows<4, 1>> : pack_rows_of_picture<1, pack_rgb_rows<3, 1>>;
    }
    return nullptr;
}

}  // namespace quarnel
