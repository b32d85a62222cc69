/*
 * Chooses inter motion for a macroblock by comparing derived skip or direct motion with searched
 * 16x16, 16x8, 8x16 and 8x8 partitions. me_begin_mb must run first, as it sets the window,
 * neighbours and predictors that the other steps read. Each partition is searched per list,
 * refined, and in B slices also tried as an average. An accepted candidate goes into the working
 * motion slot, with mb.luma_pred pointing at its samples, while mb.best_inter_cost carries the
 * lowest cost between steps. A cost of no_search_cost means that there is no usable candidate.
 */
#include "analysis/motion/partition_search.h"

#include <algorithm>

#include "analysis/motion/motion_compensation.h"
#include "analysis/motion/reference_search.h"
#include "analysis/motion/start_candidates.h"
#include "analysis/motion/subpel_refinement.h"

namespace quarnel {
namespace {

/// A derived vector is used only this far inside the window, where its prediction cannot leave the border.
constexpr int derived_vector_margin = 5;

/// The lists that a partition predicts from, as bits.
enum list_use : unsigned { use_list0 = 1, use_list1 = 2, use_both = 3 };

struct list_choice {
    list_use lists;
    int cost;
};

// Gives the full-sample vectors that stay within SearchRange and keep the macroblock inside the
// picture plus its permitted border. For a frame macroblock at x = 608 in a picture 640 wide,
// without a border and with a range of 24, the largest step right is min(24, 640 - 16 - 608) = 16.
// Field macroblocks halve the vertical range and give up one sample on each side.
me_window search_window(const mb_state& mb) {
    const plane& luma = mb.slice->source[0];
    const int field = mb.field_mb;
    const int height = luma.height >> mb.around.field;
    const int border_x = mb.settings->OutOfPicMVs ? mb.core->luma.pad : 0;
    // The border rows of an MBAFF frame are not those of its fields.
    const int border_y = mb.around.mbaff ? 0 : border_x >> field;
    const int range_x = mb.settings->SearchRange;
    const int range_y = range_x >> field;
    return me_window::between(
        std::max(-range_x, field - mb.x - border_x), std::min(range_x, luma.width - 16 - mb.x + border_x - field),
        std::max(-range_y, field - mb.yf - border_y), std::min(range_y, height - 16 - mb.yf + border_y - field));
}

// Must run before a partition is searched and after the earlier partitions are stored in `own`,
// since those serve as neighbours.
void set_predictors(mb_state& mb, const mb_motion& own, const partition& part) {
    for (int list = 0; list < mb.list_count; ++list) {
        mb.mvp_table[list] = mvp_partition_table(mb.neighbour_motion[list], own[list], part);
    }
}

/// For direct and bi-predicted costs.
int with_grain_penalty(const mb_state& mb, int cost) {
    // Adds strength/512 of the cost: 3200 at strength 32 becomes 3400. The sum is formed in 64
    // bits and kept below no_search_cost, so that a penalised candidate is not mistaken for a
    // missing one.
    const int strength = mb.bipred_grain_strength();
    if (strength == 0 || cost == no_search_cost) return cost;
    return static_cast<int>(
        std::clamp<int64_t>(cost + int64_t{strength} * cost / 512, -no_search_cost, no_search_cost - 1));
}

/// Whether a whole macroblock of this cost is poor enough to look for better motion.
bool worth_searching(const mb_state& mb, int cost) {
    return mb.subpel_thresholds[0] < cost;
}

// Records quadrant 0 of each list, which stands for the whole macroblock only when its motion is
// uniform.
void note_search_vectors(mb_state& mb, const motion_candidate& candidate) {
    for (int list = 0; list < 2; ++list) mb.cur_record->search_vector[list] = candidate.motion[list][0].mv;
}

// ---- Skip and direct ----

bool is_usable_derived_vector(const mb_state& mb, motion_vector vector) {
    // Vectors are in quarter samples and the window in full samples, hence the division by 4.
    return mb.me.window.holds(vector.x / 4, vector.y / 4, derived_vector_margin);
}

// Fills the candidate even when it returns false, so the caller must then disregard its contents.
// The ordinary predictor is stored apart because the skip vector may have been forced to zero.
bool derive_pskip_motion(const mb_state& mb, motion_candidate& candidate) {
    const motion_vector vector = mvp_pskip(mb.neighbour_motion[0], mb.mvp_table[0]);
    candidate.motion[0].fill({vector, 0});
    candidate.motion[1].fill({});
    // With a residual it is sent as an ordinary 16x16 vector.
    candidate.predictors[0].fill(mvp_predict(mb.mvp_table[0], 0));
    return is_usable_derived_vector(mb, vector);
}

// A predictor outside the window matters only if some quadrant uses it; still quadrants have zero
// vectors.
bool derive_direct_motion(const mb_state& mb, motion_candidate& candidate) {
    const direct_motion direct = mvp_direct(*mb.slice, *mb.cur_record, mb.mvp_table);
    candidate.motion = direct.motion;
    for (int list = 0; list < 2; ++list) {
        if (direct.uses_predictor[list] && !is_usable_derived_vector(mb, direct.predictor[list])) return false;
    }
    return true;
}

/// Puts the skip or direct candidate into the working slot and its prediction into mb.mb_prediction.
template <SampleType Sample>
int me_skip_direct_cost(mb_ctx<Sample>& mb) {
    // The slot is overwritten even if derivation fails, so whatever it held before is lost.
    motion_candidate& candidate = mb.motion_slot.working();
    candidate.kind = partition_kind::p16x16;
    if (!(mb.b_slice() ? derive_direct_motion(mb, candidate) : derive_pskip_motion(mb, candidate)))
        return no_search_cost;

    inter_pred_luma_mb(mb, mb.mb_prediction.samples, candidate.motion);
    mb.luma_pred = mb.mb_prediction.samples;
    int cost = static_cast<int>(mb.cost_kernels->packed[width_16](mb.source[0].samples, mb.luma_pred));
    if (mb.switches.chroma_in_cost) {
        for (const partition& part : partitions_of(coarsest_partitioning(candidate.motion))) {
            cost += inter_chroma_cost(mb, motion_of(candidate.motion, part), part);
        }
    }

    // Direct motion sends no vectors, and is favoured most where no other picture inherits its errors.
    if (mb.b_slice()) return cost - (mb.slice->is_reference() ? 5 : 10) * mb.lambda_mv;
    // Vector bits are added only when a search will follow, to make the cost comparable with
    // searched vectors. A cost at or below the threshold ends the search anyway.
    if (!worth_searching(mb, cost)) return cost;
    return cost + motion_bits(candidate.motion[0][0].mv, candidate.predictors[0][0], 0) * mb.lambda_mv;
}

// ---- One partition ----

/// Averages the two lists' predictions of a partition into mb.bi_prediction.
template <SampleType Sample>
int me_bi_cost(mb_ctx<Sample>& mb, const partition& part) {
    // Needs both lists' results and predictions for this same partition, so both must be refined
    // beforehand. If either list found nothing, there is no average.
    const auto& [first, second] = mb.part_result;
    if (!first.found() || !second.found()) return no_search_cost;

    const int width = width_code_of(part.width);
    const int offset = part.offset();
    Sample* const average = mb.bi_prediction.samples + offset;
    mb.kernels->kp_copy.average[width](average, mb.list_prediction[0].samples + offset,
                                       mb.list_prediction[1].samples + offset, 16, 16, part.height);
    int cost =
        static_cast<int>(mb.cost_kernels->strided[width](mb.source[0].samples + offset, average, 16, 16, part.height));
    if (mb.switches.chroma_in_cost) cost += inter_chroma_cost(mb, {first.entry, second.entry}, part);
    // Both vectors are sent, so both motion costs count; distortion is measured once, on the
    // average.
    return cost + first.motion_cost + second.motion_cost;
}

/// Searches and refines both lists, and chooses between them and their average.
template <SampleType Sample>
list_choice search_partition(mb_ctx<Sample>& mb, const partition& part) {
    me_search_refs(mb, part);
    // List 0 is the starting choice and the later comparisons are strict, so a tie goes to list 0
    // first and then to list 1.
    list_choice choice{use_list0, me_refine_subpel(mb, 0, part)};
    if (!mb.b_slice()) return choice;

    if (const int cost = me_refine_subpel(mb, 1, part); cost < choice.cost) choice = {use_list1, cost};
    if (const int cost = with_grain_penalty(mb, me_bi_cost(mb, part)); cost < choice.cost) choice = {use_both, cost};
    return choice;
}

// Relies on mb.mvp_table still belonging to this partition, so it must run before set_predictors
// moves on to the next one. An unused list gets empty motion, while its stored predictors are left
// alone.
void me_store_motion_part(const mb_state& mb, motion_candidate& candidate, const partition& part, list_use lists) {
    for (int list = 0; list < 2; ++list) {
        if (lists >> list & 1) {
            const mv_entry& entry = mb.part_result[list].entry;
            part.fill(candidate.motion[list], entry);
            part.fill(candidate.predictors[list], mvp_predict(mb.mvp_table[list], entry.ref));
        } else {
            part.fill(candidate.motion[list], mv_entry{});
        }
    }
}

template <SampleType Sample>
const Sample* prediction_of(const mb_ctx<Sample>& mb, list_use lists) {
    // Subtracting use_list0 turns the bits 1 and 2 into the indices 0 and 1.
    return lists == use_both ? mb.bi_prediction.samples : mb.list_prediction[lists - use_list0].samples;
}

// Replaces the working candidate whenever the cost is valid, even if it is no lower than the best
// so far. The minimum keeps mb.best_inter_cost from rising in that case.
template <SampleType Sample>
inter_candidate offer_16x16(mb_ctx<Sample>& mb, const list_choice& choice) {
    if (choice.cost == no_search_cost) return inter_candidate::none;
    motion_candidate& candidate = mb.motion_slot.working();
    candidate.kind = partition_kind::p16x16;
    me_store_motion_part(mb, candidate, whole_mb, choice.lists);
    mb.luma_pred = prediction_of(mb, choice.lists);
    mb.best_inter_cost = std::min(mb.best_inter_cost, choice.cost);
    return inter_candidate::searched;
}

// ---- Partitioned candidates ----

/// The four sub_mb_type codes of an 8x8 macroblock.
int sub_mb_type_cost(const mb_state& mb) {
    return 4 * mb.list_count * mb.lambda_mv;
}

/// Searches the partitions of a kind in turn, adding their costs to `sum` until it reaches `limit`.
template <SampleType Sample>
int search_partitions(mb_ctx<Sample>& mb, motion_candidate& candidate, partition_kind kind, int sum, int limit) {
    // The candidate is filled as the loop runs, because later partitions are predicted from
    // earlier ones. After a failure it is only partly updated and must not be offered; a new kind
    // may reuse it, since each quadrant is stored before it serves as a neighbour.
    candidate.kind = kind;
    for (const partition& part : partitions_of(kind)) {
        set_predictors(mb, candidate.motion, part);
        const list_choice choice = search_partition(mb, part);
        if (choice.cost == no_search_cost || (sum += choice.cost) >= limit) return no_search_cost;
        me_store_motion_part(mb, candidate, part, choice.lists);
    }
    return sum;
}

/// Takes the candidate that search_partitions has just completed, and gathers its prediction.
template <SampleType Sample>
inter_candidate offer_partitioned(mb_ctx<Sample>& mb, const motion_candidate& candidate) {
    // The prediction buffers hold each partition at its own place until another search overwrites
    // them. This must therefore follow the successful search directly, before any other kind is
    // tried.
    mb.motion_slot.working() = candidate;
    for (const partition& part : partitions_of(candidate.kind)) {
        const auto [first, second] = motion_of(candidate.motion, part);
        const auto lists =
            static_cast<list_use>((first.ref >= 0 ? use_list0 : 0u) | (second.ref >= 0 ? use_list1 : 0u));
        mb.kernels->kp_copy.strided[width_code_of(part.width)](
            mb.mb_prediction.samples + part.offset(), prediction_of(mb, lists) + part.offset(), 16, 16, part.height);
    }
    mb.luma_pred = mb.mb_prediction.samples;
    return inter_candidate::searched;
}

/// What a partitioned candidate may cost under the fast sub-block rule: no more than `ceiling`, and no more than
/// `sixteenths` of what the bits of the best candidate are worth.
int partition_cost_limit(const mb_state& mb, int64_t ceiling, int sixteenths) {
    // Without the fast rule there is no limit. Otherwise, a mode_lambda of 10, 200 bits, a
    // hadamard shift of 1 and 4 sixteenths give (2000 << 1) * 4 / 16 = 1000, which applies if the
    // ceiling is not lower. Clamping the bits first bounds the 64-bit product.
    if (!mb.switches.fast_sbme) return no_search_cost;
    const int64_t bits = std::min<int64_t>(mb.best_rd_bits, no_search_cost);
    const int64_t worth = (mb.mode_lambda * bits << mb.switches.hadamard) * sixteenths / 16;
    return static_cast<int>(std::min({ceiling, worth, int64_t{no_search_cost}}));
}

}  // namespace

void me_begin_mb(mb_state& mb) {
    mb.me.window = search_window(mb);
    mb.me.qp = mb.cur_qp;
    mb.part_best = {};
    mb.nb_cost_min = no_search_cost;
    mb.hpel_cached = {};
    // Neighbours come before predictors, which are computed from them. The whole macroblock has no
    // earlier partitions, so the motion passed on the next line is not read.
    for (int list = 0; list < mb.list_count; ++list) mb.neighbour_motion[list] = mvp_fetch_neighbours(mb.around, list);
    set_predictors(mb, mb.motion_slot.working().motion, whole_mb);
}

template <SampleType Sample>
inter_candidate me_search_16x16(mb_ctx<Sample>& mb) {
    // This leaves the derived candidate and its prediction in place, and they stand unless the
    // search costs strictly less.
    const int derived_cost = with_grain_penalty(mb, me_skip_direct_cost(mb));
    me_build_start_candidates(mb);

    inter_candidate found = inter_candidate::derived;
    // A derived cost at or below the threshold skips the search, and the placeholder cost cannot
    // win the comparison below.
    const list_choice choice =
        worth_searching(mb, derived_cost) ? search_partition(mb, whole_mb) : list_choice{use_list0, no_search_cost};
    if (choice.cost < derived_cost) {
        found = offer_16x16(mb, choice);
    } else if (derived_cost == no_search_cost) {
        return inter_candidate::none;
    }
    mb.best_inter_cost = std::min(mb.best_inter_cost, derived_cost);
    note_search_vectors(mb, mb.motion_slot.working());
    return found;
}

template <SampleType Sample>
inter_candidate me_search_16x8_8x16(mb_ctx<Sample>& mb) {
    // The limit is fixed before any kind is tried, so all three kinds are held to the same bound.
    const int limit = partition_cost_limit(mb, mb.best_inter_cost, 4);
    me_refresh_start_candidates(mb);

    motion_candidate candidate;
    // The quarters are searched without the cost of their type codes, which is added afterwards.
    // They can then miss the limit and not be offered, yet the coarser kinds are still tried.
    const int quarters_cost = search_partitions(mb, candidate, partition_kind::p8x8, 0, limit);
    if (quarters_cost == no_search_cost) return inter_candidate::none;

    inter_candidate found = inter_candidate::none;
    int accepted_cost = quarters_cost + sub_mb_type_cost(mb);
    if (accepted_cost < limit) found = offer_partitioned(mb, candidate);

    // A coarser kind within the limit is preferred even when it costs more.
    for (const partition_kind kind : {partition_kind::p16x8, partition_kind::p8x16}) {
        // The first kind under the limit wins, so 8x16 is tried only if 16x8 fails. With a limit
        // of 1000, quarters at 900 give way to a 16x8 at 950.
        if (const int cost = search_partitions(mb, candidate, kind, 0, limit); cost < limit) {
            found = offer_partitioned(mb, candidate);
            accepted_cost = cost;
            break;
        }
    }
    // The accepted kind may cost more than the best so far, which must not rise.
    if (found != inter_candidate::none) mb.best_inter_cost = std::min(mb.best_inter_cost, accepted_cost);
    return found;
}

// Assigns mb.best_inter_cost outright, also on failure, where no_search_cost leaves later 16x16
// steps free to win. No grain penalty is added here.
template <SampleType Sample>
inter_candidate me_try_direct16(mb_ctx<Sample>& mb) {
    mb.best_inter_cost = me_skip_direct_cost(mb);
    if (mb.best_inter_cost == no_search_cost) return inter_candidate::none;
    note_search_vectors(mb, mb.motion_slot.working());
    return inter_candidate::derived;
}

// Start candidates are built even when the gate returns false. True means that the reference
// search has run and its result can be passed to me_refine_list.
template <SampleType Sample>
bool me_l0_search_gate(mb_ctx<Sample>& mb) {
    me_build_start_candidates(mb);
    if (!worth_searching(mb, mb.best_inter_cost)) return false;
    me_search_refs(mb, whole_mb);
    return true;
}

template <SampleType Sample>
inter_candidate me_refine_list(mb_ctx<Sample>& mb, int list) {
    if (!worth_searching(mb, mb.best_inter_cost)) return inter_candidate::none;
    const int cost = me_refine_subpel(mb, list, whole_mb);
    // This test must precede offer_16x16, which lowers mb.best_inter_cost to this cost and would
    // make the strict comparison fail.
    if (cost < mb.best_inter_cost) mb.cur_record->search_vector[list] = mb.part_result[list].entry.mv;
    return offer_16x16(mb, {list == 0 ? use_list0 : use_list1, cost});
}

// Uses what me_refine_list left for both lists; if one found no vector, the cost is no_search_cost
// and nothing is offered.
template <SampleType Sample>
inter_candidate me_try_bi16(mb_ctx<Sample>& mb) {
    if (!worth_searching(mb, mb.best_inter_cost)) return inter_candidate::none;
    return offer_16x16(mb, {use_both, me_bi_cost(mb, whole_mb)});
}

template <SampleType Sample>
inter_candidate me_search_8x8(mb_ctx<Sample>& mb, partition_kind kind) {
    // Allows one sixteenth above the best cost, so a best of 1600 gives a ceiling of 1700. The
    // product is widened because the best cost may still be no_search_cost.
    const int limit = partition_cost_limit(mb, int64_t{mb.best_inter_cost} * 17 / 16, 5);
    me_refresh_start_candidates(mb);

    motion_candidate candidate;
    // For quarters, the type codes are in the starting sum and so count against the limit from the
    // first partition.
    const int cost =
        search_partitions(mb, candidate, kind, kind == partition_kind::p8x8 ? sub_mb_type_cost(mb) : 0, limit);
    if (cost == no_search_cost) return inter_candidate::none;
    mb.best_inter_cost = std::min(mb.best_inter_cost, cost);
    return offer_partitioned(mb, candidate);
}

// Predicts from reference 0 with zero vectors in each active list, without deriving or measuring
// anything. Clearing the candidate first removes motion and predictors left from an earlier one.
template <SampleType Sample>
void me_forced_skip_pred(mb_ctx<Sample>& mb) {
    motion_candidate& candidate = mb.motion_slot.working();
    candidate = {};
    for (int list = 0; list < mb.list_count; ++list) candidate.motion[list].fill({{}, 0});
    inter_pred_luma_mb(mb, mb.mb_prediction.samples, candidate.motion);
    mb.luma_pred = mb.mb_prediction.samples;
    mb.best_inter_cost = 0;
}

// Callers elsewhere link against these instances, so a new entry point needs one for each sample
// depth.
template inter_candidate me_search_16x16(mb_ctx_8bit&);
template inter_candidate me_search_16x16(mb_ctx_16bit&);
template inter_candidate me_search_16x8_8x16(mb_ctx_8bit&);
template inter_candidate me_search_16x8_8x16(mb_ctx_16bit&);
template inter_candidate me_try_direct16(mb_ctx_8bit&);
template inter_candidate me_try_direct16(mb_ctx_16bit&);
template bool me_l0_search_gate(mb_ctx_8bit&);
template bool me_l0_search_gate(mb_ctx_16bit&);
template inter_candidate me_refine_list(mb_ctx_8bit&, int);
template inter_candidate me_refine_list(mb_ctx_16bit&, int);
template inter_candidate me_try_bi16(mb_ctx_8bit&);
template inter_candidate me_try_bi16(mb_ctx_16bit&);
template inter_candidate me_search_8x8(mb_ctx_8bit&, partition_kind);
template inter_candidate me_search_8x8(mb_ctx_16bit&, partition_kind);
template void me_forced_skip_pred(mb_ctx_8bit&);
template void me_forced_skip_pred(mb_ctx_16bit&);

}  // namespace quarnel
