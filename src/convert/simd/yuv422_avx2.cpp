// YUY2 and UYVY to 8-bit rows with AVX2, sixteen pixel pairs at a time. Packing works within each 128-bit half, so
// the packed quarters are put back in order.
#include <immintrin.h>

#include "convert/simd/yuv422_unpack.h"

namespace quarnel {
namespace {

struct avx2_ops {
    using vector = __m256i;
    static constexpr ptrdiff_t pairs_per_vector = 8;

    static vector load(const uint8_t* src) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)); }
    static void store(uint8_t* out, vector bytes) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes); }
    static vector low_bytes(vector words) { return _mm256_and_si256(words, _mm256_set1_epi16(0xFF)); }
    static vector high_bytes(vector words) { return _mm256_srli_epi16(words, 8); }
    static vector add(vector a, vector b) { return _mm256_add_epi16(a, b); }
    static vector halve(vector words) { return _mm256_srli_epi16(words, 1); }
    static vector pack(vector a, vector b) {
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    }
    static void store_chroma(uint8_t* cb, uint8_t* cr, vector interleaved) {
        store_split(cb, cr, interleaved, _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15));
    }
    static vector widen(vector words) { return _mm256_slli_epi16(words, 2); }
    static vector mean(vector a, vector b) { return _mm256_avg_epu16(a, b); }
    static void store_words(uint16_t* out, vector words) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
    }
    static void store_chroma_words(uint16_t* cb, uint16_t* cr, vector interleaved) {
        store_split(cb, cr, interleaved, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
    }

    /// Puts Cb in the low half of each 128-bit half and Cr in the high one by `cb_then_cr`, the halves in order, and
    /// stores them to two rows.
    static void store_split(void* cb, void* cr, vector interleaved, __m128i cb_then_cr) {
        const vector by_half = _mm256_shuffle_epi8(interleaved, _mm256_broadcastsi128_si256(cb_then_cr));
        const vector split = _mm256_permute4x64_epi64(by_half, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(static_cast<__m128i*>(cb), _mm256_castsi256_si128(split));
        _mm_storeu_si128(static_cast<__m128i*>(cr), _mm256_extracti128_si256(split, 1));
    }
};

}  // namespace

template <int LumaByte, typename Sample>
ptrdiff_t cvt_yuv422_run_avx2(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                              Sample* lower_luma, Sample* cb, Sample* cr) {
    return yuv422_unpack<avx2_ops, LumaByte>::run(pairs, src, lower_src, luma, lower_luma, cb, cr);
}

template run_kernel<uint8_t> cvt_yuv422_run_avx2<0, uint8_t>;
template run_kernel<uint8_t> cvt_yuv422_run_avx2<1, uint8_t>;
template run_kernel<uint16_t> cvt_yuv422_run_avx2<0, uint16_t>;
template run_kernel<uint16_t> cvt_yuv422_run_avx2<1, uint16_t>;

}  // namespace quarnel
