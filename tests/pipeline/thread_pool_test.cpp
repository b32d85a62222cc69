// The job queue, the pool and job groups.
#include "pipeline/thread_pool.h"

#include <gmock/gmock.h>

#include <atomic>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace quarnel {
namespace {

void note_thread(void* id) noexcept {
    *static_cast<std::thread::id*>(id) = std::this_thread::get_id();
}

// Group jobs take this function as it is; where a job is submitted directly, a noexcept lambda
// wraps it.
void count_up(void* counter) {
    ++*static_cast<std::atomic<int>*>(counter);
}

/// Keeps one thread of the pool busy while it lives.
struct blocked_thread {
    // Returns only after the pool's thread has entered the job, so the job has left the queue by
    // then and the thread is certain to be occupied. With a pool of one thread, whatever is queued
    // afterwards stays queued.
    explicit blocked_thread(thread_pool& pool) {
        const auto block = [](void* self) noexcept {
            static_cast<blocked_thread*>(self)->entered.set();
            static_cast<blocked_thread*>(self)->leave.wait();
        };
        tp_submit(pool, {block, this, &left});
        entered.wait();
    }
    // The pool sets left once the job is over. Without that wait the events could be destroyed
    // while the job still uses them.
    ~blocked_thread() {
        leave.set();
        left.wait();
    }

