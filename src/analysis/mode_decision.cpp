#include "analysis/mode_decision.h"

#include <algorithm>
#include <utility>

#include "analysis/intra_decision.h"
#include "analysis/motion/motion_compensation.h"
#include "analysis/motion/partition_search.h"

namespace quarnel {
namespace {

constexpr uint32_t intra_8x8_mode = mb_intra_nxn | mb_transform_8x8;
constexpr int fewest_intra_bits = 6;

template <SampleType Sample>
bool best_has_luma_residual(const mb_ctx<Sample>& mb) {
    return mb.luma_slot.best().levels.cbp != 0;
}

template <SampleType Sample>
bool best_has_residual(const mb_ctx<Sample>& mb) {
    return best_has_luma_residual(mb) || mb.chroma_slot.best().levels.cbp != 0;
}

template <SampleType Sample>
void reset_decision(mb_ctx<Sample>& mb) {
    mb.best_inter_cost = no_search_cost;
    mb.best_rd_cost = mb.best_rd_bits = mb.best_rd_dist = no_rd_cost;
    // Until a candidate has won, the best one counts as having a residual.
    mb.luma_slot.best().levels.cbp = cbp_luma_mask;
    mb.chroma_slot.best().levels.cbp = mb.chroma_slot.working().levels.cbp = mb.has_chroma() ? cbp_chroma_ac : 0;
}

// ---- Inter ----

/// Whether partitions below 16x16 may pay: not for a cheap macroblock, nor when its quadrants match equally well.
bool mbd_partition_gate(const mb_state& mb) {
    if (!mb.switches.fast_sbme) return true;

    // Along the picture's edges content enters and leaves, so motion is seldom uniform there.
    const int frame_y = mb.field_mb ? 2 * mb.yf + (mb.around.field && mb.bottom_field) : mb.yf;
    if (mb.x < 1 || mb.x > mb.core->luma.width - 17 || frame_y < 2 || frame_y > mb.core->luma.height - 17) return true;

    // Both limits are twice as high in B slices.
    const auto& [list0, list1] = mb.part_best;
    if (mb.best_rd_cost < 16 * mb.lambda6 * mb.list_count) return false;
    if (std::min(list0.whole.sad, list1.whole.sad) < mb.me_thresholds[0] * mb.list_count) return false;

    std::array<int, 4> quadrants{};
    for (int i = 0; i < 4; ++i) quadrants[i] = std::min(list0.parts[i].sad, list1.parts[i].sad);
    const auto [lowest, highest] = std::minmax_element(quadrants.begin(), quadrants.end());
    return 28 * *highest >= 32 * *lowest;
}

template <SampleType Sample>
void try_residual(mb_ctx<Sample>& mb, inter_candidate found) {
    if (found != inter_candidate::none) mbd_inter_residual(mb, found == inter_candidate::derived);
}

template <SampleType Sample>
void search_inter_fast(mb_ctx<Sample>& mb) {
    try_residual(mb, me_search_16x16(mb));
    if (mb.switches.subblock_mode > 0 && best_has_luma_residual(mb) && mbd_partition_gate(mb)) {
        try_residual(mb, me_search_16x8_8x16(mb));
    }
}

template <SampleType Sample>
void search_inter_thoroughly(mb_ctx<Sample>& mb) {
    try_residual(mb, me_try_direct16(mb));
    if (mb.best_rd_cost < 4 * mb.lambda6 || !me_l0_search_gate(mb)) return;

    for (int list = 0; list < mb.list_count; ++list) try_residual(mb, me_refine_list(mb, list));
    if (mb.b_slice()) try_residual(mb, me_try_bi16(mb));

    if (mb.switches.subblock_mode > 0 && mb.best_rd_cost >= mb.lambda6 && mbd_partition_gate(mb)) {
        for (const partition_kind kind : {partition_kind::p8x8, partition_kind::p8x16, partition_kind::p16x8}) {
            try_residual(mb, me_search_8x8(mb, kind));
        }
    }
}

template <SampleType Sample>
void search_inter(mb_ctx<Sample>& mb) {
    me_begin_mb(mb);
    if (mb.switches.fast_inter) {
        search_inter_fast(mb);
    } else {
        search_inter_thoroughly(mb);
    }
    mb.cur_record->search_cost = mb.switches.hadamard ? mb.best_inter_cost >> 2 : mb.best_inter_cost;
}

template <SampleType Sample>
void mbd_forced_skip(mb_ctx<Sample>& mb) {
    me_forced_skip_pred(mb);
    mbd_drop_luma_residual(mb);
    chroma_candidate<Sample>& chroma = mb.chroma_slot.working();
    chroma.levels.cbp = 0;
    if (mb.has_chroma()) inter_pred_chroma(mb, chroma.recon, mb.motion_slot.working().motion);

    mb.mode_flags = mb_skip;
    mb.luma_slot.keep_working();
    mb.chroma_slot.keep_working();
    mb.motion_slot.keep_working();
}

// ---- Intra ----

bool is_in_refresh_band(const mb_state& mb) {
    const int row = mb.around.field ? mb.cur_record->row & ~1 : mb.cur_record->row;
    return mb.slice->is_reference() && row >= mb.slice->refresh_first_row && row < mb.slice->refresh_end_row;
}

/// Whether an intra candidate has a chance against the best inter one.
template <SampleType Sample>
bool mbd_intra_worth(const mb_ctx<Sample>& mb) {
    if (!mb.intra_kinds.any()) return false;
    if (!mb.switches.fast_intra) return true;
    if (mb.best_rd_bits < fewest_intra_bits) return false;
    if (mb.slice->la_class == lookahead_class::fade) return true;

    const int samples = 256 + 2 * mb.chroma_width * mb.chroma_height;
    if (samples * mb.slice->bit_depth < mb.best_rd_bits) return true;
    if (!best_has_residual(mb) && mb.best_rd_dist < samples / 2) return false;

    // A guess at the intra cost, from how far the samples stray from the means of their 4x4 blocks.
    constexpr int free_activity = 2048;
    constexpr int cost_per_activity = 32;
    const int64_t activity = mb.kernels->kp_mad_mb[width_4](mb.source[0].samples);
    return (activity - free_activity) * cost_per_activity < mb.best_rd_cost;
}

template <SampleType Sample>
void try_intra_luma(mb_ctx<Sample>& mb, const intra_availability& usable, const chroma_cost& chroma) {
    const bool fast = mb.switches.fast_intra;
    if (fast && mb.best_rd_bits < 2 * chroma.bits) return;

    if (mb.intra_kinds.size_16x16 && intra_decide_16x16(mb, usable)) {
        // When it costs a third more than the best, amid inter macroblocks, the smaller sizes will lose too.
        const bool promising = mbd_eval_luma(mb, mb_intra_16x16, 24, chroma);
        const auto is_inter = [](const mb_record* neighbour) { return neighbour && !neighbour->is_intra(); };
        if (fast && !promising && is_inter(mb.cur_record->left) && is_inter(mb.cur_record->above)) return;
    }

    const auto worth_trying = [&](bool enabled) { return enabled && (!fast || best_has_luma_residual(mb)); };
    if (worth_trying(mb.intra_kinds.size_8x8) && intra_decide_nxn<8>(mb, usable))
        mbd_eval_luma(mb, intra_8x8_mode, 32, chroma);
    if (worth_trying(mb.intra_kinds.size_4x4) && intra_decide_nxn<4>(mb, usable))
        mbd_eval_luma(mb, mb_intra_nxn, 32, chroma);
}

/// Takes the first enabled kind without comparing costs; Intra_16x16 when none is enabled.
template <SampleType Sample>
void mbd_forced_intra(mb_ctx<Sample>& mb, const intra_availability& usable) {
    const intra_kind_set& enabled = mb.intra_kinds;
    if (enabled.size_16x16 && intra_decide_16x16(mb, usable)) {
        mb.mode_flags = mb_intra_16x16;
    } else if (enabled.size_8x8 && intra_decide_nxn<8>(mb, usable)) {
        mb.mode_flags = intra_8x8_mode;
    } else if (enabled.size_4x4 && intra_decide_nxn<4>(mb, usable)) {
        mb.mode_flags = mb_intra_nxn;
    } else {
        intra_decide_16x16(mb, usable);
        mb.mode_flags = mb_intra_16x16;
    }
    mb.luma_slot.keep_working();
}

template <SampleType Sample>
void decide_intra(mb_ctx<Sample>& mb) {
    const intra_availability usable(mb);
    const chroma_cost chroma = mb.has_chroma() ? intra_decide_chroma(mb, usable) : chroma_cost{};
    if (!mb.slice->forced) try_intra_luma(mb, usable, chroma);
    if (!mb.has_candidate()) mbd_forced_intra(mb, usable);
    if (mb.mode_flags & mb_any_intra) mb.chroma_slot.keep_working();
}

// ---- Pairs ----

template <SampleType Sample>
int64_t trial_cost(mb_ctx<Sample>& mb, int address, bool field) {
    mb_load(mb, address, field);
    mbd_decide_mb(mb);
    mb_publish(mb);
    return mb.best_rd_cost;
}

/// The other kind is tried only for a pair that is expensive in both of its macroblocks.
template <SampleType Sample>
bool other_pair_kind_is_cheaper(mb_ctx<Sample>& mb, int address, bool field) {
    int64_t cost = trial_cost(mb, address, field);
    if (cost <= 16 * mb.lambda6 || !best_has_residual(mb)) return false;
    cost += trial_cost(mb, address + 1, field);
    if (cost <= 32 * mb.lambda6 || !best_has_residual(mb)) return false;

    const int64_t other_top = trial_cost(mb, address, !field);
    return other_top < cost && other_top + trial_cost(mb, address + 1, !field) < cost;
}

}  // namespace

template <SampleType Sample>
void mbd_decide_mb(mb_ctx<Sample>& mb) {
    reset_decision(mb);
    if (mb.list_count > 0 && mb.slice->forced) return mbd_forced_skip(mb);

    if (mb.list_count > 0 && !is_in_refresh_band(mb)) search_inter(mb);
    if (!mb.has_candidate() || mbd_intra_worth(mb)) decide_intra(mb);
}

template <SampleType Sample>
bool row_decide_pair_field(mb_ctx<Sample>& mb, int address, bool previous_field) {
    // A slice of skipped pairs sends no field flag at all, and a decoder takes every one as a frame pair.
    if (mb.slice->forced) return false;

    // Beside a pair of the other kind that is only half intra, constrained intra prediction would have part of a left
    // edge. Decoders do not agree on that case, so it is never made.
    const slice_desc& slice = *mb.slice;
    const mb_record* left = mb_neighbourhood_of(slice.grid, slice.grid.records[address], false).a;
    if (slice.constrained_intra_pred && left && left[0].is_intra() != left[1].is_intra()) return left->is_field();

    const analysis_switches usual = std::exchange(mb.switches, analysis_switches{});
    const bool change = other_pair_kind_is_cheaper(mb, address, previous_field);
    mb.switches = usual;
    return previous_field != change;
}

template void mbd_decide_mb(mb_ctx_8bit&);
template void mbd_decide_mb(mb_ctx_16bit&);
template bool row_decide_pair_field(mb_ctx_8bit&, int, bool);
template bool row_decide_pair_field(mb_ctx_16bit&, int, bool);

}  // namespace quarnel
