// v210 to 10-bit samples with SSSE3's byte shuffles, eight groups at a time.
#include <tmmintrin.h>

#include "convert/simd/v210_runs.h"
#include "convert/simd/v210_unpack.h"

namespace quarnel {
namespace {

// Supplies the 128-bit operations from which v210_unpack builds the two kernels below. For each
// block, the bytes of a component are shuffled together, multiplied until every code sits at the
// same bit, then shifted and masked; mean finishes them for 16-bit output, narrow for 8-bit
// output. No state is kept between calls, and groups short of a whole block are left to the
// caller.
struct ssse3_ops {
    using vector = __m128i;
    static constexpr int block_count = 1;

    static vector load_groups(const uint8_t* src, int group) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + group * v210_lanes::group_bytes));
    }
    template <typename T>
    static vector constant(const std::array<T, 16 / sizeof(T)>& table) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
    }
    // A control byte with its top bit set gives a zero byte, so pieces shuffled from different
    // groups can be merged by bit_or.
    static vector shuffle(vector bytes, vector control) { return _mm_shuffle_epi8(bytes, control); }
    static vector bit_or(vector a, vector b) { return _mm_or_si128(a, b); }
    // Keeps the low 16 bits of each product, so a power of two shifts its own lane left, which
    // SSSE3 cannot do with a different count per lane.
    static vector multiply(vector a, vector b) { return _mm_mullo_epi16(a, b); }
    static vector shift_and_mask(vector aligned) {
        return _mm_and_si128(_mm_srli_epi16(aligned, v210_lanes::aligned_bit), _mm_set1_epi16(v210_lanes::code_mask));
    }
    // One row needs no rounding: the code already is the 10-bit sample.
    static vector mean(vector samples) { return samples; }
    /// Rounds half up, as (a + b + 1) >> 1.
    static vector mean(vector upper, vector lower) { return _mm_avg_epu16(upper, lower); }
    // The cap is needed because rounding can pass 8 bits: code 1023 gives (1023 + 2) >> 2 = 256,
    // stored as 255.
    static vector narrow(vector codes) {
        return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(codes, _mm_set1_epi16(2)), 2), _mm_set1_epi16(255));
    }
    // Sums both rows before the only rounding. Codes 1 and 2 give (3 + 4) >> 3 = 0, while rounding
    // their mean to 2 first would give 1.
    static vector narrow(vector upper, vector lower) {
        const vector sum = _mm_add_epi16(_mm_add_epi16(upper, lower), _mm_set1_epi16(4));
        return _mm_min_epi16(_mm_srli_epi16(sum, 3), _mm_set1_epi16(255));
    }
    static void store(uint16_t* out, vector samples, int) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), samples);
    }
    // Packing puts the same eight bytes in both halves; storing the low one writes exactly eight
    // samples.
    static void store(uint8_t* out, vector samples, int) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(samples, samples));
    }
};

}  // namespace

// Returns the groups done, a multiple of eight: 20 groups give 16. With a null lower_src,
// lower_luma is not touched and chroma comes from one row.
ptrdiff_t cvt_v210_run_ssse3(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, uint16_t* luma,
                             uint16_t* lower_luma, uint16_t* cb, uint16_t* cr) {
    return v210_unpack<ssse3_ops, uint16_t>::run(groups, src, lower_src, luma, lower_luma, cb, cr);
}

ptrdiff_t cvt_v210_run_8_ssse3(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, uint8_t* luma,
                               uint8_t* lower_luma, uint8_t* cb, uint8_t* cr) {
    return v210_unpack<ssse3_ops, uint8_t>::run(groups, src, lower_src, luma, lower_luma, cb, cr);
}

}  // namespace quarnel