    event entered, leave, left;
};

// A preferred tag of 0 means no preference: the second pop returns 1, the oldest job, although a
// job with tag 0 is queued. Tag 7 matches nothing and gives the oldest again, 0. The next 2
// overtakes the 3, which comes last because no other job is left.
TEST(ThreadPool, APreferredTagOvertakesAndTheRestKeepTheirOrder) {
    tp_queue queue;
    for (const uint64_t tag : {1, 0, 2, 3, 2}) ASSERT_TRUE(tp_queue_push(queue, {.tag = tag}));
    std::vector<uint64_t> order;
    tp_job job;
    for (const uint64_t preferred : {2, 0, 7, 2, 2}) {
        ASSERT_TRUE(tp_queue_pop(queue, job, preferred));
        order.push_back(job.tag);
    }
    EXPECT_THAT(order, testing::ElementsAre(2, 1, 0, 2, 3));
    EXPECT_FALSE(tp_queue_pop(queue, job, 0));
}

// Both urgent jobs leave first, even though the first pop prefers 2 and a job with that tag is the
// oldest. Only then do the remaining two come out in their own order.
TEST(ThreadPool, AnUrgentJobOvertakesAPreferredTag) {
    tp_queue queue;
    for (const uint64_t tag : {uint64_t{2}, tp_urgent_tag, uint64_t{0}, tp_urgent_tag})
        ASSERT_TRUE(tp_queue_push(queue, {.tag = tag}));
    std::vector<uint64_t> order;
    tp_job job;
    for (const uint64_t preferred : {2, 0, 2, 2}) {
        ASSERT_TRUE(tp_queue_pop(queue, job, preferred));
        order.push_back(job.tag);
    }
    EXPECT_THAT(order, testing::ElementsAre(tp_urgent_tag, tp_urgent_tag, 2, 0));
}

// What a long job calls between its steps.
TEST(ThreadPool, RunsOnlyUrgentJobsWhenAskedForThem) {
    thread_pool pool(1);
    std::atomic<int> plain = 0, urgent = 0;
    {
        // With the only thread blocked, a job can run in this scope only if this thread runs it,
        // so the two counters show exactly what tp_run_urgent did.
        const blocked_thread busy(pool);
        EXPECT_FALSE(tp_urgent_waiting(pool));
        EXPECT_FALSE(tp_run_urgent(pool));
        ASSERT_TRUE(tp_try_submit(pool, {[](void* count) noexcept { count_up(count); }, &plain}));
        // The plain job is waiting here, yet tp_run_urgent leaves it alone and reports that it ran
        // nothing.
        EXPECT_FALSE(tp_run_urgent(pool));
        ASSERT_TRUE(
            tp_try_submit(pool, {[](void* count) noexcept { count_up(count); }, &urgent, nullptr, tp_urgent_tag}));
        EXPECT_TRUE(tp_urgent_waiting(pool));
        EXPECT_TRUE(tp_run_urgent(pool));
        EXPECT_FALSE(tp_urgent_waiting(pool));
        EXPECT_FALSE(tp_run_urgent(pool));
        EXPECT_EQ(urgent, 1);
        EXPECT_EQ(plain, 0);
    }
    // The empty job is queued behind the plain one, so waiting for it gives the plain one its
    // turn. The counters are declared after the pool and die before it, so no job that writes to
    // them may be left over.
    job_group wait_for_the_rest(pool, 1);
    tp_group_add(
        wait_for_the_rest, [](void*) {}, nullptr);
    tp_group_wait(wait_for_the_rest);
    EXPECT_EQ(plain, 1);
}

TEST(ThreadPool, AJobThatCannotBeQueuedRunsOnTheCaller) {
    std::thread::id ran_on;
    event done;
    thread_pool none(tp_no_threads);
    tp_submit(none, {note_thread, &ran_on, &done});
    // The job has run inside tp_submit and its event is already set, so polling is enough.
    EXPECT_TRUE(done.poll());
    // The exchange clears the id, so that the check at the end cannot pass on the value left by
    // this first job.
    EXPECT_EQ(std::exchange(ran_on, {}), std::this_thread::get_id());

    thread_pool pool(1);
    const blocked_thread busy(pool);
    // The blocked thread takes nothing out, so exactly capacity jobs fit and the next one finds no
    // room.
    for (int i = 0; i < tp_queue::capacity; ++i) ASSERT_TRUE(tp_try_submit(pool, {[](void*) noexcept {}}));
    // Returns false although the queue is full of jobs; the caller is the test's thread, not one
    // of the pool's.
    EXPECT_FALSE(tp_help_one(pool));
    tp_submit(pool, {note_thread, &ran_on});
    // Read without waiting for an event: the job that found no room has run before tp_submit
    // returned.
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(ThreadPool, TheOnlyThreadRunsTheJobThatItWaitsFor) {
    thread_pool pool(1);
    job_group outer(pool, 1);
    tp_group_add(
        outer,
        [](void* own_pool) {
            std::atomic<int> count = 0;
            job_group inner(*static_cast<thread_pool*>(own_pool), 1);
            tp_group_add(inner, count_up, &count);
            // The pool's only thread is busy with this very job, so the wait has to run the inner
            // job itself or it would never return. It also keeps count and inner alive until that
            // job is done.
            tp_group_wait(inner);
            EXPECT_EQ(count, 1);
        },
        &pool);
    tp_group_wait(outer);
}

#ifdef __linux__
// Gives the numbers of the processors on which the calling thread may run; the 0 passed to
// sched_getaffinity stands for that thread.
std::set<int> processors_of_this_thread() {
    cpu_set_t allowed;
    EXPECT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::set<int> processors;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &allowed)) processors.insert(processor);
    }
    return processors;
}

