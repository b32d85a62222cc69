// The residual coders with AVX2: the SSE2 Form, but that 8-bit samples are transformed two 8x8 blocks, or four 4x4
// blocks, at once, SSE2's work in each half of the vectors. Most blocks have no level, and for them that is all the
// work. The other steps are SSE2's, compiled for AVX2's encoding, whose three operands spare the copies of registers.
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

// Four 4x4 blocks at once: `first` and `first` + 1 in the low half of each vector, `first` + 2 and `first` + 3 in the
// high half, laid out in each half as SSE2's begin_forward_pair() and finish_forward_4x4() lay out a pair.

/// Line `y` of the four blocks' residual in an area that is Columns blocks wide: the blocks of the high half lie beside
/// those of the low half when the area is 16 wide, and below them when it is 8 wide.
template <int Columns>
[[gnu::always_inline]] inline i16x16 residual_line(const uint8_t* source, const uint8_t* pred, int first, int y) {
    static_assert(Columns == 2 || Columns == 4);
    const auto samples = [&](const uint8_t* area) {
        if constexpr (Columns == 4) {
            return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(area + 16 * (first + y))));
        } else {
            const uint8_t* const line = area + 8 * (2 * first + y);
            return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(_mm_loadu_si64(line), _mm_loadu_si64(line + 32)));
        }
    };
    return {_mm256_sub_epi16(samples(source), samples(pred))};
}

/// Lines 0 and 1, and lines 2 and 3, of a block in each half.
using line_pairs_x2 = std::array<i16x16, 2>;

/// begin_forward_pair() in each half: the blocks `first` and `first` + 2, then `first` + 1 and `first` + 3.
template <int Columns>
[[gnu::always_inline]] inline std::array<line_pairs_x2, 2> begin_forward_quad(const uint8_t* source,
                                                                              const uint8_t* pred, int first) {
    std::array<i16x16, 4> rows;
    for (int y = 0; y < 4; ++y) rows[y] = residual_line<Columns>(source, pred, first, y);
    forward_transform(rows);
    const auto columns = [](__m256i rows01, __m256i rows23) -> line_pairs_x2 {
        return {{{_mm256_unpacklo_epi32(rows01, rows23)}, {_mm256_unpackhi_epi32(rows01, rows23)}}};
    };
    return {columns(_mm256_unpacklo_epi16(rows[0].v, rows[1].v), _mm256_unpacklo_epi16(rows[2].v, rows[3].v)),
            columns(_mm256_unpackhi_epi16(rows[0].v, rows[1].v), _mm256_unpackhi_epi16(rows[2].v, rows[3].v))};
}

/// The coefficients of the blocks in both halves, as finish_forward_4x4() of 8-bit samples leaves those of one, and
/// the wrapped lines 0 and 1, whose first lane in each half is the DC coefficient.
struct forward_quad_half {
    std::array<i16x16, 2> magnitude;
    std::array<i16x16, 2> sign;
    i16x16 dc_lines;
};

// block4x4_sse2.h's steps within each 128 bits, for forward_terms_of<i16x16>.

inline i16x16 low_halves(i16x16 a, i16x16 b) {
    return {_mm256_unpacklo_epi64(a.v, b.v)};
}

inline i16x16 high_halves(i16x16 a, i16x16 b) {
    return {_mm256_unpackhi_epi64(a.v, b.v)};
}

inline i16x16 swap_halves(i16x16 a) {
    return {_mm256_shuffle_epi32(a.v, _MM_SHUFFLE(1, 0, 3, 2))};
}

inline i16x16 double_high_half(i16x16 a) {
    return a + i16x16{_mm256_and_si256(a.v, _mm256_set_epi64x(-1, 0, -1, 0))};
}

