// Portable sub-sample interpolation (H.264 8.4.2.2): motion compensation and the half-sample planes.
#include <algorithm>

#include "kernels/binders.h"
#include "kernels/clip.h"

namespace quarnel {
namespace {

// Half samples come from a six-tap filter run over a window of reference samples, and quarter
// samples from the rounded mean of two blocks made that way or copied. The luma kernel picks its
// one or two blocks at compile time from the phase, while the plane kernel runs the same block
// makers over a larger window and stores each result in its own plane. Chroma is a bilinear blend.
// The binder at the end enters the kernels in the tables of both sample types.
constexpr int taps_before = 2;  ///< the six-tap filter reaches this far back,
constexpr int extra_rows = 5;   ///< and needs this many rows more than it gives

/// The unscaled half sample between at[0] and at[step].
template <typename Value>
int six_tap(const Value* at, ptrdiff_t step) {
    // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult): it takes `rows` for negative, then positive
    return at[-2 * step] + at[3 * step] - 5 * (at[-step] + at[2 * step]) + 20 * (at[0] + at[step]);
}

/// A window on reference samples, from which the four kinds of H.264's Figure 8-4 are made: G, b, h and j.
template <typename Sample>
struct reference_area {
    const Sample* src;
    ptrdiff_t stride;
    int width;
    int rows;
    int max;

    // Moves only the start. `rows` stays the same, so a caller that moves down must shorten it to
    // keep the old end.
    reference_area moved(int x, int y) const { return {src + y * stride + x, stride, width, rows, max}; }

    void full(Sample* dst, int dst_stride) const {
        for (int y = 0; y < rows; ++y) std::copy_n(src + y * stride, width, dst + y * dst_stride);
    }

    void horizontal(Sample* dst, int dst_stride) const { half(dst, dst_stride, 1); }
    void vertical(Sample* dst, int dst_stride) const { half(dst, dst_stride, stride); }

    void half(Sample* __restrict dst, int dst_stride, ptrdiff_t step) const {
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < width; ++x) {
                // The taps add up to 32, hence the shift by 5. An edge from 0 to 255 sums to 16 *
                // 255 = 4080 and gives 128, but 0, 0, 255, 255, 0, 0 sums to 10200 and gives 319,
                // so the result must be clipped.
                dst[y * dst_stride + x] = clip_sample<Sample>((six_tap(src + y * stride + x, step) + 16) >> 5, max);
            }
        }
    }

    void centre(Sample* __restrict dst, int dst_stride) const {
        constexpr int sums_stride = 20;
        // The largest planes fill this exactly: 18 + 2 columns, and 17 rows plus extra_rows make
        // 22. A larger window would overrun it.
        int sums[hpel_max_rows * sums_stride];
        for (int y = 0; y < rows + extra_rows; ++y) {
            for (int x = 0; x < width; ++x) {
                // Row y holds the sums of source row y - 2. They stay unrounded and unclipped,
                // since rounding here as well as after the second pass would change the result.
                sums[y * sums_stride + x] = six_tap(src + (y - taps_before) * stride + x, 1);
            }
        }
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < width; ++x) {
                const int sum = six_tap(sums + (y + taps_before) * sums_stride + x, sums_stride);
                dst[y * dst_stride + x] = clip_sample<Sample>((sum + 512) >> 10, max);
            }
        }
    }

    /// The samples at an even phase: 0, 2, or 4 for the next full sample.
    template <int Fx, int Fy>
    void at_phase(Sample* dst, int dst_stride) const {
        // Phase 4 is phase 0 of the next sample, so it moves the window by one; phases 0 and 2
        // leave it in place.
        const reference_area from = moved(Fx / 4, Fy / 4);
        if constexpr (Fx == 2 && Fy == 2) {
            from.centre(dst, dst_stride);
        } else if constexpr (Fx == 2) {
            from.horizontal(dst, dst_stride);
        } else if constexpr (Fy == 2) {
            from.vertical(dst, dst_stride);
        } else {
            from.full(dst, dst_stride);
        }
    }
};