// With eight processors the four cases are: 8 threads pinned to all eight; 7 threads unpinned; 7
// threads pinned to all but the last, which is left to the caller; and 7 threads unpinned. With
// four processors nothing is pinned, and the automatic count gives 4 threads whether or not the
// caller works.
TEST(ThreadPool, GivesEachThreadAProcessorOfItsOwnOnlyWhenItHasEightOrMoreAndOneForEveryProcessorOrCaller) {
    const std::set<int> allowed = processors_of_this_thread();
    const int processors = static_cast<int>(allowed.size());
    // A count of 0 asks the pool to choose, so on a single processor the cases with processors - 1
    // would not ask for a fixed number.
    if (processors < 3) GTEST_SKIP() << "needs three processors";
    const bool pins = processors >= 8;

    struct meeting {
        explicit meeting(int count) : threads(count) {}

        const int threads;
        std::atomic<int> arrived = 0;
        critical_section lock;
        std::vector<std::set<int>> seen;
    };
    // Every job waits for all the others, so each has a thread of its own.
    const auto attend = [](void* place) {
        meeting& at = *static_cast<meeting*>(place);
        // This spins until the last job has arrived, so the pool must run as many jobs at once as
        // there are threads; with fewer the test would hang.
        for (++at.arrived; at.arrived < at.threads;) std::this_thread::yield();
        const scoped_lock guard(at.lock);
        at.seen.push_back(processors_of_this_thread());
    };
    // A caller that works is left the last processor, where the pool pins its threads.
    std::set<int> all_but_last = allowed;
    // The set is sorted, so its last element is the highest processor number.
    all_but_last.erase(std::prev(all_but_last.end()));
    struct pool_case {
        int count;
        pool_caller caller;
        bool pinned;
        int threads;
        // A reference to one of the two sets above, which outlive the table.
        const std::set<int>& processors;
    };
    for (const pool_case& test :
         {pool_case{0, pool_caller::waits, pins, processors, allowed},
          pool_case{processors - 1, pool_caller::waits, false, processors - 1, allowed},
          pool_case{0, pool_caller::works, pins, pins ? processors - 1 : processors, pins ? all_but_last : allowed},
          pool_case{processors - 1, pool_caller::works, false, processors - 1, allowed}}) {
        SCOPED_TRACE(testing::Message() << "count " << test.count << ", caller works "
                                        << (test.caller == pool_caller::works));
        thread_pool pool(test.count, true, test.caller);
        EXPECT_EQ(pool.thread_count(), test.threads);
        EXPECT_EQ(pool.leaves_a_processor(), test.caller == pool_caller::works && test.pinned);
        meeting at(pool.thread_count());
        job_group group(pool, at.threads);
        for (int i = 0; i < at.threads; ++i) tp_group_add(group, attend, &at);
        tp_group_wait(group);

        std::set<int> pinned;
        for (const std::set<int>& own : at.seen) {
            EXPECT_EQ(own.size(), test.pinned ? 1u : allowed.size());
            pinned.insert(own.begin(), own.end());
        }
        // In the pinned cases there are as many threads as expected processors and each thread has
        // one, so an equal union also proves that no two threads share a processor.
        EXPECT_EQ(pinned, test.processors);
    }
}
#endif

TEST(JobGroup, IsFullUntilItsJobsHaveEnded) {
    std::atomic<int> count = 0;
    thread_pool pool(1);
    job_group group(pool, 1);
    {
        const blocked_thread busy(pool);
        EXPECT_TRUE(tp_group_add(group, count_up, &count));
        EXPECT_FALSE(tp_group_poll(group));
        // A refused job is dropped, not run on the caller: the count below stays at 1.
        EXPECT_FALSE(tp_group_add(group, count_up, &count));
    }
    tp_group_wait(group);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(tp_group_poll(group));
}

TEST(JobGroup, HandsAnExceptionToTheWaiterAfterEveryJobHasRun) {
    std::atomic<int> count = 0;
    thread_pool pool(4);
    job_group group(pool, 100);
    // Odd rounds add a throwing job first and 99 counting jobs after it, which fills the group's
    // 100 places. The even rounds show that an exception is handed over once and does not reach
    // the next wait.
    for (int round = 1; round <= 50; ++round) {
        const bool fails = round % 2;
        if (fails)
            tp_group_add(
                group, [](void*) { throw std::bad_alloc(); }, nullptr);
        for (int i = 0; i < 99; ++i) tp_group_add(group, count_up, &count, i % 3);
        if (fails) {
            EXPECT_THROW(tp_group_wait(group), std::bad_alloc);
        } else {
            tp_group_wait(group);
        }
        // The total grows by 99 in failing rounds too: after 3 rounds it must be 297, so an early
        // exception neither drops the jobs behind it nor ends the wait before they have run.
        ASSERT_EQ(count, 99 * round);
    }
}

}  // namespace
}  // namespace quarnel
