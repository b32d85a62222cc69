// What the syntax of a macroblock depends on, of all the macroblocks before it in the slice.
#pragma once

#include <cstdint>

#include "picture/mb_record.h"

namespace quarnel {

struct entropy_history {
    int previous_qp = 0;      ///< QP_Y,PRED; the slice QP at the start
    bool qp_changed = false;  ///< the previous macroblock had an mb_qp_delta other than 0
    uint32_t skip_run = 0;    ///< skipped macroblocks since the last one that was not
};

inline bool mb_sends_qp_delta(const mb_record& mb) {
    return mb.cbp != 0 || (mb.flags & mb_intra_16x16);
}

/// The history of the macroblock that follows `mb`.
inline entropy_history history_after(const entropy_history& before, const mb_record& mb) {
    const int qp = mb_sends_qp_delta(mb) ? mb.qp[0] : before.previous_qp;
    return {qp, qp != before.previous_qp, mb.is_skipped() ? before.skip_run + 1 : 0};
}

}  // namespace quarnel
