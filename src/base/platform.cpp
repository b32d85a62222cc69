/*
 * Implements events that threads sleep on, the processor count, thread pinning and the clock. An
 * event is one flag under its lock: set() raises it and notifies, while wait() and poll() both
 * test it through consume(), which may clear it again. The processor functions go by the affinity
 * mask where Linux gives one.
 */
#include "base/platform.h"

#include <algorithm>
#include <chrono>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace quarnel {

void event::set() {
    // Notified under the lock, so that a woken waiter may destroy the event at once.
    const scoped_lock guard(lock_);
    is_set_ = true;
    changed_.notify_all();
}

void event::reset() {
    const scoped_lock guard(lock_);
    is_set_ = false;
}

void event::wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return consume(); });
}

bool event::poll() {
    const scoped_lock guard(lock_);
    return consume();
}

// Runs with lock_ held, so that of several threads woken by one set() of an automatic event just
// one finds the flag up; the others sleep on.
bool event::consume() {
    const bool was_set = is_set_;
    if (mode_ == reset_mode::automatic) is_set_ = false;
    return was_set;
}

int usable_processor_count() {
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(CPU_COUNT(&allowed), 1);
#endif
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

void pin_thread_to_processor([[maybe_unused]] thread& worker, [[maybe_unused]] int index) {
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        // The index counts down over allowed processors alone: with 2, 5 and 7 allowed, index 1
        // passes over 2 and picks 5.
        if (!CPU_ISSET(processor, &allowed) || index-- > 0) continue;
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(processor, &own);
        pthread_setaffinity_np(worker.native_handle(), sizeof own, &own);
        return;
    }
#endif
}

uint64_t clock_ticks(bool precise) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto microseconds = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    return precise ? microseconds : microseconds / 1000;
}

uint64_t clock_ticks_to_milliseconds(uint64_t ticks, bool precise) {
    return precise ? ticks / 1000 : ticks;
}

}  // namespace quarnel
