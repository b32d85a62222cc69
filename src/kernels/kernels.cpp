// Chooses the form of every kernel from the processor's features.
#include "kernels/kernels.h"

#include "kernels/binders.h"

namespace quarnel {

kernel_pointers bind_kernels(cpu_flags flags) {
    kernel_pointers kernels{};
    intra_init_kernels(kernels);
    inter_init_interp_kernels(kernels);
    dsp_init_blockcopy(kernels);
    dsp_init_metrics(kernels);
    dsp_init_activity(kernels);
    dsp_init_dct8(kernels);
    if (cpu_has(flags, cpu_sse2)) {
        bind_sse2_intra(kernels);
        bind_sse2_interp(kernels);
        bind_sse2_blockcopy(kernels);
        bind_sse2_metrics(kernels);
        bind_sse2_activity(kernels);
    }
    if (cpu_has(flags, cpu_ssse3)) {
        bind_ssse3_intra(kernels);
        bind_ssse3_interp(kernels);
        bind_ssse3_metrics(kernels);
    }
    // SSE4.2 implies SSE4.1, and is the only one of the two that a cpu_opt mask singles out.
    if (cpu_has(flags, cpu_sse42)) bind_sse41_metrics(kernels);
    if (cpu_has(flags, cpu_avx2)) {
        bind_avx2_interp(kernels);
        bind_avx2_metrics(kernels);
        bind_avx2_dct8(kernels);
    }
    return kernels;
}

}  // namespace quarnel
