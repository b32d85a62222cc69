// v210 to 10-bit samples with SSSE3's byte shuffles, eight groups at a time.
#include <tmmintrin.h>

#include <utility>

#include "convert/simd/v210_lanes.h"
#include "convert/simd/v210_runs.h"

namespace quarnel {
namespace {

using namespace v210_lanes;

/// One register a group, for a block of a row. A struct, since std::array would drop the vector type's attributes.
struct block {
    __m128i groups[block_groups];
};

block load_block(const uint8_t* src) {
    block in;
    for (int group = 0; group < block_groups; ++group) {
        in.groups[group] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + group * group_bytes));
    }
    return in;
}

template <int Component, int Vector, int Group>
__m128i gathered(const block& in) {
    alignas(16) static constexpr std::array<int8_t, 16> control = gather_control(Component, Vector, Group);
    return _mm_shuffle_epi8(in.groups[Group], _mm_load_si128(reinterpret_cast<const __m128i*>(control.data())));
}

/// Eight samples of a component, each from the two bytes that hold it in whichever group it lies.
template <int Component, int Vector>
__m128i unpack_vector(const block& in) {
    constexpr int first = first_group(Component, Vector);
    __m128i bytes = _mm_setzero_si128();
    [&]<int... Group>(std::integer_sequence<int, Group...>) {
        ((bytes = _mm_or_si128(bytes, gathered<Component, Vector, first + Group>(in))), ...);
    }
    (std::make_integer_sequence<int, last_group(Component, Vector) - first + 1>{});
    alignas(16) static constexpr std::array<int16_t, lanes> factors = align_factors(Component, Vector);
    const __m128i aligned = _mm_mullo_epi16(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(factors.data())));
    return _mm_and_si128(_mm_srli_epi16(aligned, aligned_bit), _mm_set1_epi16(code_mask));
}

__m128i mean_of(__m128i samples) {
    return samples;
}

/// Rounds half up, as (a + b + 1) >> 1.
__m128i mean_of(__m128i upper, __m128i lower) {
    return _mm_avg_epu16(upper, lower);
}

template <int Component, int Vector, typename... Rows>
__m128i unpack_mean(const Rows&... rows) {
    return mean_of(unpack_vector<Component, Vector>(rows)...);
}

/// A component of one row, or the mean of two.
template <int Component, typename... Rows>
void store_component(uint16_t* out, const Rows&... rows) {
    [&]<int... Vector>(std::integer_sequence<int, Vector...>) {
        (_mm_storeu_si128(reinterpret_cast<__m128i*>(out + Vector * lanes), unpack_mean<Component, Vector>(rows...)),
         ...);
    }
    (std::make_integer_sequence<int, vectors(Component)>{});
}

template <typename... Rows>
void store_chroma(uint16_t* cb, uint16_t* cr, const Rows&... rows) {
    store_component<v210_lanes::cb>(cb, rows...);
    store_component<v210_lanes::cr>(cr, rows...);
}

}  // namespace

ptrdiff_t cvt_v210_run_ssse3(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, uint16_t* luma,
                             uint16_t* lower_luma, uint16_t* cb, uint16_t* cr) {
    const ptrdiff_t blocks = groups / block_groups;
    for (ptrdiff_t i = 0; i < blocks; ++i) {
        const ptrdiff_t bytes = i * block_groups * group_bytes;
        const ptrdiff_t luma_at = i * block_groups * per_group(v210_lanes::luma);
        const ptrdiff_t chroma_at = i * block_groups * per_group(v210_lanes::cb);
        const block upper = load_block(src + bytes);
        store_component<v210_lanes::luma>(luma + luma_at, upper);
        if (!lower_src) {
            store_chroma(cb + chroma_at, cr + chroma_at, upper);
            continue;
        }
        const block lower = load_block(lower_src + bytes);
        store_component<v210_lanes::luma>(lower_luma + luma_at, lower);
        store_chroma(cb + chroma_at, cr + chroma_at, upper, lower);
    }
    return blocks * block_groups;
}

}  // namespace quarnel
