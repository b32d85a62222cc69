#include "analysis/motion/integer_search.h"

namespace quarnel {
namespace {

constexpr int max_diamond_steps = 8;

// Both patterns go round the centre, so that the points next to a move are its neighbours in the list.
// Each is written twice round, so that the points of any step lie in a row.
template <size_t Points>
constexpr std::array<motion_vector, 2 * Points> twice_round(const std::array<motion_vector, Points>& pattern) {
    std::array<motion_vector, 2 * Points> points;
    for (size_t point = 0; point < points.size(); ++point) points[point] = pattern[point % Points];
    return points;
}
constexpr auto large_diamond = twice_round<8>({{{0, 2}, {-1, 1}, {-2, 0}, {-1, -1}, {0, -2}, {1, -1}, {2, 0}, {1, 1}}});
constexpr auto small_diamond = twice_round<4>({{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}});
constexpr int large_diamond_margin = 3;
constexpr int small_diamond_margin = 2;

/// Start candidates nearer than this to the predictor, on average, need only the small diamond.
constexpr int near_candidate_distance = 10;

/// One search in progress. `WholeMb`: it also collects the sub-block minima and may probe the grid.
template <SampleType Sample, bool WholeMb>
class block_search {
public:
    block_search(me_search_ctx& search, const kernel_set<Sample>& kernels, const Sample* current,
                 const plane& reference)
        : search_(search),
          sad_(kernels.kp_sad_mb[partition_shape_of(search.block_w, search.block_h)]),
          sad_min_(kernels.kp_sad_mb_min),
          sad_at_(kernels.kp_sad_mb_at[partition_shape_of(search.block_w, search.block_h)]),
          sad_min_at_(kernels.kp_sad_mb_min_at),
          current_(current),
          origin_(reference.at<Sample>(search.block_x, search.block_y)),
          stride_(reference.stride),
          cost_x_(search.mv_cost - search.predictor.x),
          cost_y_(search.mv_cost - search.predictor.y) {}

    me_result run(const me_candidates& candidates) {
        if (!me_check_predictors(candidates)) {
            const bool close_by = spread_ < search_.mv_cost[near_candidate_distance] * candidates.count;
            if (search_.mode == me_mode::full && close_by && search_.block_x >= 2 && search_.block_y >= 2) {
                me_small_diamond(max_diamond_steps);
            } else {
                me_large_diamond();
            }
        }
        return {make_vector(best_x_, best_y_), best_cost_ - vector_cost(best_x_, best_y_)};
    }

private:
    int vector_cost(int x, int y) const { return cost_x_[x] + cost_y_[y]; }

    /// The SAD of the block at a vector, whose samples start at `block`.
    int measure(const Sample* block) {
        if constexpr (WholeMb) {
            return static_cast<int>(sad_min_(current_, block, stride_, search_.part_minima));
        } else {
            quarter_costs quarters;
            return static_cast<int>(sad_(current_, block, stride_, quarters));
        }
    }

    /// Prices a vector; returns whether it is the best so far.
    bool probe(int x, int y) {
        const int cost = vector_cost(x, y) + measure(origin_ + y * stride_ + x);
        // Without a branch, which would often be mispredicted: whether a start vector or a point of the grid is better
        // is close to chance.
        const bool better = cost < best_cost_;
        best_cost_ = better ? cost : best_cost_;
        best_x_ = better ? x : best_x_;
        best_y_ = better ? y : best_y_;
        return better;
    }

    /// Prices a start vector; returns whether it is good enough to end the search.
    bool probe_start(motion_vector start) {
        spread_ += vector_cost(start.x, start.y);
        return probe(start.x, start.y) && best_cost_ < search_.threshold;
    }

    bool me_check_predictors(const me_candidates& candidates) {
        for (int i = 0; i < candidates.count; ++i) {
            if (probe_start(candidates.vectors[i])) return true;
        }
        if (WholeMb && search_.grid && 2 * search_.threshold < best_cost_) {
            for (const motion_vector point : search_.tables->grid()) {
                if (search_.window.holds(point.x, point.y, 1) && probe_start(point)) return true;
            }
        }
        return false;
    }

