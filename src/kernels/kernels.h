// The pixel kernels as their callers see them: tables of function pointers, bound once per engine.
//
// What holds for every kernel:
//  - It is a pure function, and all of its forms give the same result.
//  - Strides count samples.
//  - A *packed* block is square, has its width as stride and starts at a multiple of 16 bytes. So does the *macroblock
//    buffer*, 16x16 samples. Every other operand may lie at any address.
//  - `max` is the largest sample value of the stream, at most 1023. The 8-bit forms ignore it.
//  - It reads and writes only the samples of its blocks, unless its comment allows more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/sample.h"
#include "kernels/cpu.h"
#include "kernels/level_cost.h"

namespace quarnel {

/// Index of the kernels that come in the widths 4, 8 and 16.
enum width_code : int { width_4 = 0, width_8 = 1, width_16 = 2 };

constexpr int width_code_of(int width) {
    return width / 8;
}

/// Index of kernel_set::kp_sad_mb: 8x8, 8x16, 16x8, 16x16.
constexpr int partition_shape_of(int width, int height) {
    return 2 * (width / 16) + height / 16;
}

/// Row strides of the blocks that motion compensation writes.
inline constexpr int luma_prediction_stride = 16;
inline constexpr int chroma_prediction_stride = 8;

/// Layout of the half-sample planes: every row holds the four planes side by side.
inline constexpr int hpel_stride = 128;
inline constexpr int hpel_full = 0;         ///< first column of the full samples,
inline constexpr int hpel_horizontal = 32;  ///< of the half samples right of them,
inline constexpr int hpel_vertical = 64;    ///< below them,
inline constexpr int hpel_centre = 96;      ///< and right of and below them
inline constexpr int hpel_origin_row = 3;   ///< where the first sample of the area lies in each plane
inline constexpr int hpel_origin_column = 1;
inline constexpr int hpel_max_rows = 16 + 6;

/// x -> clip(((x * weight + rounding) >> shift) + offset), the explicit weighting of H.264 8.4.2.3.2.
struct sample_weighting {
    int weight;    ///< -128..127; up to 511 for 16-bit samples
    int offset;    ///< already scaled to the bit depth
    int rounding;  ///< 0..64
    int shift;     ///< 0..7
};

/// SADs of the 8x8 quarters of a macroblock, in raster order.
using quarter_costs = std::array<uint16_t, 4>;

/// Smallest costs so far of the four quarters, the left and right 8x16 and the top and bottom 16x8 partition.
using partition_minima = std::array<uint16_t, 8>;

/// One distortion metric, each form indexed by width_code. `rows` is 0 or a multiple of 4, up to twice the width.
template <SampleType Sample>
struct metric_group {
    std::array<uint32_t (*)(const Sample* cur, const Sample* ref), 3> packed;
    std::array<uint32_t (*)(const Sample* cur, const Sample* ref, int cur_stride, int ref_stride, int rows), 3> strided;
    /// Measures against (ref0 + ref1 + 1) >> 1.
    std::array<uint32_t (*)(const Sample* cur, const Sample* ref0, const Sample* ref1, int cur_stride, int ref_stride,
                            int rows),
               3>
        average;
};

/// Where sub-sample refinement looks: eight blocks of the half-sample planes (see hpel_stride), each at an offset from
/// one first sample, and their SADs.
using ring_offsets = std::array<int, 8>;
using ring_sads = std::array<uint32_t, 8>;

/// The SADs of a block of a macroblock buffer against eight blocks of the half-sample planes at once, each form indexed
/// by width_code. `rows` is 4, 8 or 16. `plain` measures against the blocks at `planes + first[i]`, `average` against
/// the average, as metric_group::average takes it, of those at `planes + first[i]` and `planes + second[i]`.
template <SampleType Sample>
struct ring_group {
    std::array<void (*)(const Sample* mb, const Sample* planes, const ring_offsets& first, int rows, ring_sads& sads),
               3>
        plain;
    std::array<void (*)(const Sample* mb, const Sample* planes, const ring_offsets& first, const ring_offsets& second,
                        int rows, ring_sads& sads),
               3>
        average;
};

/// Block moves, each form indexed by width_code. `rows` is a multiple of 4.
template <SampleType Sample>
struct copy_group {
    std::array<void (*)(Sample* dst, const Sample* src), 3> packed;
    std::array<void (*)(Sample* dst, const Sample* src, int dst_stride, int src_stride, int rows), 3> strided;
    /// dst = (src0 + src1 + 1) >> 1. `dst` may be `src0` when the strides are equal.
    std::array<void (*)(Sample* dst, const Sample* src0, const Sample* src1, int dst_stride, int src_stride, int rows),
               3>
        average;
};

template <SampleType Sample>
struct kernel_set {
    // ---- Intra prediction, indexed by H.264's mode numbers ----

