// SSE2 deviations from a mean.
#include <cstdlib>

#include "kernels/simd/block_reader.h"

namespace quarnel {
namespace {

// Measures how far samples lie from a constant: a row from a given value, or the sub-blocks of a
// macroblock from their own means. For the latter, mad_mb walks the macroblock in bands,
// band_deviations regroups the vectors of a band so that each half or whole set holds one
// sub-block, and deviations finds the means and sums the distances. The partial sums stay in
// vector lanes until total_distance reduces them at the end.
constexpr int mb_size = 16;

template <typename Sample>
uint32_t sad_row_const(const Sample* row, int value, int count) {
    constexpr int per_vector = vec_bytes / sizeof(Sample);
    const vec constant = broadcast<Sample>(value);
    const auto at = [=](int i) { return distances<Sample>(load(row + i), constant); };
    vec sums = _mm_setzero_si128();
    int i = 0;
    // Four vectors of distances are added before pair_sums widens them, which saves widening each.
    // With 100 samples of 8 bits, this loop takes 64, the next 32, and the scalar one the last 4.
    for (; i + 4 * per_vector <= count; i += 4 * per_vector) {
        const vec step = add(add(at(i), at(i + per_vector)), add(at(i + 2 * per_vector), at(i + 3 * per_vector)));
        sums = _mm_add_epi32(sums, pair_sums(step));
    }
    for (; i + per_vector <= count; i += per_vector) sums = _mm_add_epi32(sums, pair_sums(at(i)));
    uint32_t sum = sum_of_lanes(sums);
    for (; i < count; ++i) sum += std::abs(row[i] - value);
    return sum;
}

/// The distances() of the samples in `vectors` from the mean of their sub-block, `Size` square. The vectors hold one
/// sub-block, or one in each half.
template <typename Sample, int Size, int Count>
vec deviations(const vec (&vectors)[Count]) {
    // True for 16x16, and for 8x8 of 16-bit samples: 8 vectors of 16 bytes are 8 * 8 * 2 bytes.
    // Otherwise the halves of the vectors belong to two sub-blocks and must not be summed
    // together.
    constexpr bool one_block = Count * vec_bytes == Size * Size * sizeof(Sample);
    constexpr int log2_samples = 4 + 2 * width_code_of(Size);

    vec sums = _mm_setzero_si128();
    for (const vec samples : vectors) {
        // For 8-bit samples, the SAD against zero sums eight bytes into each half; 16 vectors
        // reach at most 16 * 2040 = 32640. Wider samples add up in words, where 32 vectors of
        // samples up to 1023 reach 32736.
        sums = add(sums, is_narrow<Sample> ? _mm_sad_epu8(samples, _mm_setzero_si128()) : samples);
    }
    if constexpr (!is_narrow<Sample>) {
        sums = pair_sums(sums);
        // Brings the sum of each half into its lowest 32 bits. What stays in the upper 32 is
        // ignored below.
        sums = _mm_add_epi32(sums, _mm_srli_epi64(sums, 32));
    }
    if constexpr (one_block) sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
    // The mean is cut, not rounded: a sum of 1000 over 64 samples gives 15. Its low word is then
    // copied to the four words of its half.
    vec means = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_srli_epi32(sums, log2_samples), 0), 0);
    // A mean of 8-bit samples leaves the upper byte clear, so this puts it in both bytes.
    if constexpr (is_narrow<Sample>) means = _mm_or_si128(means, _mm_slli_epi16(means, 8));

    vec result = _mm_setzero_si128();
    for (const vec samples : vectors) result = add(result, distances<Sample>(samples, means));
    return result;
}

/// The same for all sub-blocks in `Size` rows of the macroblock.
template <typename Sample, int Size>
vec band_deviations(const Sample* band) {
    constexpr int count = Size * mb_size * sizeof(Sample) / vec_bytes;
    vec all[count];
    // These are aligned loads, so the macroblock has to start at a multiple of 16 bytes, with its
    // rows 16 samples apart.
    for_each_index<count>([&]<int I>() { all[I] = read_vector<mb_size, I>(packed_block<Sample, mb_size>{band}); });
    if constexpr (Size == mb_size || (is_narrow<Sample> && Size == 8)) {
        return deviations<Sample, Size>(all);
    } else {
        vec left[count / 2], right[count / 2];
        for_each_index<count / 2>([&]<int I>() {
            const vec first = all[2 * I], second = all[2 * I + 1];
            // For 8-bit samples, interleaving two rows by four bytes puts columns 0 to 3 in the
            // low half of `left` and 4 to 7 in the high half; `right` gets 8 to 15 likewise. Wider
            // samples already have eight columns to a vector.
            left[I] = is_narrow<Sample> ? _mm_unpacklo_epi32(first, second) : first;
            right[I] = is_narrow<Sample> ? _mm_unpackhi_epi32(first, second) : second;
        });
        return add(deviations<Sample, Size>(left), deviations<Sample, Size>(right));
    }
}

template <typename Sample, int Size>
[[gnu::flatten]] uint32_t mad_mb(const Sample* mb) {
    vec sums = _mm_setzero_si128();
    for (int y = 0; y < mb_size; y += Size) sums = add(sums, band_deviations<Sample, Size>(mb + y * mb_size));
    return total_distance<Sample>(sums);
}

}  // namespace

void bind_sse2_activity(kernel_pointers& kernels) {
    const auto bind = []<typename Sample>(kernel_set<Sample>& set) {
        for_each_index<3>([&]<int Code>() { set.kp_mad_mb[Code] = mad_mb<Sample, width_of<Code>>; });
        set.kp_sad_row_const = sad_row_const<Sample>;
    };
    bind(kernels.narrow);
    bind(kernels.wide);
}

}  // namespace quarnel
