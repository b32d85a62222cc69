// Work cut into bands that the calling thread and the pool's free threads take in turn.
#pragma once

#include <algorithm>
#include <condition_variable>

#include "pipeline/thread_pool.h"

namespace quarnel {

/// Runs the bands of one piece of work at a time, on the calling thread and on as many as `helper_count` of the pool's
/// threads as are free. A helper that starts late joins whichever work is running then, or finds nothing to do. Used
/// by one thread at a time. Must be destroyed before its pool.
class band_jobs {
public:
    band_jobs(thread_pool& pool, int helper_count);

    /// Calls `work(band)` once for every band from 0 to `count` - 1, and returns when every call has. `work` must not
    /// throw. Bands start in the order of their numbers, each on the thread that then runs it, so a band may wait for
    /// an earlier one.
    template <typename Work>
    void run(int count, const Work& work) {
        run_bands(
            count, [](const void* context, int band) { (*static_cast<const Work*>(context))(band); }, &work);
    }

    /// Calls `work(first, end)` for the bands of `band_rows` rows from `first_row` to `end_row`, the last one shorter
    /// if need be, as run() calls its work.
    template <typename Work>
    void run_rows(int first_row, int end_row, int band_rows, const Work& work) {
        run((end_row - first_row + band_rows - 1) / band_rows, [&](int band) {
            const int first = first_row + band * band_rows;
            work(first, std::min(first + band_rows, end_row));
        });
    }

    /// Without helpers, run() calls every band on the calling thread.
    bool has_helpers() const { return helper_count_ > 0; }

private:
    using band_function = void (*)(const void* context, int band);

    void run_bands(int count, band_function function, const void* context);
    void run_free_bands();

    critical_section lock_;  ///< guards what follows
    std::condition_variable finished_;
    band_function function_ = nullptr;
    const void* context_ = nullptr;
    int next_band_ = 0;
    int band_count_ = 0;
    int unfinished_bands_ = 0;

    thread_pool& pool_;
    const int helper_count_;
    job_group helpers_;
};

}  // namespace quarnel
