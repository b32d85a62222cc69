/*
 * Estimates how well a frame can be predicted from the one before it and sorts it into a class by
 * the result. The top fields are compared block by block: the activity of a block stands for its
 * intra cost, a motion search gives its inter cost, and a second search uses a brightness-weighted
 * copy of the previous field when weighting would change it. The rows run as jobs that share the
 * vectors, a progress count per row and the sums, so the fields must be set before the jobs start.
 * The totals decide the class, which the caller then corrects with la_class_after, knowing the
 * class of the previous frame.
 */
#include "pipeline/lookahead_analysis.h"

#include <algorithm>
#include <cstdlib>

#include "analysis/motion/integer_search.h"

namespace quarnel {
namespace {

constexpr int block_size = 16;
constexpr int search_qp = 25;
constexpr int good_enough_sad = 256;  // ends a search, and is taken off every inter cost
// Part of every block's intra cost in a comparison, and added once more where intra competes with
// inter inside the mixed sums.
constexpr int intra_penalty = 512;
constexpr int search_margin = 16;  // how far a block may reach beyond the field, before the inset
constexpr int search_inset = 3;
constexpr int default_vector_length = 3;
constexpr int deep_weighting_range = 4;  // times that of 8-bit samples; this weighting is never signalled
constexpr int max_helpers = 3;
// More columns mean less locking, but the row below starts later.
constexpr int columns_per_step = 16;  // between two reports of a row's progress

// A block copied out of the field, so that its rows lie 16 samples apart in aligned memory. The
// activity is measured on the copy, which must therefore be filled first.
template <SampleType Sample>
struct packed_block {
    packed_block(const kernel_pointers& kernels, const plane& field, int column, int row) {
        const kernel_set<Sample>& own = kernels.of<Sample>();
        own.kp_copy.strided[width_16](samples, field.at<Sample>(block_size * column, block_size * row), block_size,
                                      field.stride, block_size);
        activity = static_cast<int>(own.kp_mad_mb[width_4](samples));
    }

