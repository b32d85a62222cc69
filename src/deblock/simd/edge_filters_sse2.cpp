// The edge filters for SSE2.
#include "deblock/simd/edge_filter_sets.h"
#include "deblock/simd/edge_lanes.h"

namespace quarnel {
namespace {

struct sse2 {
    static __m128i distance(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }
};

}  // namespace

constexpr edge_filter_pointers dbf_edge_filters_sse2 = simd_edge_filters<sse2>;

}  // namespace quarnel
