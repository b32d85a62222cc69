// The costs of the quarters of a macroblock and of the eight partitions of partition_minima.
#pragma once

#include "kernels/simd/lanes.h"

namespace quarnel {
namespace {

/// Sums saturate, which leaves their minimum as it is. `single` holds the quarters in its four lowest words.
inline vec partition_costs(vec single) {
    const vec paired = _mm_adds_epu16(_mm_shufflelo_epi16(single, _MM_SHUFFLE(2, 0, 1, 0)),
                                      _mm_shufflelo_epi16(single, _MM_SHUFFLE(3, 1, 3, 2)));
    return _mm_unpacklo_epi64(single, paired);
}

/// The quarters of a macroblock in raster order, in the four lowest words, from the SADs of the left and right quarters
/// of its halves in the 32-bit lanes 0 and 2. Each SAD fits a word.
inline vec quarters_of(vec top, vec bottom) {
    const vec by_column = _mm_shuffle_epi32(_mm_or_si128(top, _mm_slli_epi32(bottom, 16)), _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_shufflelo_epi16(by_column, _MM_SHUFFLE(3, 1, 2, 0));
}

inline vec partition_costs(const quarter_costs& quarters) {
    return partition_costs(load<sizeof(quarters)>(&quarters));
}

/// Returns the SAD of the macroblock at `ref`, and lowers the minima in `lowest` by the costs of its partitions.
template <typename Sample>
using sad_and_lower_form = uint32_t (*)(const Sample* mb, const Sample* ref, int ref_stride, vec& lowest);

/// kp_sad_mb_min from one instruction set's `SadAndLower`.
template <typename Sample, sad_and_lower_form<Sample> SadAndLower>
[[gnu::flatten]] uint32_t sad_mb_min(const Sample* mb, const Sample* ref, int ref_stride, partition_minima& minima) {
    vec lowest = load(&minima);
    const uint32_t sad = SadAndLower(mb, ref, ref_stride, lowest);
    store(&minima, lowest);
    return sad;
}

/// kp_sad_mb_min_at from the same: the minima stay in a register from the first block to the last.
template <typename Sample, sad_and_lower_form<Sample> SadAndLower>
[[gnu::flatten]] void sad_mb_min_at(const Sample* mb, const Sample* ref, int ref_stride, const ptrdiff_t* offsets,
                                    int count, partition_minima& minima, int* sads) {
    vec lowest = load(&minima);
    for (int i = 0; i < count; ++i) sads[i] = static_cast<int>(SadAndLower(mb, ref + offsets[i], ref_stride, lowest));
    store(&minima, lowest);
}

}  // namespace
}  // namespace quarnel