    alignas(16) Sample samples[block_size * block_size];
    int activity;
};

// The costs are kept in 32 bits; a sum beyond that stays at the maximum, as wrapping would make a
// very costly frame look cheap.
uint32_t saturated(uint64_t sum) {
    return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

// Leaves out a vector within 2 of a listed one in both directions, since a search from there would
// cover nearly the same ground. After (3, 0), the vector (5, 2) is dropped and (6, 0) is kept.
// There is no check for a full list; la_search_block adds at most three.
void la_add_candidate(me_candidates& candidates, motion_vector vector) {
    const auto is_near = [&](motion_vector listed) {
        return std::abs(listed.x - vector.x) <= 2 && std::abs(listed.y - vector.y) <= 2;
    };
    const auto first = candidates.vectors.begin();
    if (std::none_of(first, first + candidates.count, is_near)) candidates.vectors[candidates.count++] = vector;
}

// Widened to 64 bits, so that callers can subtract and multiply costs without wrapping.
int64_t best_mixed(const lookahead_costs& costs) {
    return std::min(costs.mixed, costs.weighted_mixed);
}

lookahead_class class_of(const lookahead_costs& costs) {
    const int64_t best_inter = std::min(costs.inter, costs.weighted_inter);
    // Intra can beat the mixed sum because a block chosen as intra there pays the penalty again.
    // Two blocks of intra cost 1000 with inter costs 600 and 2000 give 2000 against 600 + 1512 =
    // 2112, a scene change.
    if (costs.intra < best_mixed(costs)) return lookahead_class::scene_change;
    // With an inter cost of 1000, an intra cost below 1500 is nearly intra. Tested before the
    // fade, so a fade needs a frame that prediction clearly helps.
    if (costs.intra < best_inter * 3 / 2) return lookahead_class::nearly_intra;
    return costs.weighted_inter < costs.inter ? lookahead_class::fade : lookahead_class::plain;
}

}  // namespace

void la_analyser::cost_sums::add(const cost_sums& other) {
    intra += other.intra;
    inter += other.inter;
    weighted_inter += other.weighted_inter;
    mixed += other.mixed;
    weighted_mixed += other.weighted_mixed;
}

// Luma of 1920x1088 has 120 by 34 blocks in a field, which gives the ends 119 and 33 and leaves
// out one block along each edge. Very small frames get ends of 1 and thus no blocks at all. Only
// deep samples use helpers, at most three and fewer than the pool has threads.
la_analyser::la_analyser(const frame_format& format, int search_range, const kernel_pointers& kernels,
                         const me_tables& tables, thread_pool& pool)
    : format_(format),
      search_range_(search_range),
      kernels_(kernels),
      tables_(tables),
      end_column_(std::max(format.luma.width / block_size - 1, 1)),
      end_row_(std::max(format.luma.height / block_size / 2 - 1, 1)),
      vectors_(static_cast<size_t>(end_column_ + 1) * end_row_),
      progress_(end_row_),
      rows_(pool, format.bit_depth > 8 ? std::clamp(pool.thread_count() - 1, 0, max_helpers) : 0) {}

// Nothing can be predicted here, so the inter costs are 0 and both mixed costs equal the intra
// cost. The class stays plain.
frame_analysis la_analyser::la_first_frame_cost(const plane& luma) const {
    const plane field = luma.field(0);
    uint64_t activity = 0;
    for (int row = 1; row < end_row_; ++row) {
        for (int column = 1; column < end_column_; ++column) {
            activity += field.sample_bytes == 1 ? packed_block<uint8_t>(kernels_, field, column, row).activity
                                                : packed_block<uint16_t>(kernels_, field, column, row).activity;
        }
    }
    const uint32_t intra = saturated(activity);
    return {dpb_plane_mean_deviation(kernels_, field, luma_statistics_row_step, nullptr), {intra, 0, 0, intra, intra}};
}

// The returned statistics are what the call for the next frame needs as previous_statistics.
frame_analysis la_analyser::la_classify_frame(const plane& luma, const plane& previous,
                                              plane_statistics previous_statistics) {
    current_ = luma.field(0);
    previous_ = previous.field(0);
    const plane_statistics statistics = dpb_plane_mean_deviation(kernels_, current_, luma_statistics_row_step, nullptr);
    const int range_scale = format_.bit_depth > 8 ? deep_weighting_range : 1;
    weighted_ = weighted_reference(previous_, wp_estimate_luma(statistics, previous_statistics, 0, range_scale));

    const cost_sums sums = search_frame();
    const lookahead_costs costs{saturated(sums.intra), saturated(sums.inter), saturated(sums.weighted_inter),
                                saturated(sums.mixed), saturated(sums.weighted_mixed)};
    return {statistics, costs, class_of(costs)};
}

plane la_analyser::weighted_reference(const plane& previous, const sample_weighting& weighting) {
    // An absent plane tells la_classify_row to reuse the unweighted cost instead of searching
    // twice.
    if (!wp_changes_samples(weighting)) return {};
    if (!weighted_previous_.window) {
        weighted_previous_ =
            plane_buffer(seq_plane_geometry(previous.width, previous.height, format_.luma.pad), format_.bit_depth);
    }
    // The border is weighted too, as far as search_margin, because the blocks searched for may
    // reach beyond the field.
    dpb_weight_plane(kernels_, previous, weighted_previous_.window, search_margin, weighting, format_.bit_depth,
                     nullptr);
    return weighted_previous_.window;
}

la_analyser::cost_sums la_analyser::search_frame() {
    {
        const scoped_lock guard(lock_);
        // Column 0 is never searched, so each row starts at 1. Row 0 counts as finished, or row 1
        // would wait forever.
        std::fill(progress_.begin(), progress_.end(), 1);
        progress_[0] = end_column_;
        // The pure sums start above the mixed ones. A frame without any blocks comes out as plain:
        // with 8-bit samples, 1 is neither below 0 nor below 1 * 3 / 2 = 1.
        const uint64_t least = format_.bit_depth > 8 ? end_row_ - 1 : 1;
        sums_ = {least, least, least, 0, 0};
    }
    // Helpers that are still queued behind slice jobs join whichever frame they find.
    rows_.run(end_row_ - 1, [this](int band) {
        format_.bit_depth > 8 ? la_classify_row<uint16_t>(band + 1) : la_classify_row<uint8_t>(band + 1);
    });
    const scoped_lock guard(lock_);
    return sums_;
}

// Searches a row in steps of up to 16 columns and holds the lock only between them. With an end of
// 40 the steps stop at 17, 33 and 40. Each waits until the row above has passed the same stop,
// because its blocks start from the vectors there.
template <SampleType Sample>
void la_analyser::la_classify_row(int row) {
    cost_sums sums;
    std::unique_lock guard(lock_);
    for (int column = 1; column < end_column_;) {
        const int stop = std::min(column + columns_per_step, end_column_);
        progressed_.wait(guard, [&] { return progress_[row - 1] >= stop; });
        guard.unlock();
        for (; column < stop; ++column) {
            const packed_block<Sample> block(kernels_, current_, column, row);
            const uint64_t intra = block.activity + intra_penalty;
            const uint64_t inter = la_search_block(block.samples, column, row, previous_);
            // The weighted search comes second and overwrites the block's vector, so when there is
            // one, the neighbours start from its result.
            const uint64_t weighted = weighted_ ? la_search_block(block.samples, column, row, weighted_) : inter;
            sums.add({intra, inter, weighted, std::min(intra + intra_penalty, inter),
                      std::min(intra + intra_penalty, weighted)});
        }
        guard.lock();
        // Set under the lock and after the vectors are written, so a row that sees the new
        // progress also sees them.
        progress_[row] = stop;
        progressed_.notify_all();
    }
    // The loop ends with the lock held, which guards this sum.
    sums_.add(sums);
}

template <SampleType Sample>
int la_analyser::la_search_block(const Sample* block, int column, int row, const plane& reference) {
    constexpr int reach = search_margin - search_inset;
    const int x = block_size * column;
    const int y = block_size * row;
    const int vertical_range = search_range_ / 2;

    me_search_ctx search;
    search.tables = &tables_;
    search.mode = me_mode::lookahead;
    search.qp = search_qp;
    search.threshold = good_enough_sad;
    // A block may lie up to 16 - 3 = 13 samples outside the field, so at x = 16 a vector goes no
    // further left than -29. The vertical range is halved because a field has half the lines.
    search.window = me_window::between(
        std::max(-search_range_, -reach - x), std::min(search_range_, reference.width - block_size + reach - x),
        std::max(-vertical_range, -reach - y), std::min(vertical_range, reference.height - block_size + reach - y));
    me_ctx_set_block(search, x, y, block_size, block_size, 0);

    me_candidates candidates;
    const bool has_left = column > 1;
    const bool has_above = row > 1;
    // Neighbours that are not searched are replaced by short vectors right, down and up. These are
    // 3 long, just enough for la_add_candidate to keep them apart.
    for (const motion_vector start :
         {has_left ? vector_at(column - 1, row) : make_vector(default_vector_length, 0),
          has_above ? vector_at(column, row - 1) : make_vector(0, default_vector_length),
          has_left && has_above ? vector_at(column - 1, row - 1) : make_vector(0, -default_vector_length)}) {
        la_add_candidate(candidates, search.window.clamp(start.x, start.y));
    }

    const me_result best = me_search_block(search, kernels_.of<Sample>(), block, reference, candidates);
    vector_at(column, row) = best.vector;
    // A SAD of 1000 costs 744, and anything up to 257 costs 1, so noise in well-predicted blocks
    // does not add up.
    return std::max(best.sad - good_enough_sad, 1);
}

lookahead_class la_class_after(const frame_analysis& current, const frame_analysis& previous) {
    const int64_t previous_cost = best_mixed(previous.costs);
    // The cost has to stay within an eighth: after a nearly intra frame of cost 8000, a scene
    // change between 7001 and 8999 becomes nearly intra. As the caller stores the new class, a run
    // of such frames continues.
    const bool more_of_the_same = current.la_class == lookahead_class::scene_change &&
                                  previous.la_class == lookahead_class::nearly_intra &&
                                  std::abs(best_mixed(current.costs) - previous_cost) * 8 < previous_cost;
    return more_of_the_same ? lookahead_class::nearly_intra : current.la_class;
}

}  // namespace quarnel
