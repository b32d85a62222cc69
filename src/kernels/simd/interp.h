// Motion compensation and the half-sample planes, built from the filters of six_tap.h.
#pragma once

#include "kernels/simd/six_tap.h"

namespace quarnel {
namespace {

/// A filter over as many columns as one vector of samples holds: two strips for 16 columns of 8-bit samples.
template <template <typename> class Filter, typename Sample, int Strips>
struct sample_filter {
    Filter<Sample> left, right;
    vec max;

    sample_filter(const Sample* first, ptrdiff_t stride, int max_sample)
        : left(first, stride), right(Strips == 2 ? Filter<Sample>(first + 8, stride) : left), max(words(max_sample)) {}

    vec clip(vec low, vec high) const {
        return Strips == 2 ? _mm_packus_epi16(low, high) : to_samples<Sample>(low, max);
    }

    vec next(const Sample* row, ptrdiff_t stride) {
        const vec low = left.next(row, stride);
        return clip(low, Strips == 2 ? right.next(row + 8, stride) : low);
    }

    vec horizontal(int rows_below) const { return clip(left.horizontal(rows_below), right.horizontal(rows_below)); }
};

/// The filters of luma_columns: one or two strips of eight columns, each in a vector of its own.
template <typename Sample, int Bytes>
struct strip_filters {
    template <template <typename> class Filter>
    using filter = sample_filter<Filter, Sample, Bytes / (8 * sizeof(Sample))>;
};

/// Predicts the columns that one vector holds, `Bytes` to a row, with the filters that `Filters` makes from those of
/// six_tap.h.
template <typename Sample, int Bytes, int Fx, int Fy, typename Filters = strip_filters<Sample, Bytes>>
struct luma_columns {
    static constexpr int right = Fx == 3, down = Fy == 3;  ///< where the second sample of a quarter position lies

    Sample* dst;
    const Sample* src;
    ptrdiff_t stride;
    int rows;
    int max;

    template <template <typename> class Filter>
    typename Filters::template filter<Filter> filter_from(const Sample* first) const {
        return {first, stride, max};
    }

    /// Stores `samples_of(source row, destination row)` in every row.
    void write(auto samples_of) const {
        const Sample* row = src;
        for (Sample *to = dst, *end = dst + rows * luma_prediction_stride; to < end;) {
            for_each_index<4>([&]<int>() {
                store<Bytes>(to, samples_of(row, to));
                to += luma_prediction_stride;
                row += stride;
            });
        }
    }

    /// The samples of one filter; at a quarter position, averaged with the nearer full samples.
    template <template <typename> class Filter>
    void on_a_line() const {
        auto filter = filter_from<Filter>(src);
        write([&](const Sample* row, const Sample*) {
            const vec half = filter.next(row, stride);
            if constexpr (Fx % 2 == 0 && Fy % 2 == 0) return half;
            return average<Sample>(half, load<Bytes>(row + down * stride + right));
        });
    }

    void predict() const {
        if constexpr (Fx == 0 && Fy == 0) {
            write([](const Sample* row, const Sample*) { return load<Bytes>(row); });
        } else if constexpr (Fy == 0) {
            on_a_line<horizontal_filter>();
        } else if constexpr (Fx == 0) {
            on_a_line<vertical_filter>();
        } else if constexpr (Fx == 2) {
            auto centre = filter_from<centre_filter>(src);
            write([&](const Sample* row, const Sample*) {
                const vec half = centre.next(row, stride);
                return Fy == 2 ? half : average<Sample>(half, centre.horizontal(down));
            });
        } else {
            // In two passes, since the state of two filters does not fit the registers.
            auto vertical = filter_from<vertical_filter>(src + right);
            write([&](const Sample* row, const Sample*) { return vertical.next(row + right, stride); });
            if constexpr (Fy == 2) {
                average_with<centre_filter>();
            } else {
                average_with<horizontal_filter>();
            }
        }
    }

