// Readers of the formats with four single-precision floats a pixel: Y32F and B32F.
#include "convert/bt601.h"
#include "convert/plane_writers.h"

namespace quarnel {
namespace {

using bt601::rgb;

/// What both readers share: the levels of the picture's depth, and the way from a float to a sample.
template <SampleType Sample>
class float_reader {
public:
    using sample = Sample;
    static constexpr int pixel_bytes = 4 * sizeof(float);
    static constexpr packed_format format{.group_bytes = 2 * pixel_bytes, .stride_alignment = sizeof(float)};

protected:
    explicit float_reader(int bit_depth)
        : step_(static_cast<float>(1 << (bit_depth - 8))), max_(static_cast<float>(max_sample_value(bit_depth))) {}

    static float load(const uint8_t* pixel, int index) {
        float value;
        std::memcpy(&value, pixel + index * sizeof value, sizeof value);
        return value;
    }

    /// `above_black` and `colour` count samples.
    int luma_sample(float above_black) const { return to_sample(above_black + (bt601::studio_black * step_ + 0.5f)); }
    int chroma_sample(float colour) const { return to_sample(colour + (neutral_chroma * step_ + 0.5f)); }

    float step_;  ///< one 8-bit step in samples

private:
    /// What no 32-bit integer can hold, infinities and NaN among it, gives 0.
    int to_sample(float value) const {
        constexpr float integer_limit = 0x1p31f;
        const float finite = value < integer_limit ? value : 0.0f;
        return static_cast<int>(std::min(std::max(finite, 0.0f), max_));
    }

    float max_;
};

/// Y from 0 to 1, U and V from -0.5 to 0.5. 4:2:2 takes the chroma of the left pixel, 4:2:0 the mean of all four.
template <SampleType Sample>
class y32f : public float_reader<Sample> {
    using base = float_reader<Sample>;
    using base::load;
    enum { v, u, y };

public:
    struct pair_chroma {
        cb_cr<float> left;
        cb_cr<float> sum;
    };

    explicit y32f(int bit_depth)
        : base(bit_depth),
          luma_range_(static_cast<float>(bt601::studio_luma_range) * base::step_),
          chroma_range_(static_cast<float>(bt601::studio_chroma_range) * base::step_) {}

    std::array<pixel_pair<pair_chroma>, 1> read(const uint8_t* left) const {
        const uint8_t* right = left + base::pixel_bytes;
        const cb_cr<float> first = colour(left);
        const cb_cr<float> second = colour(right);
        return {{{luma(left), luma(right), {first, {first.cb + second.cb, first.cr + second.cr}}}}};
    }

    int luma(const uint8_t* pixel) const { return base::luma_sample(luma_range_ * load(pixel, y)); }
    cb_cr<int> pixel_chroma(const uint8_t* pixel) const { return scaled(colour(pixel), chroma_range_); }
    cb_cr<int> chroma(const pair_chroma& pair) const { return scaled(pair.left, chroma_range_); }

    cb_cr<int> chroma(const pair_chroma& upper, const pair_chroma& lower) const {
        return scaled({upper.sum.cb + lower.sum.cb, upper.sum.cr + lower.sum.cr}, chroma_range_ / 4);
    }

private:
    static cb_cr<float> colour(const uint8_t* pixel) { return {load(pixel, u), load(pixel, v)}; }

    cb_cr<int> scaled(cb_cr<float> value, float factor) const {
        return {base::chroma_sample(factor * value.cb), base::chroma_sample(factor * value.cr)};
    }

    float luma_range_;
    float chroma_range_;
};

/// B, G and R from 0 to 1, where 1 counts 2^depth steps. The chroma of a pair is that of its left pixel.
template <SampleType Sample>
class b32f : public float_reader<Sample> {
    using base = float_reader<Sample>;
    using base::load;
    enum { b, g, r };

public:
    explicit b32f(int bit_depth)
        : base(bit_depth),
          one_pixel_(static_cast<float>(1 << bit_depth)),
          two_pixels_(static_cast<float>(1 << (bit_depth - 1))) {}

    std::array<pixel_pair<rgb<float>>, 1> read(const uint8_t* left) const {
        return {{{luma(left), luma(left + base::pixel_bytes), colour(left)}}};
    }

    int luma(const uint8_t* pixel) const { return base::luma_sample(dot(one_pixel_.y, colour(pixel))); }
    cb_cr<int> pixel_chroma(const uint8_t* pixel) const { return chroma(colour(pixel)); }
    cb_cr<int> chroma(const rgb<float>& pixel) const { return chroma_by(one_pixel_, pixel); }

    cb_cr<int> chroma(const rgb<float>& upper, const rgb<float>& lower) const {
        return chroma_by(two_pixels_, upper + lower);
    }

private:
    static rgb<float> colour(const uint8_t* pixel) { return {load(pixel, r), load(pixel, g), load(pixel, b)}; }

    cb_cr<int> chroma_by(const bt601::matrix<float>& matrix, const rgb<float>& pixel) const {
        return {base::chroma_sample(dot(matrix.cb, pixel)), base::chroma_sample(dot(matrix.cr, pixel))};
    }

    bt601::matrix<float> one_pixel_;
    bt601::matrix<float> two_pixels_;
};

using enum chroma_format;

}  // namespace

// clang-format off
void cvt_y32f_to_420(const convert_job& job) { convert_packed<yuv420, y32f<uint8_t>, y32f<uint16_t>>(job); }
void cvt_y32f_to_422(const convert_job& job) { convert_packed<yuv422, y32f<uint8_t>, y32f<uint16_t>>(job); }
void cvt_y32f_to_444(const convert_job& job) { convert_packed<yuv444, y32f<uint8_t>, y32f<uint16_t>>(job); }
void cvt_b32f_to_420(const convert_job& job) { convert_packed<yuv420, b32f<uint8_t>, b32f<uint16_t>>(job); }
void cvt_b32f_to_422(const convert_job& job) { convert_packed<yuv422, b32f<uint8_t>, b32f<uint16_t>>(job); }
void cvt_b32f_to_444(const convert_job& job) { convert_packed<yuv444, b32f<uint8_t>, b32f<uint16_t>>(job); }
// clang-format on

}  // namespace quarnel
