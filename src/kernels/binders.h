// How the tables are filled: each family binds its portable forms, then each instruction set overlays what it has.
#pragma once

#include <utility>

#include "kernels/kernels.h"

namespace quarnel {

// Portable forms.
void intra_init_kernels(kernel_pointers& kernels);
void inter_init_interp_kernels(kernel_pointers& kernels);
void dsp_init_blockcopy(kernel_pointers& kernels);
void dsp_init_metrics(kernel_pointers& kernels);
void dsp_init_activity(kernel_pointers& kernels);
void dsp_init_dct8(kernel_pointers& kernels);

// Overlays. Call one only on a processor that has its instruction set.
void bind_sse2_intra(kernel_pointers& kernels);
void bind_sse2_interp(kernel_pointers& kernels);
void bind_sse2_blockcopy(kernel_pointers& kernels);
void bind_sse2_metrics(kernel_pointers& kernels);
void bind_sse2_activity(kernel_pointers& kernels);
void bind_ssse3_intra(kernel_pointers& kernels);
void bind_ssse3_interp(kernel_pointers& kernels);
void bind_ssse3_metrics(kernel_pointers& kernels);
void bind_sse41_metrics(kernel_pointers& kernels);
void bind_avx2_interp(kernel_pointers& kernels);
void bind_avx2_metrics(kernel_pointers& kernels);
void bind_avx2_dct8(kernel_pointers& kernels);

/// Calls `body.operator()<I>()` for I = 0 .. Count - 1: a loop whose index can be a template argument.
template <int Count, typename Body>
[[gnu::always_inline]] inline void for_each_index(Body&& body) {
    [&]<int... Index>(std::integer_sequence<int, Index...>) __attribute__((always_inline)) {
        (body.template operator()<Index>(), ...);
    }
    (std::make_integer_sequence<int, Count>{});
}

/// The block width that a width_code stands for.
template <int Code>
inline constexpr int width_of = 4 << Code;

}  // namespace quarnel
