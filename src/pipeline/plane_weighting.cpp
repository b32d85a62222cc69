/*
 * Measures the brightness and spread of planes, derives from two such measurements the weighting
 * that maps a reference onto the current picture, and applies it to a whole plane. The luma weight
 * comes from the ratio of the deviations and the offset from the means left after it; chroma gets
 * an offset alone. Nothing is kept between calls. Work over rows is divided into bands that share
 * no result until their sums are added.
 */
#include "pipeline/plane_weighting.h"

#include <algorithm>
#include <cstdlib>

#include "picture/picture_view.h"

namespace quarnel {
namespace {

// The weight that stands for a factor of 1.
constexpr int unit_weight = 1 << luma_log2_weight_denom;
constexpr int max_weight = 127;
constexpr int min_offset = -128;  // in 8-bit steps
constexpr int max_offset = 127;

/// Rows in a band of work: whole multiples of every row step, and enough to outweigh handing a band to a thread.
constexpr int band_rows = 64;

/// The rounded mean of |sample - value| over the measured rows.
int mean_distance(const kernel_pointers& kernels, const plane& window, int row_step, int value, band_jobs* bands) {
    // Each band starts its own stepping at its first row. The row step must therefore divide the
    // band height, or the rows measured would differ from those counted below.
    const uint64_t sum = sum_in_row_bands(bands, 0, window.height, band_rows, [&](int first_row, int end_row) {
        uint64_t band_sum = 0;
        for (int y = first_row; y < end_row; y += row_step) {
            band_sum += window.sample_bytes == 1
                            ? kernels.narrow.kp_sad_row_const(window.at<uint8_t>(0, y), value, window.width)
                            : kernels.wide.kp_sad_row_const(window.at<uint16_t>(0, y), value, window.width);
        }
        return band_sum;
    });
    // Rounds the row count up, since row 0 is always measured: a height of 10 with step 4 takes
    // rows 0, 4 and 8.
    const uint64_t count = static_cast<uint64_t>((window.height + row_step - 1) / row_step) * window.width;
    // Adding half the count rounds to the nearest. An empty window gives 0 rather than a division
    // by zero.
    return count ? static_cast<int>((sum + count / 2) / count) : 0;
}

/// Halves round away from zero.
int rounded_shift(int value, int shift) {
    // Works on the magnitude because shifting a negative number right would round it down: -5
    // shifted by 1 gives -3, as 5 gives 3. A shift of 0 adds nothing.
    const int magnitude = (std::abs(value) + (1 << shift >> 1)) >> shift;
    return value < 0 ? -magnitude : magnitude;
}

template <SampleType Sample>
void weight_rows(const kernel_pointers& kernels, const plane& source, const plane& destination, int margin,
                 const sample_weighting& weighting, int max, int first_row, int end_row) {
    for (int y = first_row; y < end_row; ++y) {
        // Starts left of the picture and ends right of it, so both planes must have at least
        // `margin` samples on either side.
        kernels.of<Sample>().kp_wp_row(source.at<Sample>(-margin, y), destination.at<Sample>(-margin, y),
                                       source.width + 2 * margin, weighting, max);
    }
}

}  // namespace

int dpb_plane_mean(const kernel_pointers& kernels, const plane& window, int row_step, band_jobs* bands) {
    // The distance of a sample from 0 is the sample itself, so this is the plain mean.
    return mean_distance(kernels, window, row_step, 0, bands);
}

plane_statistics dpb_plane_mean_deviation(const kernel_pointers& kernels, const plane& window, int row_step,
                                          band_jobs* bands) {
    // The deviation is measured from the rounded mean, which takes a first pass over the same
    // rows.
    const int mean = dpb_plane_mean(kernels, window, row_step, bands);
    return {mean, mean_distance(kernels, window, row_step, mean, bands)};
}

int wp_chroma_offset(int current_mean, int reference_mean, int bit_depth) {
    // Brings the difference to 8-bit steps: at 10 bits, 40 becomes 10. The depth must be at least
    // 8.
    return std::clamp(rounded_shift(current_mean - reference_mean, bit_depth - 8), min_offset, max_offset);
}

sample_weighting wp_estimate_luma(plane_statistics current, plane_statistics reference, int step_shift,
                                  int range_scale) {
    // Deviations of 30 now and 20 in the reference give one and a half times unit_weight, rounded.
    // A flat reference has no contrast to scale, so its weight stays at one and the offset does
    // all the work.
    const int weight = reference.deviation == 0
                           ? unit_weight
                           : (unit_weight * current.deviation + reference.deviation / 2) / reference.deviation;
    // What remains between the means after weighting, still multiplied by unit_weight so that the
    // fraction survives until the rounding.
    const int scaled_offset = unit_weight * current.mean - weight * reference.mean;
    // The offset is rounded and limited in whole steps, then returned in sample units. With a
    // step_shift of 2, an offset of 10 becomes 3 steps and so 12.
    const int steps = std::clamp(rounded_shift(scaled_offset, luma_log2_weight_denom + step_shift),
                                 min_offset * range_scale, max_offset * range_scale);
    return {std::min(weight, max_weight * range_scale), steps * (1 << step_shift), unit_weight / 2,
            luma_log2_weight_denom};
}

bool wp_changes_samples(const sample_weighting& weighting) {
    // False only for the identity, a factor of exactly 1 with no offset.
    return weighting.weight != 1 << weighting.shift || weighting.offset != 0;
}

void dpb_weight_plane(const kernel_pointers& kernels, const plane& source, const plane& destination, int margin,
                      const sample_weighting& weighting, int bit_depth, band_jobs* bands) {
    const auto weigh = source.sample_bytes == 1 ? weight_rows<uint8_t> : weight_rows<uint16_t>;
    // The rows above and below the picture are included, so the whole border is weighted along
    // with it.
    in_row_bands(bands, -margin, source.height + margin, band_rows, [&](int first_row, int end_row) {
        weigh(kernels, source, destination, margin, weighting, max_sample_value(bit_depth), first_row, end_row);
    });
}

}  // namespace quarnel
