// The order in which a row of a wavefront visits its macroblocks, on whichever threads take it up.
#include "pipeline/row_progress.h"

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quarnel {
namespace {

/// What a row had seen of the row above when it visited a column.
struct visit {
    int column;
    int above_done;  ///< columns of the row above that were done, or row_progress::finished
};

struct walk_case {
    const char* name;
    int first_column;
    int end_column;
    bool above_row;  ///< whether another thread codes a row above
};

class RowWalk : public testing::TestWithParam<walk_case> {};

TEST_P(RowWalk, FollowsTheRowAboveAndGoesOnWithAnotherThreadWhereItWasSetAside) {
    const walk_case& row = GetParam();
    const int end = row.end_column;
    std::array<row_progress, 2> progress;  // the row above, then the row walked
    progress[1].reset(row.first_column);

    std::vector<visit> visits;
    row_cursor cursor{row.first_column, end};
    int set_aside = 0;
    for (int above_done = 0;;) {
        // Each part of the walk on a thread of its own, as a row set aside is taken up by whichever thread is free.
        bool finished = false;
        std::thread part([&] {
            finished = row_walk_while_ready(row.above_row ? &progress[0] : nullptr, progress[1], cursor, false,
                                            [&](int column) {
                                                visits.push_back({column, progress[0].row_peek()});
                                            });
        });
        part.join();
        if (finished) break;
        ++set_aside;
        ASSERT_LT(set_aside, 100) << "the walk does not come to an end";
        EXPECT_EQ(progress[1].row_peek(), cursor.column) << "a row set aside must publish the columns it coded";
        EXPECT_LT(progress[0].row_peek(), row_progress::needed_for(cursor.column)) << "set aside without a need";
        // Meanwhile the row above moves on by a column.
        ++above_done;
        progress[0].row_publish_progress(above_done < end ? above_done : row_progress::finished);
    }

    int next = row.first_column;
    for (const visit& seen : visits) {
        ASSERT_EQ(seen.column, next) << "the row skipped or repeated a column";
        ++next;
        if (row.above_row) {
            EXPECT_GE(seen.above_done, row_progress::needed_for(seen.column))
                << "column " << seen.column << " was coded before the row above allowed it";
        }
    }
    EXPECT_EQ(next, end);
    EXPECT_EQ(progress[1].row_peek(), row_progress::finished);
    if (row.above_row) {
        EXPECT_GT(set_aside, 0);
    } else {
        EXPECT_EQ(set_aside, 0) << "a row with nothing above has nothing to wait for";
    }
}

const walk_case walk_cases[] = {
    {"FirstRowOfASlice", 0, 12, false},
    {"BelowARowOfAnotherThread", 0, 12, true},
    // A slice that begins within a row: its first row is short, and the columns before it count as done.
    {"SliceBeginsWithinTheRowAbove", 7, 12, true},
    {"NarrowPicture", 0, 3, true},
};

TEST(RowWalk, WaitsForItsFirstColumnWhenAskedAndIsSetAsideAtTheNextItMustWaitFor) {
    std::array<row_progress, 2> progress;  // as above
    std::thread above([&] {
        // Far longer than a row waits before it is set aside.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        progress[0].row_publish_progress(3);
    });
    row_cursor cursor{0, 8};
    std::vector<int> columns;
    const bool finished =
        row_walk_while_ready(&progress[0], progress[1], cursor, true, [&](int column) { columns.push_back(column); });
    above.join();
    EXPECT_FALSE(finished);
    EXPECT_THAT(columns, testing::ElementsAre(0, 1));  // column 2 reads column 3 of the row above, not done
    EXPECT_EQ(cursor.column, 2);
    EXPECT_EQ(progress[1].row_peek(), 2);
}

TEST(RowWalk, ARowWithoutColumnsIsFinishedAtOnceAndLetsTheRowBelowRun) {
    std::array<row_progress, 2> progress;  // as above
    row_cursor cursor{5, 5};
    int visits = 0;
    EXPECT_TRUE(row_walk_while_ready(&progress[0], progress[1], cursor, true, [&](int) { ++visits; }));
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(progress[1].row_peek(), row_progress::finished);
}

TEST(RowProgress, ARowThatSleepsIsWokenByProgressBeforeTheRowAboveEnds) {
    row_progress above;
    std::atomic<int> seen = 0;
    std::thread below([&] { seen = above.row_wait_above(3); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // far longer than the row below spins
    for (int columns = 1; columns <= 8; ++columns) {
        above.row_publish_progress(columns);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int waited = 0; seen == 0 && waited < 2000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int woken_at = seen;
    above.row_publish_progress(row_progress::finished);
    below.join();
    EXPECT_GE(woken_at, 3);
    EXPECT_LE(woken_at, 8) << "the row below slept until the row above ended";
}

INSTANTIATE_TEST_SUITE_P(Rows, RowWalk, testing::ValuesIn(walk_cases),
                         [](const testing::TestParamInfo<walk_case>& param) { return param.param.name; });

}  // namespace
}  // namespace quarnel
