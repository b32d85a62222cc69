// The partition minima with SSE4.1's unsigned minimum.
#include <smmintrin.h>

#include "kernels/simd/partition_costs.h"

namespace quarnel {
namespace {

void sad_part_min_sse41(const quarter_costs& quarters, partition_minima& minima) {
    store(&minima, _mm_min_epu16(load(&minima), partition_costs(quarters)));
}

}  // namespace

void bind_sse41_metrics(kernel_pointers& kernels) {
    kernels.narrow.kp_sad_part_min = kernels.wide.kp_sad_part_min = sad_part_min_sse41;
}

}  // namespace quarnel
