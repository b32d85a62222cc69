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
    static vector narrow(vector codes) {
        return _mm256_min_epi16(_mm256_srli_epi16(_mm256_add_epi16(codes, _mm256_set1_epi16(2)), 2),
                                _mm256_set1_epi16(255));
    }
    static vector narrow(vector upper, vector lower) {
        const vector sum = _mm256_add_epi16(_mm256_add_epi16(upper, lower), _mm256_set1_epi16(4));
        return _mm256_min_epi16(_mm256_srli_epi16(sum, 3), _mm256_set1_epi16(255));
    }
    /// The low half goes to the first block's samples, the high half to the second's.
    static void store(uint16_t* out, vector samples, int block_samples) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(samples));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + block_samples), _mm256_extracti128_si256(samples, 1));
    }
    static void store(uint8_t* out, vector samples, int block_samples) {
        const vector bytes = _mm256_packus_epi16(samples, samples);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + block_samples), _mm256_extracti128_si256(bytes, 1));
    }
};

}  // namespace

ptrdiff_t cvt_v210_run_avx2(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, uint16_t* luma,
                            uint16_t* lower_luma, uint16_t* cb, uint16_t* cr) {
    return v210_unpack<avx2_ops, uint16_t>::run(groups, src, lower_src, luma, lower_luma, cb, cr);
}

ptrdiff_t cvt_v210_run_8_avx2(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, uint8_t* luma,
                              uint8_t* lower_luma, uint8_t* cb, uint8_t* cr) {
    return v210_unpack<avx2_ops, uint8_t>::run(groups, src, lower_src, luma, lower_luma, cb, cr);
}

}  // namespace quarnel
