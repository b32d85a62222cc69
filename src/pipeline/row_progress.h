// How far one row of a wavefront has come, and the wait of the row below for it.
#pragma once

#include <xmmintrin.h>

#include <atomic>
#include <climits>

#include "base/platform.h"

namespace quarnel {

/// One thread publishes, and one other waits. What the first wrote before publishing is visible after the wait.
class alignas(64) row_progress {
public:
    static constexpr int finished = INT_MAX;

    /// A macroblock reads as far as the column right of its own in the row above.
    static constexpr int needed_for(int column) { return column + 2; }

    /// While no thread uses it.
    void reset(int columns_done) { done_.store(columns_done, std::memory_order_relaxed); }

    void row_publish_progress(int columns_done) {
        if (columns_done == finished) {
            done_.store(columns_done);
            if (wake_at_.load() != no_sleeper) wake();
            return;
        }
        // A release store does not stall for the cache line that the row below reads, as a full fence would. The
        // load may then pass the store and miss a sleeper that has just asked to be woken; the next macroblock or the
        // end of the row, whose store and load are fenced, wakes it.
        done_.store(columns_done, std::memory_order_release);
        if (columns_done >= wake_at_.load(std::memory_order_relaxed)) wake();
    }

    /// The progress, without waiting.
    int row_peek() const { return done_.load(std::memory_order_acquire); }

    /// Waits without sleeping, for as long as a sleep would cost, for the progress to reach `columns`. Any thread may
    /// call it. Returns whether the progress did.
    bool row_spin_until(int columns) const {
        for (int spin = 0; spin < spins_before_sleep; ++spin) {
            if (done_.load(std::memory_order_acquire) >= columns) return true;
            _mm_pause();
        }
        return false;
    }

    /// Called by the row below. Returns the progress, at least `columns`.
    int row_wait_above(int columns) {
        // The row above is mostly a macroblock or two away, which is far less than a sleep costs.
        if (row_spin_until(columns)) return done_.load(std::memory_order_acquire);
        for (;;) {
            wake_at_.store(columns + lead_after_sleep);
            if (const int done = done_.load(); done >= columns) return done;
            wake_.wait();
        }
    }

private:
    void wake() {
        wake_at_.store(no_sleeper);
        wake_.set();
    }

    static constexpr int spins_before_sleep = 4000;
    static constexpr int lead_after_sleep = 1;
    static constexpr int no_sleeper = INT_MAX;

    std::atomic<int> done_ = 0;
    std::atomic<int> wake_at_ = no_sleeper;
    event wake_{event::reset_mode::automatic};
};

/// Where one of the rows that a thread codes side by side has come to.
struct row_cursor {
    int column;
    int end_column;
    row_progress* own;
};

/// Calls `visit(i, column)` for the columns of `count` rows one below the other, each column as soon as the row above
/// allows it: a macroblock of each row in turn, so that every row but the first follows a row of the same thread and
/// the rows share what they read of the pictures. `above`, if any, is the row above the first.
template <typename Visit>
void row_walk_interleaved(row_progress* above, row_cursor* rows, int count, Visit visit) {
    int unfinished = 0;
    for (int i = 0; i < count; ++i) {
        if (rows[i].column < rows[i].end_column) {
            ++unfinished;
        } else {
            rows[i].own->row_publish_progress(row_progress::finished);
        }
    }
    int above_done = above ? 0 : row_progress::finished;
    while (unfinished > 0) {
        bool progressed = false;
        for (int i = 0; i < count; ++i) {
            row_cursor& row = rows[i];
            if (row.column >= row.end_column) continue;
            const int needed = row_progress::needed_for(row.column);
            if (i == 0 && above_done < needed) above_done = above->row_peek();
            const int ready = i == 0                                        ? above_done
                              : rows[i - 1].column < rows[i - 1].end_column ? rows[i - 1].column
                                                                            : row_progress::finished;
            if (ready < needed) continue;
            visit(i, row.column);
            row.own->row_publish_progress(++row.column);
            if (row.column == row.end_column) {
                row.own->row_publish_progress(row_progress::finished);
                --unfinished;
            }
            progressed = true;
        }
        // Only the first row can be held up, and only by the row above, which another thread codes.
        if (!progressed) above_done = above->row_wait_above(row_progress::needed_for(rows[0].column));
    }
}

/// Calls `visit(column)` for the columns of one row, each as soon as the row above, if any, allows it.
template <typename Visit>
void row_walk(row_progress* above, row_progress& own, int first_column, int end_column, Visit visit) {
    row_cursor row{first_column, end_column, &own};
    row_walk_interleaved(above, &row, 1, [&](int, int column) { visit(column); });
}

}  // namespace quarnel
