// The order in which the rows of a wavefront visit their macroblocks, alone and side by side on one thread.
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
    int row;
    int column;
    int above_done;  ///< columns of the row above that were done, or row_progress::finished
};

struct walk_case {
    const char* name;
    std::array<int, 2> first_columns;  ///< of the two rows side by side
    int end_column;
    bool above_row;  ///< whether another thread codes a row above them
};

class InterleavedWalk : public testing::TestWithParam<walk_case> {};

TEST_P(InterleavedWalk, EachRowFollowsTheOneAboveOnThisThreadOrAnother) {
    const walk_case& row = GetParam();
    const int end = row.end_column;
    std::array<row_progress, 3> progress;  // the row above, then the two side by side
    for (int i = 0; i < 2; ++i) progress[i + 1].reset(row.first_columns[i]);
    std::array<row_cursor, 2> cursors{
        {{row.first_columns[0], end, &progress[1]}, {row.first_columns[1], end, &progress[2]}}};

    // The row above advances a column at a time, slowly, while the two rows are walked.
    std::thread above;
    if (row.above_row) {
        above = std::thread([&] {
            for (int column = 0; column < end; ++column) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                progress[0].row_publish_progress(column + 1);
            }
            progress[0].row_publish_progress(row_progress::finished);
        });
    }
    std::vector<visit> visits;
    row_walk_interleaved(row.above_row ? &progress[0] : nullptr, cursors.data(), 2, [&](int i, int column) {
        visits.push_back({i, column, progress[i].row_peek()});
    });
    if (above.joinable()) above.join();

    std::array<int, 2> next = row.first_columns;
    bool lower_began_before_upper_ended = false;
    for (const visit& seen : visits) {
        ASSERT_EQ(seen.column, next[seen.row]) << "row " << seen.row << " skipped or repeated a column";
        ++next[seen.row];
        if (seen.row > 0 || row.above_row) {
            EXPECT_GE(seen.above_done, row_progress::needed_for(seen.column))
                << "row " << seen.row << " coded column " << seen.column << " before the row above allowed it";
        }
        lower_began_before_upper_ended |= seen.row == 1 && next[0] < end;
    }
    EXPECT_THAT(next, testing::ElementsAre(end, end));
    EXPECT_TRUE(lower_began_before_upper_ended);
    for (int i = 1; i < 3; ++i) EXPECT_EQ(progress[i].row_peek(), row_progress::finished);
}

const walk_case walk_cases[] = {
    {"FirstRowsOfASlice", {0, 0}, 12, false},
    {"BelowARowOfAnotherThread", {0, 0}, 12, true},
    // A slice that begins within a row: its first row is short, and the columns before it count as done.
    {"SliceBeginsWithinTheUpperRow", {7, 0}, 12, true},
    {"NarrowPicture", {0, 0}, 3, true},
};

TEST(RowWalk, ARowWithoutColumnsIsFinishedAtOnceAndLetsTheRowBelowRun) {
    std::array<row_progress, 3> progress;  // as above, with the row above the two
    std::array<row_cursor, 2> cursors{{{5, 5, &progress[1]}, {0, 3, &progress[2]}}};
    progress[0].row_publish_progress(row_progress::finished);
    int visits = 0;
    row_walk_interleaved(&progress[0], cursors.data(), 2, [&](int i, int) { visits += i; });
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(progress[1].row_peek(), row_progress::finished);
    EXPECT_EQ(progress[2].row_peek(), row_progress::finished);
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

INSTANTIATE_TEST_SUITE_P(Rows, InterleavedWalk, testing::ValuesIn(walk_cases),
                         [](const testing::TestParamInfo<walk_case>& param) { return param.param.name; });

}  // namespace
}  // namespace quarnel
