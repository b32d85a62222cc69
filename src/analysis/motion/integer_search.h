// The full-sample motion search of one block in one reference plane: start candidates, coarse grid, diamonds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "analysis/motion/me_tables.h"
#include "kernels/kernels.h"
#include "picture/plane.h"

namespace quarnel {

/// The search cost of a candidate that does not exist; above every real cost.
inline constexpr int no_search_cost = 0xFFFFFFF;

/// The first of the cheapest of up to most_places candidates offered in turn, if it costs less than the best so far,
/// found without a branch: around a diamond or a ring, which point is cheapest is close to chance. A key holds a
/// candidate's cost and, below it, its place counted from 1; the best so far has place 0: only a lower cost beats it.
class first_cheapest {
    static constexpr int place_bits = 4;

public:
    static constexpr unsigned most_places = (1u << place_bits) - 1;

    explicit first_cheapest(int to_beat) : lowest_(key(to_beat, 0)) {}

    void offer(int cost, unsigned place) { lowest_ = std::min(lowest_, key(cost, place)); }

    /// 0 where none was cheaper than the best so far.
    unsigned place() const { return lowest_ & most_places; }
    int cost() const { return static_cast<int>(lowest_ >> place_bits); }

private:
    static_assert(no_search_cost <= UINT32_MAX >> place_bits);

    static uint32_t key(int cost, unsigned place) { return static_cast<uint32_t>(cost) << place_bits | place; }

    uint32_t lowest_;
};

/// The vectors that a block may take, in full samples, bounds included.
struct me_window {
    int min_x = 0;
    int max_x = 0;
    int min_y = 0;
    int max_y = 0;

    /// Along an axis on which the bounds cross, the only vector is 0.
    static me_window between(int min_x, int max_x, int min_y, int max_y) {
        if (min_x > max_x) min_x = max_x = 0;
        if (min_y > max_y) min_y = max_y = 0;
        return {min_x, max_x, min_y, max_y};
    }

    motion_vector clamp(int x, int y) const {
        return make_vector(std::clamp(x, min_x, max_x), std::clamp(y, min_y, max_y));
    }

    /// Whether the vector lies at least `margin` samples inside every bound.
    bool holds(int x, int y, int margin) const {
        return x >= min_x + margin && x <= max_x - margin && y >= min_y + margin && y <= max_y - margin;
    }
};

/// Full-sample vectors inside the window. The search puts its predictor into the first entry.
struct me_candidates {
    static constexpr int capacity = 8;

    std::array<motion_vector, capacity> vectors{};
    int count = 1;
};

enum class me_mode : uint8_t {
    zero_vector,  ///< no search
    full,
    lookahead,  ///< no grid, no minima, always the large diamond
};

/// Where part_minima keeps each sub-block, after the four 8x8 quadrants.
inline constexpr int minima_8x16 = 4;
inline constexpr int minima_16x8 = 6;

/// The caller sets everything above `part_minima`, the block through me_ctx_set_block.
struct me_search_ctx {
    const me_tables* tables = nullptr;
    me_mode mode = me_mode::full;
    int qp = 0;
    me_window window;
    motion_vector predictor;  ///< full samples, inside the window: the vector that costs nothing
    int threshold = 0;        ///< a start candidate cheaper than this ends the search
    bool grid = false;        ///< a 16x16 search may probe the coarse grid

    int block_x = 0;  ///< in the reference plane, which is a field for a field block
    int block_y = 0;
    int block_w = 16;  ///< 8 or 16
    int block_h = 16;
    const uint8_t* mv_cost = nullptr;

    /// The lowest SAD that a 16x16 search met for each of its sub-blocks.
    alignas(16) partition_minima part_minima{};
};

/// Selects the block and, by the context's QP and the cost to beat in SAD units, the weight of vector bits.
inline void me_ctx_set_block(me_search_ctx& search, int x, int y, int width, int height, int cost_hint) {
    search.block_x = x;
    search.block_y = y;
    search.block_w = width;
    search.block_h = height;
    search.mv_cost = search.tables->mv_cost_row(search.qp, std::clamp(cost_hint >> 10, 0, me_tables::weight_count - 1));
    if (width == 16 && height == 16) search.part_minima.fill(UINT16_MAX);
}

struct me_result {
    motion_vector vector;  ///< full samples
    int sad = 0;           ///< without the cost of the vector
};

/// `current` is the block in an aligned buffer of stride 16.
template <SampleType Sample>
me_result me_search_block(me_search_ctx& search, const kernel_set<Sample>& kernels, const Sample* current,
                          const plane& reference, me_candidates& candidates);

}  // namespace quarnel
