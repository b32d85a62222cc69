// What the encoder needs of the operating system: threads, locks, events, a clock and the processor count.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quarnel {

using thread = std::thread;
using critical_section = std::mutex;
using scoped_lock = std::lock_guard<critical_section>;

/// A flag that threads can sleep on. Whatever a thread wrote before set() is visible after wait().
class event {
public:
    enum class reset_mode {
        manual,     ///< stays set until reset()
        automatic,  ///< a successful wait() or poll() clears it
    };

    explicit event(reset_mode mode = reset_mode::manual, bool initially_set = false)
        : mode_(mode), is_set_(initially_set) {}

    void set();
    void reset();
    void wait();
    /// A wait that does not block: whether the event was set.
    bool poll();

private:
    bool consume();

    critical_section lock_;
    std::condition_variable changed_;
    const reset_mode mode_;
    bool is_set_;
};

/// The system that the library was built for, as the banner names it.
#if defined(_WIN32)
inline constexpr const char* platform_name = "Windows 64bit";
#else
inline constexpr const char* platform_name = "Linux 64bit";
#endif

/// The number of processors that this process may run on; at least 1.
int usable_processor_count();

/// Keeps the thread on the `index`-th of the processors that the calling thread may run on, counted from 0. Where the
/// system cannot bind a thread, or there is no such processor, the thread stays free to run anywhere.
void pin_thread_to_processor(thread& worker, int index);

/// Ticks of a monotonic clock: microseconds when `precise`, else milliseconds.
uint64_t clock_ticks(bool precise);
uint64_t clock_ticks_to_milliseconds(uint64_t ticks, bool precise);

}  // namespace quarnel
