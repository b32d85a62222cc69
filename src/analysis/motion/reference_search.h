// The integer search of one partition over the references of both lists.
#pragma once

#include "analysis/mb_ctx.h"

namespace quarnel {

/// Fills mb.part_result with the best full-sample motion of each list. Needs mb.mvp_table and the start candidates.
template <SampleType Sample>
void me_search_refs(mb_ctx<Sample>& mb, const partition& part);

}  // namespace quarnel
