// v210 to 10-bit samples with AVX2, sixteen groups at a time: the low half of each register works on the first eight
// groups, the high half on the next eight, with SSSE3's shuffles, which stay within their half.
#include <immintrin.h>

#include <utility>

#include "convert/simd/v210_lanes.h"
#include "convert/simd/v210_runs.h"

namespace quarnel {
namespace {

using namespace v210_lanes;

constexpr int pair_groups = 2 * block_groups;

/// One register a pair of groups, eight apart, for two blocks of a row. A struct, since std::array would drop the
/// vector type's attributes.
struct block_pair {
    __m256i groups[block_groups];
};

block_pair load_blocks(const uint8_t* src) {
    const auto load = [src](int group) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + group * group_bytes));
    };
    block_pair in;
    for (int group = 0; group < block_groups; ++group) {
        in.groups[group] = _mm256_inserti128_si256(_mm256_castsi128_si256(load(group)), load(group + block_groups), 1);
    }
    return in;
}

template <typename T>
__m256i in_both_halves(const std::array<T, 16 / sizeof(T)>& constant) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(constant.data())));
}

template <int Component, int Vector, int Group>
__m256i gathered(const block_pair& in) {
    static constexpr std::array<int8_t, 16> control = gather_control(Component, Vector, Group);
    return _mm256_shuffle_epi8(in.groups[Group], in_both_halves(control));
}

/// Eight samples of a component in each half, each from the two bytes that hold it in whichever group it lies.
template <int Component, int Vector>
__m256i unpack_vector(const block_pair& in) {
    constexpr int first = first_group(Component, Vector);
    __m256i bytes = _mm256_setzero_si256();
    [&]<int... Group>(std::integer_sequence<int, Group...>) {
        ((bytes = _mm256_or_si256(bytes, gathered<Component, Vector, first + Group>(in))), ...);
    }
    (std::make_integer_sequence<int, last_group(Component, Vector) - first + 1>{});
    static constexpr std::array<int16_t, lanes> factors = align_factors(Component, Vector);
    const __m256i aligned = _mm256_mullo_epi16(bytes, in_both_halves(factors));
    return _mm256_and_si256(_mm256_srli_epi16(aligned, aligned_bit), _mm256_set1_epi16(code_mask));
}

__m256i mean_of(__m256i samples) {
    return samples;
}

/// Rounds half up, as (a + b + 1) >> 1.
__m256i mean_of(__m256i upper, __m256i lower) {
    return _mm256_avg_epu16(upper, lower);
}

template <int Component, int Vector, typename... Rows>
__m256i unpack_mean(const Rows&... rows) {
    return mean_of(unpack_vector<Component, Vector>(rows)...);
}

/// A component of one row, or the mean of two. The low halves go to the first block's samples, the high halves to the
/// second's.
template <int Component, typename... Rows>
void store_component(uint16_t* out, const Rows&... rows) {
    constexpr int block_samples = block_groups * per_group(Component);
    const auto store = [out](int vector, __m256i samples) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + vector * lanes), _mm256_castsi256_si128(samples));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + block_samples + vector * lanes),
                         _mm256_extracti128_si256(samples, 1));
    };
    [&]<int... Vector>(std::integer_sequence<int, Vector...>) {
        (store(Vector, unpack_mean<Component, Vector>(rows...)), ...);
    }
    (std::make_integer_sequence<int, vectors(Component)>{});
}

template <typename... Rows>
void store_chroma(uint16_t* cb, uint16_t* cr, const Rows&... rows) {
    store_component<v210_lanes::cb>(cb, rows...);
    store_component<v210_lanes::cr>(cr, rows...);
}

}  // namespace

ptrdiff_t cvt_v210_run_avx2(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, uint16_t* luma,
                            uint16_t* lower_luma, uint16_t* cb, uint16_t* cr) {
    const ptrdiff_t pairs = groups / pair_groups;
    for (ptrdiff_t i = 0; i < pairs; ++i) {
        const ptrdiff_t bytes = i * pair_groups * group_bytes;
        const ptrdiff_t luma_at = i * pair_groups * per_group(v210_lanes::luma);
        const ptrdiff_t chroma_at = i * pair_groups * per_group(v210_lanes::cb);
        const block_pair upper = load_blocks(src + bytes);
        store_component<v210_lanes::luma>(luma + luma_at, upper);
        if (!lower_src) {
            store_chroma(cb + chroma_at, cr + chroma_at, upper);
            continue;
        }
        const block_pair lower = load_blocks(lower_src + bytes);
        store_component<v210_lanes::luma>(lower_luma + luma_at, lower);
        store_chroma(cb + chroma_at, cr + chroma_at, upper, lower);
    }
    return pairs * pair_groups;
}

}  // namespace quarnel
