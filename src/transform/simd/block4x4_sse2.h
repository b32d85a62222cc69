// The 4x4 transforms in SSE2. A block lies in two vectors, each with two of its lines.
#pragma once

#include "transform/butterflies.h"
#include "transform/coder_steps.h"
#include "transform/simd/lanes_sse2.h"

namespace quarnel {
namespace {

/// Lines 0 and 1, and lines 2 and 3.
using line_pairs = std::array<i16x8, 2>;
using coefficients_4x4 = std::array<coefficient_lanes, 2>;

inline i16x8 low_halves(i16x8 a, i16x8 b) {
    return {_mm_unpacklo_epi64(a.v, b.v)};
}

inline i16x8 high_halves(i16x8 a, i16x8 b) {
    return {_mm_unpackhi_epi64(a.v, b.v)};
}

inline i16x8 swap_halves(i16x8 a) {
    return {_mm_shuffle_epi32(a.v, _MM_SHUFFLE(1, 0, 3, 2))};
}

inline i16x8 double_high_half(i16x8 a) {
    return a + i16x8{_mm_and_si128(a.v, _mm_set_epi64x(-1, 0))};
}

inline i16x8 halve_high_half(i16x8 a) {
    return {_mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd((a >> 1).v), _mm_castsi128_pd(a.v)))};
}

inline line_pairs transposed(const line_pairs& block) {
    const __m128i even = _mm_unpacklo_epi16(block[0].v, block[1].v), odd = _mm_unpackhi_epi16(block[0].v, block[1].v);
    return {{{_mm_unpacklo_epi16(even, odd)}, {_mm_unpackhi_epi16(even, odd)}}};
}

/// forward_transform across the lines, up to its last step: lines 0 and 1 are a + b, lines 2 and 3 are c - d. `Lanes`
/// holds a block in each 128 bits; a wider one finds its swap_halves(), low_halves(), high_halves() and
/// double_high_half(), which work in each 128 bits, beside its own type.
template <typename Lanes>
struct forward_terms_of {
    Lanes a, b, c, d;

    explicit forward_terms_of(const std::array<Lanes, 2>& lines) {
        const Lanes mirrored = swap_halves(lines[1]);
        const Lanes sums = lines[0] + mirrored, differences = lines[0] - mirrored;
        c = low_halves(sums, differences);
        b = high_halves(sums, differences);
        a = double_high_half(c);
        d = double_high_half(b);
    }

    std::array<Lanes, 2> wrapped() const { return {a + b, c - d}; }
    line_pairs saturated() const { return {{{_mm_adds_epi16(a.v, b.v)}, {_mm_subs_epi16(c.v, d.v)}}}; }
};

using forward_terms = forward_terms_of<i16x8>;

