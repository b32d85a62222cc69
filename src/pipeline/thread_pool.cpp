/*
 * Runs queued jobs on a fixed set of threads and lets the submitting side wait for them in groups.
 * A job goes through tp_submit() into the queue, a worker or a helping thread takes it out under
 * the pool's lock, and it runs with the lock released, so that it may submit jobs itself. When the
 * queue is full or there are no threads, the submitter runs the job instead of blocking. A
 * job_group wraps each job in a slot that carries its exception back to the waiter.
 */
#include "pipeline/thread_pool.h"

#include <algorithm>
#include <utility>

namespace quarnel {
namespace {

// The event is set last, because a waiter may reuse or free what the argument points to as soon as
// it sees it.
void run_job(const tp_job& job) {
    job.function(job.argument);
    if (job.done) job.done->set();
}

// Rows of a wavefront wait for one another, so two of them on one processor hold up every row below while another
// processor idles. With eight threads the system did that often enough to cost a quarter of the speed; with two or
// four, pinned threads lost more to the host's thread taking their processor than they gained.
constexpr int fewest_pinned_threads = 8;

bool asks_for_every_processor(int count) {
    return count == 0 || count == -1;
}

// Negative counts other than -1 become 0 threads. On 8 processors a count of 0 gives 8 threads, or
// 7 when one is left to the caller.
size_t threads_for(int count, bool leaves_a_processor) {
    if (leaves_a_processor) return static_cast<size_t>(usable_processor_count() - 1);
    return static_cast<size_t>(asks_for_every_processor(count) ? usable_processor_count() : std::max(count, 0));
}

}  // namespace

bool tp_queue_push(tp_queue& queue, const tp_job& job) {
    if (queue.count == tp_queue::capacity) return false;
    queue.jobs[queue.count++] = job;
    return true;
}

// With queued tags 5, 7, urgent, 7 and a preferred tag of 7, successive calls take the urgent job,
// the older 7, the other 7 and then 5.
bool tp_queue_pop(tp_queue& queue, tp_job& job, uint64_t preferred_tag) {
    if (queue.count == 0) return false;
    const auto first = queue.jobs.begin();
    const auto end = first + queue.count;
    const auto oldest_with = [&](uint64_t tag) {
        return std::find_if(first, end, [&](const tp_job& queued) { return queued.tag == tag; });
    };
    auto chosen = oldest_with(tp_urgent_tag);
    // Tag 0 is not searched for, as it would put untagged jobs ahead of older tagged ones.
    if (chosen == end && preferred_tag != 0) chosen = oldest_with(preferred_tag);
    if (chosen == end) chosen = first;
    job = *chosen;
    // Closing the gap keeps the queue oldest first, which the searches from the front rely on. The
    // job has to be copied out before this overwrites it.
    std::move(chosen + 1, end, chosen);
    --queue.count;
    return true;
}

// The initialisers depend on the order of the members: `leaves_a_processor_` is declared before
// `workers_`, whose size it decides. That size never changes afterwards, so the references held by
// the running threads stay valid.
thread_pool::thread_pool(int count, bool tag_affinity, pool_caller caller)
    : tag_affinity_(tag_affinity),
      leaves_a_processor_(caller == pool_caller::works && asks_for_every_processor(count) &&
                          usable_processor_count() >= fewest_pinned_threads),
      workers_(threads_for(count, leaves_a_processor_)) {
    // A pool with fewer threads than processors may share the machine with others, and is left to the system.
    const int threads_with_caller = thread_count() + (leaves_a_processor_ ? 1 : 0);
    // On 8 processors with a working caller, 7 threads and the caller make 8, so the threads are
    // pinned to processors 0 to 6. Eight threads on 16 processors stay unpinned.
    const bool pinned = threads_with_caller >= fewest_pinned_threads && threads_with_caller == usable_processor_count();
    try {
        for (size_t i = 0; i < workers_.size(); ++i) {
            tp_worker& worker = workers_[i];
            worker.handle = thread([this, &worker] { tp_worker_main(worker); });
            if (pinned) pin_thread_to_processor(worker.handle, static_cast<int>(i));
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the threads already started must
        // be ended here, before the members they use go away.
        stop();
        throw;
    }
}

void thread_pool::stop() {
    {
        // Setting the flag under the lock keeps a worker from missing it between testing its
        // condition and falling asleep. The joins come after the lock is released, since a waking
        // worker needs it.
        const scoped_lock guard(lock_);
        stopping_ = true;
    }
    work_arrived_.notify_all();
    for (tp_worker& worker : workers_) {
        if (worker.handle.joinable()) worker.handle.join();
    }
}

auto thread_pool::own_worker() const -> std::vector<tp_worker>::const_iterator {
    return std::find_if(workers_.begin(), workers_.end(),
                        [](const tp_worker& worker) { return worker.handle.get_id() == std::this_thread::get_id(); });
}

bool thread_pool::take(tp_job& job, uint64_t preferred_tag) {
    if (!tp_queue_pop(queue_, job, preferred_tag)) return false;
    if (job.tag == tp_urgent_tag) urgent_jobs_.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

void thread_pool::tp_worker_main(tp_worker& worker) {
    // The job runs in the loop's step expression, after the body's scope has ended and `guard` has
    // released the lock.
    for (tp_job job;; run_job(job)) {
        std::unique_lock guard(lock_);
        // The condition itself takes the job out of the queue. It tests `stopping_` first, so no
        // further job is taken once the pool is stopping.
        work_arrived_.wait(guard, [&] { return stopping_ || take(job, worker.last_tag); });
        if (stopping_) return;
        // An urgent job does not replace the remembered tag, so the worker returns to the kind of
        // work it had before.
        if (tag_affinity_ && job.tag != tp_urgent_tag) worker.last_tag = job.tag;
    }
}

bool tp_try_submit(thread_pool& pool, const tp_job& job) {
    {
        const scoped_lock guard(pool.lock_);
        if (pool.workers_.empty() || !tp_queue_push(pool.queue_, job)) return false;
        // Counted under the same lock as the push, so no thread can take the job and lower the
        // count before it was raised.
        if (job.tag == tp_urgent_tag) pool.urgent_jobs_.fetch_add(1, std::memory_order_relaxed);
    }
    pool.work_arrived_.notify_one();
    return true;
}

void tp_submit(thread_pool& pool, const tp_job& job) {
    if (!tp_try_submit(pool, job)) run_job(job);
}

bool tp_help_one(thread_pool& pool) {
    tp_job job;
    {
        const scoped_lock guard(pool.lock_);
        if (pool.stopping_) return false;
        const auto self = pool.own_worker();
        // Threads from outside the pool get false. A pool thread that is about to wait can run a
        // queued job here first, instead of only holding up the queue.
        if (self == pool.workers_.end() || !pool.take(job, self->last_tag)) return false;
    }
    run_job(job);
    return true;
}

bool tp_is_own_thread(const thread_pool& pool) {
    const scoped_lock guard(pool.lock_);
    return pool.own_worker() != pool.workers_.end();
}

bool tp_run_urgent(thread_pool& pool) {
    // This test without the lock keeps frequent calls cheap while nothing urgent is queued.
    if (!tp_urgent_waiting(pool)) return false;
    tp_job job;
    {
        const scoped_lock guard(pool.lock_);
        // Under the lock the count is exact. Without an urgent job, take() would hand out any other.
        if (pool.stopping_ || !tp_urgent_waiting(pool) || !pool.take(job, tp_urgent_tag)) return false;
    }
    run_job(job);
    return true;
}

// The jobs hold pointers into `slots_`, so the slots must outlive them. Exceptions not yet
// collected are dropped here.
job_group::~job_group() {
    for (size_t i = 0; i < count_; ++i) slots_[i].done.wait();
}

void job_group::run_slot(void* job_slot) noexcept {
    slot& job = *static_cast<slot*>(job_slot);
    try {
        job.function(job.argument);
    } catch (...) {
        // Stored before run_job() sets the event, so a waiter that has seen the event finds the
        // failure in place.
        job.failure = std::current_exception();
    }
}

// Every job must have ended. "First" goes by the order of adding, not of failing. All failures are
// cleared and the count is zeroed before the rethrow, so the group can be used again even when
// this throws.
void job_group::finish_batch() {
    std::exception_ptr first_failure;
    for (size_t i = 0; i < count_; ++i) {
        const std::exception_ptr failure = std::exchange(slots_[i].failure, nullptr);
        if (!first_failure) first_failure = failure;
    }
    count_ = 0;
    if (first_failure) std::rethrow_exception(first_failure);
}

bool tp_group_add(job_group& group, void (*function)(void*), void* argument, uint64_t tag) {
    // Slots are freed only all together, so jobs that have ended still count until a poll or wait
    // empties the group.
    if (group.count_ == group.slots_.size()) return false;
    job_group::slot& job = group.slots_[group.count_++];
    job.function = function;
    job.argument = argument;
    // The reset must precede the submission: the job may end before tp_submit() returns, and a
    // later reset would erase its signal.
    job.done.reset();
    tp_submit(group.pool_, {job_group::run_slot, &job, &job.done, tag});
    return true;
}

bool tp_group_poll(job_group& group) {
    // On a pool thread this may run any queued job, not just one of the group's, so a poll can
    // take as long as that job.
    if (group.count_ > 0) tp_help_one(group.pool_);
    for (size_t i = 0; i < group.count_; ++i) {
        if (!group.slots_[i].done.poll()) return false;
    }
    group.finish_batch();
    return true;
}

void tp_group_add_helpers(job_group& group, int count, void (*function)(void*), void* argument) {
    // The poll also rethrows a failure of the earlier helpers, in which case no new ones are
    // added. Helpers beyond the group's capacity are left out.
    if (!tp_group_poll(group)) return;
    for (int i = 0; i < count; ++i) tp_group_add(group, function, argument);
}

void tp_group_wait(job_group& group) {
    if (group.count_ > 0) tp_help_one(group.pool_);
    for (size_t i = 0; i < group.count_; ++i) group.slots_[i].done.wait();
    group.finish_batch();
}

}  // namespace quarnel
