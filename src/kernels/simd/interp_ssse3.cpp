// Interpolation of 8-bit samples with SSSE3's byte products.
#include "kernels/simd/interp.h"

namespace quarnel {

void bind_ssse3_interp(kernel_pointers& kernels) {
    bind_interp(kernels.narrow);
}

}  // namespace quarnel