    template <template <typename> class Filter>
    void average_with() const {
        auto filter = filter_from<Filter>(src + down * stride);
        write([&](const Sample* row, const Sample* so_far) {
            return average<Sample>(filter.next(row + down * stride, stride), load<Bytes>(so_far));
        });
    }
};

template <typename Sample, int Width, int Fx, int Fy>
[[gnu::flatten]] void interp_luma(Sample* dst, const Sample* src, int rows, int src_stride, int max) {
    using pieces = row_pieces<Sample, Width>;
#pragma GCC unroll 1
    for (int x = 0; x < Width; x += pieces::samples) {
        luma_columns<Sample, pieces::bytes, Fx, Fy>{dst + x, src + x, src_stride, rows, max}.predict();
    }
}

/// Eight columns of all four planes. `first` and `planes` stand at the first row of the vertical half samples.
template <typename Sample>
void hpel_strip(const Sample* first, ptrdiff_t stride, Sample* planes, int rows, vec max) {
    constexpr int bytes = 8 * sizeof(Sample);
    vertical_filter<Sample> vertical(first, stride);
    centre_filter<Sample> centre(first, stride);
    const auto store_level = [&](const Sample* row, Sample* to, vec horizontal) {
        store<bytes>(to + hpel_full, load<bytes>(row));
        store<bytes>(to + hpel_horizontal, to_samples<Sample>(horizontal, max));
    };

    // The full and horizontal planes run three rows ahead, with the newest row that the other two take in.
    for_each_index<5>([&]<int I>() {
        store_level(first + (I - 2) * stride, planes + (I - 2) * hpel_stride, centre.horizontal(I - 1));
    });
    for (const Sample* row = first; rows > 0; --rows, row += stride, planes += hpel_stride) {
        const vec below = vertical.next(row, stride), diagonal = centre.next(row, stride);
        store_level(row + 3 * stride, planes + 3 * hpel_stride, centre.horizontal(3));
        store<bytes>(planes + hpel_vertical, to_samples<Sample>(below, max));
        store<bytes>(planes + hpel_centre, to_samples<Sample>(diagonal, max));
    }
}

template <typename Sample>
[[gnu::flatten]] void interp_hpel_planes(const Sample* src, Sample* planes, int width, int height, int src_stride,
                                         int max) {
    const Sample* first = src - src_stride - hpel_origin_column;
    planes += (hpel_origin_row - 1) * hpel_stride;
    for (int x = 0; x < width + 2; x += 8) hpel_strip(first + x, src_stride, planes + x, height + 1, words(max));
}

/// The bilinear filter (H.264 8.4.2.2.2) over eight columns. Its sums need all 16 bits of a word.
template <typename Sample>
struct bilinear_filter {
    vec fx, fy;

    bilinear_filter(int x, int y) : fx(words(x)), fy(words(y)) {}

    static vec blend(vec from, vec to, vec eighths) {
        return add(_mm_slli_epi16(from, 3), _mm_mullo_epi16(subtract(to, from), eighths));
    }

    vec read(const Sample* row) const { return blend(load_words(row), load_words(row + 1), fx); }
    vec between(vec upper, vec lower) const { return _mm_srli_epi16(add(blend(upper, lower, fy), words(32)), 6); }
};

#ifdef __SSSE3__
template <>
struct bilinear_filter<uint8_t> {
    vec upper_weights, lower_weights;

    bilinear_filter(int x, int y) {
        const int pair = 8 - x + 256 * x;
        upper_weights = words(pair * (8 - y));
        lower_weights = words(pair * y);
    }

    vec read(const uint8_t* row) const { return _mm_unpacklo_epi8(load<8>(row), load<8>(row + 1)); }
    vec between(vec upper, vec lower) const {
        return round_shift<6>(add(_mm_maddubs_epi16(upper, upper_weights), _mm_maddubs_epi16(lower, lower_weights)));
    }
};
#endif

template <typename Sample, int Width>
[[gnu::flatten]] void interp_chroma(Sample* dst, const Sample* src, int rows, int src_stride, int fx, int fy) {
    constexpr int bytes = Width * sizeof(Sample);
    const bilinear_filter<Sample> filter(fx, fy);
    const ptrdiff_t stride = src_stride;
    vec upper = filter.read(src);
    for (; rows > 0; rows -= 2, src += 2 * stride, dst += 2 * chroma_prediction_stride) {
        const vec middle = filter.read(src + stride), lower = filter.read(src + 2 * stride);
        const vec first = filter.between(upper, middle), second = filter.between(middle, lower);
        upper = lower;
        if constexpr (Width == chroma_prediction_stride) {
            store_words(dst, first, second);
        } else {
            store<bytes>(dst, is_narrow<Sample> ? _mm_packus_epi16(first, first) : first);
            store<bytes>(dst + chroma_prediction_stride, is_narrow<Sample> ? _mm_packus_epi16(second, second) : second);
        }
    }
}

template <typename Sample>
void bind_interp(kernel_set<Sample>& set) {
    for_each_index<2 * 16>(
        [&]<int I>() { set.kp_interp_luma[I / 16][I % 16] = interp_luma<Sample, 8 << (I / 16), I % 4, I / 4 % 4>; });
    for_each_index<3>([&]<int I>() { set.kp_interp_chroma[I] = interp_chroma<Sample, 2 << I>; });
    set.kp_hpel_planes = interp_hpel_planes<Sample>;
}

}  // namespace
}  // namespace quarnel
