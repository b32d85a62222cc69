#include "pipeline/band_jobs.h"

#include <algorithm>

namespace quarnel {

band_jobs::band_jobs(thread_pool& pool, int helper_count)
    : pool_(pool), helper_count_(std::max(helper_count, 0)), helpers_(pool, std::max(helper_count_, 1)) {}

void band_jobs::run_bands(int count, band_function function, const void* context) {
    if (count <= 0) return;
    // On a thread of the pool the others are busy: a helper would start late, and waiting for the last ones would
    // only run other jobs inside this one.
    if (!has_helpers() || count == 1 || tp_is_own_thread(pool_)) {
        for (int band = 0; band < count; ++band) function(context, band);
        return;
    }
    {
        const scoped_lock guard(lock_);
        function_ = function;
        context_ = context;
        next_band_ = 0;
        band_count_ = unfinished_bands_ = count;
    }
    const auto help = [](void* self) { static_cast<band_jobs*>(self)->run_free_bands(); };
    tp_group_add_helpers(helpers_, std::min(helper_count_, count - 1), help, this);
    run_free_bands();
    std::unique_lock guard(lock_);
    finished_.wait(guard, [this] { return unfinished_bands_ == 0; });
}

void band_jobs::run_free_bands() {
    std::unique_lock guard(lock_);
    while (next_band_ < band_count_) {
        const int band = next_band_++;
        const band_function function = function_;
        const void* const context = context_;
        guard.unlock();
        function(context, band);
        guard.lock();
        if (--unfinished_bands_ == 0) finished_.notify_all();
    }
}

}  // namespace quarnel
