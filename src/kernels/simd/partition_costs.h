// The costs of the eight partitions of partition_minima, from those of the quarters.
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

inline vec partition_costs(const quarter_costs& quarters) {
    return partition_costs(load<sizeof(quarters)>(&quarters));
}

}  // namespace
}  // namespace quarnel
