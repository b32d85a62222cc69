// Runs the encode step beside the host's thread, as often as it is woken and never twice at once.
#pragma once

#include <functional>

#include "pipeline/thread_pool.h"

namespace quarnel {

/// Used by the host's thread alone. Its destruction waits for the step.
class frame_worker {
public:
    /// Without a thread the step runs inside wake(). The step must not throw.
    frame_worker(bool threaded, std::function<void()> step);

    /// A step will begin after this call has begun, even if one is just about to end.
    void wake();

    /// Afterwards no step runs until the next wake().
    void wait();

    /// Whether the step runs on a thread of its own, beside the caller of wake().
    bool is_threaded() const { return pool_.thread_count() > 0; }

private:
    static void run(void* self);
    bool take_request();

    const std::function<void()> step_;
    critical_section lock_;  ///< guards the two flags
    bool requested_ = false;
    bool busy_ = false;
    thread_pool pool_;
    job_group job_;
};

}  // namespace quarnel
