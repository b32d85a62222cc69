// The half-sample planes and the luma prediction of 8-bit samples with AVX2: sixteen columns a strip, where SSSE3
// takes eight.
//
// A vector holds sixteen words, eight columns in each half, so that every step of SSSE3's byte products runs unchanged
// in each half. In a strip of sixteen columns the high half holds columns 8..15; in the last strip of a block whose
// width leaves eight columns, it holds the same eight columns as the low half, in the lower half of the rows.
#include <immintrin.h>

#include "kernels/simd/interp.h"

namespace quarnel {
namespace {

using wide_vec = __m256i;

wide_vec wide_words(int value) {
    return _mm256_set1_epi16(static_cast<int16_t>(value));
}

wide_vec wide_byte_pairs(int first, int second) {
    return wide_words(second * 256 + (first & 0xFF));
}

/// (value + half) >> Shift, as round_shift() of lanes.h.
template <int Shift>
wide_vec wide_round_shift(wide_vec value) {
    return _mm256_mulhrs_epi16(value, wide_words(1 << (15 - Shift)));
}

wide_vec from_halves(vec low, vec high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

/// Clips two vectors of words to bytes: the first vector's sixteen in the low half of the result, the second's in the
/// high half.
wide_vec pack_two(wide_vec first, wide_vec second) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
}

void store_halves(uint8_t* low, uint8_t* high, wide_vec value) {
    store(low, _mm256_castsi256_si128(value));
    store(high, _mm256_extracti128_si256(value, 1));
}

/// Where the two halves of a vector lie in the block. A half reads eight samples of a row (`row`), or sixteen from two
/// left of its first column for the six-tap sums (`run`); copies eight samples (`copy`); and clips eight words to
/// samples and writes them (`write`, and `write_two` for two vectors).
struct side_by_side {
    /// Bytes 0..7 of a row in the low half, 8..15 in the high half, each followed by eight bytes of no use.
    static wide_vec row(const uint8_t* at) {
        return _mm256_permute4x64_epi64(_mm256_castsi128_si256(load(at)), _MM_SHUFFLE(1, 1, 0, 0));
    }
    static wide_vec run(const uint8_t* at) { return from_halves(load(at - 2), load(at + 6)); }
    static void copy(const uint8_t* row, uint8_t* to) { store(to, load(row)); }
    static void write(uint8_t* to, wide_vec words) { store(to, _mm256_castsi256_si128(pack_two(words, words))); }
    static void write_two(uint8_t* first_to, uint8_t* second_to, wide_vec first, wide_vec second) {
        store_halves(first_to, second_to, pack_two(first, second));
    }
};

/// The high half stands `rows` rows below the low half, in the same eight columns.
class one_above_another {
public:
    one_above_another(int rows, ptrdiff_t stride) : source_(rows * stride), planes_(rows * hpel_stride) {}

    wide_vec row(const uint8_t* at) const { return from_halves(load<8>(at), load<8>(at + source_)); }
    wide_vec run(const uint8_t* at) const { return from_halves(load(at - 2), load(at - 2 + source_)); }
    void copy(const uint8_t* row, uint8_t* to) const {
        store<8>(to, load<8>(row));
        store<8>(to + planes_, load<8>(row + source_));
    }
    void write(uint8_t* to, wide_vec words) const {
        const wide_vec bytes = _mm256_packus_epi16(words, words);
        store<8>(to, _mm256_castsi256_si128(bytes));
        store<8>(to + planes_, _mm256_extracti128_si256(bytes, 1));
    }
    void write_two(uint8_t* first_to, uint8_t* second_to, wide_vec first, wide_vec second) const {
        // Each half: the first vector's eight bytes, then the second's.
        const wide_vec bytes = _mm256_packus_epi16(first, second);
        const vec low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
        store<8>(first_to, low);
        store_high(second_to, low);
        store<8>(first_to + planes_, high);
        store_high(second_to + planes_, high);
    }

private:
    static void store_high(uint8_t* to, vec value) {
        _mm_storeh_pd(reinterpret_cast<double*>(to), _mm_castsi128_pd(value));
    }

