#include "pipeline/wavefront.h"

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

void wavefront::row_dispatch_rows(const row_pass& pass, const row_writer& write, uint64_t job_tag) {
    const int row_count = static_cast<int>(spans_.size());
    workers_->begin_pass(pass);
    for (int row = 0; row < row_count; ++row) {
        rows_[row].progress.reset(spans_[row].first_column);
        rows_[row].coded.reset();
    }
    {
        const scoped_lock guard(lock_);
        released_ = started_ = 0;
    }

    try {
        for (int row = 0; row < row_count; ++row) {
            release_rows(std::min(row + worker_count_, row_count), job_tag);
            while (!rows_[row].coded.poll()) {
                if (!run_next_row()) rows_[row].coded.wait();
            }
            write(spans_[row], workers_->levels_of(row));
        }
    } catch (...) {
        abandon();
        throw;
    }
}

/// Lets the first `count` rows start, and asks the pool for a thread for each. A row that gets none is coded by the
/// dispatching thread.
void wavefront::release_rows(int count, uint64_t job_tag) {
    const scoped_lock guard(lock_);
    released_ = count;
    if (worker_count_ == 1) return;
    while (queued_jobs_ < released_ - started_ && tp_try_submit(pool_, {pool_job, this, nullptr, job_tag}))
        ++queued_jobs_;
}

void wavefront::pool_job(void* self) noexcept {
    auto& front = *static_cast<wavefront*>(self);
    {
        const scoped_lock guard(front.lock_);
        --front.queued_jobs_;
    }
    front.run_next_row();
}

bool wavefront::run_next_row() {
    std::unique_lock guard(lock_);
    if (started_ == released_) return false;
    const int row = started_++;
    guard.unlock();

    workers_->row_job_encode_row(row, spans_[row], row > 0 ? &rows_[row - 1].progress : nullptr, rows_[row].progress);
    rows_[row].coded.set();
    return true;
}

void wavefront::abandon() {
    std::unique_lock guard(lock_);
    const int started = released_ = started_;
    guard.unlock();
    for (int row = 0; row < started; ++row) rows_[row].coded.wait();
}

}  // namespace quarnel
