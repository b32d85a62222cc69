// Readers of 8-bit RGB: by table for 8-bit pictures, by multiplication for deeper ones.
#include "convert/plane_writers.h"
#include "convert/rgb_tables.h"
#include "convert/simd/rgb_runs.h"

namespace quarnel {
namespace {

using bt601::rgb;
using rgb_to_ycbcr::positions, rgb_to_ycbcr::fraction_bits;

// Byte offsets within a pixel. The readers below leave the fourth byte of a four-byte pixel
// unread.
enum { blue_byte, green_byte, red_byte };

// The full-range recipe squeezes luma and adds the black level, the studio one keeps luma at scale
// 1. Black sums to 4224 in the full-range luma field, and 4224 >> 8 is 16.
constexpr rgb_to_ycbcr::table rgb_full_to_ycbcr_lut = rgb_to_ycbcr::make_table(rgb_to_ycbcr::full_range);
constexpr rgb_to_ycbcr::table rgb_studio_to_ycbcr_lut = rgb_to_ycbcr::make_table(rgb_to_ycbcr::studio_range);

/// The chroma of a pair is the sum of both pixels' table entries.
template <int PixelBytes, const rgb_to_ycbcr::table& Lut>
struct table_reader {
    using sample = uint8_t;
    static constexpr packed_format format{.group_bytes = 2 * PixelBytes, .centred = true, .by_field = true};

    explicit table_reader(int /*bit_depth*/) {}

    std::array<pixel_pair<uint64_t>, 1> read(const uint8_t* pair) const {
        const uint64_t left = look_up(pair);
        const uint64_t right = look_up(pair + PixelBytes);
        // 48 + 8 = 56, so a pixel's luma is the top byte of its sum. In left + right the luma
        // fields may carry out of the 64 bits, which does no harm because only chroma is read from
        // that sum.
        constexpr int luma_at = positions[rgb_to_ycbcr::luma] + fraction_bits[rgb_to_ycbcr::luma];
        return {{{step(left, luma_at), step(right, luma_at), left + right}}};
    }

    // The second argument is log2 of the pixels summed: two from one row, four from two rows.
    cb_cr<int> chroma(uint64_t sum) const { return mean(sum, 1); }
    cb_cr<int> chroma(uint64_t upper, uint64_t lower) const { return mean(upper + lower, 2); }

private:
    static uint64_t look_up(const uint8_t* pixel) {
        // One addition per component sums Y, Cb and Cr together, as no field can carry into the
        // next.
        return Lut.r[pixel[red_byte]] + Lut.g[pixel[green_byte]] + Lut.b[pixel[blue_byte]];
    }

    // The cast cuts off the fields above the wanted one. It does not clamp, so the table's caps
    // must keep each result within 255.
    static int step(uint64_t sum, int position) { return static_cast<uint8_t>(sum >> position); }

