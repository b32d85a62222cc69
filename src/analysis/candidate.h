// Coding and pricing of candidates. The cost of one is lambda * bits + 16 * squared error; ties keep the earlier.
#pragma once

#include "analysis/mb_ctx.h"

namespace quarnel {

/// What the chroma of a candidate adds. With exact pricing its bits are counted along with the luma instead.
struct chroma_cost {
    int bits = 0;
    int64_t distortion = 0;
};

/// Codes the working chroma slot against a prediction.
template <SampleType Sample>
chroma_cost mbd_code_chroma(mb_ctx<Sample>& mb, const chroma_buffers<Sample>& prediction, quant_list list);

/// Prices the candidate in the three working slots, and keeps its luma when it is the best so far; `mode` holds its
/// kind and transform bits. Returns whether it won, or lost by so little that `ratio` / 32 of its cost would have won.
template <SampleType Sample>
bool mbd_eval_luma(mb_ctx<Sample>& mb, uint32_t mode, int ratio, const chroma_cost& chroma);

/// Codes and prices the working motion slot with each allowed transform and without a luma residual. `derived`: the
/// motion is that of P_Skip or of direct prediction.
template <SampleType Sample>
void mbd_inter_residual(mb_ctx<Sample>& mb, bool derived);

/// Makes the working luma slot its prediction, without a residual.
template <SampleType Sample>
void mbd_drop_luma_residual(mb_ctx<Sample>& mb) {
    luma_candidate<Sample>& luma = mb.luma_slot.working();
    luma.levels.cbp = luma.levels.coded_mask = 0;
    luma.levels.dc_coded = false;
    mb.kernels->kp_copy.packed[width_16](luma.recon.samples, mb.luma_pred);
}

}  // namespace quarnel
