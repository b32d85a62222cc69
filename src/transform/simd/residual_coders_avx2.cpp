// The residual coders with AVX2: the SSE2 Form, but that two 8x8 blocks of 8-bit samples side by side are transformed
// at once, each in one half of the vectors. Most blocks have no level, and for them that is all the work. The other
// steps are SSE2's, compiled for AVX2's encoding, whose three operands spare the copies of registers.
#include "transform/simd/residual_coders_avx2.h"

#include <immintrin.h>

#include "transform/simd/residual_form_sse2.h"

namespace quarnel {
namespace {

struct avx2_words {
    using vector = __m256i;
    static vector add(vector a, vector b) { return _mm256_add_epi16(a, b); }
    static vector subtract(vector a, vector b) { return _mm256_sub_epi16(a, b); }
    static vector shift_right(vector a, int bits) { return _mm256_srai_epi16(a, bits); }
};

/// A line of the left block in the low half and the same line of the right block in the high half. The instructions
/// that interleave lanes work in each half alone, so they transpose both blocks as SSE2 does one.
using i16x16 = lanes_of<avx2_words>;

using line_pairs_8x8 = std::array<i16x16, 8>;

[[gnu::always_inline]] inline void transpose(line_pairs_8x8& lines) {
    line_pairs_8x8 pairs;  // interleaved neighbouring lines: two 4x4 matrices of sample pairs in each half
    for (int i = 0; i < 4; ++i) {
        pairs[i] = {_mm256_unpacklo_epi16(lines[2 * i].v, lines[2 * i + 1].v)};
        pairs[4 + i] = {_mm256_unpackhi_epi16(lines[2 * i].v, lines[2 * i + 1].v)};
    }
    for (int half = 0; half < 8; half += 4) {
        const i16x16* rows = pairs.data() + half;
        const __m256i left01 = _mm256_unpacklo_epi32(rows[0].v, rows[1].v);
        const __m256i left23 = _mm256_unpacklo_epi32(rows[2].v, rows[3].v);
        const __m256i right01 = _mm256_unpackhi_epi32(rows[0].v, rows[1].v);
        const __m256i right23 = _mm256_unpackhi_epi32(rows[2].v, rows[3].v);
        lines[half + 0] = {_mm256_unpacklo_epi64(left01, left23)};
        lines[half + 1] = {_mm256_unpackhi_epi64(left01, left23)};
        lines[half + 2] = {_mm256_unpacklo_epi64(right01, right23)};
        lines[half + 3] = {_mm256_unpackhi_epi64(right01, right23)};
    }
}

/// The coefficients of both blocks, as forward_8x8 makes them of one.
[[gnu::always_inline]] inline line_pairs_8x8 forward_8x8_pair(const uint8_t* source, const uint8_t* pred, int stride) {
    line_pairs_8x8 lines;
    for (int y = 0; y < 8; ++y) {
        const auto samples = [&](const uint8_t* row) {
            return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + y * stride)));
        };
        lines[y] = {_mm256_sub_epi16(samples(source), samples(pred))};
    }
    transpose(lines);
    forward_transform(lines);
    transpose(lines);
    forward_transform(lines);
    return lines;
}

/// The coefficients of one half, as split_sign leaves them.
coefficients_8x8 half_of(const line_pairs_8x8& lines, int half) {
    coefficients_8x8 block;
    for (int y = 0; y < 8; ++y) {
        const i16x8 line = {half ? _mm256_extracti128_si256(lines[y].v, 1) : _mm256_castsi256_si128(lines[y].v)};
        block[y] = split_sign(line, line);
    }
    return block;
}

template <SampleType Sample>
struct avx2_form : sse2_form<Sample> {};

template <>
struct avx2_form<uint8_t> : sse2_form<uint8_t> {
    [[gnu::always_inline]] static unsigned code_8x8_pair(const uint8_t* source, const block_samples<uint8_t>& samples,
                                                         int16_t* out, const quantiser<8>& q,
                                                         const quant_ctx<8>& quant) {
        const line_pairs_8x8 lines = forward_8x8_pair(source, samples.pred, samples.stride);
        __m256i beyond = _mm256_setzero_si256();
        for (int y = 0; y < 8; ++y) {
            const __m256i dead_zone = _mm256_broadcastsi128_si256(load_aligned(q.dead_zone + 8 * y));
            beyond = _mm256_or_si256(beyond, _mm256_subs_epu16(_mm256_abs_epi16(lines[y].v), dead_zone));
        }
        // A bit for each byte of `beyond` that is zero: the left block's in the low 16 bits.
        const auto without_levels =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(beyond, _mm256_setzero_si256())));
        unsigned coded = 0;
        for (int half = 0; half < 2; ++half) {
            if ((without_levels >> 16 * half & 0xFFFF) == 0xFFFF) continue;
            const block_samples<uint8_t> block = {samples.pred + 8 * half, samples.recon + 8 * half, samples.stride,
                                                  samples.recon_stride};
            if (code_transformed_8x8(half_of(lines, half), block, out + 64 * half, q, quant)) coded |= 1u << half;
        }
        return coded;
    }
};

}  // namespace

template <SampleType Sample>
residual_coder_pointers<Sample> xq_coders_avx2() {
    return residual_coders<avx2_form<Sample>>::pointers();
}

template residual_coder_pointers<uint8_t> xq_coders_avx2();
template residual_coder_pointers<uint16_t> xq_coders_avx2();

}  // namespace quarnel
