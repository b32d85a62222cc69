// What all forms of intra prediction share: the mode numbers and the geometry of the directional and plane modes.
#pragma once

namespace quarnel::intra {

/// Intra4x4PredMode and Intra8x8PredMode.
enum block_mode : int {
    vertical,
    horizontal,
    dc,
    diagonal_down_left,
    diagonal_down_right,
    vertical_right,
    horizontal_down,
    vertical_left,
    horizontal_up,
    block_mode_count,
};

/// The Intra16x16PredMode that follows vertical, horizontal and DC.
inline constexpr int plane = 3;

/// Every sample of a directional prediction is one of three filters at some place of the *edge*: the line of samples
/// that runs up the left column, through the corner (position 0) and along the top row. left[y] is at -1 - y, top[x] at
/// 1 + x, and the last sample at either end repeats.
struct edge_tap {
    enum { copy, two_tap, three_tap } filter;
    int position;  ///< of the sample copied, of the first of two, or of the middle one of three
};

/// The tap behind sample (x, y) of a block `size` wide (H.264 8.3.1.2, 8.3.2.2), for every mode but DC.
constexpr edge_tap directional_tap(int mode, int size, int x, int y) {
    const auto alternate = [](int odd, int position) {
        return edge_tap{odd & 1 ? edge_tap::three_tap : edge_tap::two_tap, position};
    };
    switch (mode) {
        case vertical: return {edge_tap::copy, 1 + x};
        case horizontal: return {edge_tap::copy, -1 - y};
        case diagonal_down_left: return {edge_tap::three_tap, 2 + x + y};
        case diagonal_down_right: return {edge_tap::three_tap, x - y};
        case vertical_right: return 2 * x < y ? edge_tap{edge_tap::three_tap, 1 + 2 * x - y} : alternate(y, x - y / 2);
        case horizontal_down:
            return 2 * y < x ? edge_tap{edge_tap::three_tap, x - 2 * y - 1} : alternate(x, (x + 1) / 2 - y - 1);
        case vertical_left: return alternate(y, 1 + x + (y + 1) / 2);
        default: return x + 2 * y > 2 * size - 3 ? edge_tap{edge_tap::copy, -size} : alternate(x, -2 - y - x / 2);
    }
}

/// Turns the gradient along a side of 8 or 16 samples into the plane's slope b or c (H.264 8.3.3.4, 8.3.4.4).
template <int Size>
constexpr int plane_slope(int gradient) {
    return ((Size == 16 ? 5 : 34) * gradient + 32) >> 6;
}

}  // namespace quarnel::intra