    /// Walks downhill. After a move to point k only the points within reach(k) of it are new. The SADs of a step are
    /// taken in one call of the kernel and weighed after, in the same order. `Points` is a power of 2.
    template <size_t Points, typename Reach>
    void walk(const std::array<motion_vector, 2 * Points>& pattern, int margin, int steps, Reach reach) {
        std::array<ptrdiff_t, 2 * Points> offsets;
        for (size_t point = 0; point < offsets.size(); ++point) {
            offsets[point] = pattern[point].y * stride_ + pattern[point].x;
        }
        unsigned first = 0;
        unsigned count = Points;
        for (; steps > 0 && search_.window.holds(best_x_, best_y_, margin); --steps) {
            const int x = best_x_;
            const int y = best_y_;
            const Sample* const centre = origin_ + y * stride_ + x;
            std::array<int, Points> sads;
            if constexpr (WholeMb) {
                sad_min_at_(current_, centre, stride_, offsets.data() + first, static_cast<int>(count),
                            search_.part_minima, sads.data());
            } else {
                sad_at_(current_, centre, stride_, offsets.data() + first, static_cast<int>(count), sads.data());
            }
            // Priced in a local, with no store in the loop that could make the compiler read the costs again.
            static_assert(Points <= first_cheapest::most_places);
            const uint8_t* const cost_x = cost_x_ + x;
            const uint8_t* const cost_y = cost_y_ + y;
            first_cheapest cheapest(best_cost_);
            for (unsigned i = 0; i < count; ++i) {
                const motion_vector step = pattern[first + i];
                cheapest.offer(cost_x[step.x] + cost_y[step.y] + sads[i], i + 1);
            }
            if (cheapest.place() == 0) return;
            const unsigned moved_to = (first + cheapest.place() - 1) % Points;
            best_cost_ = cheapest.cost();
            best_x_ = x + pattern[moved_to].x;
            best_y_ = y + pattern[moved_to].y;
            first = (moved_to + Points - reach(moved_to)) % Points;
            count = 2 * reach(moved_to) + 1;
        }
    }

    void me_small_diamond(int steps) {
        walk<4>(small_diamond, small_diamond_margin, steps, [](unsigned) { return 1u; });
    }

    void me_large_diamond() {
        walk<8>(large_diamond, large_diamond_margin, max_diamond_steps, [](unsigned point) { return 2 - point % 2; });
        me_small_diamond(1);
    }

    me_search_ctx& search_;
    const typename decltype(kernel_set<Sample>::kp_sad_mb)::value_type sad_;
    const decltype(kernel_set<Sample>::kp_sad_mb_min) sad_min_;  ///< for a whole macroblock
    const typename decltype(kernel_set<Sample>::kp_sad_mb_at)::value_type sad_at_;
    const decltype(kernel_set<Sample>::kp_sad_mb_min_at) sad_min_at_;
    const Sample* const current_;
    const Sample* const origin_;
    const int stride_;
    const uint8_t* const cost_x_;  ///< indexed by the vector's component
    const uint8_t* const cost_y_;

    int best_cost_ = no_search_cost;
    int best_x_ = 0;
    int best_y_ = 0;
    int spread_ = 0;  ///< sum of the start vectors' costs
};

template <SampleType Sample>
me_result measure_zero_vector(me_search_ctx& search, const kernel_set<Sample>& kernels, const Sample* current,
                              const plane& reference) {
    quarter_costs quarters;
    const uint32_t sad = kernels.kp_sad_mb[partition_shape_of(search.block_w, search.block_h)](
        current, reference.at<Sample>(search.block_x, search.block_y), reference.stride, quarters);
    if (search.block_w == 16 && search.block_h == 16)
        std::copy(quarters.begin(), quarters.end(), search.part_minima.begin());
    return {{}, static_cast<int>(sad)};
}

}  // namespace

template <SampleType Sample>
me_result me_search_block(me_search_ctx& search, const kernel_set<Sample>& kernels, const Sample* current,
                          const plane& reference, me_candidates& candidates) {
    if (search.mode == me_mode::zero_vector) return measure_zero_vector(search, kernels, current, reference);

    candidates.vectors[0] = search.predictor;
    if (search.mode == me_mode::full && search.block_w == 16 && search.block_h == 16) {
        return block_search<Sample, true>(search, kernels, current, reference).run(candidates);
    }
    return block_search<Sample, false>(search, kernels, current, reference).run(candidates);
}

template me_result me_search_block(me_search_ctx&, const kernel_set<uint8_t>&, const uint8_t*, const plane&,
                                   me_candidates&);
template me_result me_search_block(me_search_ctx&, const kernel_set<uint16_t>&, const uint16_t*, const plane&,
                                   me_candidates&);

}  // namespace quarnel
