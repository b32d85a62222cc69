// The edge filters on eight or sixteen lines at a time, one line per 16-bit lane, for both sample widths. Everything
// has internal linkage, because each instruction set compiles a copy of its own.
#pragma once

#include <emmintrin.h>

#include <type_traits>

#include "deblock/edge_filters.h"

namespace quarnel {
namespace {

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

/// What the filter steps do with a vector, eight lines to it.
struct lanes_128 {
    using vec = __m128i;
    static constexpr int lines = 8;

    static vec zero() { return _mm_setzero_si128(); }
    static vec words(int value) { return _mm_set1_epi16(static_cast<int16_t>(value)); }
    static vec add(vec a, vec b) { return _mm_add_epi16(a, b); }
    static vec subtract(vec a, vec b) { return _mm_sub_epi16(a, b); }
    template <int Bits>
    static vec shift_right(vec a) {
        return _mm_srai_epi16(a, Bits);
    }
    template <int Bits>
    static vec shift_left(vec a) {
        return _mm_slli_epi16(a, Bits);
    }
    static vec min(vec a, vec b) { return _mm_min_epi16(a, b); }
    static vec max(vec a, vec b) { return _mm_max_epi16(a, b); }
    static vec both(vec a, vec b) { return _mm_and_si128(a, b); }
    static vec either(vec a, vec b) { return _mm_or_si128(a, b); }
    static vec and_not(vec mask, vec a) { return _mm_andnot_si128(mask, a); }
    static vec greater(vec a, vec b) { return _mm_cmpgt_epi16(a, b); }
    static vec average(vec a, vec b) { return _mm_avg_epu16(a, b); }
    static bool any(vec mask) { return _mm_movemask_epi8(mask) != 0; }

    template <SampleType Sample>
    static vec load_line(const Sample* samples) {
        return load_eight(samples);
    }
    template <SampleType Sample>
    static void store_line(Sample* samples, vec values) {
        store_eight(samples, values);
    }

    /// How many columns either side of a vertical edge load_across() and store_across() take for `Depth`.
    template <int Depth>
    static constexpr int columns_across = Depth <= 2 ? 2 : 4;

