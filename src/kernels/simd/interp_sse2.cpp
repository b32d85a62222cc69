// SSE2 interpolation.
#include "kernels/simd/interp.h"

namespace quarnel {

void bind_sse2_interp(kernel_pointers& kernels) {
    bind_interp(kernels.narrow);
    bind_interp(kernels.wide);
}

}  // namespace quarnel
