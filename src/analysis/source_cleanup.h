// Cleans a macroblock's copy of the source before analysis: black level and denoising. The picture is not changed.
#pragma once

#include "analysis/mb_ctx.h"

namespace quarnel {

/// Sets dark samples of a 16x16 block to 16. From a level of 30 on, only those inside dark areas.
template <SampleType Sample>
void mb_black_level(Sample* luma, int level);

/// Shrinks the small transform coefficients of an 8x8 block towards zero, the high frequencies hardest.
template <SampleType Sample>
void nr_dct8_shrink(const kernel_set<Sample>& kernels, Sample* block, int stride, int strength, int max_sample);

/// Applies what the settings ask for to mb.source, and measures mb.grain_penalty.
template <SampleType Sample>
void mb_clean_source(mb_ctx<Sample>& mb);

}  // namespace quarnel
