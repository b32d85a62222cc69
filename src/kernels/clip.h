// Clipping to the sample range, for the portable kernels.
#pragma once

#include <algorithm>

#include "base/sample.h"

namespace quarnel {

/// Clip1 of H.264. `max` counts only for 16-bit samples.
template <SampleType Sample>
constexpr Sample clip_sample(int value, int max) {
    return static_cast<Sample>(std::clamp(value, 0, sizeof(Sample) == 1 ? max_sample_value(8) : max));
}

}  // namespace quarnel
