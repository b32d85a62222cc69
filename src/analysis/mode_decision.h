// Chooses how a macroblock is coded, and whether an MBAFF pair is coded as frame or as fields.
#pragma once

#include "analysis/mb_ctx.h"

namespace quarnel {

/// Decides the macroblock that mb_load made current. Leaves the winner in mb.mode_flags and the three best slots.
template <SampleType Sample>
void mbd_decide_mb(mb_ctx<Sample>& mb);

/// Whether the pair whose top macroblock is at `address` should be a field pair, by quick trials that start from the
/// choice for the pair before it. Needs mb_set_qp; both macroblocks must be decided afresh afterwards.
template <SampleType Sample>
bool row_decide_pair_field(mb_ctx<Sample>& mb, int address, bool previous_field);

}  // namespace quarnel
