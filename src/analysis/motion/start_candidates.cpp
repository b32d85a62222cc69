#include "analysis/motion/start_candidates.h"

#include <algorithm>

namespace quarnel {
namespace {

constexpr int candidates_kept_for_partitions = 4;

/// The start vectors of the first reference of a list, while vectors are offered to it. The row and the lowest cost
/// of the neighbours stay in locals until finish().
class start_row {
public:
    start_row(mb_state& mb, int list)
        : mb_(mb),
          row_(mb.start_candidates[list][0]),
          window_(mb.me.window),
          count_(row_.count),
          cost_min_(mb.nb_cost_min) {}

    /// Offers a quarter-sample vector whose macroblock had the search cost `cost`. The lowest cost starts afresh while
    /// the row holds no more than the predictor's place.
    void offer(motion_vector vector, int cost) {
        if (count_ == me_candidates::capacity) return;
        cost_min_ = count_ == 1 ? cost : std::min(cost, cost_min_);
        const motion_vector start = window_.clamp(vector.x / 4, vector.y / 4);
        for (int i = 0; i < count_; ++i) {
            if (row_.vectors[i] == start) return;
        }
        row_.vectors[count_++] = start;
    }

    void finish() {
        row_.count = count_;
        mb_.nb_cost_min = cost_min_;
    }

private:
    mb_state& mb_;
    me_candidates& row_;
    const me_window window_;
    int count_;
    int cost_min_;
};

void me_add_neighbour_candidates(mb_state& mb) {
    const std::array neighbours = {mb.cur_record->left, mb.cur_record->above, mb_locate_above_right(mb.around),
                                   mb_locate_above_left(mb.around).mb};
    for (int list = 0; list < mb.list_count; ++list) {
        start_row row(mb, list);
        for (const mb_record* neighbour : neighbours) {
            if (neighbour) row.offer(neighbour->search_vector[list], neighbour->search_cost);
        }
        row.finish();
    }
}

/// Farther references start from multiples of the first one's vectors.
void me_derive_ref_candidates(mb_state& mb, int list, int reference_count) {
    auto& rows = mb.start_candidates[list];
    for (int ref = 1; ref < std::min(reference_count, start_candidate_rows); ++ref) {
        rows[ref] = rows[ref - 1];
        if (ref == 1) continue;
        for (int i = 1; i < rows[0].count; ++i) {
            motion_vector& vector = rows[ref].vectors[i];
            vector = mb.me.window.clamp(vector.x + rows[0].vectors[i].x, vector.y + rows[0].vectors[i].y);
        }
    }
}

/// List 1 holds the later pictures first, then those of list 0, which start as they do there.
void me_derive_list_candidates(mb_state& mb) {
    const auto [count0, count1] = mb.references->count;
    me_derive_ref_candidates(mb, 0, count0);
    if (!mb.b_slice()) return;
    me_derive_ref_candidates(mb, 1, count1 - count0);
    for (int ref = std::max(0, count1 - count0); ref < std::min(count1, start_candidate_rows); ++ref) {
        mb.start_candidates[1][ref] = mb.start_candidates[0][0];
    }
}

}  // namespace

void me_build_start_candidates(mb_state& mb) {
    for (int list = 0; list < mb.list_count; ++list) mb.start_candidates[list][0] = {};
    me_add_neighbour_candidates(mb);
    me_derive_list_candidates(mb);
}

void me_refresh_start_candidates(mb_state& mb) {
    for (int list = 0; list < mb.list_count; ++list) {
        int& count = mb.start_candidates[list][0].count;
        count = std::min(count, candidates_kept_for_partitions);
        start_row row(mb, list);
        row.offer(mb.cur_record->search_vector[list], mb.nb_cost_min);
        row.finish();
    }
    me_derive_list_candidates(mb);
}

}  // namespace quarnel