/// A quarter sample is the mean of its two neighbours on a line, or diagonally of the nearest b and h samples.
template <typename Sample, int Width, int Fx, int Fy>
void interp_luma(Sample* dst, const Sample* src, int rows, int src_stride, int max) {
    constexpr int stride = luma_prediction_stride;
    const reference_area<Sample> area{src, src_stride, Width, rows, max};
    if constexpr (Fx % 2 == 0 && Fy % 2 == 0) {
        area.template at_phase<Fx, Fy>(dst, stride);
    } else {
        Sample second[16 * stride];
        if constexpr (Fx % 2 == 1 && Fy % 2 == 1) {
            // For Fx = 3, Fy = 1 this takes the b samples of row 0, and the next line the h
            // samples one column to the right. Fy = 3 takes b from the row below instead.
            area.template at_phase<2, 2 * (Fy - 1)>(dst, stride);
            area.template at_phase<2 * (Fx - 1), 2>(second, stride);
        } else {
            // The odd phase is rounded down here and up in the next line: Fx = 1, Fy = 2 averages
            // h at (0, 2) with j at (2, 2).
            area.template at_phase<Fx - Fx % 2, Fy - Fy % 2>(dst, stride);
            area.template at_phase<Fx + Fx % 2, Fy + Fy % 2>(second, stride);
        }
        for (int row = 0; row < rows * stride; row += stride) {
            for (int i = row; i < row + Width; ++i) dst[i] = static_cast<Sample>((dst[i] + second[i] + 1) >> 1);
        }
    }
}

template <typename Sample, int Width>
void interp_chroma(Sample* __restrict dst, const Sample* src, int rows, int src_stride, int fx, int fy) {
    for (int y = 0; y < rows; ++y, dst += chroma_prediction_stride, src += src_stride) {
        const Sample* below = src + src_stride;
        for (int x = 0; x < Width; ++x) {
            // The weights add up to 64, for example 24, 8, 24 and 8 for fx = 2, fy = 4, so the
            // result can't leave the range of its inputs and needs no clip. The right column and
            // the row below are read even when their weight is 0.
            const int sum = (8 - fx) * (8 - fy) * src[x] + fx * (8 - fy) * src[x + 1] + (8 - fx) * fy * below[x] +
                            fx * fy * below[x + 1];
            dst[x] = static_cast<Sample>((sum + 32) >> 6);
        }
    }
}

template <typename Sample>
void interp_hpel_planes(const Sample* src, Sample* planes, int width, int height, int src_stride, int max) {
    const Sample* first = src - hpel_origin_row * static_cast<ptrdiff_t>(src_stride) - hpel_origin_column;
    const reference_area<Sample> all_rows{first, src_stride, width + 2, height + 1 + extra_rows, max};
    all_rows.full(planes + hpel_full, hpel_stride);
    all_rows.horizontal(planes + hpel_horizontal, hpel_stride);

    reference_area<Sample> inner_rows = all_rows.moved(0, taps_before);
    // The vertical filter reads two rows above and three below, so the window gives up five rows
    // to stay within those of all_rows. The plane offsets below skip two rows as well, which keeps
    // the four planes aligned.
    inner_rows.rows -= extra_rows;
    inner_rows.vertical(planes + taps_before * hpel_stride + hpel_vertical, hpel_stride);
    inner_rows.centre(planes + taps_before * hpel_stride + hpel_centre, hpel_stride);
}

template <typename Sample>
void bind(kernel_set<Sample>& set) {
    for_each_index<16>([&]<int Phase>() {
        set.kp_interp_luma[0][Phase] = interp_luma<Sample, 8, Phase % 4, Phase / 4>;
        set.kp_interp_luma[1][Phase] = interp_luma<Sample, 16, Phase % 4, Phase / 4>;
    });
    set.kp_interp_chroma = {interp_chroma<Sample, 2>, interp_chroma<Sample, 4>, interp_chroma<Sample, 8>};
    set.kp_hpel_planes = interp_hpel_planes<Sample>;
}

}  // namespace

// Has to run before the binders for processor features in bind_kernels, because it overwrites the
// entries it sets.
void inter_init_interp_kernels(kernel_pointers& kernels) {
    bind(kernels.narrow);
    bind(kernels.wide);
}

}  // namespace quarnel
