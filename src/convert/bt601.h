// The colour matrix of ITU-R BT.601, which every conversion between RGB and YCbCr uses.
#pragma once

namespace quarnel::bt601 {

inline constexpr double kr = 0.299;
inline constexpr double kb = 0.114;
inline constexpr double kg = 1 - kr - kb;

/// Steps from black to white, or from one end of a colour axis to the other, at 8 bits.
inline constexpr double full_range = 255;
inline constexpr double studio_luma_range = 219;
inline constexpr double studio_chroma_range = 224;
inline constexpr int studio_black = 16;

template <typename T>
struct rgb {
    T r;
    T g;
    T b;
};

template <typename T>
constexpr rgb<T> operator+(const rgb<T>& x, const rgb<T>& y) {
    return {static_cast<T>(x.r + y.r), static_cast<T>(x.g + y.g), static_cast<T>(x.b + y.b)};
}

template <typename T>
constexpr auto dot(const rgb<T>& x, const rgb<T>& y) {
    return x.r * y.r + x.g * y.g + x.b * y.b;
}

/// The rows of the matrix in single precision, from full-range RGB to a studio-range component that spans `scale`.
template <typename T>
struct matrix {
    explicit matrix(float scale)
        : y(row({0.299f, 0.58699995f, 0.114f}, scale, 0.85882354f)),
          cb(row({-0.16873589f, -0.33126408f, 0.5f}, scale, 0.87843138f)),
          cr(row({0.5f, -0.41868758f, -0.08131241f}, scale, 0.87843138f)) {}

    rgb<T> y;
    rgb<T> cb;
    rgb<T> cr;

private:
    static rgb<T> row(const rgb<float>& weights, float scale, float studio_share) {
        return {static_cast<T>(scale * weights.r * studio_share), static_cast<T>(scale * weights.g * studio_share),
                static_cast<T>(scale * weights.b * studio_share)};
    }
};

}  // namespace quarnel::bt601
