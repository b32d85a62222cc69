// Work cut into bands that the calling thread and the pool's free threads take in turn.
#pragma once

#include <condition_variable>

#include "base/row_bands.h"
#include "pipeline/thread_pool.h"

namespace quarnel {

/// Runs the bands of one piece of work at a time, on the calling thread and on as many as `helper_count` of the pool's
/// threads as are free. A helper that starts late joins whichever work is running then, or finds nothing to do. Used
/// by one thread at a time. Must be destroyed before its pool.
class band_jobs final : public row_bands {
public:
    band_jobs(thread_pool& pool, int helper_count);

    /// Without helpers, run() calls every band on the calling thread.
    bool has_helpers() const { return helper_count_ > 0; }

private:
    void run_bands(int count, band_function function, const void* context) override;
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
