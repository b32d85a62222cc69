// Portable intra prediction (H.264 8.3).
#include <algorithm>

#include "kernels/binders.h"
#include "kernels/clip.h"
#include "kernels/intra_modes.h"

namespace quarnel {
namespace {

using intra::edge_tap;

// Each predictor fills a packed block from the row above and the column to the left, and all share
// one signature so that they fit the mode tables. The directional modes take their geometry from
// intra::directional_tap and the plane mode its scaling from intra::plane_slope. For 8x8 luma the
// neighbours must first pass through the reference smoothing, which changes them in place. The
// binders at the end put the predictors in the order of the mode numbers.
constexpr int three_tap(int a, int b, int c) {
    return (a + 2 * b + c + 2) >> 2;
}

template <typename Sample, int Width, int Height>
void ipred_v(Sample* dst, const Sample* top, const Sample*, int) {
    for (int y = 0; y < Height; ++y) std::copy_n(top, Width, dst + y * Width);
}

template <typename Sample, int Width, int Height>
void ipred_h(Sample* dst, const Sample*, const Sample* left, int) {
    for (int y = 0; y < Height; ++y) std::fill_n(dst + y * Width, Width, Sample{left[y]});
}

template <typename Sample, int Size>
void ipred_dc(Sample* dst, const Sample* top, const Sample* left, int) {
    // Starts at half the divisor, to round to nearest: four samples of 10 and four of 13 give (4 +
    // 92) / 8 = 12. One side passed twice gives the rounded mean of that side alone.
    unsigned sum = Size;
    for (int i = 0; i < Size; ++i) sum += top[i] + left[i];
    std::fill_n(dst, Size * Size, static_cast<Sample>(sum / (2 * Size)));
}

template <typename Sample, int Width, int Height>
void ipred_chroma_dc(Sample* dst, const Sample* values, const Sample*, int) {
    constexpr bool raster_order = Height == 8;
    for (int row = 0; row < Height / 4; ++row) {
        for (int column = 0; column < Width / 4; ++column) {
            // With 8 rows, row 1, column 0 takes values[2]; with 16 rows, row 2, column 1 takes
            // values[6].
            const Sample value = values[raster_order ? 2 * row + column : 4 * column + row];
            for (int y = 4 * row; y < 4 * row + 4; ++y) std::fill_n(dst + y * Width + 4 * column, 4, value);
        }
    }
}

template <int Size, typename Sample>
int side_slope(const Sample* side) {
    constexpr int middle = Size / 2 - 1;
    int gradient = 0;
    // The last step, i = Size / 2, reads side[-1], so the corner must be set on both sides. A ramp
    // that rises by 1 per sample gives a gradient of 60 for 8 samples and 408 for 16, and a slope
    // of 32 for both.
    for (int i = 1; i <= Size / 2; ++i) gradient += i * (side[middle + i] - side[middle - i]);
    return intra::plane_slope<Size>(gradient);
}

template <typename Sample, int Width, int Height>
void ipred_plane(Sample* dst, const Sample* top, const Sample* left, int max) {
    const int a = 16 * (left[Height - 1] + top[Width - 1]);
    const int b = side_slope<Width>(top);
    const int c = side_slope<Height>(left);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            // Works in 1/32 of a sample. At column Width / 2 - 1 and row Height / 2 - 1 both slope
            // terms vanish and the mean of the two end samples is left. Away from there the plane
            // can pass the sample range, hence the clip.
            const int value = a + b * (x - (Width / 2 - 1)) + c * (y - (Height / 2 - 1));
            dst[y * Width + x] = clip_sample<Sample>((value + 16) >> 5, max);
        }
    }
}

