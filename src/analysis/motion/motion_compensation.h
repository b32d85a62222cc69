// Inter prediction samples (H.264 8.4.2), exactly as a decoder forms them.
#pragma once

#include "analysis/mb_ctx.h"

namespace quarnel {

// Every `dst` is a macroblock buffer, of which a partition fills its own place.

/// Luma of one partition from one list, weighted when its reference is.
template <SampleType Sample>
void inter_pred_luma_part(const mb_ctx<Sample>& mb, Sample* dst, int list, const mv_entry& motion,
                          const partition& part);

/// Luma of the whole macroblock.
template <SampleType Sample>
void inter_pred_luma_mb(const mb_ctx<Sample>& mb, Sample* dst, const mb_motion& motion);

/// Cb and Cr of the whole macroblock.
template <SampleType Sample>
void inter_pred_chroma(const mb_ctx<Sample>& mb, chroma_buffers<Sample>& dst, const mb_motion& motion);

/// What chroma adds to the search cost of a partition. Stops adding once the sum has reached `limit`.
template <SampleType Sample>
int inter_chroma_cost(const mb_ctx<Sample>& mb, const std::array<mv_entry, 2>& motion, const partition& part,
                      int limit = no_search_cost);

/// The motion of both lists in one partition.
inline std::array<mv_entry, 2> motion_of(const mb_motion& motion, const partition& part) {
    return {motion[0][part.quadrant()], motion[1][part.quadrant()]};
}

}  // namespace quarnel