    static cb_cr<int> mean(uint64_t sum, int log2_pixels) {
        using enum rgb_to_ycbcr::field;
        // Every entry carries its own rounding half, so dividing the sum by the pixel count leaves
        // exactly one half. Two black pixels give a Cr field of 2 * 32896 = 65792, and 65792 >> 9
        // is 128.
        return {step(sum, positions[cb] + fraction_bits[cb] + log2_pixels),
                step(sum, positions[cr] + fraction_bits[cr] + log2_pixels)};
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

    // At 10 bits unit_ is 1 << 14, which is 4 output steps with 12 fraction bits.
    explicit deep_bgr4(int bit_depth)
        : unit_(1 << (precision + bit_depth - 8)),
          one_pixel_(static_cast<float>(unit_)),
          two_pixels_(static_cast<float>(unit_) / 2) {}

    std::array<pixel_pair<rgb<int16_t>>, 1> read(const uint8_t* pair) const {
        const rgb<int16_t> left = load(pair);
        // The left pixel is handed on as plain RGB, and its chroma is computed only once it is
        // known whether a lower row joins in.
        return {{{luma(left), luma(load(pair + pixel_bytes)), left}}};
    }

    cb_cr<int> chroma(const rgb<int16_t>& pixel) const { return chroma_by(one_pixel_, pixel); }
    cb_cr<int> chroma(const rgb<int16_t>& upper, const rgb<int16_t>& lower) const {
        // The weights are halved instead of the sum, so the mean of two rows is rounded once. The
        // sum reaches at most 510 and fits int16_t.
        return chroma_by(two_pixels_, upper + lower);
    }

private:
    static constexpr int precision = 12;

    static rgb<int16_t> load(const uint8_t* pixel) { return {pixel[red_byte], pixel[green_byte], pixel[blue_byte]}; }

    int component(const rgb<int16_t>& weights, const rgb<int16_t>& pixel, int level) const {
        // The level is given in 8-bit steps and scaled by unit_. For black luma at 10 bits, (16 *
        // 16384 + 2048) >> 12 is 64.
        return (dot(weights, pixel) + level * unit_ + (1 << (precision - 1))) >> precision;
    }

    int luma(const rgb<int16_t>& pixel) const { return component(one_pixel_.y, pixel, bt601::studio_black); }

    cb_cr<int> chroma_by(const bt601::matrix<int16_t>& matrix, const rgb<int16_t>& pixel) const {
        return {component(matrix.cb, pixel, neutral_chroma), component(matrix.cr, pixel, neutral_chroma)};
    }

    // Must stay declared before the matrices, whose initialisers read it.
    int unit_;  ///< one 8-bit step, in fixed point at the picture's depth
    bt601::matrix<int16_t> one_pixel_;
    bt601::matrix<int16_t> two_pixels_;
};

using enum chroma_format;

// Pixel size and range flag must match the reader that the kernel is paired with below; true goes
// with the studio-range table.
constexpr run_kernel<uint8_t>* bgr3_avx2 = cvt_rgb_run_avx2<3, false>;
constexpr run_kernel<uint8_t>* bgr4_avx2 = cvt_rgb_run_avx2<4, false>;
constexpr run_kernel<uint8_t>* r24c_avx2 = cvt_rgb_run_avx2<3, true>;
constexpr run_kernel<uint8_t>* r32c_avx2 = cvt_rgb_run_avx2<4, true>;

}  // namespace

// clang-format off
void cvt_bgr3_to_420(const convert_job& job) { convert_packed<yuv420, bgr3>(job); }
void cvt_bgr3_to_422(const convert_job& job) { convert_packed<yuv422, bgr3>(job); }
// Only the bgr4 conversions name a second reader, deep_bgr4, which produces 16-bit samples.
void cvt_bgr4_to_420(const convert_job& job) { convert_packed<yuv420, bgr4, deep_bgr4>(job); }
void cvt_bgr4_to_422(const convert_job& job) { convert_packed<yuv422, bgr4, deep_bgr4>(job); }
void cvt_r24c_to_420(const convert_job& job) { convert_packed<yuv420, r24c>(job); }
void cvt_r24c_to_422(const convert_job& job) { convert_packed<yuv422, r24c>(job); }
void cvt_r32c_to_420(const convert_job& job) { convert_packed<yuv420, r32c>(job); }
void cvt_r32c_to_422(const convert_job& job) { convert_packed<yuv422, r32c>(job); }
void cvt_bgr3_to_420_avx2(const convert_job& job) { convert_packed<yuv420, with_kernels<bgr3, bgr3_avx2>>(job); }
void cvt_bgr3_to_422_avx2(const convert_job& job) { convert_packed<yuv422, with_kernels<bgr3, bgr3_avx2>>(job); }
// The kernel is attached to the 8-bit reader alone; deep_bgr4 is passed without one.
void cvt_bgr4_to_420_avx2(const convert_job& job) { convert_packed<yuv420, with_kernels<bgr4, bgr4_avx2>, deep_bgr4>(job); }
void cvt_bgr4_to_422_avx2(const convert_job& job) { convert_packed<yuv422, with_kernels<bgr4, bgr4_avx2>, deep_bgr4>(job); }
void cvt_r24c_to_420_avx2(const convert_job& job) { convert_packed<yuv420, with_kernels<r24c, r24c_avx2>>(job); }
void cvt_r24c_to_422_avx2(const convert_job& job) { convert_packed<yuv422, with_kernels<r24c, r24c_avx2>>(job); }
void cvt_r32c_to_420_avx2(const convert_job& job) { convert_packed<yuv420, with_kernels<r32c, r32c_avx2>>(job); }
void cvt_r32c_to_422_avx2(const convert_job& job) { convert_packed<yuv422, with_kernels<r32c, r32c_avx2>>(job); }
// clang-format on

}  // namespace quarnel
