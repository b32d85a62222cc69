// The edge filters for SSSE3, which has an absolute value.
#include <tmmintrin.h>

#include "deblock/simd/edge_filter_sets.h"
#include "deblock/simd/edge_lanes.h"

namespace quarnel {
namespace {

struct ssse3 {
    static __m128i distance(__m128i a, __m128i b) { return _mm_abs_epi16(_mm_sub_epi16(a, b)); }
};

}  // namespace

constexpr edge_filter_pointers dbf_edge_filters_ssse3 = simd_edge_filters<ssse3>;

}  // namespace quarnel
