// The SATD with SSSE3's magnitudes and byte products.
#include "kernels/simd/satd.h"

namespace quarnel {

void bind_ssse3_metrics(kernel_pointers& kernels) {
    bind_satd(kernels);
}

}  // namespace quarnel
