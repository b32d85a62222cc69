// The AVX2 form of the residual coders.
#pragma once

#include "transform/residual_coders.h"

namespace quarnel {

template <SampleType Sample>
residual_coder_pointers<Sample> xq_coders_avx2();

}  // namespace quarnel
