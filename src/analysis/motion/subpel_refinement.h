// Moves a full-sample vector to the best half-sample and then quarter-sample position around it.
#pragma once

#include "analysis/mb_ctx.h"

namespace quarnel {

/// Refines mb.part_result[list], leaves its prediction at the partition's place in the list's prediction buffer and
/// returns its cost; no_search_cost when the list offers no motion.
template <SampleType Sample>
int me_refine_subpel(mb_ctx<Sample>& mb, int list, const partition& part);

}  // namespace quarnel