    ptrdiff_t source_;
    ptrdiff_t planes_;
};

/// The six-tap sums of the sixteen half samples right of `at`, unrounded (horizontal_sums() of six_tap.h).
template <typename Halves>
wide_vec wide_horizontal_sums(const uint8_t* at, const Halves& halves) {
    const wide_vec run = halves.run(at);
    const auto pairs = [&](vec indices) { return _mm256_shuffle_epi8(run, _mm256_broadcastsi128_si256(indices)); };
    const wide_vec outer = pairs(six_tap_pairs::outer());
    const wide_vec inner = pairs(six_tap_pairs::inner());
    const wide_vec last = pairs(six_tap_pairs::last());
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(outer, wide_byte_pairs(1, -5)),
                                             _mm256_maddubs_epi16(last, wide_byte_pairs(1, -5))),
                            _mm256_maddubs_epi16(inner, wide_byte_pairs(20, 20)));
}

/// The values of the last six rows, oldest first, as row_history of six_tap.h keeps them for 128-bit vectors. (A
/// vector type would lose its attributes as a template argument, so the two are not one template.)
struct wide_history {
    wide_vec rows[6] = {};

    void push(wide_vec newest) {
        for_each_index<5>([&]<int I>() { rows[I] = rows[I + 1]; });
        rows[5] = newest;
    }
};

/// h of H.264's Figure 8-4, as vertical_filter<uint8_t>: each row interleaved with the one before it.
template <typename Halves>
struct wide_vertical_filter {
    Halves halves;
    wide_history pairs;
    wide_vec last_row;

    wide_vertical_filter(const uint8_t* first, ptrdiff_t stride, const Halves& of)
        : halves(of), last_row(halves.row(first - 2 * stride)) {
        for_each_index<4>([&]<int I>() { take(first + (I - 1) * stride); });
    }

    void take(const uint8_t* row) {
        const wide_vec spread = halves.row(row);
        pairs.push(_mm256_unpacklo_epi8(last_row, spread));
        last_row = spread;
    }

    wide_vec next(const uint8_t* row, ptrdiff_t stride) {
        take(row + 3 * stride);
        const wide_vec outer = _mm256_add_epi16(_mm256_maddubs_epi16(pairs.rows[1], wide_byte_pairs(1, -5)),
                                                _mm256_maddubs_epi16(pairs.rows[5], wide_byte_pairs(-5, 1)));
        return wide_round_shift<5>(
            _mm256_add_epi16(outer, _mm256_maddubs_epi16(pairs.rows[3], wide_byte_pairs(20, 20))));
    }
};

/// j, in the steps of centre_filter<uint8_t>, and b of its rows as a by-product.
template <typename Halves>
struct wide_centre_filter {
    Halves halves;
    wide_history sums;

    wide_centre_filter(const uint8_t* first, ptrdiff_t stride, const Halves& of) : halves(of) {
        for_each_index<5>([&]<int I>() { sums.push(wide_horizontal_sums(first + (I - 2) * stride, halves)); });
    }

    wide_vec horizontal(int rows_below) const { return wide_round_shift<5>(sums.rows[2 + rows_below]); }

    wide_vec next(const uint8_t* row, ptrdiff_t stride) {
        sums.push(wide_horizontal_sums(row + 3 * stride, halves));
        const wide_vec* r = sums.rows;
        const wide_vec a = _mm256_add_epi16(r[0], r[5]), b = _mm256_add_epi16(r[1], r[4]);
        const wide_vec c = _mm256_add_epi16(r[2], r[3]);
        const wide_vec quarter =
            _mm256_adds_epi16(_mm256_srai_epi16(_mm256_sub_epi16(a, b), 2), _mm256_sub_epi16(c, b));
        return wide_round_shift<6>(_mm256_add_epi16(_mm256_srai_epi16(quarter, 2), c));
    }
};

/// b of H.264's Figure 8-4, as horizontal_filter of six_tap.h.
template <typename Halves>
struct wide_horizontal_filter {
    Halves halves;

    wide_horizontal_filter(const uint8_t*, ptrdiff_t, const Halves& of) : halves(of) {}

