// Fades: how bright and how contrasty a plane is, the weight that turns one into another, and weighted copies.
#pragma once

#include "kernels/kernels.h"
#include "picture/plane.h"
#include "pipeline/band_jobs.h"

namespace quarnel {

inline constexpr int luma_statistics_row_step = 4;
inline constexpr int chroma_statistics_row_step = 2;

struct plane_statistics {
    int mean = 0;
    int deviation = 0;  ///< mean absolute deviation
};

// Both measure every `row_step`-th row, in bands when `bands` is not null.
int dpb_plane_mean(const kernel_pointers& kernels, const plane& window, int row_step, band_jobs* bands);
plane_statistics dpb_plane_mean_deviation(const kernel_pointers& kernels, const plane& window, int row_step,
                                          band_jobs* bands);

/// The chroma offset of a slice header, which counts 8-bit steps, that comes nearest to the difference of the means.
int wp_chroma_offset(int current_mean, int reference_mean, int bit_depth);

/// The luma weighting that gives `reference` the statistics of `current`. Its offset counts samples, in steps of
/// 2^`step_shift`. The weight and the number of steps stay within `range_scale` times the ranges of a slice header.
sample_weighting wp_estimate_luma(plane_statistics current, plane_statistics reference, int step_shift,
                                  int range_scale);

bool wp_changes_samples(const sample_weighting& weighting);

/// Writes the weighted `source`, and `margin` samples of its border on every side, into a plane of the same size; in
/// bands when `bands` is not null.
void dpb_weight_plane(const kernel_pointers& kernels, const plane& source, const plane& destination, int margin,
                      const sample_weighting& weighting, int bit_depth, band_jobs* bands);

}  // namespace quarnel