/// The second pass, on the columns that the first one left. It is exact in 16 bits but for the last step of deep
/// samples. With SplitDc the DC coefficient is only left in the first lane of `dc`.
template <SampleType Sample, bool SplitDc>
[[gnu::always_inline]] inline coefficients_4x4 finish_forward_4x4(const line_pairs& columns, i16x8& dc) {
    const forward_terms terms(columns);
    const line_pairs wrapped = terms.wrapped();
    const line_pairs signs = sizeof(Sample) == 1 ? wrapped : terms.saturated();
    coefficients_4x4 block = {split_sign(wrapped[0], signs[0]), split_sign(wrapped[1], signs[1])};
    dc = wrapped[0];
    if constexpr (SplitDc) {
        block[0].magnitude = _mm_and_si128(block[0].magnitude, _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    }
    return block;
}

/// The first pass of a packed block. The 4x4 transform does not round, so it may begin down the columns.
template <SampleType Sample>
line_pairs begin_forward_4x4(const Sample* source, const Sample* pred) {
    return transposed(forward_terms({load_residual(source, pred), load_residual(source + 8, pred + 8)}).wrapped());
}

/// The same for two blocks side by side.
template <SampleType Sample>
[[gnu::always_inline]] inline std::array<line_pairs, 2> begin_forward_pair(const Sample* source, const Sample* pred,
                                                                           int stride) {
    std::array<i16x8, 4> rows;
    for (int y = 0; y < 4; ++y) rows[y] = load_residual(source + y * stride, pred + y * stride);
    forward_transform(rows);
    const auto columns = [](__m128i rows01, __m128i rows23) -> line_pairs {
        return {{{_mm_unpacklo_epi32(rows01, rows23)}, {_mm_unpackhi_epi32(rows01, rows23)}}};
    };
    return {columns(_mm_unpacklo_epi16(rows[0].v, rows[1].v), _mm_unpacklo_epi16(rows[2].v, rows[3].v)),
            columns(_mm_unpackhi_epi16(rows[0].v, rows[1].v), _mm_unpackhi_epi16(rows[2].v, rows[3].v))};
}

inline __m128i beyond_dead_zone(const coefficients_4x4& block, const quantiser<4>& q) {
    return _mm_or_si128(beyond_dead_zone(block[0], q, 0), beyond_dead_zone(block[1], q, 1));
}

/// inverse_transform across the lines.
inline line_pairs inverse_across(const line_pairs& d) {
    const i16x8 e0_e3 = d[0] + halve_high_half(d[1]), e1_e2 = halve_high_half(d[0]) - d[1];
    const i16x8 e0_e1 = low_halves(e0_e3, e1_e2), e3_e2 = high_halves(e0_e3, e1_e2);
    return {e0_e1 + e3_e2, swap_halves(e0_e1 - e3_e2)};
}

[[gnu::always_inline]] inline void reconstruct(const int16_t* levels, int dc, const block_samples<uint8_t>& samples,
                                               const quantiser<4>& q, int /*max_sample*/) {
    line_pairs columns = dequantise_narrow(levels, q);
    columns[0] = columns[0] + i16x8{_mm_cvtsi32_si128(static_cast<uint16_t>(dc + residual_rounding))};
    const line_pairs rows = inverse_across(transposed(inverse_across(columns)));

    const auto add_prediction = [&](int pair) {
        const uint8_t* pred = samples.pred + 2 * pair * samples.stride;
        const __m128i both = _mm_unpacklo_epi32(_mm_loadu_si32(pred), _mm_loadu_si32(pred + samples.stride));
        return i16x8{_mm_unpacklo_epi8(both, _mm_setzero_si128())} + (rows[pair] >> residual_shift);
    };
    __m128i block = _mm_packus_epi16(add_prediction(0).v, add_prediction(1).v);
    for (int y = 0; y < 4; ++y, block = _mm_srli_si128(block, 4)) {
        _mm_storeu_si32(samples.recon + y * samples.recon_stride, block);
    }
}

[[gnu::always_inline]] inline void reconstruct(const int16_t* levels, int dc, const block_samples<uint16_t>& samples,
                                               const quantiser<4>& q, int max_sample) {
    const wide_lanes left = dequantise_wide(levels, q, 0), right = dequantise_wide(levels, q, 1);
    std::array<i32x4, 4> lines = {left.low + i32x4{_mm_cvtsi32_si128(dc + residual_rounding)}, left.high, right.low,
                                  right.high};
    inverse_transform(lines);
    transpose(lines);
    inverse_transform(lines);

    for (int y = 0; y < 4; y += 2) {
        const uint16_t* pred = samples.pred + y * samples.stride;
        const i16x8 residual = narrow({lines[y] >> residual_shift, lines[y + 1] >> residual_shift});
        const i16x8 sum = low_halves({_mm_loadu_si64(pred)}, {_mm_loadu_si64(pred + samples.stride)}) + residual;
        const __m128i both = clip_samples(sum, max_sample);
        _mm_storeu_si64(samples.recon + y * samples.recon_stride, both);
        _mm_storeu_si64(samples.recon + (y + 1) * samples.recon_stride, _mm_unpackhi_epi64(both, both));
    }
}

}  // namespace
}  // namespace quarnel
