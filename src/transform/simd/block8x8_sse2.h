// The 8x8 transforms in SSE2. A butterfly runs across eight vectors, so each pass follows a transposition.
#pragma once

#include "transform/butterflies.h"
#include "transform/coder_steps.h"
#include "transform/simd/lanes_sse2.h"

namespace quarnel {
namespace {

using lines_8x8 = std::array<i16x8, 8>;
using coefficients_8x8 = std::array<coefficient_lanes, 8>;

/// Eight lines in 32 bits: lanes 0 to 3 of each, and lanes 4 to 7.
struct wide_lines_8x8 {
    std::array<i32x4, 8> low, high;

    wide_lanes line(int i) const { return {low[i], high[i]}; }
    void set_line(int i, wide_lanes value) {
        low[i] = value.low;
        high[i] = value.high;
    }
};

[[gnu::always_inline]] inline void transpose(lines_8x8& lines) {
    // Interleaving neighbouring lines leaves two 4x4 matrices of sample pairs.
    std::array<i32x4, 4> left, right;
    for (int i = 0; i < 4; ++i) {
        left[i] = {_mm_unpacklo_epi16(lines[2 * i].v, lines[2 * i + 1].v)};
        right[i] = {_mm_unpackhi_epi16(lines[2 * i].v, lines[2 * i + 1].v)};
    }
    transpose(left);
    transpose(right);
    for (int i = 0; i < 4; ++i) {
        lines[i] = {left[i].v};
        lines[4 + i] = {right[i].v};
    }
}

/// Half of the transposition of `lines`: the lanes `first` to `first` + 3 of the result.
[[gnu::always_inline]] inline std::array<i32x4, 8> transposed_half(const wide_lines_8x8& lines, int first) {
    std::array<i32x4, 4> low, high;
    for (int i = 0; i < 4; ++i) {
        low[i] = lines.low[first + i];
        high[i] = lines.high[first + i];
    }
    transpose(low);
    transpose(high);
    return {low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]};
}

// Shifting up and back sign-extends the low 16 bits, so that narrow cannot saturate: 40000 becomes
// -25536, where narrow alone would give 32767.
inline i16x8 low_16_bits(wide_lanes value) {
    return narrow({i32x4{_mm_slli_epi32(value.low.v, 16)} >> 16, i32x4{_mm_slli_epi32(value.high.v, 16)} >> 16});
}

template <SampleType Sample>
[[gnu::always_inline]] inline coefficients_8x8 forward_8x8(const Sample* source, const Sample* pred, int stride) {
    lines_8x8 lines;
    for (int y = 0; y < 8; ++y) lines[y] = load_residual(source + y * stride, pred + y * stride);
    // Line i now holds column i, so the first pass works along the rows. The second transposition
    // restores the rows for the pass down the columns.
    transpose(lines);
    forward_transform(lines);
    transpose(lines);

    coefficients_8x8 block;
    if constexpr (sizeof(Sample) == 1) {
        forward_transform(lines);
        for (int y = 0; y < 8; ++y) block[y] = split_sign(lines[y], lines[y]);
    } else {
        wide_lines_8x8 wide;
        for (int y = 0; y < 8; ++y) wide.set_line(y, widen(lines[y]));
        forward_transform(wide.low);
        forward_transform(wide.high);
        // The wrapped bits give the magnitude and the saturated value the sign, which wrapping can
        // flip: 40000 wraps to -25536, but with sign 0 its bits still read as 40000 unsigned.
        for (int y = 0; y < 8; ++y) block[y] = split_sign(low_16_bits(wide.line(y)), narrow(wide.line(y)));
    }
    return block;
}

/// The residual rows of 8-bit samples.
[[gnu::always_inline]] inline lines_8x8 decode_narrow_8x8(const int16_t* levels, const quantiser<8>& q) {
    lines_8x8 lines = dequantise_narrow(levels, q);
    // Sets lane 0 alone, the DC coefficient, so it has to come before the passes that spread it to
    // every sample.
    lines[0] = lines[0] + i16x8{_mm_cvtsi32_si128(residual_rounding)};
    transpose(lines);
    inverse_transform(lines);
    transpose(lines);
    inverse_transform(lines);
    for (i16x8& line : lines) line = line >> residual_shift;
    return lines;
}

/// The residual rows of deep samples.
[[gnu::always_inline]] inline lines_8x8 decode_wide_8x8(const int16_t* levels, const quantiser<8>& q) {
    wide_lines_8x8 wide;
    for (int y = 0; y < 8; ++y) wide.set_line(y, dequantise_wide(levels, q, y));
    wide.low[0] = wide.low[0] + i32x4{_mm_cvtsi32_si128(residual_rounding)};
    for (int pass = 0; pass < 2; ++pass) {
        // Both halves are built from the old lines before the assignment replaces them.
        wide = {transposed_half(wide, 0), transposed_half(wide, 4)};
        inverse_transform(wide.low);
        inverse_transform(wide.high);
    }
    lines_8x8 lines;
    // The shift comes before narrowing, which would clamp larger sums: 40000 >> 6 is 625, but
    // 32767 >> 6 is 511.
    for (int y = 0; y < 8; ++y) lines[y] = narrow({wide.low[y] >> residual_shift, wide.high[y] >> residual_shift});
    return lines;
}

template <SampleType Sample>
[[gnu::always_inline]] inline void reconstruct(const int16_t* levels, const block_samples<Sample>& samples,
                                               const quantiser<8>& q, int max_sample) {
    const lines_8x8 residual = sizeof(Sample) == 1 ? decode_narrow_8x8(levels, q) : decode_wide_8x8(levels, q);
    const auto row = [&](int y) { return load_samples(samples.pred + y * samples.stride) + residual[y]; };
    for (int y = 0; y < 8; y += 2) {
        // The sums are not yet clipped. store_two_rows limits them, to 0 to 255 for 8-bit samples
        // and to 0 to max_sample for deep ones.
        store_two_rows(samples.recon + y * samples.recon_stride, samples.recon_stride, row(y), row(y + 1), max_sample);
    }
}

}  // namespace
}  // namespace quarnel
