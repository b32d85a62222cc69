// The macroblock rows of a slice, coded side by side on the pool and handed back in order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "analysis/analysis_tools.h"
#include "deblock/deblock.h"
#include "picture/slice_desc.h"
#include "pipeline/row_progress.h"
#include "pipeline/thread_pool.h"

namespace quarnel {

/// A row of macroblocks, or of MBAFF pairs. The first and the last row of a slice may be partial.
struct row_span {
    int first_column;
    int end_column;
    int first_mb;
    int end_mb;
};

/// What one coding pass of a slice works on.
struct row_pass {
    const slice_desc* slice = nullptr;
    std::span<const uint8_t> mb_qps;      ///< per macroblock address
    const dbf_ctx* deblocking = nullptr;  ///< not null: each macroblock is deblocked as soon as it is coded
    /// Not null: each row is deblocked once it is written, with the QPs that writing left its macroblocks, while the
    /// rows below it are coded.
    const dbf_ctx* deblocking_written = nullptr;
};

/// The row workers of a slice. They are not threads but macroblock contexts; row r is always coded by worker r modulo
/// their number, so the result does not depend on which thread runs what, nor on how often a row moves between threads.
class row_workers {
public:
    virtual ~row_workers() = default;

    virtual void begin_pass(const row_pass& pass) = 0;
    /// Codes macroblocks of `row` on the calling thread as row_walk_while_ready() lets it, starting the row if `begin`.
    /// Returns whether the row is finished; if not, it waits in its worker for any thread to go on with it.
    virtual bool row_encode_while_ready(int row, bool begin, bool wait_for_first, const row_span& span,
                                        row_progress* above, row_progress& own) noexcept = 0;
    /// The packed levels of a coded row, until its worker takes another.
    virtual const int16_t* levels_of(int row) const = 0;
};

std::unique_ptr<row_workers> row_init_workers(const analysis_tools& tools, int worker_count, int row_count);

/// Schedules the rows. They start strictly in order, whichever thread takes them. A thread whose row has to wait for
/// the row above sets it aside and takes up whichever row can go on, the highest first (the lowest once every row has
/// started), or the deblocking of a written row, or a new one; with none, it waits for the highest row set aside. A
/// thread leaves only while no row is set aside, so every row that has started is running or will be taken up: no
/// number of threads and no state of the pool's queue can make the wavefront stall. A row's deblocking runs on one
/// thread from start to end, waiting for that of the row above where it must.
class wavefront {
public:
    /// Writes the macroblocks of `span`, whose packed levels start at `levels`, and moves `levels` past them.
    using row_writer = std::function<void(const row_span& span, const int16_t*& levels)>;

    wavefront(const analysis_tools& tools, thread_pool& pool, int first_mb, int mb_count);

    /// Codes the slice, the calling thread taking rows like the pool's. `write` is called for the rows in order, one
    /// call at a time, by the thread that has just made that possible, so that a worker is free again without delay:
    /// for a whole row once it is coded, and once every row has started, for the macroblocks of a row still being coded
    /// as they come, so that the last rows are written while they are coded. No row is running any more when this
    /// returns or passes on an exception of `write`. A calling thread that `stays_awake` does not sleep while it
    /// waits for the other threads' rows, but looks again and again: it must have a processor of its own.
    void row_dispatch_rows(const row_pass& pass, const row_writer& write, uint64_t job_tag, bool stays_awake);

private:
    using held_lock = std::unique_lock<critical_section>;

    struct row_state {
        row_progress progress;
        row_progress deblocked;  ///< where deblocking_written is used
        bool coded = false;
        bool set_aside = false;
    };

    /// Of the pass in progress, or of the last one.
    struct schedule {
        const row_writer* write = nullptr;
        uint64_t job_tag = 0;
        // Of the row pass. A late job of the pool may look at them once the pass has ended, but only at that.
        const dbf_ctx* deblocking_written = nullptr;
        const mb_record* records = nullptr;
        int released = 0;  ///< rows whose worker is free
        int started = 0;
        int written = 0;  ///< or passed over, after a failure
        // Where writing has come to: the rows from `written` to `writing_row` are written, but their jobs still run.
        int writing_row = 0;
        int writing_column = 0;           ///< the first of writing_row that is not written
        const int16_t* levels = nullptr;  ///< those of writing_column
        bool is_writing = false;
        std::exception_ptr failure = nullptr;
        int deblocks_started = 0;  ///< of written rows, under deblocking_written
        int deblocks_ended = 0;
    };

    static void pool_job(void* self) noexcept;
    // All three are called with the lock held, and let go of it while they work.
    void release_rows(held_lock& guard);
    void run_free_rows(held_lock& guard);
    void write_coded_rows(held_lock& guard);
    /// Rows set aside, -1 where there is none.
    struct rows_to_take_up {
        int highest = -1;
        int ready = -1;  ///< the one of those that can go on that should
    };
    /// With the lock held.
    rows_to_take_up find_rows_to_take_up() const;
    /// Writes the columns of writing_row up to `end`, letting go of the lock meanwhile.
    void write_columns(held_lock& guard, int end);
    /// With the lock held: whether every row has started and nothing failed, so that the writer follows the rows that
    /// are still being coded.
    bool writes_rows_being_coded() const;
    /// With the lock held: the end of the columns of writing_row that may be written now.
    int writable_end() const;
    /// With the lock held: moves writing_row on to the next row.
    void begin_writing(int row);
    /// With the lock held: whether a written row waits for its deblocking, which may then start.
    bool deblock_may_start() const;
    /// With the lock held: whether deblocking is still running or to come.
    bool deblocks_pending() const;
    /// Deblocks the next written row, letting go of the lock meanwhile.
    void deblock_row(held_lock& guard);

    thread_pool& pool_;
    const std::vector<row_span> spans_;
    const int worker_count_;
    const std::unique_ptr<row_workers> workers_;
    std::vector<row_state> rows_;

    critical_section lock_;  ///< guards what follows, and row_state::coded and set_aside
    schedule pass_;
    int queued_jobs_ = 0;
    int rows_set_aside_ = 0;
    std::condition_variable progressed_;  ///< wakes the dispatching thread
    std::atomic<uint32_t> writings_ = 0;  ///< counts the ends of write_coded_rows, for a dispatcher that stays awake
};

}  // namespace quarnel
