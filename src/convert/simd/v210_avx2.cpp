// v210 to 10-bit samples with AVX2, sixteen groups at a time: the low half of each register works on the first eight
// groups, the high half on the next eight, with SSSE3's shuffles, which stay within their half.
#include <immintrin.h>

#include "convert/simd/v210_runs.h"
#include "convert/simd/v210_unpack.h"

namespace quarnel {
namespace {

struct avx2_ops {
    using vector = __m256i;
    static constexpr int block_count = 2;

    static vector load_groups(const uint8_t* src, int group) {
        const auto load = [src](int at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at * v210_lanes::group_bytes));
        };
        return _mm256_inserti128_si256(_mm256_castsi128_si256(load(group)), load(group + v210_lanes::block_groups), 1);
    }
    template <typename T>
    static vector constant(const std::array<T, 16 / sizeof(T)>& table) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
    }
    static vector shuffle(vector bytes, vector control) { return _mm256_shuffle_epi8(bytes, control); }
    static vector bit_or(vector a, vector b) { return _mm256_or_si256(a, b); }
    static vector multiply(vector a, vector b) { return _mm256_mullo_epi16(a, b); }
    static vector shift_and_mask(vector aligned) {
        return _mm256_and_si256(_mm256_srli_epi16(aligned, v210_lanes::aligned_bit),
                                _mm256_set1_epi16(v210_lanes::code_mask));
    }
    static vector mean(vector samples) { return samples; }
    /// Rounds half up, as (a + b + 1) >> 1.
    static vector mean(vector upper, vector lower) { return _mm256_avg_epu16(upper, lower); }
    /// The low half goes to the first block's samples, the high half to the second's.
    static void store(uint16_t* out, vector samples, int block_samples) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(samples));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + block_samples), _mm256_extracti128_si256(samples, 1));
    }
};

}  // namespace

ptrdiff_t cvt_v210_run_avx2(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, uint16_t* luma,
                            uint16_t* lower_luma, uint16_t* cb, uint16_t* cr) {
    return v210_unpack<avx2_ops>::run(groups, src, lower_src, luma, lower_luma, cb, cr);
}

}  // namespace quarnel
