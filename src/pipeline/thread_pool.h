// A fixed set of threads that share one bounded job queue, and groups of jobs that are awaited together.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <vector>

#include "base/platform.h"

namespace quarnel {

struct tp_job {
    /// Work that can throw belongs in a job_group, which hands the exception to its waiter.
    void (*function)(void*) noexcept = nullptr;
    void* argument = nullptr;
    event* done = nullptr;  ///< set after the function has returned; may be null
    uint64_t tag = 0;       ///< a worker prefers jobs with the tag of its last one; 0 means none
};

/// The tag of a job that is taken before every other, and that long jobs run between their steps.
inline constexpr uint64_t tp_urgent_tag = UINT64_MAX;

/// The jobs that wait for a thread, oldest first. Its pool guards it.
struct tp_queue {
    static constexpr int capacity = 63;

    std::array<tp_job, capacity> jobs;
    int count = 0;
};

/// False, and no change, when the queue is full.
bool tp_queue_push(tp_queue& queue, const tp_job& job);

/// Takes the oldest urgent job, else the oldest with the tag, else the oldest of all. False when the queue is empty.
bool tp_queue_pop(tp_queue& queue, tp_job& job, uint64_t preferred_tag);

inline constexpr int tp_no_threads = -2;

/// What the thread that hands a pool its largest jobs does meanwhile.
enum class pool_caller : uint8_t {
    waits,  ///< it sleeps until they are done
    works,  ///< it works beside the pool's threads
};

class thread_pool {
public:
    /// `count` 0 or -1 means one thread per usable processor, other negative counts none. When there is a thread for
    /// every usable processor, and at least eight, each thread keeps to a processor of its own. A caller that works
    /// is then left the last processor: the pool has one thread fewer, which keep to the others.
    /// Throws std::system_error when a thread cannot be started.
    explicit thread_pool(int count, bool tag_affinity = true, pool_caller caller = pool_caller::waits);
    /// Ends every thread after its current job. Jobs that are still queued never run.
    ~thread_pool() { stop(); }

    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    int thread_count() const { return static_cast<int>(workers_.size()); }

    /// Whether a processor is left to the caller, which may then wait for its jobs without sleeping.
    bool leaves_a_processor() const { return leaves_a_processor_; }

    friend bool tp_try_submit(thread_pool& pool, const tp_job& job);
    friend bool tp_help_one(thread_pool& pool);
    friend bool tp_is_own_thread(const thread_pool& pool);
    friend bool tp_urgent_waiting(const thread_pool& pool);
    friend bool tp_run_urgent(thread_pool& pool);

private:
    struct tp_worker {
        thread handle;
        uint64_t last_tag = 0;
    };

    void tp_worker_main(tp_worker& worker);
    void stop();
    /// With the lock held: tp_queue_pop, counting the urgent jobs.
    bool take(tp_job& job, uint64_t preferred_tag);
    /// With the lock held: the worker that is the calling thread, if any.
    std::vector<tp_worker>::const_iterator own_worker() const;

    const bool tag_affinity_;
    const bool leaves_a_processor_;
    mutable critical_section lock_;  ///< guards everything below
    std::condition_variable work_arrived_;
    tp_queue queue_;
    std::atomic<int> urgent_jobs_ = 0;  ///< in the queue; read without the lock
    bool stopping_ = false;
    std::vector<tp_worker> workers_;
};

/// Queues the job. False, and the job is not run, when the pool has no threads or its queue is full.
bool tp_try_submit(thread_pool& pool, const tp_job& job);

/// Queues the job, or runs it at once on the calling thread when it cannot be queued.
void tp_submit(thread_pool& pool, const tp_job& job);

/// On one of the pool's own threads, runs one queued job; returns whether it did.
bool tp_help_one(thread_pool& pool);

/// Whether the calling thread is one of the pool's.
bool tp_is_own_thread(const thread_pool& pool);

/// Whether an urgent job is queued, without the pool's lock: an answer that may already be out of date.
inline bool tp_urgent_waiting(const thread_pool& pool) {
    return pool.urgent_jobs_.load(std::memory_order_relaxed) > 0;
}

/// Runs a queued urgent job on the calling thread, if there is one, and returns whether it did. A job that goes on
/// for long calls it between its steps.
bool tp_run_urgent(thread_pool& pool);

/// Used by one thread at a time. Must be destroyed before its pool.
class job_group {
public:
    job_group(thread_pool& pool, int capacity) : pool_(pool), slots_(static_cast<size_t>(capacity)) {}
    /// Waits for the jobs that are still outstanding.
    ~job_group();

    job_group(const job_group&) = delete;
    job_group& operator=(const job_group&) = delete;

    friend bool tp_group_add(job_group& group, void (*function)(void*), void* argument, uint64_t tag);
    friend bool tp_group_poll(job_group& group);
    friend void tp_group_wait(job_group& group);

private:
    struct slot {
        void (*function)(void*) = nullptr;
        void* argument = nullptr;
        std::exception_ptr failure;
        event done;
    };

    static void run_slot(void* job_slot) noexcept;
    void finish_batch();

    thread_pool& pool_;
    std::vector<slot> slots_;
    size_t count_ = 0;
};

/// Submits a job. False, and the job is not run, when the group already holds as many as its capacity.
bool tp_group_add(job_group& group, void (*function)(void*), void* argument, uint64_t tag = 0);

/// Whether every job has ended. If so the group is empty again, and the first exception that a job threw is rethrown.
bool tp_group_poll(job_group& group);

/// Waits for every job and empties the group, then rethrows the first exception that a job threw.
void tp_group_wait(job_group& group);

/// Adds `count` jobs that help the caller with work that it does itself too, unless helpers added before are still
/// outstanding: those are not waited for, and join whatever work there is when they start.
void tp_group_add_helpers(job_group& group, int count, void (*function)(void*), void* argument);

}  // namespace quarnel
