// YUY2 and UYVY to 8-bit rows with SSSE3, eight pixel pairs at a time.
#include <tmmintrin.h>

#include "convert/simd/yuv422_unpack.h"

namespace quarnel {
namespace {

// Supplies the 128-bit operations with which yuv422_unpack separates luma from interleaved chroma,
// for both byte orders. The 8-bit path takes two vectors of each row per step, packs their words
// to bytes and averages chroma with add and halve. The 10-bit path takes one vector of a row per
// step and keeps the words, using mean for two rows and widen for scale. Both end in store_split,
// which parts Cb from Cr.
struct ssse3_ops {
    using vector = __m128i;
    static constexpr ptrdiff_t pairs_per_vector = 4;

    static vector load(const uint8_t* src) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)); }
    static void store(uint8_t* out, vector bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes); }
    // Leaves words of at most 255, as high_bytes does, so pack never has to saturate.
    static vector low_bytes(vector words) { return _mm_and_si128(words, _mm_set1_epi16(0xFF)); }
    static vector high_bytes(vector words) { return _mm_srli_epi16(words, 8); }
    static vector add(vector a, vector b) { return _mm_add_epi16(a, b); }
    // Rounds down, unlike mean: codes 10 and 11 give 21 >> 1 = 10, where mean gives 11. Their sum
    // is at most 510 and fits the word.
    static vector halve(vector words) { return _mm_srli_epi16(words, 1); }
    static vector pack(vector a, vector b) { return _mm_packus_epi16(a, b); }
    static void store_chroma(uint8_t* cb, uint8_t* cr, vector interleaved) {
        store_split(cb, cr, interleaved, _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15));
    }
    // Applied after mean, so the rounding happens at 8 bits: codes 10 and 11 become 11, then 44,
    // not 42.
    static vector widen(vector words) { return _mm_slli_epi16(words, 2); }
    static vector mean(vector a, vector b) { return _mm_avg_epu16(a, b); }
    static void store_words(uint16_t* out, vector words) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words); }
    // The control moves bytes in twos, keeping each 16-bit sample whole.
    static void store_chroma_words(uint16_t* cb, uint16_t* cr, vector interleaved) {
        store_split(cb, cr, interleaved, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
    }

    /// Puts Cb in the low half and Cr in the high one by `cb_then_cr`, and stores them to two rows.
    static void store_split(void* cb, void* cr, vector interleaved, vector cb_then_cr) {
        const vector split = _mm_shuffle_epi8(interleaved, cb_then_cr);
        // Each row gets exactly eight bytes, which are eight 8-bit samples or four 16-bit ones,
        // the chroma of one step in either path.
        _mm_storel_epi64(static_cast<__m128i*>(cb), split);
        _mm_storel_epi64(static_cast<__m128i*>(cr), _mm_srli_si128(split, 8));
    }
};

}  // namespace

// The type of the sample pointers picks the overload of run. Of 21 pairs in two rows, the 8-bit
// one does 16 and the 10-bit one 20.
template <int LumaByte, typename Sample>
ptrdiff_t cvt_yuv422_run_ssse3(ptrdiff_t pairs, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                               Sample* lower_luma, Sample* cb, Sample* cr) {
    return yuv422_unpack<ssse3_ops, LumaByte>::run(pairs, src, lower_src, luma, lower_luma, cb, cr);
}

// The template is defined only in this source file, so each combination that other files link to
// must be instantiated here.
template run_kernel<uint8_t> cvt_yuv422_run_ssse3<0, uint8_t>;
template run_kernel<uint8_t> cvt_yuv422_run_ssse3<1, uint8_t>;
template run_kernel<uint16_t> cvt_yuv422_run_ssse3<0, uint16_t>;
template run_kernel<uint16_t> cvt_yuv422_run_ssse3<1, uint16_t>;

}  // namespace quarnel
