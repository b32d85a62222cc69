#include "api/frame_worker.h"

#include <utility>

namespace quarnel {

frame_worker::frame_worker(bool threaded, std::function<void()> step)
    : step_(std::move(step)), pool_(threaded ? 1 : tp_no_threads), job_(pool_, 1) {}

void frame_worker::wake() {
    {
        const scoped_lock guard(lock_);
        requested_ = true;
        if (std::exchange(busy_, true)) return;
    }
    wait();  // the last job has said that it ends, but may still hold the group's only slot
    tp_group_add(job_, run, this);
}

void frame_worker::wait() {
    tp_group_wait(job_);
}

void frame_worker::run(void* self) {
    frame_worker& worker = *static_cast<frame_worker*>(self);
    while (worker.take_request()) worker.step_();
}

bool frame_worker::take_request() {
    const scoped_lock guard(lock_);
    busy_ = std::exchange(requested_, false);
    return busy_;
}

}  // namespace quarnel
