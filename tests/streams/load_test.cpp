// Many instances at once, many threads on one processor, and many frames.
//
//   QUARNEL_LONG_RUN=100000 streams_test --gtest_filter='*LongRun*'
#include <malloc.h>
#include <sched.h>

#include <cstdlib>
#include <future>
#include <latch>

#include "api/instance.h"
#include "streams/rate_case.h"

namespace quarnel::test {
namespace {

using S = enc_settings;

// The row's changes come after the size, so a row can bring its own: Fade is coded at 96 by 160
// whatever the caller asks for.
enc_settings settings_of(const stream_case& row, int width, int height) {
    enc_settings settings = changed(constant_qp_settings(width, height), row.changes);
    EXPECT_TRUE(make_valid(settings)) << take_messages();
    return settings;
}

const stream_case unlike_cases[] = {
    {"Portable", {baseline, set(&S::cpu_opt, H264Q_CPU_PORTABLE)}},
    {"Pyramid", {b_pictures(3, true, true), exact_rate, set(&S::cpu_opt, H264Q_CPU_SSE2)}},
    {"Fade", {main_profile, cavlc, size(96, 160)}, {}, content::fade},
    {"Deep", {high_422_10, set(&S::slice_arg, 3), set(&S::adaptive_b_frames, 1)}, {}, content::cuts},
    {"NineBits", {format(H264Q_PROFILE_HIGH_10, H264Q_CHROMA_420, 9), qp(4)}, {}, content::saturated, 4},
    {"Fields", {field_pictures, cbr(256000)}, {}, content::woven},
    {"Mbaff", {mbaff_frames, set(&S::use_scaling_matrix, 1)}, {}, content::patchwork},
    {"Masking", {monochrome, vbr(128000), set(&S::masking_strength_contrast, 80)}},
};

std::vector<uint8_t> stream_of(const stream_case& row, int threads) {
    return encode(changed(settings_of(row, 64, 96), {set(&S::num_threads, threads)}), row.kind, row.frames).stream;
}

TEST(Load, InstancesOnEightThreadsGiveTheBytesThatTheyGiveAlone) {
    std::vector<std::vector<uint8_t>> alone;
    for (const stream_case& row : unlike_cases) alone.push_back(stream_of(row, 2));

    // The runs differ in length, so in later rounds one instance starts or stops while the others code.
    std::latch start(std::ssize(unlike_cases));
    std::vector<std::future<void>> hosts;
    for (size_t i = 0; i < alone.size(); ++i) {
        // The policy has to be async. A deferred host would start only in get(), and the first
        // would then wait at the latch for seven others that had not begun. The index is captured
        // by value because the loop moves on.
        hosts.push_back(std::async(std::launch::async, [&, i] {
            start.arrive_and_wait();
            for (int round = 0; round < 3; ++round)
                EXPECT_TRUE(stream_of(unlike_cases[i], 2) == alone[i]) << unlike_cases[i].name;
        }));
    }
    for (std::future<void>& host : hosts) host.get();
}

TEST(Load, SixteenThreadsFinishOnOneProcessor) {
    const stream_case cases[] = {
        {"Wavefront", {size(64, 320)}, {}, content::patchwork, 6},
        {"Slices", {size(64, 640), high_422_10, set(&S::slice_arg, 18), set(&S::adaptive_b_frames, 1)}},
    };
    for (const stream_case& row : cases) {
        // A thread passes its processors on to those that it starts.
        auto confined = std::async(std::launch::async, [&] {
            // The confinement happens in a thread of its own, so the thread that runs the tests
            // keeps all its processors. For sched_setaffinity, 0 means the calling thread.
            cpu_set_t one{};
            CPU_SET(sched_getcpu(), &one);
            EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
            return stream_of(row, 16);
        });
        EXPECT_TRUE(confined.get() == stream_of(row, 1)) << row.name;
    }
}

// ---- Long runs ----

/// By default enough for idr_pic_id, which wraps after 1024 pictures.
int long_run_frames() {
    const char* choice = std::getenv("QUARNEL_LONG_RUN");
    // Text that is no number gives 0. NeedsNoMoreMemoryThanAShortOne takes 100 off for its first
    // part, so a choice should be well above that.
    return choice ? std::atoi(choice) : 1100;
}

// Four bits make a counter wrap after 16 values, so frame_num goes round many times in 1100
// frames. An IDR picture would reset it first, which is why nothing here may call for one.
const setting_change short_counters =
    all_of({set(&S::idr_interval, 0), set(&S::min_idr_interval, 0), set(&S::use_scene_detection, 0),
            set(&S::log2_max_frame_num, 4), set(&S::log2_max_poc, 4)});

const stream_case long_cases[] = {
    {"IdrPictures", {b_pictures(0), set(&S::idr_interval, 1), set(&S::idr_frequency, 1)}},
    {"Pyramid", {b_pictures(3, true, true), short_counters}},
    {"OrderFromFrameNum", {b_pictures(0), short_counters, set(&S::pic_order_cnt_type, 2)}},
    {"Fields", {field_pictures, short_counters}},
    {"OpenGopsAtConstantRate", {cbr(64000), set(&S::idr_frequency, 0), set(&S::log2_max_poc, 16)}},
};

class LongRun : public testing::TestWithParam<stream_case> {
protected:
    // One pair of macroblocks on one thread keeps each frame cheap. GoogleTest sets the parameter
    // before it builds the fixture, so GetParam works in an initialiser.
    const enc_settings settings = changed(settings_of(GetParam(), 16, 32), {set(&S::num_threads, 1)});
    const int frames = long_run_frames();
};

TEST_P(LongRun, DecodesExactlyAcrossTheWrapsOfItsCounters) {
    EXPECT_EQ(decoder_mismatch(encode(settings, content::moving, frames)), "");
}

int64_t heap_in_use() {
    const struct mallinfo2 heap = mallinfo2();
    // uordblks leaves out the blocks that malloc maps by themselves, usually the large ones;
    // hblkhd adds them.
    return static_cast<int64_t>(heap.uordblks + heap.hblkhd);
}

TEST_P(LongRun, NeedsNoMoreMemoryThanAShortOne) {
    // Without the worker, the queue is as full in the first frames as it will ever be.
    test_encoder encoder(changed(settings, {set(&S::use_worker_thread, 0)}));
    // Whatever the test collected from each picture would count as growth, so the hook and the
    // info are taken away.
    encoder.instance()->hooks.observe_picture = nullptr;
    encoder.stream()->info = nullptr;
    encoder.stream()->chunk_size = [](output_stream*, const uint8_t*, uint32_t) { return 1; };
    // Gives the same address each time, one byte at a time, so the stream is dropped and takes no
    // heap.
    encoder.stream()->request = [](output_stream*, uint32_t) {
        static uint8_t dropped;
        return &dropped;
    };

    encoder.put(content::moving, 100);
    const int64_t early = heap_in_use();
    if (early == 0) GTEST_SKIP() << "a sanitizer has replaced the heap";
    encoder.put(content::moving, frames - 100);
    // With the default 1100 frames this covers 1000: a leak of 16 bytes a frame makes 16000 and
    // fails, while the margin absorbs small changes that happen once.
    EXPECT_LT(heap_in_use() - early, 8192);
}

INSTANTIATE_TEST_SUITE_P(Streams, LongRun, testing::ValuesIn(long_cases), name_of_case);

}  // namespace
}  // namespace quarnel::test
