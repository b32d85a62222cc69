// The inter candidates of a macroblock. A search that reports one leaves its motion in the working motion slot and
// points mb.luma_pred at its prediction, ready for the residual trial.
#pragma once

#include "analysis/mb_ctx.h"

namespace quarnel {

enum class inter_candidate : uint8_t {
    none,
    derived,   ///< P_Skip or direct motion
    searched,  ///< vectors that have to be sent
};

/// Sets up the window, the neighbours' motion and the predictors of the whole macroblock; precedes every search.
void me_begin_mb(mb_state& mb);

// ---- The fast decision: one candidate per call ----

/// The best of skip or direct, list 0, list 1 and both.
template <SampleType Sample>
inter_candidate me_search_16x16(mb_ctx<Sample>& mb);

/// The coarsest of 16x8, 8x16 and 8x8 that stays within the cost limit, provided that 8x8 does.
template <SampleType Sample>
inter_candidate me_search_16x8_8x16(mb_ctx<Sample>& mb);

// ---- The thorough decision: every alternative is a candidate ----

template <SampleType Sample>
inter_candidate me_try_direct16(mb_ctx<Sample>& mb);

/// Runs the 16x16 integer search, unless the best candidate is cheap already; returns whether it did.
template <SampleType Sample>
bool me_l0_search_gate(mb_ctx<Sample>& mb);

template <SampleType Sample>
inter_candidate me_refine_list(mb_ctx<Sample>& mb, int list);

/// After me_refine_list for both lists.
template <SampleType Sample>
inter_candidate me_try_bi16(mb_ctx<Sample>& mb);

/// One kind of partitioning: 8x8, 8x16 or 16x8.
template <SampleType Sample>
inter_candidate me_search_8x8(mb_ctx<Sample>& mb, partition_kind kind);

// ---- No decision ----

/// Zero motion from the first references: what a decoder derives when every macroblock of the slice is skipped.
template <SampleType Sample>
void me_forced_skip_pred(mb_ctx<Sample>& mb);

}  // namespace quarnel