    wide_vec next(const uint8_t* row, ptrdiff_t) const {
        return wide_round_shift<5>(wide_horizontal_sums(row, halves));
    }
};

/// The AVX2 form of each filter of six_tap.h over sixteen columns.
template <template <typename> class Filter>
struct wide_form;
template <>
struct wide_form<horizontal_filter> {
    using type = wide_horizontal_filter<side_by_side>;
};
template <>
struct wide_form<vertical_filter> {
    using type = wide_vertical_filter<side_by_side>;
};
template <>
struct wide_form<centre_filter> {
    using type = wide_centre_filter<side_by_side>;
};

/// Sixteen columns of a filter in one vector, clipped to samples as sample_filter of interp.h clips them.
template <typename Wide>
struct wide_sample_filter {
    Wide filter;

    wide_sample_filter(const uint8_t* first, ptrdiff_t stride, int) : filter(first, stride, side_by_side{}) {}

    static vec clip(wide_vec words) { return _mm256_castsi256_si128(pack_two(words, words)); }

    vec next(const uint8_t* row, ptrdiff_t stride) { return clip(filter.next(row, stride)); }
    vec horizontal(int rows_below) const { return clip(filter.horizontal(rows_below)); }
};

/// The filters of luma_columns for sixteen columns of 8-bit samples.
struct wide_filters {
    template <template <typename> class Filter>
    using filter = wide_sample_filter<typename wide_form<Filter>::type>;
};

template <int Fx, int Fy>
[[gnu::flatten]] void wide_interp_luma(uint8_t* dst, const uint8_t* src, int rows, int src_stride, int max) {
    luma_columns<uint8_t, 16, Fx, Fy, wide_filters>{dst, src, src_stride, rows, max}.predict();
}

/// Sixteen columns of all four planes, or eight columns of twice `rows` rows, as hpel_strip() of interp.h does eight
/// columns of `rows` rows.
template <typename Halves>
void wide_hpel_strip(const uint8_t* first, ptrdiff_t stride, uint8_t* planes, int rows, const Halves& halves) {
    wide_vertical_filter vertical(first, stride, halves);
    wide_centre_filter centre(first, stride, halves);
    const auto store_level = [&](const uint8_t* row, uint8_t* to, wide_vec horizontal) {
        halves.copy(row, to + hpel_full);
        halves.write(to + hpel_horizontal, horizontal);
    };

    for_each_index<5>([&]<int I>() {
        store_level(first + (I - 2) * stride, planes + (I - 2) * hpel_stride, centre.horizontal(I - 1));
    });
    for (const uint8_t* row = first; rows > 0; --rows, row += stride, planes += hpel_stride) {
        const wide_vec below = vertical.next(row, stride), diagonal = centre.next(row, stride);
        store_level(row + 3 * stride, planes + 3 * hpel_stride, centre.horizontal(3));
        halves.write_two(planes + hpel_vertical, planes + hpel_centre, below, diagonal);
    }
}

/// Writes the same columns as interp_hpel_planes() of interp.h: the strips of sixteen, then one of eight if the width
/// asks for it, whose upper and lower rows share the vectors. When their number is odd, both write the middle row.
[[gnu::flatten]] void wide_hpel_planes(const uint8_t* src, uint8_t* planes, int width, int height, int src_stride,
                                       int) {
    const uint8_t* first = src - src_stride - hpel_origin_column;
    planes += (hpel_origin_row - 1) * hpel_stride;
    const int columns = (width + 2 + 7) & ~7;
    const int rows = height + 1;
    int x = 0;
    for (; x + 16 <= columns; x += 16) wide_hpel_strip(first + x, src_stride, planes + x, rows, side_by_side{});
    if (x < columns) {
        const int upper = rows - rows / 2;
        wide_hpel_strip(first + x, src_stride, planes + x, upper, one_above_another(rows / 2, src_stride));
    }
}

}  // namespace

void bind_avx2_interp(kernel_pointers& kernels) {
    for_each_index<16>([&]<int I>() { kernels.narrow.kp_interp_luma[1][I] = wide_interp_luma<I % 4, I / 4>; });
    kernels.narrow.kp_hpel_planes = wide_hpel_planes;
}

}  // namespace quarnel
