// Work in bands, on the calling thread and the pool's free threads.
#include "pipeline/band_jobs.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quarnel {
namespace {

// Many short runs in a row, so that helpers asked for by one run start during the next.
TEST(BandJobs, RunEveryBandOnceOnTheCallerOrAFreeThread) {
    for (const int threads : {tp_no_threads, 1, 4}) {
        thread_pool pool(threads);
        band_jobs bands(pool, pool.thread_count());
        EXPECT_EQ(bands.has_helpers(), threads > 0);
        for (const int count : {0, 1, 2, 7, 300}) {
            for (int round = 0; round < 20; ++round) {
                std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
                bands.run(count, [&](int band) { ++runs[static_cast<size_t>(band)]; });
                for (int band = 0; band < count; ++band) {
                    ASSERT_EQ(runs[static_cast<size_t>(band)], 1)
                        << threads << " threads, " << count << " bands, round " << round << ", band " << band;
                }
            }
        }
    }
}

TEST(BandJobs, TheCallerRunsThemAllWhenNoThreadIsFree) {
    thread_pool pool(1);
    event left;
    const auto block = [](void* events) noexcept {
        static_cast<event*>(events)[0].set();
        static_cast<event*>(events)[1].wait();
    };
    event events[2];
    tp_submit(pool, {block, events, &left});
    events[0].wait();

    band_jobs bands(pool, 1);
    std::vector<std::thread::id> ran_on(50);
    bands.run(50, [&](int band) { ran_on[static_cast<size_t>(band)] = std::this_thread::get_id(); });
    EXPECT_THAT(ran_on, testing::Each(std::this_thread::get_id()));
    events[1].set();
    left.wait();
}

// A helper would wait behind the jobs of the others, and waiting for it would run those inside this one.
TEST(BandJobs, AThreadOfThePoolRunsThemAllItself) {
    struct bands_in_a_job {
        band_jobs& bands;
        std::thread::id runner;
        std::vector<std::thread::id> ran_on = std::vector<std::thread::id>(50);

        static void run(void* self) {
            auto& job = *static_cast<bands_in_a_job*>(self);
            job.runner = std::this_thread::get_id();
            job.bands.run(50, [&](int band) { job.ran_on[static_cast<size_t>(band)] = std::this_thread::get_id(); });
        }
    };
    thread_pool pool(4);
    band_jobs bands(pool, pool.thread_count());
    bands_in_a_job job{bands, {}};
    job_group group(pool, 1);
    tp_group_add(group, bands_in_a_job::run, &job);
    tp_group_wait(group);
    EXPECT_NE(job.runner, std::this_thread::get_id());
    EXPECT_THAT(job.ran_on, testing::Each(job.runner));
}

// Rows from a first one above zero, as a border has them, to an end that is not a whole number of bands away.
TEST(BandJobs, RowsAreEachInOneBandOfAtMostTheSize) {
    thread_pool pool(4);
    band_jobs bands(pool, pool.thread_count());
    for (const int end_row : {-32, -31, 0, 64, 301}) {
        std::vector<std::atomic<int>> covered(static_cast<size_t>(end_row + 32));
        std::atomic<int> calls = 0;
        bands.run_rows(-32, end_row, 64, [&](int first, int end) {
            ++calls;
            EXPECT_EQ((first + 32) % 64, 0);
            EXPECT_LE(end - first, 64);
            EXPECT_LE(end, end_row);
            for (int row = first; row < std::min(end, end_row); ++row) ++covered[static_cast<size_t>(row + 32)];
        });
        EXPECT_EQ(calls, (end_row + 32 + 63) / 64) << end_row;
        for (size_t row = 0; row < covered.size(); ++row) ASSERT_EQ(covered[row], 1) << end_row << ", row " << row;
    }
}

}  // namespace
}  // namespace quarnel
