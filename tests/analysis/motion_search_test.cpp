// The search tables and the integer search: faults here cost bits, which no decoder would show.
#include <gmock/gmock.h>

#include <cmath>
#include <vector>

#include "analysis/motion/integer_search.h"

namespace quarnel {
namespace {

using testing::ElementsAre;

// Each price is a multiplier times a step that depends on qp: weight 0 uses 5, 7, 8 and 10, times
// 6 at qp 30 and times 17 at qp 40. Differences 2 and 3 share a price because 8 and 12 quarter
// samples both take a signed Exp-Golomb code of 9 bits.
TEST(MotionTables, PriceFullSampleDifferencesAsQuarterSampleCodes) {
    const me_tables tables(352);
    const auto row = [&](int qp, int weight) {
        return std::vector<int>(tables.mv_cost_row(qp, weight), tables.mv_cost_row(qp, weight) + 9);
    };
    EXPECT_THAT(row(30, 0), ElementsAre(0, 30, 42, 42, 48, 48, 48, 48, 60));
    EXPECT_THAT(row(30, 2), ElementsAre(0, 24, 30, 30, 36, 36, 36, 36, 42));
    EXPECT_THAT(row(40, 0), ElementsAre(0, 85, 119, 119, 136, 136, 136, 136, 170));
    EXPECT_THAT(row(51, 3), testing::Each(0));
    // The row pointer addresses difference 0 inside its row, so negative differences are valid
    // indexes.
    EXPECT_EQ(tables.mv_cost_row(51, 0)[-1022], 255);
}

// The count of points is not what grows, since 352 gives 57 and 720 only 43. The reach does: the
// second component of the last vector runs 0, 3, 9, 21, 60.
TEST(MotionTables, TheGridGrowsWithThePicture) {
    const struct {
        int width;
        size_t points;
        motion_vector last;
    } cases[] = {{16, 3, {1, 0}}, {176, 57, {1, 3}}, {352, 57, {3, 9}}, {720, 43, {0, 21}}, {1920, 43, {0, 60}}};
    for (const auto& row : cases) {
        const me_tables tables(row.width);
        EXPECT_EQ(tables.grid().size(), row.points) << row.width;
        EXPECT_EQ(tables.grid().back(), row.last) << row.width;
    }
}

TEST(FirstCheapest, TakesTheFirstOfTheCheapestOnlyBelowTheCostToBeat) {
    const struct {
        int to_beat;
        std::vector<int> costs;  // offered at places 1, 2, ...
        unsigned place;
        int cost;
    } cases[] = {
        {100, {120, 90, 95, 90}, 2, 90},  // a tie goes to the first offered
        {100, {100, 130}, 0, 100},        // equal to the best so far is not cheaper
        {100, {0, 0}, 1, 0},
        {no_search_cost, {no_search_cost - 1}, 1, no_search_cost - 1},
        {5, std::vector<int>(first_cheapest::most_places, 4), 1, 4},
        {5, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 4}, first_cheapest::most_places, 4},
    };
    for (const auto& row : cases) {
        first_cheapest cheapest(row.to_beat);
        // Places start at 1 because 0 means that no offer was below the cost to beat.
        for (size_t i = 0; i < row.costs.size(); ++i) cheapest.offer(row.costs[i], static_cast<unsigned>(i + 1));
        EXPECT_EQ(cheapest.place(), row.place) << row.to_beat << " " << row.costs.size();
        EXPECT_EQ(cheapest.cost(), row.cost) << row.to_beat << " " << row.costs.size();
    }
}

/// A smooth hill on a flat reference, and the block that holds its summit.
class IntegerSearch : public testing::Test {
protected:
    static constexpr int side = 352;
    // With the window of 64 samples each way, reads span 96 to 239 and stay inside the 352
    // samples.
    static constexpr int block = 160;

    IntegerSearch() {
        search.tables = &tables;
        search.qp = 20;
        search.window = {-64, 64, -64, 64};
        search.threshold = 1;
    }

    // Draws the same hill in the block and, moved by `truth`, in the reference, so the difference
    // is exactly 0 at `truth` and nowhere flat near it.
    me_result find(motion_vector truth, std::initializer_list<motion_vector> starts = {}) {
        const auto hill = [](int x, int y) {
            // The slope reaches 0 at 250 / 20 = 12.5 samples from the summit; beyond that no
            // gradient leads the search.
            return static_cast<uint8_t>(std::max(0.0, 250 - 20 * std::hypot(x - 8, y - 8)));
        };
        std::vector<uint8_t> samples(side * side);
        // For a truth of (3, -4) the summit lies at (171, 164), which is block + 8 + truth.
        for (int i = 0; i < side * side; ++i) samples[i] = hill(i % side - block - truth.x, i / side - block - truth.y);
        alignas(16) uint8_t current[256];
        for (int i = 0; i < 256; ++i) current[i] = hill(i % 16, i / 16);

        me_candidates candidates;
        for (const motion_vector start : starts) candidates.vectors[candidates.count++] = start;
        me_ctx_set_block(search, block, block, 16, 16, 0);
        return me_search_block(search, kernels.narrow, current, plane{samples.data(), side, side, side, 0, 1},
                               candidates);
    }

    const me_tables tables{side};
    const kernel_pointers kernels = bind_kernels(0);
    me_search_ctx search;
};

TEST_F(IntegerSearch, WalksFromItsBestStartToTheMatch) {
    EXPECT_EQ(find({3, -4}).vector, make_vector(3, -4));
    // A whole block that matches exactly leaves no difference in its parts either.
    EXPECT_THAT(search.part_minima, testing::Each(0));

    // Twelve samples from the nearest start: beyond the small diamond's eight steps.
    const me_result distant = find({46, -26}, {{40, -20}, {-50, 50}, {60, 60}});
    EXPECT_EQ(distant.vector, make_vector(46, -26));
    EXPECT_EQ(distant.sad, 0);
}

// At the zero vector the hill's right edge is at x = 8 - 24 + 12.5 = -3.5, left of the block. The
// block sees flat reference there and one step in any direction changes nothing.
TEST_F(IntegerSearch, NeedsTheGridForMotionThatNoStartIsNear) {
    EXPECT_GT(find({-24, 1}).sad, 0);
    search.grid = true;
    EXPECT_EQ(find({-24, 1}).vector, make_vector(-24, 1));
}

TEST_F(IntegerSearch, StopsAtTheFirstStartBelowTheThreshold) {
    // The first start is one sample off but already below 5000, so the exact second start is not
    // taken.
    search.threshold = 5000;
    EXPECT_EQ(find({20, 0}, {{19, 0}, {20, 0}}).vector, make_vector(19, 0));
}

TEST_F(IntegerSearch, StaysInsideItsWindow) {
    search.window = {-4, 4, -4, 4};
    // The upper end of the window is exclusive: the result is 3, although 4 is nearer to the match
    // at 7.
    EXPECT_EQ(find({7, 0}).vector, make_vector(3, 0));
    // Both ranges run backwards and hold no vector, which leaves the zero vector.
    search.window = me_window::between(1, -1, 1, -1);
    EXPECT_EQ(find({7, 0}).vector, motion_vector{});
}

}  // namespace
}  // namespace quarnel
