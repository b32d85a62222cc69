#include "pipeline/wavefront.h"

#include <xmmintrin.h>

#include <algorithm>

#include "settings/core_settings.h"

namespace quarnel {
namespace {

std::vector<row_span> rows_of_slice(const core_settings& core, int first_mb, int mb_count) {
    const int width = core.mb_geometry.width;
    const int mbs_per_column = core.sps.mb_adaptive_frame_field_flag ? 2 : 1;
    std::vector<row_span> spans;
    for (int address = first_mb, end = first_mb + mb_count; address < end; address = spans.back().end_mb) {
        const int first_column = address / mbs_per_column % width;
        const int columns = std::min(width - first_column, (end - address) / mbs_per_column);
        spans.push_back({first_column, first_column + columns, address, address + columns * mbs_per_column});
    }
    return spans;
}

/// By default enough that the threads find rows while finished ones wait to be written.
int worker_count_for(const internal_settings& settings, size_t row_count) {
    const int wanted = settings.NumThreads > 0 ? settings.NumThreads : 3 * usable_processor_count() - 2;
    return std::min(wanted, static_cast<int>(row_count));
}

}  // namespace

wavefront::wavefront(const analysis_tools& tools, thread_pool& pool, int first_mb, int mb_count)
    : pool_(pool),
      spans_(rows_of_slice(*tools.core, first_mb, mb_count)),
      worker_count_(worker_count_for(tools.core->settings, spans_.size())),
      workers_(row_init_workers(tools, worker_count_, static_cast<int>(spans_.size()))),
      rows_(spans_.size()) {}

void wavefront::row_dispatch_rows(const row_pass& pass, const row_writer& write, uint64_t job_tag, bool stays_awake) {
    workers_->begin_pass(pass);
    held_lock guard(lock_);
    for (size_t row = 0; row < rows_.size(); ++row) {
        rows_[row].progress.reset(spans_[row].first_column);
        rows_[row].deblocked.reset(spans_[row].first_column);
        rows_[row].coded = false;
        rows_[row].set_aside = false;
    }
    rows_set_aside_ = 0;
    pass_ = {&write, job_tag, pass.deblocking_written, pass.slice->grid.records};
    begin_writing(0);
    release_rows(guard);

    run_free_rows(guard);
    while (pass_.written < pass_.released || pass_.is_writing || deblocks_pending()) {
        if (stays_awake) {
            // Goes on where progressed_ would wake it, without leaving the processor.
            const uint32_t writings = writings_.load(std::memory_order_relaxed);
            guard.unlock();
            while (writings_.load(std::memory_order_acquire) == writings) _mm_pause();
            guard.lock();
        } else {
            progressed_.wait(guard);
        }
        run_free_rows(guard);
    }
    if (pass_.failure) std::rethrow_exception(pass_.failure);
}

/// Lets the rows start whose worker is free, and asks the pool for a thread for each of them but one, which the calling
/// thread will take. So a row that gets no thread is still coded.
void wavefront::release_rows(held_lock& guard) {
    pass_.released =
        pass_.failure ? pass_.started : std::min(pass_.written + worker_count_, static_cast<int>(rows_.size()));
    int wanted = pass_.released - pass_.started - 1 - queued_jobs_;
    if (wanted <= 0) return;

    // Without the lock, or the threads that wake would only queue up for it.
    const tp_job job{pool_job, this, nullptr, pass_.job_tag};
    queued_jobs_ += wanted;
    guard.unlock();
    while (wanted > 0 && tp_try_submit(pool_, job)) --wanted;
    guard.lock();
    queued_jobs_ -= wanted;
}

void wavefront::pool_job(void* self) noexcept {
    auto& front = *static_cast<wavefront*>(self);
    held_lock guard(front.lock_);
    --front.queued_jobs_;
    front.run_free_rows(guard);
}

void wavefront::run_free_rows(held_lock& guard) {
    for (;;) {
        // Between rows this thread holds none, so it can take a job that should not wait for the picture to end.
        if (tp_urgent_waiting(pool_)) {
            guard.unlock();
            while (tp_run_urgent(pool_)) continue;
            guard.lock();
            continue;
        }
        const rows_to_take_up found = find_rows_to_take_up();
        if (found.ready < 0 && deblock_may_start()) {
            deblock_row(guard);
            continue;
        }
        int row = found.ready;
        const bool begin = row < 0 && pass_.started < pass_.released;
        if (begin) row = pass_.started++;
        const bool waits = row < 0;
        if (waits) row = found.highest;
        if (row < 0) return;
        if (!begin) {
            rows_[row].set_aside = false;
            --rows_set_aside_;
        }

        guard.unlock();
        const bool finished = workers_->row_encode_while_ready(
            row, begin, waits, spans_[row], row > 0 ? &rows_[row - 1].progress : nullptr, rows_[row].progress);
        guard.lock();
        if (!finished) {
            rows_[row].set_aside = true;
            ++rows_set_aside_;
            continue;
        }
        rows_[row].coded = true;
        if (!pass_.is_writing) write_coded_rows(guard);
    }
}

auto wavefront::find_rows_to_take_up() const -> rows_to_take_up {
    // While rows are still to start, the highest ready row goes on, so that rows are written and more are released.
    // Once all have started, the lowest goes on: the last row ends no sooner than two macroblocks after the row above
    // it, and threads whose rows have ended wait with nothing to do while the rows below theirs catch up.
    const bool lowest_first = pass_.started == static_cast<int>(rows_.size());
    rows_to_take_up found;
    for (int row = pass_.written, seen = 0; row < pass_.started && seen < rows_set_aside_; ++row) {
        if (!rows_[row].set_aside) continue;
        ++seen;
        if (found.highest < 0) found.highest = row;
        if (row == 0 ||
            rows_[row - 1].progress.row_peek() >= row_progress::needed_for(rows_[row].progress.row_peek())) {
            found.ready = row;
            if (!lowest_first) break;
        }
    }
    return found;
}

bool wavefront::deblock_may_start() const {
    return pass_.deblocking_written && !pass_.failure && pass_.deblocks_started < pass_.writing_row;
}

bool wavefront::deblocks_pending() const {
    return pass_.deblocks_ended < pass_.deblocks_started ||
           (pass_.deblocking_written && !pass_.failure && pass_.deblocks_started < static_cast<int>(rows_.size()));
}

void wavefront::deblock_row(held_lock& guard) {
    const int row = pass_.deblocks_started++;
    const row_span& span = spans_[row];
    const int mbs_per_column = (span.end_mb - span.first_mb) / (span.end_column - span.first_column);
    const dbf_ctx& filter = *pass_.deblocking_written;
    const mb_record* const records = pass_.records;
    guard.unlock();
    int address = span.first_mb;
    row_walk(row > 0 ? &rows_[row - 1].deblocked : nullptr, rows_[row].deblocked, span.first_column, span.end_column,
             [&](int) {
                 for (int i = 0; i < mbs_per_column; ++i) dbf_filter_mb(filter, records[address++]);
             });
    guard.lock();
    ++pass_.deblocks_ended;
    writings_.fetch_add(1, std::memory_order_release);
    progressed_.notify_one();
}

void wavefront::begin_writing(int row) {
    pass_.writing_row = row;
    if (row == static_cast<int>(rows_.size())) return;
    pass_.writing_column = spans_[row].first_column;
    pass_.levels = workers_->levels_of(row);
}

bool wavefront::writes_rows_being_coded() const {
    return pass_.started == static_cast<int>(rows_.size()) && !pass_.failure;
}

int wavefront::writable_end() const {
    const row_span& span = spans_[pass_.writing_row];
    if (rows_[pass_.writing_row].coded) return span.end_column;
    if (!writes_rows_being_coded()) return pass_.writing_column;
    // Writing a macroblock may change its QP, which the next one reads as its left neighbour's until it is coded.
    const int done = rows_[pass_.writing_row].progress.row_peek();
    return done >= span.end_column ? span.end_column : std::max(done - 1, pass_.writing_column);
}

void wavefront::write_coded_rows(held_lock& guard) {
    pass_.is_writing = true;
    for (;;) {
        while (pass_.written < pass_.writing_row && rows_[pass_.written].coded) {
            ++pass_.written;
            release_rows(guard);
        }
        const int row = pass_.writing_row;
        if (row == pass_.started) break;

        const row_span& span = spans_[row];
        if (pass_.writing_column < span.end_column) {
            const int end = writable_end();
            if (end == pass_.writing_column) {
                if (!writes_rows_being_coded()) break;
                // Only the last rows are left, and no thread has anything else to do: wait for the next macroblock,
                // unless its coder seems to have lost its processor. It then writes the rest once it is done.
                const int needed = pass_.writing_column + 2;
                guard.unlock();
                const bool progressed = rows_[row].progress.row_spin_until(needed);
                guard.lock();
                if (!progressed && writable_end() == pass_.writing_column) break;
                continue;
            }
            if (!pass_.failure) write_columns(guard, end);
            // After a failure the rest of a row is passed over once it is coded.
            pass_.writing_column = pass_.failure ? writable_end() : end;
        }
        if (pass_.writing_column == span.end_column) begin_writing(row + 1);
    }
    pass_.is_writing = false;
    writings_.fetch_add(1, std::memory_order_release);
    progressed_.notify_one();
}

void wavefront::write_columns(held_lock& guard, int end) {
    const row_span& span = spans_[pass_.writing_row];
    const int mbs_per_column = (span.end_mb - span.first_mb) / (span.end_column - span.first_column);
    const int first_mb = span.first_mb + (pass_.writing_column - span.first_column) * mbs_per_column;
    const row_span part{pass_.writing_column, end, first_mb, first_mb + (end - pass_.writing_column) * mbs_per_column};
    const int16_t* levels = pass_.levels;
    std::exception_ptr failure;
    guard.unlock();
    try {
        (*pass_.write)(part, levels);
    } catch (...) {
        failure = std::current_exception();
    }
    guard.lock();
    pass_.levels = levels;
    if (failure) {
        pass_.failure = std::move(failure);
        release_rows(guard);
    }
}

}  // namespace quarnel