    /// Writes a block without gaps between its rows at a multiple of 16 bytes. `top` is the row above and `left` the
    /// column to the left, both with the corner sample at [-1]. For 4x4 and 8x8 luma blocks `top` goes on with the
    /// samples above right. Both arrays must be readable from 4 samples before [0] to 8 samples past their end.
    ///
    /// Luma DC averages both arrays: pass one side twice when the other is not available.
    using intra_kernel = void (*)(Sample* dst, const Sample* top, const Sample* left, int max);

    std::array<intra_kernel, 9> kp_ipred_4x4;
    std::array<intra_kernel, 9> kp_ipred_8x8;  ///< on neighbours that kp_ipred_8x8_refsmooth has filtered
    std::array<intra_kernel, 4> kp_ipred_16x16;

    /// [chroma_format_idc][intra_chroma_pred_mode]; nothing for monochrome. The DC kernel only fills: its `top` lists
    /// the value of each 4x4 block, in raster order for 4:2:0, column after column for 4:2:2 and 4:4:4.
    std::array<std::array<intra_kernel, 4>, 4> kp_ipred_chroma;

    /// Filters top[-1..15] and left[-1..7] in place (H.264 8.3.2.2.1); what is not available stays as it is.
    void (*kp_ipred_8x8_refsmooth)(Sample* top, Sample* left, bool has_corner, bool has_top, bool has_left);

    /// Optional: null unless samples have 8 bits and the processor SSSE3. Stores in sads[mode] the SAD between the
    /// packed 4x4 block `src` and the prediction of every mode but DC, whose entry is left alone.
    void (*kp_ipred_sad4x4)(const Sample* top, const Sample* left, const Sample* src, std::array<uint32_t, 9>& sads);
    /// The same with the SATD of kp_satd.packed[width_4] in place of the SAD.
    void (*kp_ipred_satd4x4)(const Sample* top, const Sample* left, const Sample* src, std::array<uint32_t, 9>& satds);
    /// Optional as kp_ipred_sad4x4: the SADs of an 8x8 block `src` and the prediction of every mode but DC, from
    /// neighbours that kp_ipred_8x8_refsmooth has filtered.
    void (*kp_ipred_sad8x8)(const Sample* top, const Sample* left, const Sample* src, std::array<uint32_t, 9>& sads);

    // ---- Inter prediction ----

    /// Quarter-sample luma prediction (H.264 8.4.2.2.1) into rows of luma_prediction_stride. `src` is the sample at the
    /// vector's integer position, `rows` is 4, 8, 12 or 16. May read columns -2..width + 8 of rows -2..rows + 2.
    using luma_kernel = void (*)(Sample* dst, const Sample* src, int rows, int src_stride, int max);

    /// [0 for 8 wide, 1 for 16 wide][4 * fy + fx], with fx and fy the quarter-sample phases.
    std::array<std::array<luma_kernel, 16>, 2> kp_interp_luma;

    /// Eighth-sample chroma prediction (H.264 8.4.2.2.2) into rows of chroma_prediction_stride, indexed by width / 4
    /// for the widths 2, 4 and 8. `rows` is even. May read columns 0..8 of rows 0..rows.
    std::array<void (*)(Sample* dst, const Sample* src, int rows, int src_stride, int fx, int fy), 3> kp_interp_chroma;

    /// Fills the half-sample planes (see hpel_stride) of the area at `src`, 8, 16 or 18 samples wide and 8 or 16 high.
    /// Column j of row k stands for the sample (j - 1, k - 3). Valid are columns 0..width + 1: of rows 0..height + 5 in
    /// the full and horizontal planes, of rows 2..height + 2 in the other two. In those rows the columns up to the next
    /// multiple of 8 may be written too. May read columns -3..width + 12 of rows -3..height + 2.
    void (*kp_hpel_planes)(const Sample* src, Sample* planes, int width, int height, int src_stride, int max);