    /// The columns either side of a vertical edge: two, or four when `Depth` is more than two.
    template <int Depth, SampleType Sample>
    [[gnu::always_inline]] static void load_across(vec (&p)[4], vec (&q)[4], const Sample* q0, ptrdiff_t stride) {
        if constexpr (columns_across<Depth> == 2) {
            load_columns(q0 - 2, stride, p[1], p[0], q[0], q[1]);
        } else {
            load_columns(q0 - 4, stride, p[3], p[2], p[1], p[0]);
            load_columns(q0, stride, q[0], q[1], q[2], q[3]);
        }
    }
    template <int Depth, SampleType Sample>
    [[gnu::always_inline]] static void store_across(const vec (&p)[4], const vec (&q)[4], Sample* q0,
                                                    ptrdiff_t stride) {
        if constexpr (columns_across<Depth> == 2) {
            store_columns(q0 - 2, stride, p[1], p[0], q[0], q[1]);
        } else {
            store_columns(q0 - 4, stride, p[3], p[2], p[1], p[0]);
            store_columns(q0, stride, q[0], q[1], q[2], q[3]);
        }
    }
};

/// The samples across an edge, one line per 16-bit lane: p[i] and q[i] lie i steps away from it.
template <typename V>
struct edge_lanes {
    typename V::vec p[4];
    typename V::vec q[4];
};

/// Loads at least `Depth` samples on either side, a row or a column of lines at a time by `V`.
template <typename V, edge_direction Direction, int Depth, SampleType Sample>
[[gnu::always_inline]] inline void load_edge(edge_lanes<V>& e, const Sample* q0, ptrdiff_t stride) {
    if constexpr (Direction == horizontal_edge) {
        for (int i = 0; i < Depth; ++i) {
            e.p[i] = V::load_line(q0 - (i + 1) * stride);
            e.q[i] = V::load_line(q0 + i * stride);
        }
    } else {
        V::template load_across<Depth>(e.p, e.q, q0, stride);
    }
}

template <typename V, edge_direction Direction, int Depth, SampleType Sample>
[[gnu::always_inline]] inline void store_edge(const edge_lanes<V>& e, Sample* q0, ptrdiff_t stride) {
    if constexpr (Direction == horizontal_edge) {
        for (int i = 0; i < Depth; ++i) {
            V::store_line(q0 - (i + 1) * stride, e.p[i]);
            V::store_line(q0 + i * stride, e.q[i]);
        }
    } else {
        V::template store_across<Depth>(e.p, e.q, q0, stride);
    }
}

/// (sum + half) >> Shift
template <typename V, int Shift>
inline typename V::vec rounded_shift(typename V::vec sum) {
    return V::template shift_right<Shift>(V::add(sum, V::words(1 << (Shift - 1))));
}

template <typename V>
inline typename V::vec clamp_symmetric(typename V::vec value, typename V::vec limit) {
    return V::min(V::max(value, V::subtract(V::zero(), limit)), limit);
}

template <typename V>
inline typename V::vec choose(typename V::vec mask, typename V::vec chosen, typename V::vec other) {
    return V::either(V::both(mask, chosen), V::and_not(mask, other));
}

/// Bytes need no clipping here: they are packed with saturation.
template <typename V, SampleType Sample>
inline typename V::vec clip_sample(typename V::vec value, int16_t max_sample) {
    if constexpr (sizeof(Sample) == 1) return value;
    return V::min(V::max(value, V::zero()), V::words(max_sample));
}

template <typename Isa, typename V>
inline typename V::vec closer_than(typename V::vec a, typename V::vec b, typename V::vec limit) {
    return V::greater(limit, Isa::distance(a, b));
}

/// filterSamplesFlag
template <typename Isa, typename V>
inline typename V::vec filtered_lines(const edge_lanes<V>& e, typename V::vec alpha, typename V::vec beta) {
    const auto slope = V::max(Isa::distance(e.p[1], e.p[0]), Isa::distance(e.q[1], e.q[0]));
    return V::both(closer_than<Isa, V>(e.p[0], e.q[0], alpha), V::greater(beta, slope));
}

/// The new p1 or q1 of the normal luma filter; `tc0` is 0 where it stays.
template <typename V>
inline typename V::vec normal_second_sample(const typename V::vec (&side)[4], typename V::vec middle,
                                            typename V::vec tc0) {
    const auto change = V::subtract(V::template shift_right<1>(V::add(side[2], middle)), side[1]);
    return V::add(side[1], clamp_symmetric<V>(change, tc0));
}

template <typename Isa, typename V, bool Luma, edge_direction Direction, SampleType Sample>
[[gnu::always_inline]] inline void normal_lanes(Sample* q0, ptrdiff_t stride, const edge_limits& limits,
                                                typename V::vec tc0) {
    using vec = typename V::vec;
    edge_lanes<V> e;
    load_edge<V, Direction, Luma ? 3 : 2>(e, q0, stride);
    const vec beta = V::words(limits.beta);
    const vec active =
        V::both(filtered_lines<Isa, V>(e, V::words(limits.alpha), beta), V::greater(tc0, V::words(tc0_unfiltered)));
    if (!V::any(active)) return;

    const vec step = V::add(V::template shift_left<2>(V::subtract(e.q[0], e.p[0])), V::subtract(e.p[1], e.q[1]));
    tc0 = V::both(tc0, active);
    vec tc;  // subtracting a mask adds 1 where it is set
    if constexpr (Luma) {
        const vec flat_p = V::both(active, closer_than<Isa, V>(e.p[2], e.p[0], beta));
        const vec flat_q = V::both(active, closer_than<Isa, V>(e.q[2], e.q[0], beta));
        const vec middle = V::average(e.p[0], e.q[0]);
        e.p[1] = normal_second_sample<V>(e.p, middle, V::both(tc0, flat_p));
        e.q[1] = normal_second_sample<V>(e.q, middle, V::both(tc0, flat_q));
        tc = V::subtract(tc0, V::add(flat_p, flat_q));
    } else {
        tc = V::subtract(tc0, active);
    }
    const vec delta = clamp_symmetric<V>(rounded_shift<V, 3>(step), tc);
    e.p[0] = clip_sample<V, Sample>(V::add(e.p[0], delta), limits.max_sample);
    e.q[0] = clip_sample<V, Sample>(V::subtract(e.q[0], delta), limits.max_sample);
    store_edge<V, Direction, Luma ? 2 : 1>(e, q0, stride);
}

/// Filters side `a` against the unfiltered b0 and b1: three samples deep where `smooth`, else one where `active`.
template <typename V, bool Luma>
inline void strong_side(typename V::vec (&a)[4], typename V::vec b0, typename V::vec b1, typename V::vec active,
                        typename V::vec smooth) {
    using vec = typename V::vec;
    const vec a0 = a[0], a1 = a[1];
    a[0] = choose<V>(active, rounded_shift<V, 2>(V::add(V::add(a1, a1), V::add(a0, b1))), a0);
    if constexpr (Luma) {
        const vec inner = V::add(V::add(a1, a0), b0);
        const vec four = V::add(a[2], inner);
        const vec outer = V::add(a[3], a[2]);
        a[0] = choose<V>(smooth, rounded_shift<V, 3>(V::add(V::add(four, inner), b1)), a[0]);
        a[1] = choose<V>(smooth, rounded_shift<V, 2>(four), a1);
        a[2] = choose<V>(smooth, rounded_shift<V, 3>(V::add(V::add(outer, outer), four)), a[2]);
    }
}

template <typename Isa, typename V, bool Luma, edge_direction Direction, SampleType Sample>
[[gnu::always_inline]] inline void strong_lanes(Sample* q0, ptrdiff_t stride, const edge_limits& limits) {
    using vec = typename V::vec;
    edge_lanes<V> e;
    load_edge<V, Direction, Luma ? 4 : 2>(e, q0, stride);
    const vec beta = V::words(limits.beta);
    const vec active = filtered_lines<Isa, V>(e, V::words(limits.alpha), beta);
    if (!V::any(active)) return;

    vec smooth_p = V::zero(), smooth_q = V::zero();
    if constexpr (Luma) {
        const vec small_step = V::words((limits.alpha >> 2) + 2);
        const vec gentle = V::both(active, closer_than<Isa, V>(e.p[0], e.q[0], small_step));
        smooth_p = V::both(gentle, closer_than<Isa, V>(e.p[2], e.p[0], beta));
        smooth_q = V::both(gentle, closer_than<Isa, V>(e.q[2], e.q[0], beta));
    }
    const vec p0 = e.p[0], p1 = e.p[1];
    strong_side<V, Luma>(e.p, e.q[0], e.q[1], active, smooth_p);
    strong_side<V, Luma>(e.q, p0, p1, active, smooth_q);
    store_edge<V, Direction, Luma ? 3 : 1>(e, q0, stride);
}

template <edge_direction Direction, SampleType Sample>
inline Sample* second_half(Sample* q0, ptrdiff_t stride) {
    return q0 + lanes_128::lines * (Direction == vertical_edge ? stride : 1);
}

/// A luma edge takes one vector of `Luma16` lanes if it is not void, else two of lanes_128; a chroma edge one of those.
/// `Luma16::join(low, high)` makes the vector of sixteen lanes.
template <typename Isa, typename Luma16, SampleType Sample, bool Luma, edge_direction Direction>
void normal_edge(Sample* q0, ptrdiff_t stride, const edge_limits& limits) {
    const __m128i per_segment = _mm_loadu_si64(&limits.tc0);
    const __m128i per_line_pair = _mm_unpacklo_epi16(per_segment, per_segment);
    if constexpr (Luma) {
        const __m128i halves[2] = {_mm_unpacklo_epi32(per_line_pair, per_line_pair),
                                   _mm_unpackhi_epi32(per_line_pair, per_line_pair)};
        // One sign bit per byte: a half whose segments are both tc0_unfiltered is not even loaded.
        const int unfiltered = _mm_movemask_epi8(_mm_srai_epi16(per_line_pair, 15));
        if constexpr (!std::is_void_v<Luma16>) {
            if (unfiltered != 0xFFFF) {
                normal_lanes<Isa, Luma16, true, Direction>(q0, stride, limits, Luma16::join(halves[0], halves[1]));
            }
        } else {
            if ((unfiltered & 0xFF) != 0xFF)
                normal_lanes<Isa, lanes_128, true, Direction>(q0, stride, limits, halves[0]);
            if (unfiltered >> 8 != 0xFF) {
                normal_lanes<Isa, lanes_128, true, Direction>(second_half<Direction>(q0, stride), stride, limits,
                                                              halves[1]);
            }
        }
    } else {
        normal_lanes<Isa, lanes_128, false, Direction>(q0, stride, limits, per_line_pair);
    }
}

template <typename Isa, typename Luma16, SampleType Sample, bool Luma, edge_direction Direction>
void strong_edge(Sample* q0, ptrdiff_t stride, const edge_limits& limits) {
    if constexpr (Luma && !std::is_void_v<Luma16>) {
        strong_lanes<Isa, Luma16, true, Direction>(q0, stride, limits);
    } else {
        strong_lanes<Isa, lanes_128, Luma, Direction>(q0, stride, limits);
        if constexpr (Luma)
            strong_lanes<Isa, lanes_128, Luma, Direction>(second_half<Direction>(q0, stride), stride, limits);
    }
}

template <typename Isa, typename Luma16, SampleType Sample, bool Luma>
constexpr edge_filter_pair<Sample> simd_pair = {
    {normal_edge<Isa, Luma16, Sample, Luma, vertical_edge>, normal_edge<Isa, Luma16, Sample, Luma, horizontal_edge>},
    {strong_edge<Isa, Luma16, Sample, Luma, vertical_edge>, strong_edge<Isa, Luma16, Sample, Luma, horizontal_edge>}};

/// `Isa` supplies distance(a, b), the absolute difference of 16-bit lanes, for each vector that it filters with.
/// `Luma16`, if not void, filters the sixteen lines of a luma edge at once.
template <typename Isa, typename Luma16 = void>
constexpr edge_filter_pointers simd_edge_filters = {
    {simd_pair<Isa, Luma16, uint8_t, true>, simd_pair<Isa, Luma16, uint8_t, false>},
    {simd_pair<Isa, Luma16, uint16_t, true>, simd_pair<Isa, Luma16, uint16_t, false>}};

}  // namespace
}  // namespace quarnel
