#include "analysis/motion/reference_search.h"

#include <algorithm>
#include <climits>

namespace quarnel {
namespace {

/// The best inter cost so far in SAD units: transformed differences count half, and 3/8 with chroma.
int cost_hint(const mb_state& mb) {
    return ((8 >> mb.switches.hadamard) - mb.switches.chroma_in_cost) * mb.best_inter_cost >> 3;
}

/// The place of a partition in me_search_ctx::part_minima.
int minima_index(const partition& part) {
    if (part.width == part.height) return part.quadrant();
    return part.width == 8 ? minima_8x16 + part.x / 8 : minima_16x8 + part.y / 8;
}

/// FFmpeg's deblocking filter mistakes the later references of a field picture for others, and so departs from H.264.
int last_usable_reference(const mb_state& mb) {
    constexpr int in_field_pictures = 15;
    return mb.slice->is_field_picture() ? in_field_pictures : INT_MAX;
}

/// The fast multi-reference rule: partitions stop at the reference that suited them in the 16x16 search, and a
/// picture that nothing refers to leaves out its farthest one.
int last_reference_to_search(const mb_state& mb, int list, const partition& part, int last) {
    if (!mb.switches.fast_mrme) return last;
    const int limit = part.is_whole_mb() ? std::max(last - !mb.slice->is_reference(), std::min<int>(last, mb.field_mb))
                                         : mb.part_best[list].parts[minima_index(part)].ref;
    return limit < 0 ? last : limit;
}

/// ConstrainedME keeps P slices from predicting from B pictures.
bool is_excluded(const mb_state& mb, const picture_view& reference) {
    return !mb.b_slice() && mb.settings->ConstrainedME && reference.type == picture_type::reference_b;
}

void prepare_search(mb_state& mb, int list, int ref, const partition& part) {
    me_search_ctx& search = mb.me;
    const motion_vector predictor = mvp_predict(mb.mvp_table[list], ref);
    search.predictor = search.window.clamp((predictor.x + 2) / 4, (predictor.y + 2) / 4);

    const int size_threshold = mb.me_thresholds[part.size_class()];
    search.threshold = std::min((part.width + part.height) / 8 * mb.nb_cost_min >> 2, size_threshold);

    // The grid finds large motion where the neighbours give no good lead.
    const bool lacks_neighbour = !mb.around.a || !mb.around.b || !mb.around.c;
    search.grid = mb.slice->is_reference() && (lacks_neighbour || (ref == 0 && size_threshold < mb.nb_cost_min));
}

void lower_partition_minima(mb_state& mb, int list, int ref, int sad) {
    const auto lower = [ref](block_minimum& minimum, int value) {
        if (value < minimum.sad) minimum = {value, ref};
    };
    list_minima& minima = mb.part_best[list];
    lower(minima.whole, sad);
    for (size_t i = 0; i < minima.parts.size(); ++i) lower(minima.parts[i], mb.me.part_minima[i]);
}

template <SampleType Sample>
list_result me_search_ref(mb_ctx<Sample>& mb, int list, int ref, const partition& part) {
    prepare_search(mb, list, ref, part);
    const me_result found =
        me_search_block(mb.me, *mb.kernels, mb.source[0].samples + part.offset(), mb.reference(list, ref).search_luma,
                        mb.start_candidates[list][std::min(ref, start_candidate_rows - 1)]);
    if (part.is_whole_mb() && mb.switches.subblock_mode > 0) lower_partition_minima(mb, list, ref, found.sad);
    return {{found.vector, static_cast<int16_t>(ref)},
            found.sad,
            motion_bits(found.vector, mb.me.predictor, ref) * mb.lambda_me};
}

/// Searches the references 0 to `last` of a list, improving on mb.part_result. Returns the runner-up.
template <SampleType Sample>
list_result search_list(mb_ctx<Sample>& mb, int list, int last, const partition& part) {
    list_result& best = mb.part_result[list];
    list_result second;
    last = std::min(last_reference_to_search(mb, list, part, last), last_usable_reference(mb));
    for (int ref = 0; ref <= last; ++ref) {
        if (is_excluded(mb, mb.reference(list, ref))) continue;
        const list_result result = me_search_ref(mb, list, ref, part);
        if (result.cost() < best.cost()) {
            second = best;
            best = result;
        } else if (result.cost() < second.cost()) {
            second = result;
        }
        if (mb.switches.fast_mrme && result.cost() < mb.me.threshold) break;
    }
    return second;
}

/// List 1 ends with the pictures of list 0, so list 0's runner-up is a list-1 result without another search.
list_result moved_to_list1(const mb_state& mb, list_result result) {
    const auto [count0, count1] = mb.references->count;
    const int ref = result.entry.ref - count0 + count1;
    if (!result.found() || ref < 0 || ref > last_usable_reference(mb)) return {};
    if (&mb.reference(1, ref) != &mb.reference(0, result.entry.ref)) return {};
    result.entry.ref = static_cast<int16_t>(ref);
    result.motion_cost = 2 * se_len(ref) * mb.lambda_me;
    return result;
}

}  // namespace

template <SampleType Sample>
void me_search_refs(mb_ctx<Sample>& mb, const partition& part) {
    const auto [count0, count1] = mb.references->count;
    me_ctx_set_block(mb.me, mb.x + part.x, mb.yf + part.y, part.width, part.height, cost_hint(mb));

    mb.part_result = {};
    const list_result runner_up = search_list(mb, 0, count0 - 1, part);
    if (!mb.b_slice()) return;
    mb.part_result[1] = moved_to_list1(mb, runner_up);
    search_list(mb, 1, std::max(count1 - count0 - 1, 0), part);
}

template void me_search_refs(mb_ctx_8bit&, const partition&);
template void me_search_refs(mb_ctx_16bit&, const partition&);

}  // namespace quarnel