    // ---- Copying and weighting ----

    copy_group<Sample> kp_copy;

    /// Weights a block in place; indexed by width_code. `rows` is a multiple of 4.
    std::array<void (*)(Sample* block, int rows, int stride, const sample_weighting& weighting, int max), 3>
        kp_wp_block;

    /// Writes `count` weighted samples, any number of them.
    void (*kp_wp_row)(const Sample* src, Sample* dst, int count, const sample_weighting& weighting, int max);

    // ---- Metrics ----

    metric_group<Sample> kp_sad;
    /// kp_sad of the eight positions around a vector that sub-sample refinement tries.
    ring_group<Sample> kp_sad_ring;
    /// kp_ssd.strided[width_8] takes any even number of rows, so that it can measure a long run of samples.
    metric_group<Sample> kp_ssd;
    /// Sum of the magnitudes of H.264's 4x4 core transform of the differences, unscaled.
    metric_group<Sample> kp_satd;

    /// SAD of the partition at `mb` in a macroblock buffer, indexed by partition_shape_of. Only the 16x16 member stores
    /// `quarters`.
    std::array<uint32_t (*)(const Sample* mb, const Sample* ref, int ref_stride, quarter_costs& quarters), 4> kp_sad_mb;

    /// kp_sad_mb at `count` blocks, those at `ref + offsets[i]`, with their SADs in `sads` and no quarters: a step of
    /// the integer search in one call.
    std::array<void (*)(const Sample* mb, const Sample* ref, int ref_stride, const ptrdiff_t* offsets, int count,
                        int* sads),
               4>
        kp_sad_mb_at;

    /// Lowers each minimum to the cost that the quarters give its partition.
    void (*kp_sad_part_min)(const quarter_costs& quarters, partition_minima& minima);

    /// The 16x16 member of kp_sad_mb and kp_sad_part_min of its quarters in one call, the step of the motion search.
    uint32_t (*kp_sad_mb_min)(const Sample* mb, const Sample* ref, int ref_stride, partition_minima& minima);

    /// kp_sad_mb_min at `count` blocks as kp_sad_mb_at takes them.
    void (*kp_sad_mb_min_at)(const Sample* mb, const Sample* ref, int ref_stride, const ptrdiff_t* offsets, int count,
                             partition_minima& minima, int* sads);

    /// What mode decision's rate estimate counts for a block's levels. The same for every sample type.
    level_cost_group kp_level_cost;

    /// Activity of a macroblock buffer: the sum of |sample - floor(mean of its sub-block)|, indexed by the width_code
    /// of the square sub-blocks.
    std::array<uint32_t (*)(const Sample* mb), 3> kp_mad_mb;

    /// Sum of |row[i] - value| over `count` samples, any number of them. `value` is in the sample range.
    uint32_t (*kp_sad_row_const)(const Sample* row, int value, int count);

    // ---- The 8x8 transform pair of source analysis; it never reaches the stream ----

    /// Stores 64 coefficients, that of horizontal frequency u and vertical frequency v at [8 * u + v].
    void (*kp_dct_fwd_8x8)(const Sample* src, int16_t* coef, int stride);
    /// Undoes kp_dct_fwd_8x8 to within 1.
    void (*kp_dct_inv_8x8)(Sample* dst, const int16_t* coef, int stride, int max);
};

struct kernel_pointers {
    kernel_set<uint8_t> narrow;  ///< bit depth 8
    kernel_set<uint16_t> wide;   ///< bit depths 9 and 10

    /// Copies bytes between regions that do not overlap.
    void (*kp_copy_mem)(void* dst, const void* src, size_t size);

    /// Texture cost of an 8x8 quarter of a macroblock buffer: its weighted transform coefficients.
    uint32_t (*kp_satd_texture_8x8)(const uint8_t* block);

    template <SampleType Sample>
    const kernel_set<Sample>& of() const {
        if constexpr (sizeof(Sample) == 1) {
            return narrow;
        } else {
            return wide;
        }
    }
};

/// The fastest form of every kernel that a processor with these features can run; the portable forms for 0.
kernel_pointers bind_kernels(cpu_flags flags);

}  // namespace quarnel
