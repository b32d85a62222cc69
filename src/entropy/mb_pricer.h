// Exact pricing for mode decision: the bits that a candidate would take, counted with CAVLC and estimated with CABAC.
// Each row worker has its own pricer, which follows the macroblocks that this worker decides.
#pragma once

#include <array>
#include <cstdint>

#include "entropy/cabac_contexts.h"
#include "entropy/entropy_history.h"
#include "picture/slice_desc.h"

namespace quarnel {

/// What candidates are priced from.
struct pricing_state {
    entropy_history history;
    cabac_contexts contexts{};
};

struct mb_pricer {
    const slice_desc* slice = nullptr;
    /// May be saved and put back between macroblocks, to undo the trial of a pair.
    pricing_state committed;
    /// The contexts as the last priced candidate left them, at `trial`, and as the best one did.
    std::array<cabac_contexts, 2> outcomes{};
    int trial = 0;
    bool has_best = false;
};

/// `slice` must live while the pricer is used.
void mb_pricer_begin_slice(mb_pricer& pricer, const slice_desc& slice);

/// The bits, at least 1, of the candidate that `mb` describes and mbpack_mb has packed at `packed`. `mb` is the
/// macroblock's record in the slice's grid. Leaves the committed state as it is.
int mb_pricer_price(mb_pricer& pricer, const mb_record& mb, const int16_t* packed);

/// The candidate priced last is the best of its macroblock so far. At most once per candidate.
inline void mb_pricer_keep_best(mb_pricer& pricer) {
    pricer.trial ^= 1;
    pricer.has_best = true;
}

/// Moves on past a macroblock whose final record is `decided`, with the contexts of the best candidate; with unchanged
/// contexts when none was kept.
void mb_pricer_commit(mb_pricer& pricer, const mb_record& decided);

}  // namespace quarnel
