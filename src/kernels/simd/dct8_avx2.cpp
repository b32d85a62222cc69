// The forward 8x8 transform of source analysis with AVX2: the eight lines of a pass side by side, a line to each 32-bit
// lane, so that every step is the portable one's, in the same integers. The look-ahead's detail measure takes it for
// every block of a picture, and source cleanup for every block it smooths.
#include <immintrin.h>

#include "kernels/dct8_forward.h"
#include "kernels/simd/lanes.h"

namespace quarnel {
namespace {

/// Eight ints, one a lane, with the operators of `int` that the passes use.
struct lanes_of_int {
    __m256i v;
};

lanes_of_int operator+(lanes_of_int a, lanes_of_int b) {
    return {_mm256_add_epi32(a.v, b.v)};
}

lanes_of_int operator-(lanes_of_int a, lanes_of_int b) {
    return {_mm256_sub_epi32(a.v, b.v)};
}

lanes_of_int operator+(lanes_of_int a, int b) {
    return {_mm256_add_epi32(a.v, _mm256_set1_epi32(b))};
}

lanes_of_int operator*(lanes_of_int a, lanes_of_int b) {
    return {_mm256_mullo_epi32(a.v, b.v)};
}

lanes_of_int operator*(int a, lanes_of_int b) {
    return {_mm256_mullo_epi32(_mm256_set1_epi32(a), b.v)};
}

/// Arithmetic, as >> of a negative int is.
lanes_of_int operator>>(lanes_of_int a, int shift) {
    return {_mm256_srai_epi32(a.v, shift)};
}

using block_lines = std::array<lanes_of_int, 8>;

/// Row y of the block in lane x of line y.
template <typename Sample>
block_lines load_rows(const Sample* src, int stride) {
    block_lines rows;
    for (int y = 0; y < 8; ++y) {
        const Sample* row = src + y * stride;
        if constexpr (is_narrow<Sample>) {
            rows[y] = {_mm256_cvtepu8_epi32(load<8>(row))};
        } else {
            rows[y] = {_mm256_cvtepu16_epi32(load(row))};
        }
    }
    return rows;
}

/// Lane x of line y becomes lane y of line x.
block_lines transposed(const block_lines& in) {
    __m256i pairs[8], quads[8];
    for (int i = 0; i < 4; ++i) {
        pairs[2 * i] = _mm256_unpacklo_epi32(in[2 * i].v, in[2 * i + 1].v);
        pairs[2 * i + 1] = _mm256_unpackhi_epi32(in[2 * i].v, in[2 * i + 1].v);
    }
    for (int i = 0; i < 2; ++i) {
        for (int half = 0; half < 2; ++half) {
            const __m256i low = pairs[4 * i + half], high = pairs[4 * i + 2 + half];
            quads[4 * i + 2 * half] = _mm256_unpacklo_epi64(low, high);
            quads[4 * i + 2 * half + 1] = _mm256_unpackhi_epi64(low, high);
        }
    }
    block_lines out;
    for (int i = 0; i < 4; ++i) {
        out[i] = {_mm256_permute2x128_si256(quads[i], quads[4 + i], 0x20)};
        out[4 + i] = {_mm256_permute2x128_si256(quads[i], quads[4 + i], 0x31)};
    }
    return out;
}

/// The low 16 bits of each lane, sign-extended again: what a store to int16_t and a load back leave of it.
lanes_of_int as_int16(lanes_of_int a) {
    return {_mm256_srai_epi32(_mm256_slli_epi32(a.v, 16), 16)};
}

/// Stores the low 16 bits of each lane of the line, in order.
void store_int16(int16_t* to, lanes_of_int line) {
    const __m256i low_halves =
        _mm256_shuffle_epi8(line.v, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4,
                                                     5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i joined = _mm256_permute4x64_epi64(low_halves, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i_u*>(to), _mm256_castsi256_si128(joined));
}

template <typename Sample>
[[gnu::flatten]] void dct_fwd_8x8(const Sample* src, int16_t* coef, int stride) {
    // Line v of the vertical pass holds vertical frequency v of every column.
    block_lines vertical = dct8_forward_vertical(dct8_fold(load_rows(src, stride)));
    for (lanes_of_int& line : vertical) line = as_int16(line);

    // Line x of the transposed pass holds column x of every vertical frequency.
    const auto entry = [](int index) {
        return lanes_of_int{_mm256_cvtepi16_epi32(load(dct8_fwd_table_by_entry[index].data()))};
    };
    const block_lines horizontal = dct8_forward_horizontal(dct8_fold(transposed(vertical)), entry);
    for (int u = 0; u < 8; ++u) store_int16(coef + 8 * u, horizontal[u]);
}

}  // namespace

void bind_avx2_dct8(kernel_pointers& kernels) {
    kernels.narrow.kp_dct_fwd_8x8 = dct_fwd_8x8<uint8_t>;
    kernels.wide.kp_dct_fwd_8x8 = dct_fwd_8x8<uint16_t>;
}

}  // namespace quarnel
