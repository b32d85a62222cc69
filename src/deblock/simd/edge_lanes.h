// The edge filters on eight lines at a time, one line per 16-bit lane, for both sample widths. Everything has internal
// linkage, because each instruction set compiles a copy of its own.
#pragma once

#include <emmintrin.h>

#include "deblock/edge_filters.h"

namespace quarnel {
namespace {

inline constexpr int lanes = 8;

/// The samples across an edge: p[i] and q[i] lie i steps away from it.
struct edge_lanes {
    __m128i p[4];
    __m128i q[4];
};

template <SampleType Sample>
inline __m128i load_eight(const Sample* samples) {
    const auto* address = reinterpret_cast<const __m128i*>(samples);
    if constexpr (sizeof(Sample) == 1) return _mm_unpacklo_epi8(_mm_loadl_epi64(address), _mm_setzero_si128());
    return _mm_loadu_si128(address);
}

template <SampleType Sample>
inline void store_eight(Sample* samples, __m128i values) {
    auto* address = reinterpret_cast<__m128i*>(samples);
    if constexpr (sizeof(Sample) == 1) {
        _mm_storel_epi64(address, _mm_packus_epi16(values, values));
    } else {
        _mm_storeu_si128(address, values);
    }
}

/// Four samples of each of two rows, interleaved.
template <SampleType Sample>
inline __m128i load_four_of_two_rows(const Sample* first, const Sample* second) {
    if constexpr (sizeof(Sample) == 1) {
        return _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_loadu_si32(first), _mm_loadu_si32(second)), _mm_setzero_si128());
    }
    return _mm_unpacklo_epi16(_mm_loadu_si64(first), _mm_loadu_si64(second));
}

/// The low four lanes go to one row and the high four to the next.
template <SampleType Sample>
inline void store_four_to_two_rows(Sample* first, ptrdiff_t stride, __m128i values) {
    if constexpr (sizeof(Sample) == 1) {
        const __m128i bytes = _mm_packus_epi16(values, values);
        _mm_storeu_si32(first, bytes);
        _mm_storeu_si32(first + stride, _mm_srli_epi64(bytes, 32));
    } else {
        _mm_storeu_si64(first, values);
        _mm_storeu_si64(first + stride, _mm_unpackhi_epi64(values, values));
    }
}

/// Four columns of eight rows, one column per vector.
template <SampleType Sample>
inline void load_columns(const Sample* top, ptrdiff_t stride, __m128i& c0, __m128i& c1, __m128i& c2, __m128i& c3) {
    __m128i pairs[4];
    for (int i = 0; i < 4; ++i) pairs[i] = load_four_of_two_rows(top + 2 * i * stride, top + (2 * i + 1) * stride);
    const __m128i upper01 = _mm_unpacklo_epi32(pairs[0], pairs[1]), upper23 = _mm_unpackhi_epi32(pairs[0], pairs[1]);
    const __m128i lower01 = _mm_unpacklo_epi32(pairs[2], pairs[3]), lower23 = _mm_unpackhi_epi32(pairs[2], pairs[3]);
    c0 = _mm_unpacklo_epi64(upper01, lower01);
    c1 = _mm_unpackhi_epi64(upper01, lower01);
    c2 = _mm_unpacklo_epi64(upper23, lower23);
    c3 = _mm_unpackhi_epi64(upper23, lower23);
}

template <SampleType Sample>
inline void store_columns(Sample* top, ptrdiff_t stride, __m128i c0, __m128i c1, __m128i c2, __m128i c3) {
    const __m128i upper01 = _mm_unpacklo_epi16(c0, c1), upper23 = _mm_unpacklo_epi16(c2, c3);
    const __m128i lower01 = _mm_unpackhi_epi16(c0, c1), lower23 = _mm_unpackhi_epi16(c2, c3);
    store_four_to_two_rows(top, stride, _mm_unpacklo_epi32(upper01, upper23));
    store_four_to_two_rows(top + 2 * stride, stride, _mm_unpackhi_epi32(upper01, upper23));
    store_four_to_two_rows(top + 4 * stride, stride, _mm_unpacklo_epi32(lower01, lower23));
    store_four_to_two_rows(top + 6 * stride, stride, _mm_unpackhi_epi32(lower01, lower23));
}

/// Loads at least `Depth` samples on either side.
template <edge_direction Direction, int Depth, SampleType Sample>
[[gnu::always_inline]] inline void load_edge(edge_lanes& e, const Sample* q0, ptrdiff_t stride) {
    if constexpr (Direction == horizontal_edge) {
        for (int i = 0; i < Depth; ++i) {
            e.p[i] = load_eight(q0 - (i + 1) * stride);
            e.q[i] = load_eight(q0 + i * stride);
        }
    } else if constexpr (Depth <= 2) {
        load_columns(q0 - 2, stride, e.p[1], e.p[0], e.q[0], e.q[1]);
    } else {
        load_columns(q0 - 4, stride, e.p[3], e.p[2], e.p[1], e.p[0]);
        load_columns(q0, stride, e.q[0], e.q[1], e.q[2], e.q[3]);
    }
}

