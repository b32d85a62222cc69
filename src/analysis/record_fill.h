// Writes a decided or priced candidate into its macroblock record.
#pragma once

#include "analysis/mb_state.h"

namespace quarnel {

/// Fills mb.cur_record, except for the coded blocks, which packing writes. `mode` holds the kind and transform bits of
/// mb_mode_flags; `modes` counts for Intra_NxN only and `motion` for inter kinds only.
void mbd_fill_mb_record(const mb_state& mb, uint32_t mode, uint32_t cbp, const intra_mode_pairs& modes,
                        const motion_candidate& motion);

}  // namespace quarnel
