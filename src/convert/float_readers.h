// Readers of the formats with four single-precision floats a pixel: Y32F and B32F.
//
// Their arithmetic is written once over the type of value: `float` for the portable reader, or a vector whose lanes
// are pixels for a SIMD kernel, which then makes the same operations in the same order. Such a type needs +, and *
// by a float on either side.
#pragma once

#include "convert/bt601.h"
#include "convert/plane_writers.h"

namespace quarnel {
namespace {

/// A float value as a sample: what no 32-bit integer can hold, infinities and NaN among it, gives 0; the rest is
/// clamped to the samples' range and rounded down.
inline int float_to_sample(float value, float max) {
    constexpr float integer_limit = 0x1p31f;
    const float finite = value < integer_limit ? value : 0.0f;
    return static_cast<int>(std::min(std::max(finite, 0.0f), max));
}

/// What both readers share: the levels of the picture's depth, and the way from a float to a sample.
template <SampleType Sample>
class float_reader {
public:
    using sample = Sample;
    static constexpr int pixel_bytes = 4 * sizeof(float);
    static constexpr packed_format format{.group_bytes = 2 * pixel_bytes, .stride_alignment = sizeof(float)};

    /// The largest sample.
    float max() const { return max_; }

    /// Of a value that counts samples above black.
    template <typename Value>
    Value luma_value(Value above_black) const {
        return above_black + black_;
    }

    /// Of a value that counts samples from neutral.
    template <typename Value>
    Value chroma_value(Value colour) const {
        return colour + neutral_;
    }

protected:
    explicit float_reader(int bit_depth)
        : step_(static_cast<float>(1 << (bit_depth - 8))),
          max_(static_cast<float>(max_sample_value(bit_depth))),
          black_(bt601::studio_black * step_ + 0.5f),
          neutral_(neutral_chroma * step_ + 0.5f) {}

    static float load(const uint8_t* pixel, int index) {
        float value;
        std::memcpy(&value, pixel + index * sizeof value, sizeof value);
        return value;
    }

    int to_sample(float value) const { return float_to_sample(value, max_); }
    cb_cr<int> to_samples(cb_cr<float> values) const { return {to_sample(values.cb), to_sample(values.cr)}; }

    float step_;  ///< one 8-bit step in samples

private:
    float max_;
    float black_;    ///< with the half that rounds
    float neutral_;  ///< likewise
};

/// Y from 0 to 1, U and V from -0.5 to 0.5. 4:2:2 takes the chroma of the left pixel, 4:2:0 the mean of all four.
template <SampleType Sample>
class y32f : public float_reader<Sample> {
    using base = float_reader<Sample>;
    using base::load;
    using base::to_sample;
    using base::to_samples;

public:
    enum { v, u, y };

    struct pair_chroma {
        cb_cr<float> left;
        cb_cr<float> sum;
    };

    explicit y32f(int bit_depth)
        : base(bit_depth),
          luma_range_(static_cast<float>(bt601::studio_luma_range) * base::step_),
          chroma_range_(static_cast<float>(bt601::studio_chroma_range) * base::step_) {}

    template <typename Value>
    Value luma_of(Value y_code) const {
        return base::luma_value(luma_range_ * y_code);
    }
    /// Of the left pixel's code, for 4:2:2 and 4:4:4.
    template <typename Value>
    Value chroma_of(Value code) const {
        return base::chroma_value(chroma_range_ * code);
    }
    /// Of the sums of two pairs' codes, one above the other, for 4:2:0.
    template <typename Value>
    Value chroma_of(Value upper_sum, Value lower_sum) const {
        return base::chroma_value(chroma_range_ / 4 * (upper_sum + lower_sum));
    }

    std::array<pixel_pair<pair_chroma>, 1> read(const uint8_t* left) const {
        const uint8_t* right = left + base::pixel_bytes;
        const cb_cr<float> first = colour(left);
        const cb_cr<float> second = colour(right);
        return {{{luma(left), luma(right), {first, {first.cb + second.cb, first.cr + second.cr}}}}};
    }

    int luma(const uint8_t* pixel) const { return to_sample(luma_of(load(pixel, y))); }
    cb_cr<int> pixel_chroma(const uint8_t* pixel) const { return chroma(pair_chroma{colour(pixel), {}}); }

    cb_cr<int> chroma(const pair_chroma& pair) const {
        return to_samples({chroma_of(pair.left.cb), chroma_of(pair.left.cr)});
    }

    cb_cr<int> chroma(const pair_chroma& upper, const pair_chroma& lower) const {
        return to_samples({chroma_of(upper.sum.cb, lower.sum.cb), chroma_of(upper.sum.cr, lower.sum.cr)});
    }

private:
    static cb_cr<float> colour(const uint8_t* pixel) { return {load(pixel, u), load(pixel, v)}; }

    float luma_range_;
    float chroma_range_;
};

/// m.r * p.r + m.g * p.g + m.b * p.b, in that order, for a row of a matrix and values of any type.
template <typename Value>
Value weigh(const bt601::rgb<float>& m, const bt601::rgb<Value>& p) {
    return m.r * p.r + m.g * p.g + m.b * p.b;
}

/// B, G and R from 0 to 1, where 1 counts 2^depth steps. The chroma of a pair is that of its left pixel.
template <SampleType Sample>
class b32f : public float_reader<Sample> {
    using base = float_reader<Sample>;
    using base::load;
    using base::to_sample;
    using base::to_samples;

public:
    enum { b, g, r };

    explicit b32f(int bit_depth)
        : base(bit_depth),
          one_pixel_(static_cast<float>(1 << bit_depth)),
          two_pixels_(static_cast<float>(1 << (bit_depth - 1))) {}

    template <typename Value>
    Value luma_of(const bt601::rgb<Value>& pixel) const {
        return base::luma_value(weigh(one_pixel_.y, pixel));
    }
    /// Of one pixel, for 4:2:2 and 4:4:4.
    template <typename Value>
    cb_cr<Value> chroma_of(const bt601::rgb<Value>& pixel) const {
        return {base::chroma_value(weigh(one_pixel_.cb, pixel)), base::chroma_value(weigh(one_pixel_.cr, pixel))};
    }
    /// Of two pixels, one above the other, for 4:2:0.
    template <typename Value>
    cb_cr<Value> chroma_of(const bt601::rgb<Value>& upper, const bt601::rgb<Value>& lower) const {
        const bt601::rgb<Value> sum = upper + lower;
        return {base::chroma_value(weigh(two_pixels_.cb, sum)), base::chroma_value(weigh(two_pixels_.cr, sum))};
    }

    std::array<pixel_pair<bt601::rgb<float>>, 1> read(const uint8_t* left) const {
        return {{{luma(left), luma(left + base::pixel_bytes), colour(left)}}};
    }

    int luma(const uint8_t* pixel) const { return to_sample(luma_of(colour(pixel))); }
    cb_cr<int> pixel_chroma(const uint8_t* pixel) const { return chroma(colour(pixel)); }
    cb_cr<int> chroma(const bt601::rgb<float>& pixel) const { return to_samples(chroma_of(pixel)); }

    cb_cr<int> chroma(const bt601::rgb<float>& upper, const bt601::rgb<float>& lower) const {
        return to_samples(chroma_of(upper, lower));
    }

private:
    static bt601::rgb<float> colour(const uint8_t* pixel) { return {load(pixel, r), load(pixel, g), load(pixel, b)}; }

    bt601::matrix<float> one_pixel_;
    bt601::matrix<float> two_pixels_;
};

}  // namespace
}  // namespace quarnel
