// The residual coders with SSE2.
#include "transform/simd/residual_coders_sse2.h"

#include "transform/simd/residual_form_sse2.h"

namespace quarnel {

template <SampleType Sample>
residual_coder_pointers<Sample> xq_coders_sse2() {
    return residual_coders<sse2_form<Sample>>::pointers();
}

// The template's body is in a source file, so each sample type that callers link to needs an
// explicit instantiation here.
template residual_coder_pointers<uint8_t> xq_coders_sse2();
template residual_coder_pointers<uint16_t> xq_coders_sse2();

}  // namespace quarnel
