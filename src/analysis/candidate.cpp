/*
 * Codes a prediction into levels and a reconstruction, weighs bits against squared error, and
 * keeps the cheapest candidate of the macroblock. For inter candidates, mbd_inter_residual codes
 * chroma once, then prices the luma of one transform after another through mbd_eval_luma. Coders
 * fill the working slots in mb, and pricing reads them there. A win keeps the luma slot at once,
 * while mbd_inter_residual keeps chroma and motion only after its last trial. mb.best_rd_cost is
 * the bar that every trial shares and must beat.
 */
#include "analysis/candidate.h"

#include <algorithm>
#include <utility>

#include "analysis/motion/motion_compensation.h"
#include "analysis/rate_estimate.h"
#include "analysis/record_fill.h"
#include "entropy/mb_packing.h"

namespace quarnel {
namespace {

/// Distortion that is added to candidates which would smooth film grain away.
template <SampleType Sample>
int64_t grain_distortion(const mb_ctx<Sample>& mb, uint32_t mode, int64_t distortion) {
    const int64_t strength = mb.settings->FGOStrength;
    if (strength < 1 || mb.list_count == 0) return 0;
    // With 8-bit samples the charge is a share of the luma error: strength 8 and distortion 1000
    // give 8 * 1000 / 32 = 250. Wider samples take mb.grain_penalty, whatever the distortion.
    if (mode & mb_any_intra) return sizeof(Sample) == 1 ? strength * distortion / 32 : mb.grain_penalty;

    const mb_motion& motion = mb.motion_slot.working().motion;
    int averaged = 0;
    for (int quadrant = 0; quadrant < 4; ++quadrant)
        averaged += motion[0][quadrant].ref >= 0 && motion[1][quadrant].ref >= 0;
    // Averaging two references blurs grain, so the charge grows with the bipredicted quadrants:
    // one scales strength times distortion by 2 / 1024, all four by 5 / 1024, and none charges
    // nothing.
    return averaged ? mb.bipred_grain_strength() * distortion * (averaged + 1) / 1024 : 0;
}

template <SampleType Sample>
int mbd_rate_exact(mb_ctx<Sample>& mb, uint32_t mode) {
    const luma_candidate<Sample>& luma = mb.luma_slot.working();
    const chroma_levels& chroma = mb.chroma_slot.working().levels;
    // Packing and pricing both read this record, so it is filled first. It afterwards describes
    // the candidate priced last, which need not be the best.
    mbd_fill_mb_record(mb, mode, luma.levels.cbp | chroma.cbp, luma.modes, mb.motion_slot.working());

    int16_t packed[max_packed_mb_values];
    mbpack_mb(*mb.cur_record, luma.levels, chroma, *mb.slice, packed);
    return mb_pricer_price(mb.trial_entropy, *mb.cur_record, packed);
}

/// Makes the working luma slot the best one if its candidate is cheaper. `bits` and `distortion` include chroma.
template <SampleType Sample>
bool mbd_keep_best(mb_ctx<Sample>& mb, uint32_t mode, int ratio, int64_t bits, int64_t distortion) {
    const int64_t cost = mb.mode_lambda * bits + 16 * distortion;
    // A loser stores nothing, but may still return true: with best 1000, cost 1100 and ratio 28,
    // 1100 * 28 / 32 = 962 is below 1000. At ratio 32 a loser always returns false.
    if (mb.best_rd_cost <= cost) return mb.best_rd_cost > cost * ratio / 32;

    mb.mode_flags = mode;
    mb.best_rd_cost = cost;
    mb.best_rd_bits = bits;
    mb.best_rd_dist = distortion;
    mb.luma_slot.keep_working();
    if (mb.switches.exact_rate) mb_pricer_keep_best(mb.trial_entropy);
    return true;
}

template <SampleType Sample>
chroma_cost mbd_chroma_cost(const mb_ctx<Sample>& mb, bool with_mode) {
    const chroma_candidate<Sample>& chroma = mb.chroma_slot.working();
    chroma_cost cost;
    if (!mb.switches.exact_rate) cost.bits = mbd_chroma_bits(mb, mb.kernels->kp_level_cost, chroma.levels, with_mode);
    for (int component = 0; component < 2; ++component) {
        // Each step compares 64 consecutive samples: one step for 8x8 chroma, two for 8x16, four
        // for 16x16. Both buffers share a layout, so the shape of a step does not affect the sum.
        for (int offset = 0; offset < mb.chroma_width * mb.chroma_height; offset += 64) {
            cost.distortion += mb.kernels->kp_ssd.packed[width_8](mb.source[1 + component].samples + offset,
                                                                  chroma.recon[component].samples + offset);
        }
    }
    return cost;
}

/// A pair whose two macroblocks are skipped sends no field flag, so it must be of the kind that a decoder infers.
bool may_be_skipped(const mb_state& mb) {
    const bool follows_skipped_partner =
        mb.around.mbaff && (mb.cur_record->address & 1) && mb.cur_record[-1].is_skipped();
    return !follows_skipped_partner || mb.field_mb == mbd_pair_field_inferred(mb.around);
}

template <SampleType Sample>
uint32_t mbd_inter_mode_flags(const mb_ctx<Sample>& mb, bool derived) {
    if (!derived) return mb.motion_slot.working().kind == partition_kind::p8x8 ? mb_inter_8x8 : mb_inter_large;
    // The answer depends on the levels now in the working slots, so it has to be asked again after
    // each luma coding.
    if (!mb.luma_slot.working().levels.cbp && !mb.chroma_slot.working().levels.cbp && may_be_skipped(mb))
        return mb_skip;
    return mb.b_slice() ? mb_direct : mb_inter_large;
}

}  // namespace

template <SampleType Sample>
chroma_cost mbd_code_chroma(mb_ctx<Sample>& mb, const chroma_buffers<Sample>& prediction, quant_list list) {
    chroma_candidate<Sample>& chroma = mb.chroma_slot.working();
    const auto coder = mb.coders.chroma(mb.slice->format);
    chroma.levels.cbp = 0;
    for (int component = 0; component < 2; ++component) {
        const uint32_t cbp =
            coder(mb.source[1 + component].samples, prediction[component].samples, chroma.recon[component].samples,
                  chroma.levels, component, mb.quant.chroma[component], list);
        // Cb and Cr share one pattern value in H.264, where AC levels include the DC case. The
        // larger value therefore covers both components, while a bitwise OR could form an invalid
        // one.
        chroma.levels.cbp = std::max(chroma.levels.cbp, cbp);
    }
    return mbd_chroma_cost(mb, list == intra_list);
}

template <SampleType Sample>
bool mbd_eval_luma(mb_ctx<Sample>& mb, uint32_t mode, int ratio, const chroma_cost& chroma) {
    const luma_candidate<Sample>& luma = mb.luma_slot.working();
    int64_t distortion = mb.kernels->kp_ssd.packed[width_16](mb.source[0].samples, luma.recon.samples);
    distortion += grain_distortion(mb, mode, distortion) + chroma.distortion;

    const int64_t partial = 16 * distortion + int64_t{mb.mode_lambda} * chroma.bits;
    // Gives up before the costly luma pricing, ignoring `ratio`. With distortion 1000, lambda 50
    // and 20 chroma bits, partial is 17000; if lambda6 is 300, a best cost of 17200 already ends
    // the trial.
    if (mb.best_rd_cost <= partial + mb.lambda6) return false;

    const int bits = mb.switches.exact_rate
                         ? mbd_rate_exact(mb, mode)
                         : mbd_rate_estimate(mb, mb.kernels->kp_level_cost, mode, luma.levels, luma.modes, partial);
    return mbd_keep_best(mb, mode, ratio, bits + chroma.bits, distortion);
}

template <SampleType Sample>
void mbd_inter_residual(mb_ctx<Sample>& mb, bool derived) {
    const int64_t cost_before = mb.best_rd_cost;

    chroma_cost chroma;
    if (mb.has_chroma()) {
        chroma_buffers<Sample> prediction;
        inter_pred_chroma(mb, prediction, mb.motion_slot.working().motion);
        chroma = mbd_code_chroma(mb, prediction, inter_list);
    }

    // A transform that leaves no level gives the candidate without a residual, which is priced only once.
    bool priced_without_residual = false;
    const auto price = [&](uint32_t transform_flag) {
        const bool has_residual = mb.luma_slot.working().levels.cbp != 0;
        if (!has_residual && std::exchange(priced_without_residual, true)) return;
        mbd_eval_luma(mb, mbd_inter_mode_flags(mb, derived) | (has_residual ? transform_flag : 0), 32, chroma);
    };
    const auto try_transform = [&](auto coder, const auto& quant, uint32_t transform_flag) {
        if (mb.best_rd_cost <= mb.lambda6) return;
        luma_candidate<Sample>& luma = mb.luma_slot.working();
        coder(mb.source[0].samples, mb.luma_pred, luma.recon.samples, luma.levels, quant);
        price(transform_flag);
    };

    const int transform_type = mb.settings->TransformType;
    if (transform_type != transform_4x4_only) try_transform(mb.coders.luma16x16_t8, mb.quant.luma8, mb_transform_8x8);
    if (transform_type != transform_8x8_only) try_transform(mb.coders.luma16x16_t4, mb.quant.luma4, 0);
    // Dropping the levels may save more bits than it adds error, and can turn derived motion into
    // a skip. It is pointless if that case was priced already or the best luma, perhaps an earlier
    // candidate's, has no levels.
    if (!priced_without_residual && mb.luma_slot.best().levels.cbp != 0) {
        mbd_drop_luma_residual(mb);
        price(0);
    }

    // Chroma and motion are the same in all trials above, so one comparison with the starting cost
    // suffices. They stay in the working slots until here because each pricing reads them.
    if (mb.best_rd_cost < cost_before) {
        mb.chroma_slot.keep_working();
        mb.motion_slot.keep_working();
    }
}

// The template bodies are in this source file, so other files can link only to the sample types
// instantiated here.
template chroma_cost mbd_code_chroma(mb_ctx_8bit&, const chroma_buffers<uint8_t>&, quant_list);
template chroma_cost mbd_code_chroma(mb_ctx_16bit&, const chroma_buffers<uint16_t>&, quant_list);
template bool mbd_eval_luma(mb_ctx_8bit&, uint32_t, int, const chroma_cost&);
template bool mbd_eval_luma(mb_ctx_16bit&, uint32_t, int, const chroma_cost&);
template void mbd_inter_residual(mb_ctx_8bit&, bool);
template void mbd_inter_residual(mb_ctx_16bit&, bool);

}  // namespace quarnel
