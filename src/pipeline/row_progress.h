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

/// How long a row waits for the row above, in pauses, before its thread sets it aside. The processors do not run at one
/// speed, least of all on a shared host: with a row to a thread, the rows below a slow thread's row could move no
/// faster than it. Set aside, a row goes on with whichever thread is free once the row above has moved on, and more
/// rows can be in progress than there are threads.
inline constexpr int spins_before_setting_aside = 20;

/// Where a row has come to. It may go on from there on any thread.
struct row_cursor {
    int column;
    int end_column;
};

/// Calls `visit(column)` for the next columns of a row, each as soon as the row above, if any, allows it, and publishes
/// them in `own`. It waits for the row above as long as it takes for the first column if `wait_for_first` is set,
/// and otherwise, or for any later column, only spins_before_setting_aside pauses. Returns whether the row is finished;
/// if not, `cursor` holds the column that the row above does not allow yet.
template <typename Visit>
bool row_walk_while_ready(row_progress* above, row_progress& own, row_cursor& cursor, bool wait_for_first,
                          Visit visit) {
    int above_done = above ? 0 : row_progress::finished;
    for (; cursor.column < cursor.end_column; own.row_publish_progress(++cursor.column)) {
        const int needed = row_progress::needed_for(cursor.column);
        if (above_done < needed) above_done = above->row_peek();
        if (above_done < needed && wait_for_first) above_done = above->row_wait_above(needed);
        for (int spin = 0; above_done < needed; ++spin) {
            if (spin == spins_before_setting_aside) return false;
            _mm_pause();
            above_done = above->row_peek();
        }
        wait_for_first = false;
        visit(cursor.column);
    }
    own.row_publish_progress(row_progress::finished);
    return true;
}

/// Calls `visit(column)` for the columns of one row, each as soon as the row above, if any, allows it.
template <typename Visit>
void row_walk(row_progress* above, row_progress& own, int first_column, int end_column, Visit visit) {
    row_cursor cursor{first_column, end_column};
    while (!row_walk_while_ready(above, own, cursor, true, visit)) continue;
}

}  // namespace quarnel
