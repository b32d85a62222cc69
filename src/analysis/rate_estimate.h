// A quick estimate of a candidate's bits from the Exp-Golomb lengths of its syntax elements, for either entropy coder.
#pragma once

#include "analysis/mb_state.h"
#include "kernels/level_cost.h"
#include "picture/mb_levels.h"

namespace quarnel {

/// The bits of a candidate without its chroma, with the working motion slot. `partial` is the rest of its cost: when
/// the header alone makes it lose, the levels are not counted and the result is merely too large to win.
int mbd_rate_estimate(const mb_state& mb, const level_cost_group& level_cost, uint32_t mode, const luma_levels& levels,
                      const intra_mode_pairs& modes, int64_t partial);

/// The bits of both chroma components; `with_mode` adds the intra prediction mode.
int mbd_chroma_bits(const mb_state& mb, const level_cost_group& level_cost, const chroma_levels& levels,
                    bool with_mode);

}  // namespace quarnel
