#include "pipeline/wavefront.h"

#include <algorithm>
#include <array>

#include "analysis/mb_ctx.h"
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

/// Side by side when every thread that takes rows, the pool's and the calling one, can have as many as that. Exact
/// pricing makes a macroblock cost so much more than its reads that two rows gain less than the threads then lose
/// while the last rows of a picture finish.
int rows_per_job_for(const internal_settings& settings, int worker_count, int pool_threads) {
    const bool side_by_side = worker_count >= max_rows_per_job * (pool_threads + 1) && !mb_prices_exactly(settings);
    return side_by_side ? max_rows_per_job : 1;
}

}  // namespace

wavefront::wavefront(const analysis_tools& tools, thread_pool& pool, int first_mb, int mb_count)
    : pool_(pool),
      spans_(rows_of_slice(*tools.core, first_mb, mb_count)),
      worker_count_(worker_count_for(tools.core->settings, spans_.size())),
      rows_per_job_(rows_per_job_for(tools.core->settings, worker_count_, pool.thread_count())),
      workers_(row_init_workers(tools, worker_count_, static_cast<int>(spans_.size()))),
      rows_(spans_.size()) {}

void wavefront::row_dispatch_rows(const row_pass& pass, const row_writer& write, uint64_t job_tag) {
    workers_->begin_pass(pass);
    held_lock guard(lock_);
    for (size_t row = 0; row < rows_.size(); ++row) {
        rows_[row].progress.reset(spans_[row].first_column);
        rows_[row].coded = false;
    }
    pass_ = {&write, job_tag};
    begin_writing(0);
    release_rows(guard);

    run_free_rows(guard);
    while (pass_.written < pass_.released || pass_.is_writing) {
        progressed_.wait(guard);
        run_free_rows(guard);
    }
    if (pass_.failure) std::rethrow_exception(pass_.failure);
}

/// Lets the rows start whose worker is free, and asks the pool for a thread for each job of them but one, which the
/// calling thread will take. So a row that gets no thread is still coded.
void wavefront::release_rows(held_lock& guard) {
    pass_.released =
        pass_.failure ? pass_.started : std::min(pass_.written + worker_count_, static_cast<int>(rows_.size()));
    int jobs = 0;
    for (int row = pass_.started; row < pass_.released; row += rows_in_job(row, pass_.released)) ++jobs;
    int wanted = jobs - 1 - queued_jobs_;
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
    while (pass_.started < pass_.released) {
        // Between rows this thread holds none, so it can take a job that should not wait for the picture to end.
        if (tp_urgent_waiting(pool_)) {
            guard.unlock();
            while (tp_run_urgent(pool_)) continue;
            guard.lock();
            continue;
        }
        const int row = pass_.started;
        const int count = rows_in_job(row, pass_.released);
        pass_.started += count;
        guard.unlock();
        std::array<row_progress*, max_rows_per_job> own;
        for (int i = 0; i < count; ++i) own[i] = &rows_[row + i].progress;
        workers_->row_job_encode_rows(row, count, &spans_[row], row > 0 ? &rows_[row - 1].progress : nullptr,
                                      own.data());
        guard.lock();
        for (int i = 0; i < count; ++i) rows_[row + i].coded = true;
        if (!pass_.is_writing) write_coded_rows(guard);
    }
}

int wavefront::rows_in_job(int row, int end_row) const {
    const int rows_left = static_cast<int>(rows_.size()) - row;
    return rows_left <= last_rows_alone ? 1 : std::min(rows_per_job_, end_row - row);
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