/// Unrolled, so that the taps are worked out by the compiler and each distinct one is filtered once.
template <typename Sample, int Size, int Mode>
void ipred_directional(Sample* __restrict dst, const Sample* top, const Sample* left, int) {
    const auto edge = [=](int position) -> int {
        // Position 0 gives top[-1], the corner, and -1 gives left[0]. For Size 4, position 9 is
        // held at top[7], so the last sample of diagonal_down_left becomes (top[6] + 3 * top[7] +
        // 2) >> 2.
        return position >= 0 ? top[std::min(position, 2 * Size) - 1] : left[std::min(-position, Size) - 1];
    };
#pragma GCC unroll 64
    for (int i = 0; i < Size * Size; ++i) {
        const auto [filter, at] = intra::directional_tap(Mode, Size, i % Size, i / Size);
        dst[i] = static_cast<Sample>(filter == edge_tap::copy      ? edge(at)
                                     : filter == edge_tap::two_tap ? (edge(at) + edge(at + 1) + 1) >> 1
                                                                   : three_tap(edge(at - 1), edge(at), edge(at + 1)));
    }
}

/// `before` is the unfiltered sample that precedes the side.
template <int Size, typename Sample>
void smooth_side(Sample* side, int before) {
    for (int i = 0; i < Size; ++i) {
        // Kept because the next sample needs this one unfiltered, after side[i] is overwritten.
        // The last sample stands in for its missing successor: 10 followed by a final 20 gives (10
        // + 60 + 2) >> 2 = 18.
        const int here = side[i];
        side[i] = static_cast<Sample>(three_tap(before, here, side[std::min(i + 1, Size - 1)]));
        before = here;
    }
}

template <typename Sample>
void ipred_8x8_refsmooth(Sample* top, Sample* left, bool has_corner, bool has_top, bool has_left) {
    // Saved before it is overwritten, as both sides need it unfiltered. The corner in turn has to
    // be filtered before the sides, since it reads their first samples.
    const int corner = top[-1];
    if (has_corner) {
        top[-1] = left[-1] =
            static_cast<Sample>(three_tap(has_top ? top[0] : corner, corner, has_left ? left[0] : corner));
    }
    if (has_top) smooth_side<16>(top, has_corner ? corner : top[0]);
    if (has_left) smooth_side<8>(left, has_corner ? corner : left[0]);
}

template <typename Sample, int Size>
void bind_block_modes(std::array<typename kernel_set<Sample>::intra_kernel, 9>& modes) {
    // Sets the first three modes and nulls the rest, so it must come before the loop that fills in
    // the directional ones.
    modes = {ipred_v<Sample, Size, Size>, ipred_h<Sample, Size, Size>, ipred_dc<Sample, Size>};
    for_each_index<intra::block_mode_count>([&]<int Mode>() {
        if constexpr (Mode > intra::dc) modes[Mode] = ipred_directional<Sample, Size, Mode>;
    });
}

template <typename Sample, chroma_format Format>
void bind_chroma_modes(kernel_set<Sample>& set) {
    constexpr int width = chroma_mb_width(Format);
    constexpr int height = chroma_mb_height(Format);
    // Chroma numbers its modes DC, horizontal, vertical, plane, unlike the 16x16 luma table below,
    // which starts with vertical and has DC third.
    set.kp_ipred_chroma[static_cast<size_t>(Format)] = {ipred_chroma_dc<Sample, width, height>,
                                                        ipred_h<Sample, width, height>, ipred_v<Sample, width, height>,
                                                        ipred_plane<Sample, width, height>};
}

template <typename Sample>
void bind(kernel_set<Sample>& set) {
    bind_block_modes<Sample, 4>(set.kp_ipred_4x4);
    bind_block_modes<Sample, 8>(set.kp_ipred_8x8);
    set.kp_ipred_16x16 = {ipred_v<Sample, 16, 16>, ipred_h<Sample, 16, 16>, ipred_dc<Sample, 16>,
                          ipred_plane<Sample, 16, 16>};
    bind_chroma_modes<Sample, chroma_format::yuv420>(set);
    bind_chroma_modes<Sample, chroma_format::yuv422>(set);
    bind_chroma_modes<Sample, chroma_format::yuv444>(set);
    set.kp_ipred_8x8_refsmooth = ipred_8x8_refsmooth<Sample>;
}

}  // namespace

// Leaves the optional SAD and SATD kernels alone; they stay null from bind_kernels unless a later
// binder sets them.
void intra_init_kernels(kernel_pointers& kernels) {
    bind(kernels.narrow);
    bind(kernels.wide);
}

}  // namespace quarnel
