// Chooses the form of every kernel from the processor's features.
#include "kernels/kernels.h"

#include "kernels/binders.h"

namespace quarnel {

kernel_pointers bind_kernels([[maybe_unused]] cpu_flags flags) {
    kernel_pointers kernels{};
    intra_init_kernels(kernels);
    inter_init_interp_kernels(kernels);
    dsp_init_blockcopy(kernels);
    dsp_init_metrics(kernels);
    dsp_init_activity(kernels);
    dsp_init_dct8(kernels);
    return kernels;
}

}  // namespace quarnel
