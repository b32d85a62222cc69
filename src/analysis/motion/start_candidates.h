// The vectors from which the integer search of a macroblock starts, per list and reference.
#pragma once

#include "analysis/mb_state.h"

namespace quarnel {

/// Before the 16x16 search: where the neighbours' searches ended.
void me_build_start_candidates(mb_state& mb);

/// Before a partition search: the first few of those, and where this macroblock's own 16x16 search ended.
void me_refresh_start_candidates(mb_state& mb);

}  // namespace quarnel