template <edge_direction Direction, int Depth, SampleType Sample>
[[gnu::always_inline]] inline void store_edge(const edge_lanes& e, Sample* q0, ptrdiff_t stride) {
    if constexpr (Direction == horizontal_edge) {
        for (int i = 0; i < Depth; ++i) {
            store_eight(q0 - (i + 1) * stride, e.p[i]);
            store_eight(q0 + i * stride, e.q[i]);
        }
    } else if constexpr (Depth <= 2) {
        store_columns(q0 - 2, stride, e.p[1], e.p[0], e.q[0], e.q[1]);
    } else {
        store_columns(q0 - 4, stride, e.p[3], e.p[2], e.p[1], e.p[0]);
        store_columns(q0, stride, e.q[0], e.q[1], e.q[2], e.q[3]);
    }
}

inline __m128i add(__m128i a, __m128i b) {
    return _mm_add_epi16(a, b);
}

/// (sum + half) >> Shift
template <int Shift>
inline __m128i rounded_shift(__m128i sum) {
    return _mm_srai_epi16(add(sum, _mm_set1_epi16(1 << (Shift - 1))), Shift);
}

inline __m128i clamp_symmetric(__m128i value, __m128i limit) {
    return _mm_min_epi16(_mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), limit)), limit);
}

inline __m128i choose(__m128i mask, __m128i chosen, __m128i other) {
    return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
}

/// Bytes need no clipping here: they are packed with saturation.
template <SampleType Sample>
inline __m128i clip_sample(__m128i value, int16_t max_sample) {
    if constexpr (sizeof(Sample) == 1) return value;
    return _mm_min_epi16(_mm_max_epi16(value, _mm_setzero_si128()), _mm_set1_epi16(max_sample));
}

template <typename Isa>
inline __m128i closer_than(__m128i a, __m128i b, __m128i limit) {
    return _mm_cmpgt_epi16(limit, Isa::distance(a, b));
}

/// filterSamplesFlag
template <typename Isa>
inline __m128i filtered_lines(const edge_lanes& e, __m128i alpha, __m128i beta) {
    const __m128i slope = _mm_max_epi16(Isa::distance(e.p[1], e.p[0]), Isa::distance(e.q[1], e.q[0]));
    return _mm_and_si128(closer_than<Isa>(e.p[0], e.q[0], alpha), _mm_cmpgt_epi16(beta, slope));
}

/// The new p1 or q1 of the normal luma filter; `tc0` is 0 where it stays.
inline __m128i normal_second_sample(const __m128i (&side)[4], __m128i middle, __m128i tc0) {
    const __m128i change = _mm_sub_epi16(_mm_srai_epi16(add(side[2], middle), 1), side[1]);
    return add(side[1], clamp_symmetric(change, tc0));
}

template <typename Isa, bool Luma, edge_direction Direction, SampleType Sample>
[[gnu::always_inline]] inline void normal_lanes(Sample* q0, ptrdiff_t stride, const edge_limits& limits, __m128i tc0) {
    edge_lanes e;
    load_edge<Direction, Luma ? 3 : 2>(e, q0, stride);
    const __m128i beta = _mm_set1_epi16(limits.beta);
    const __m128i active = _mm_and_si128(filtered_lines<Isa>(e, _mm_set1_epi16(limits.alpha), beta),
                                         _mm_cmpgt_epi16(tc0, _mm_set1_epi16(tc0_unfiltered)));
    if (_mm_movemask_epi8(active) == 0) return;

    const __m128i step = add(_mm_slli_epi16(_mm_sub_epi16(e.q[0], e.p[0]), 2), _mm_sub_epi16(e.p[1], e.q[1]));
    tc0 = _mm_and_si128(tc0, active);
    __m128i tc;  // subtracting a mask adds 1 where it is set
    if constexpr (Luma) {
        const __m128i flat_p = _mm_and_si128(active, closer_than<Isa>(e.p[2], e.p[0], beta));
        const __m128i flat_q = _mm_and_si128(active, closer_than<Isa>(e.q[2], e.q[0], beta));
        const __m128i middle = _mm_avg_epu16(e.p[0], e.q[0]);
        e.p[1] = normal_second_sample(e.p, middle, _mm_and_si128(tc0, flat_p));
        e.q[1] = normal_second_sample(e.q, middle, _mm_and_si128(tc0, flat_q));
        tc = _mm_sub_epi16(tc0, add(flat_p, flat_q));
    } else {
        tc = _mm_sub_epi16(tc0, active);
    }
    const __m128i delta = clamp_symmetric(rounded_shift<3>(step), tc);
    e.p[0] = clip_sample<Sample>(add(e.p[0], delta), limits.max_sample);
    e.q[0] = clip_sample<Sample>(_mm_sub_epi16(e.q[0], delta), limits.max_sample);
    store_edge<Direction, Luma ? 2 : 1>(e, q0, stride);
}

