// Every candidate is priced from the committed state, on a copy of its contexts.
#include "entropy/mb_pricer.h"

#include <algorithm>

#include "entropy/entropy_mb_ctx.h"

namespace quarnel {

// Prices a macroblock's candidates against the slice's running entropy state, then moves that
// state past the decided one. Begin the slice before pricing; a candidate must be priced before it
// is kept, and commit closes the macroblock.
void mb_pricer_begin_slice(mb_pricer& pricer, const slice_desc& slice) {
    pricer.slice = &slice;
    pricer.committed.history = {slice.qp};
    pricer.has_best = false;
    if (slice.cabac) cabac_init_contexts(pricer.committed.contexts, slice.kind, slice.qp);
}

int mb_pricer_price(mb_pricer& pricer, const mb_record& mb, const int16_t* packed) {
    entropy_mb_ctx ctx(*pricer.slice, mb, pricer.committed.history, packed);
    if (!pricer.slice->cabac) return std::max(cavlc_count_mb(ctx), 1);
    cabac_contexts& contexts = pricer.outcomes[pricer.trial];
    contexts = pricer.committed.contexts;
    return std::max(cabac_est_mb(ctx, contexts), 1);
}

void mb_pricer_commit(mb_pricer& pricer, const mb_record& decided) {
    pricer.committed.history = history_after(pricer.committed.history, decided);
    // Keeping a candidate flips trial away from its slot, so later trials cannot overwrite it: if
    // slot 0 won, trial is 1 and 1 ^ 1 finds 0.
    if (pricer.has_best && pricer.slice->cabac) pricer.committed.contexts = pricer.outcomes[pricer.trial ^ 1];
    pricer.has_best = false;
}

}  // namespace quarnel
