// Builds the quantisers from the scaling lists and the rounding rules, and selects those of a macroblock.
#include "transform/quant_tables.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "base/h264_tables.h"
#include "transform/level_range.h"

namespace quarnel {
namespace {

// Per QP' % 6 and position class: the forward multipliers, and normAdjust of H.264 8.5.9.
constexpr int forward_multiplier_4x4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                                              {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
constexpr int norm_adjust_4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                       {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
constexpr int forward_multiplier_8x8[6][6] = {
    {13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
    {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
    {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};
constexpr int norm_adjust_8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                                       {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

constexpr int flat_weight = 16;
constexpr int situation_count = static_cast<int>(quant_situation::intra_nothing) + 1;
constexpr int chroma422_dc_qp_offset = 3;

/// Weights below 6 can ask for more. With this multiplier the largest coefficient, the 8x8 DC of a 10-bit residual,
/// and the largest rounding offset still sum up in 32 bits.
constexpr int max_multiplier = 65000;
static_assert(uint64_t{64 * 1023} * max_multiplier + (1u << 25) <= std::numeric_limits<uint32_t>::max());

// Rounding offsets, in 1/1024 of the quantiser step.
constexpr int offset_bits = 10;
constexpr int half_step = 512;
constexpr int third_step = 341;
constexpr int quarter_step = 256;
constexpr int sixth_step = 171;
constexpr int eighth_step = 128;

struct situation_rule {
    quant_list list;
    int offset_set;  ///< inside a triple of rounding_offset_sets
    int luma_limit;  ///< of the built-in offsets
    int chroma_limit;
    kept_coefficients kept;
};

constexpr int intra_in_i_set = 0;
constexpr std::array<situation_rule, situation_count> situation_rules = {{
    {intra_list, intra_in_i_set, half_step, half_step, kept_coefficients::all},
    {intra_list, 1, quarter_step, quarter_step, kept_coefficients::all},
    {inter_list, 2, quarter_step, half_step, kept_coefficients::all},
    {inter_list, 2, eighth_step, quarter_step, kept_coefficients::all},
    {intra_list, intra_in_i_set, half_step, half_step, kept_coefficients::dc_only},
    {intra_list, intra_in_i_set, half_step, half_step, kept_coefficients::none},
}};

constexpr int position_class_4x4(int x, int y) {
    return x % 2 == y % 2 ? x % 2 : 2;
}

constexpr int position_class_8x8(int x, int y) {
    // By the coordinates modulo 4.
    constexpr int classes[4][4] = {{0, 3, 4, 3}, {3, 1, 5, 1}, {4, 5, 2, 5}, {3, 1, 5, 1}};
    return classes[y % 4][x % 4];
}

/// The values, position by position, for one block kind of one component in one situation at one QP'.
template <int Size>
struct quantiser_recipe {
    const quant_config& config;
    const situation_rule& rule;
    int component;
    int qp_div6;
    int qp_mod6;

    static constexpr int base_shift = Size == 4 ? 15 : 16;
    static constexpr int scaling_shift = Size == 4 ? 4 : 6;

    int weight(int x, int y) const {
        if (!config.scaling.seq_scaling_matrix_present_flag) return flat_weight;
        const int list = Size == 4 ? 3 * rule.list + component : first_8x8_scaling_list + rule.list;
        return std::max<int>(config.scaling.list(list)[x + Size * y], 1);
    }

    int multiplier(int x, int y) const {
        const int base = Size == 4 ? forward_multiplier_4x4[qp_mod6][position_class_4x4(x, y)]
                                   : forward_multiplier_8x8[qp_mod6][position_class_8x8(x, y)];
        return std::min(base * flat_weight / weight(x, y), max_multiplier);
    }

    /// LevelScale4x4 or LevelScale8x8.
    int level_scale(int x, int y) const {
        return weight(x, y) * (Size == 4 ? norm_adjust_4x4[qp_mod6][position_class_4x4(x, y)]
                                         : norm_adjust_8x8[qp_mod6][position_class_8x8(x, y)]);
    }

    int rounding(int x, int y) const {
        const int unit = 1 << (base_shift + qp_div6 - offset_bits);
        if (config.offsets) {
            const int raster = x + Size * y;
            const int offset = Size == 4 ? config.offsets->offsets4x4[3 * component + rule.offset_set][raster]
                                         : config.offsets->offsets8x8[rule.offset_set][raster];
            return std::clamp(offset, 0, half_step) * unit;
        }
        if (rule.offset_set == intra_in_i_set) return third_step * unit;
        int offset = sixth_step * unit;
        if (config.position_dependent_rounding) {
            // Generous at low frequencies, and falling off the faster the coarser the step.
            offset = (qp_div6 + (Size == 4 ? 6 : 15)) * offset / (2 * qp_div6 * (x + y) / 5 + 4);
        }
        return std::min(offset, (component == 0 ? rule.luma_limit : rule.chroma_limit) * unit);
    }

    int swing(int x, int y) const {
        // In quarters: each pass of the 8x8 transform amplifies its odd inputs by up to 3/2.
        const int gain = Size == 4 ? 4 : (2 + x % 2) * (2 + y % 2);
        const int step = ((level_scale(x, y) << qp_div6) + (1 << scaling_shift) - 1) >> scaling_shift;
        return std::min(swing_of((step * gain + 3) / 4, config.bit_depth), int{std::numeric_limits<int16_t>::max()});
    }

    bool keeps(int x, int y) const {
        return rule.kept == kept_coefficients::all || (rule.kept == kept_coefficients::dc_only && x + y == 0);
    }
};

/// Cancels the factors of 2 that all scales share against the right shift: with flat lists that mostly leaves a plain
/// multiplication.
template <int Size>
void simplify_scaling(quantiser<Size>& q) {
    unsigned all_scales = 0;
    for (const int16_t scale : q.dq) all_scales |= scale;
    const int shared = std::min(std::countr_zero(all_scales), q.dq_right);
    for (int16_t& scale : q.dq) scale = static_cast<int16_t>(scale >> shared);
    q.dq_right -= shared;
    q.dq_rounding = (1 << q.dq_right) >> 1;
}

/// All that follows from the scaling list: the multipliers, and what a decoder makes of a level.
template <int Size>
void qm_build_quant_tables(quantiser<Size>& q, const quantiser_recipe<Size>& recipe) {
    q.shift = recipe.base_shift + recipe.qp_div6;
    q.dq_right = std::max(recipe.scaling_shift - recipe.qp_div6, 0);
    q.dq_left = std::max(recipe.qp_div6 - recipe.scaling_shift, 0);
    q.dc_scale = recipe.level_scale(0, 0) << recipe.qp_div6;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const int i = coefficient_index<Size>(x, y);
            q.mf[i] = static_cast<uint16_t>(recipe.keeps(x, y) ? recipe.multiplier(x, y) : 0);
            q.dq[i] = static_cast<int16_t>(recipe.level_scale(x, y));
            q.swing[i] = static_cast<int16_t>(recipe.swing(x, y));
        }
    }
    simplify_scaling(q);
}

/// The rounding offsets, and the dead zones that they leave with the multipliers that `q` already has.
template <int Size>
void qm_build_rounding_tables(quantiser<Size>& q, const quantiser_recipe<Size>& recipe) {
    constexpr int everything = std::numeric_limits<uint16_t>::max();
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const int i = coefficient_index<Size>(x, y);
            const int offset = recipe.rounding(x, y);
            const int largest_zero = q.mf[i] ? ((1 << q.shift) - 1 - offset) / q.mf[i] : everything;
            q.rounding[i] = offset;
            q.dead_zone[i] = static_cast<uint16_t>(std::min(largest_zero, everything));
        }
    }
}

template <int Size>
void build_quantiser(quantiser<Size>& q, const quantiser_recipe<Size>& recipe) {
    qm_build_quant_tables(q, recipe);
    qm_build_rounding_tables(q, recipe);
}

quant_situation intra_situation(const slice_desc& slice) {
    if (slice.kept == kept_coefficients::dc_only) return quant_situation::intra_dc_only;
    if (slice.kept == kept_coefficients::none) return quant_situation::intra_nothing;
    return slice.kind == slice_kind::i ? quant_situation::intra_in_i : quant_situation::intra_in_pb;
}

template <int Size>
void fill_slice_values(quant_ctx<Size>& ctx, const slice_desc& slice) {
    ctx.bit_depth = slice.bit_depth;
    ctx.max_sample = max_sample_value(slice.bit_depth);
    ctx.cabac = slice.cabac;
    // Only DC levels need this limit. The profiles without the long escape have 8-bit samples, flat lists and 4x4
    // blocks, whose own levels end at 1632.
    const bool short_escapes = !slice.cabac && !slice.long_level_escapes;
    ctx.max_dc_level = short_escapes ? max_short_escape_level : std::numeric_limits<int16_t>::max();
}

}  // namespace

quant_tables::quant_tables(const quant_config& config)
    : qp_count_(max_qp + qp_bit_depth_offset(config.bit_depth) + chroma422_dc_qp_offset + 1),
      sets_(make_aligned_array<quantiser_set>(situation_count * qp_count_)) {
    quantiser_set* set = sets_.get();
    for (const situation_rule& rule : situation_rules) {
        for (int qp = 0; qp < qp_count_; ++qp, ++set) {
            build_quantiser(set->luma8, {config, rule, 0, qp / 6, qp % 6});
            for (int component = 0; component < 3; ++component) {
                build_quantiser(set->block4[component], {config, rule, component, qp / 6, qp % 6});
            }
        }
    }
}

void qm_fill_contexts(mb_quant& quant, const quant_tables& tables, const slice_desc& slice, int qp) {
    const std::array<int8_t, 3> qps = slice.mb_qps(qp);
    const int depth_offset = qp_bit_depth_offset(slice.bit_depth);
    const int dc_offset = slice.format == chroma_format::yuv422 ? chroma422_dc_qp_offset : 0;
    const quant_situation inter = slice.kind == slice_kind::b ? quant_situation::inter_b : quant_situation::inter_p;

    for (const quant_list list : {intra_list, inter_list}) {
        const quant_situation situation = list == intra_list ? intra_situation(slice) : inter;
        const quantiser_set& luma = tables.at(situation, qp + depth_offset);
        quant.luma4.list[list] = quant.luma4.dc_list[list] = &luma.block4[0];
        quant.luma8.list[list] = &luma.luma8;
        for (int component = 1; component < 3; ++component) {
            const int qp_prime = qps[component] + depth_offset;
            quant_ctx<4>& chroma = quant.chroma[component - 1];
            chroma.list[list] = &tables.at(situation, qp_prime).block4[component];
            chroma.dc_list[list] = &tables.at(situation, qp_prime + dc_offset).block4[component];
        }
    }
    fill_slice_values(quant.luma4, slice);
    fill_slice_values(quant.luma8, slice);
    for (quant_ctx<4>& chroma : quant.chroma) fill_slice_values(chroma, slice);
}

}  // namespace quarnel