template <bool SplitDc>
[[gnu::always_inline]] inline forward_quad_half finish_forward_quad(const line_pairs_x2& columns) {
    const line_pairs_x2 wrapped = forward_terms_of<i16x16>(columns).wrapped();

    forward_quad_half result;
    for (int part = 0; part < 2; ++part) {
        result.sign[part] = wrapped[part] >> 15;
        result.magnitude[part] = {
            _mm256_sub_epi16(_mm256_xor_si256(wrapped[part].v, result.sign[part].v), result.sign[part].v)};
    }
    if constexpr (SplitDc) {
        const __m256i without_dc = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1);
        result.magnitude[0] = {_mm256_and_si256(result.magnitude[0].v, without_dc)};
    }
    result.dc_lines = wrapped[0];
    return result;
}

/// Stores the block of each half: that of the low half at `low`, that of the high half at `high`.
[[gnu::always_inline]] inline void store_blocks(const forward_quad_half& coefficients, coefficients_4x4& low,
                                                coefficients_4x4& high) {
    for (int part = 0; part < 2; ++part) {
        low[part] = {_mm256_castsi256_si128(coefficients.magnitude[part].v),
                     _mm256_castsi256_si128(coefficients.sign[part].v)};
        high[part] = {_mm256_extracti128_si256(coefficients.magnitude[part].v, 1),
                      _mm256_extracti128_si256(coefficients.sign[part].v, 1)};
    }
}

/// Non-zero in each half whose block has a level.
[[gnu::always_inline]] inline __m256i beyond_dead_zone(const forward_quad_half& coefficients, const quantiser<4>& q) {
    const auto beyond = [&](int part) {
        const __m256i dead_zone = _mm256_broadcastsi128_si256(load_aligned(q.dead_zone + 8 * part));
        return _mm256_subs_epu16(coefficients.magnitude[part].v, dead_zone);
    };
    return _mm256_or_si256(beyond(0), beyond(1));
}

/// sse2_form's transform_4x4 of an area 8 or 16 samples wide, four blocks a step.
template <int Columns, int Rows, bool SplitDc>
[[gnu::always_inline]] inline uint32_t transform_4x4_by_fours(const uint8_t* source, const uint8_t* pred,
                                                              coefficients_4x4* blocks, int* dc,
                                                              const quantiser<4>& q) {
    uint32_t without_levels = 0;
    for (int first = 0; first < Columns * Rows; first += 4) {
        const std::array<line_pairs_x2, 2> columns = begin_forward_quad<Columns>(source, pred, first);
        const forward_quad_half even = finish_forward_quad<SplitDc>(columns[0]);  // `first` and `first` + 2
        const forward_quad_half odd = finish_forward_quad<SplitDc>(columns[1]);   // `first` + 1 and `first` + 3
        store_blocks(even, blocks[first], blocks[first + 2]);
        store_blocks(odd, blocks[first + 1], blocks[first + 3]);
        if constexpr (SplitDc) {
            const __m256i pairs = _mm256_unpacklo_epi16(even.dc_lines.v, odd.dc_lines.v);
            const __m128i four = _mm_unpacklo_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dc + first), _mm_cvtepi16_epi32(four));
        }
        // Quadwords for `first` + 1, `first`, `first` + 3 and `first` + 2, turned to put `first` + 3 lowest.
        const __m256i packed = _mm256_packs_epi16(beyond_dead_zone(odd, q), beyond_dead_zone(even, q));
        const __m256i empty =
            _mm256_permute4x64_epi64(_mm256_cmpeq_epi64(packed, _mm256_setzero_si256()), _MM_SHUFFLE(1, 0, 3, 2));
        without_levels = without_levels << 4 | static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(empty)));
    }
    return without_levels ^ ((1u << Columns * Rows) - 1);
}

template <SampleType Sample>
struct avx2_form : sse2_form<Sample> {};

template <>
struct avx2_form<uint8_t> : sse2_form<uint8_t> {
    template <int Columns, int Rows, bool SplitDc>
    [[gnu::always_inline]] static uint32_t transform_4x4(const uint8_t* source, const uint8_t* pred, block4x4* blocks,
                                                         int* dc, const quantiser<4>& q) {
        if constexpr (Columns == 1) {
            return sse2_form::transform_4x4<Columns, Rows, SplitDc>(source, pred, blocks, dc, q);
        } else {
            return transform_4x4_by_fours<Columns, Rows, SplitDc>(source, pred, blocks, dc, q);
        }
    }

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