/// Filters side `a` against the unfiltered b0 and b1: three samples deep where `smooth`, else one where `active`.
template <bool Luma>
inline void strong_side(__m128i (&a)[4], __m128i b0, __m128i b1, __m128i active, __m128i smooth) {
    const __m128i a0 = a[0], a1 = a[1];
    a[0] = choose(active, rounded_shift<2>(add(add(a1, a1), add(a0, b1))), a0);
    if constexpr (Luma) {
        const __m128i inner = add(add(a1, a0), b0);
        const __m128i four = add(a[2], inner);
        const __m128i outer = add(a[3], a[2]);
        a[0] = choose(smooth, rounded_shift<3>(add(add(four, inner), b1)), a[0]);
        a[1] = choose(smooth, rounded_shift<2>(four), a1);
        a[2] = choose(smooth, rounded_shift<3>(add(add(outer, outer), four)), a[2]);
    }
}

template <typename Isa, bool Luma, edge_direction Direction, SampleType Sample>
[[gnu::always_inline]] inline void strong_lanes(Sample* q0, ptrdiff_t stride, const edge_limits& limits) {
    edge_lanes e;
    load_edge<Direction, Luma ? 4 : 2>(e, q0, stride);
    const __m128i beta = _mm_set1_epi16(limits.beta);
    const __m128i active = filtered_lines<Isa>(e, _mm_set1_epi16(limits.alpha), beta);
    if (_mm_movemask_epi8(active) == 0) return;

    __m128i smooth_p = _mm_setzero_si128(), smooth_q = _mm_setzero_si128();
    if constexpr (Luma) {
        const __m128i small_step = _mm_set1_epi16(static_cast<int16_t>((limits.alpha >> 2) + 2));
        const __m128i gentle = _mm_and_si128(active, closer_than<Isa>(e.p[0], e.q[0], small_step));
        smooth_p = _mm_and_si128(gentle, closer_than<Isa>(e.p[2], e.p[0], beta));
        smooth_q = _mm_and_si128(gentle, closer_than<Isa>(e.q[2], e.q[0], beta));
    }
    const __m128i p0 = e.p[0], p1 = e.p[1];
    strong_side<Luma>(e.p, e.q[0], e.q[1], active, smooth_p);
    strong_side<Luma>(e.q, p0, p1, active, smooth_q);
    store_edge<Direction, Luma ? 3 : 1>(e, q0, stride);
}

template <edge_direction Direction, SampleType Sample>
inline Sample* second_half(Sample* q0, ptrdiff_t stride) {
    return q0 + lanes * (Direction == vertical_edge ? stride : 1);
}

template <typename Isa, SampleType Sample, bool Luma, edge_direction Direction>
void normal_edge(Sample* q0, ptrdiff_t stride, const edge_limits& limits) {
    const __m128i per_segment = _mm_loadu_si64(&limits.tc0);
    const __m128i per_line_pair = _mm_unpacklo_epi16(per_segment, per_segment);
    if constexpr (Luma) {
        // One sign bit per byte: a half whose segments are both tc0_unfiltered is not even loaded.
        const int unfiltered = _mm_movemask_epi8(_mm_srai_epi16(per_line_pair, 15));
        if ((unfiltered & 0xFF) != 0xFF) {
            normal_lanes<Isa, true, Direction>(q0, stride, limits, _mm_unpacklo_epi32(per_line_pair, per_line_pair));
        }
        if (unfiltered >> 8 != 0xFF) {
            normal_lanes<Isa, true, Direction>(second_half<Direction>(q0, stride), stride, limits,
                                               _mm_unpackhi_epi32(per_line_pair, per_line_pair));
        }
    } else {
        normal_lanes<Isa, false, Direction>(q0, stride, limits, per_line_pair);
    }
}

template <typename Isa, SampleType Sample, bool Luma, edge_direction Direction>
void strong_edge(Sample* q0, ptrdiff_t stride, const edge_limits& limits) {
    strong_lanes<Isa, Luma, Direction>(q0, stride, limits);
    if constexpr (Luma) strong_lanes<Isa, Luma, Direction>(second_half<Direction>(q0, stride), stride, limits);
}

template <typename Isa, SampleType Sample, bool Luma>
constexpr edge_filter_pair<Sample> simd_pair = {
    {normal_edge<Isa, Sample, Luma, vertical_edge>, normal_edge<Isa, Sample, Luma, horizontal_edge>},
    {strong_edge<Isa, Sample, Luma, vertical_edge>, strong_edge<Isa, Sample, Luma, horizontal_edge>}};

/// `Isa` supplies distance(a, b), the absolute difference of 16-bit lanes.
template <typename Isa>
constexpr edge_filter_pointers simd_edge_filters = {{simd_pair<Isa, uint8_t, true>, simd_pair<Isa, uint8_t, false>},
                                                    {simd_pair<Isa, uint16_t, true>, simd_pair<Isa, uint16_t, false>}};

}  // namespace
}  // namespace quarnel
