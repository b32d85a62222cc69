/*
 * Forms motion-compensated luma and chroma samples for a macroblock, and measures how well
 * predicted chroma matches the source. The whole-macroblock functions cut a motion into its
 * coarsest uniform partitions; for each, predict_from_lists runs a callback per list and averages
 * when both are in use. The callbacks interpolate from the reference plane and then weight the
 * samples in place, so weighting comes before averaging. Samples land at the partition's own
 * position in a macroblock buffer, with a stride of 16 for luma and mb.chroma_width for chroma.
 */
#include "analysis/motion/motion_compensation.h"

#include <algorithm>

namespace quarnel {
namespace {

// Splits each vector component into whole samples, rounded down by the arithmetic shift, and a
// forward fraction of 0 to 3 quarters. For mv.x = -3 the source moves by -1 and the fraction is 1,
// which gives -0.75. Chroma planes as wide as luma use this too, since their partitions have luma
// coordinates.
template <SampleType Sample>
void interpolate_quarter_sample(const mb_ctx<Sample>& mb, Sample* dst, const plane& reference, motion_vector mv,
                                const partition& part) {
    const Sample* source = reference.at<Sample>(mb.x + part.x + (mv.x >> 2), mb.yf + part.y + (mv.y >> 2));
    // The first index is 0 for a width of 8 and 1 for 16. The second combines the fractions: x = 1
    // and y = 2 select entry 9.
    mb.kernels->kp_interp_luma[part.width / 16][4 * (mv.y & 3) + (mv.x & 3)](dst + part.offset(), source, part.height,
                                                                             reference.stride, mb.max_sample);
}

/// A partition in the samples of a chroma component.
partition chroma_partition(const mb_state& mb, const partition& part) {
    // With 8x8 chroma, the 8x8 luma partition at (8, 8) becomes a 4x4 block at (4, 4), since 8 * 8
    // >> 4 = 4.
    return {part.x * mb.chroma_width >> 4, part.y * mb.chroma_height >> 4, part.width * mb.chroma_width >> 4,
            part.height * mb.chroma_height >> 4};
}

/// `dst` is the block's first sample.
template <SampleType Sample>
void interpolate_eighth_sample(const mb_ctx<Sample>& mb, Sample* dst, const picture_view& picture, int component,
                               motion_vector mv, const partition& part, const partition& block) {
    const plane& reference = picture.planes[component];
    // At half width, a quarter luma sample is an eighth of a chroma sample, so this sum is already
    // in eighths. A luma column of 24 with mv.x = 5 gives 101, which is chroma column 12 and
    // fraction 5.
    const int x8 = 4 * (mb.x + part.x) + mv.x;
    // At half height this is in eighths as well; at a chroma height of 16 it is in quarters, hence
    // the doubling below.
    const int y4 = 4 * (mb.yf + part.y) + mv.y;
    // The chroma rows of a 4:2:0 field are not halfway between those of the other field (Table 8-10).
    const int y8 = mb.chroma_height == 16 ? 2 * y4 : y4 + 2 * (mb.bottom_field - picture.is_bottom_field());
    const auto kernel = mb.kernels->kp_interp_chroma[block.width / 4];

    const int top = y8 >> 3;
    // Interpolation blends each row with the next, so block.height + 1 rows are read. That is why
    // the lower test is >= and not >.
    if (mb.around.field && (top < 0 || top + block.height >= reference.height)) {
        // The border of an MBAFF frame repeats the frame's outer rows, not those of each field.
        constexpr int stride = 16;
        // Room for 16 block rows and the extra one. Blocks here are at most 8 samples wide, so 16
        // columns also cover the extra column.
        Sample rows[17 * stride];
        for (int row = 0; row <= block.height; ++row) {
            // Only rows are clamped; columns beyond the picture still come from the plane's own
            // border.
            std::copy_n(reference.at<Sample>(x8 >> 3, std::clamp(top + row, 0, reference.height - 1)), stride,
                        rows + row * stride);
        }
        kernel(dst, rows, block.height, stride, x8 & 7, y8 & 7);
    } else {
        kernel(dst, reference.at<Sample>(x8 >> 3, top), block.height, reference.stride, x8 & 7, y8 & 7);
    }
}

template <SampleType Sample>
void predict_chroma_from_list(const mb_ctx<Sample>& mb, Sample* dst, int component, int list, const mv_entry& motion,
                              const partition& part, const partition& block) {
    const picture_view& picture = mb.reference(list, motion.ref);
    Sample* const first = dst + block.x + block.y * mb.chroma_width;
    // The quarter-sample path gets dst because it adds the partition's offset itself, while the
    // eighth-sample path expects the block's first sample.
    if (mb.chroma_width == 16) {
        interpolate_quarter_sample(mb, dst, picture.planes[component], motion.mv, part);
    } else {
        interpolate_eighth_sample(mb, first, picture, component, motion.mv, part, block);
    }

    const prediction_weight* weight = mb.weight_of(motion.ref);
    // Chroma takes only an offset, with a multiplier of 1 and no rounding term, so a zero offset
    // needs no kernel call.
    if (weight && weight->chroma_offset[component - 1] != 0) {
        const sample_weighting offset{1, mb.scaled_offset(weight->chroma_offset[component - 1]), 0,
                                      chroma_log2_weight_denom};
        mb.kernels->kp_wp_block[width_code_of(block.width)](first, block.height, mb.chroma_width, offset,
                                                            mb.max_sample);
    }
}

/// Predicts from each list in use, and averages when both are. `predict(buffer, list)` fills the block at `offset`.
template <SampleType Sample, typename Predict>
void predict_from_lists(const mb_ctx<Sample>& mb, Sample* dst, int stride, const partition& block,
                        const std::array<mv_entry, 2>& motion, Predict predict) {
    // At least one list must be in use: without a list-0 reference, list 1 is taken unchecked.
    const bool uses_list0 = motion[0].ref >= 0;
    predict(dst, uses_list0 ? 0 : 1);
    if (!uses_list0 || motion[1].ref < 0) return;

    // The second prediction needs a buffer of its own, laid out like dst so that one offset fits
    // both.
    mb_buffer<Sample> second;
    predict(second.samples, 1);
    const int offset = block.x + block.y * stride;
    mb.kernels->kp_copy.average[width_code_of(block.width)](dst + offset, dst + offset, second.samples + offset, stride,
                                                            stride, block.height);
}

/// Cb (component 1) or Cr (2) of one partition.
template <SampleType Sample>
void inter_pred_chroma_part(const mb_ctx<Sample>& mb, Sample* dst, int component, const std::array<mv_entry, 2>& motion,
                            const partition& part) {
    const partition block = chroma_partition(mb, part);
    predict_from_lists(mb, dst, mb.chroma_width, block, motion, [&](Sample* buffer, int list) {
        predict_chroma_from_list(mb, buffer, component, list, motion[list], part, block);
    });
}

}  // namespace

template <SampleType Sample>
void inter_pred_luma_part(const mb_ctx<Sample>& mb, Sample* dst, int list, const mv_entry& motion,
                          const partition& part) {
    interpolate_quarter_sample(mb, dst, mb.reference(list, motion.ref).planes[0], motion.mv, part);

    const prediction_weight* weight = mb.weight_of(motion.ref);
    if (weight && weight->changes_luma()) {
        // The third value rounds by half the divisor, which requires a denominator exponent of at
        // least 1.
        const sample_weighting weighting{weight->luma_weight, mb.scaled_offset(weight->luma_offset),
                                         1 << (luma_log2_weight_denom - 1), luma_log2_weight_denom};
        mb.kernels->kp_wp_block[width_code_of(part.width)](dst + part.offset(), part.height, 16, weighting,
                                                           mb.max_sample);
    }
}

template <SampleType Sample>
void inter_pred_luma_mb(const mb_ctx<Sample>& mb, Sample* dst, const mb_motion& motion) {
    // Partitions follow from equal motion, not from the kind that was searched: four equal
    // quadrants are predicted as one 16x16 block.
    for (const partition& part : partitions_of(coarsest_partitioning(motion))) {
        const auto lists = motion_of(motion, part);
        predict_from_lists(mb, dst, 16, part, lists, [&](Sample* buffer, int list) {
            inter_pred_luma_part(mb, buffer, list, lists[list], part);
        });
    }
}

template <SampleType Sample>
void inter_pred_chroma(const mb_ctx<Sample>& mb, chroma_buffers<Sample>& dst, const mb_motion& motion) {
    for (const partition& part : partitions_of(coarsest_partitioning(motion))) {
        for (int component = 1; component <= 2; ++component) {
            inter_pred_chroma_part(mb, dst[component - 1].samples, component, motion_of(motion, part), part);
        }
    }
}

// The limit is tested before each component, not within one. A result that reaches the limit may
// therefore lack Cr, and a limit of 0 or less returns 0 without predicting anything.
template <SampleType Sample>
int inter_chroma_cost(const mb_ctx<Sample>& mb, const std::array<mv_entry, 2>& motion, const partition& part,
                      int limit) {
    const partition block = chroma_partition(mb, part);
    const int stride = mb.chroma_width;
    const auto measure = mb.cost_kernels->strided[width_code_of(block.width)];
    // A block of 16 rows is measured as two strips of 8, and a block of 4 rows in one call.
    const int rows_at_once = std::min(block.height, 8);

    int cost = 0;
    for (int component = 1; component <= 2 && cost < limit; ++component) {
        mb_buffer<Sample> prediction;
        inter_pred_chroma_part(mb, prediction.samples, component, motion, part);
        for (int row = block.y; row < block.y + block.height; row += rows_at_once) {
            const int offset = block.x + row * stride;
            cost += static_cast<int>(measure(mb.source[component].samples + offset, prediction.samples + offset, stride,
                                             stride, rows_at_once));
        }
    }
    return cost;
}

// The template bodies are visible only here, so each sample type that other sources use must be
// instantiated below.
template void inter_pred_luma_part(const mb_ctx_8bit&, uint8_t*, int, const mv_entry&, const partition&);
template void inter_pred_luma_part(const mb_ctx_16bit&, uint16_t*, int, const mv_entry&, const partition&);
template void inter_pred_luma_mb(const mb_ctx_8bit&, uint8_t*, const mb_motion&);
template void inter_pred_luma_mb(const mb_ctx_16bit&, uint16_t*, const mb_motion&);
template void inter_pred_chroma(const mb_ctx_8bit&, chroma_buffers<uint8_t>&, const mb_motion&);
template void inter_pred_chroma(const mb_ctx_16bit&, chroma_buffers<uint16_t>&, const mb_motion&);
template int inter_chroma_cost(const mb_ctx_8bit&, const std::array<mv_entry, 2>&, const partition&, int);
template int inter_chroma_cost(const mb_ctx_16bit&, const std::array<mv_entry, 2>&, const partition&, int);

}  // namespace quarnel
