// Pictures that have to be coded again, the life of the host's user data, and rows that find no thread.
#include "pipeline/picture_encoder.h"

#include <gmock/gmock.h>

#include <array>
#include <chrono>
#include <future>
#include <vector>

#include "pipeline/front_end.h"

namespace quarnel {
namespace {

using S = internal_settings;

struct whole_pipeline : front_end {
    explicit whole_pipeline(const settings_change& change) : front_end(change) {
        inspect = [this](queued_picture& picture) { pic_encode_picture(encoder, picture, buffer.target); };
    }

    std::string last_access_unit() const {
        const auto bytes = bs_bytes(encoder.access_unit);
        return {bytes.begin(), bytes.end()};
    }

    const edge_filter_pointers filters = dbf_init_dispatch({});
    picture_encoder encoder{core, rc, {.kernels = &kernels, .motion_tables = &tables}, filters};
};

TEST(PictureEncoder, RaisesTheQpInShrinkingStepsUnlessLive) {
    for (const int live : {0, 1}) {
        whole_pipeline stages([=](S& s) { s.QuantI = 10, s.slice_size_limit = 8000, s.LiveMode = live; });
        std::string notices;
        stages.encoder.note = [&](const char* note) { notices.append(note).push_back('\n'); };
        testing::internal::CaptureStdout();
        stages.put_still(1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // a host may write its stream there
        EXPECT_EQ(stages.coded[0].largest_slice_bits <= 8000, !live);
        if (live) continue;
        EXPECT_THAT(notices, testing::StartsWith("requant frame 0 with qp 18\t pic type I\n"));
        const int qp = stages.coded[0].qp_max;
        EXPECT_THAT(notices, testing::HasSubstr(std::to_string(qp - 1).append("\t pic type I\nrequant frame 0")));
    }
}

TEST(PictureEncoder, AnAvcIntraFrameDropsCoefficientsRatherThanGrow) {
    for (const int video_type : {video_type_intra_class50, video_type_intra_class100}) {
        whole_pipeline stages([=](S& s) {
            s.VideoType = video_type, s.Profile = profile_idc_high422, s.TransformType = transform_4x4_and_8x8;
            s.EntropyMode = video_type == video_type_intra_class50;
            s.SeiMask = sei_mask_unregistered_user_data;
            s.MaxIntraPeriod = s.WriteAUD = 1, s.SliceArgument = 10, s.QuantI = 51;
        });
        std::vector<uint8_t> noise = textured_picture(stages.size, 0);
        for (uint32_t i = 0; i < noise.size(); ++i) noise[i] = scrambled(i) >> 31 ? 255 : 0;
        stages.rc.intra_budget.slice_bytes = 400;
        stages.put(noise);
        EXPECT_EQ(stages.last_access_unit().size(), 512u + stages.rc.intra_budget.frame_bytes());
        EXPECT_NE(stages.encoder.primary->slices[0]->desc.kept, kept_coefficients::all);
    }
}

TEST(PictureEncoder, SequenceUserDataWaitsForTheNextSpsAndGoesOutOnce) {
    const uint8_t text[] = "\xB5greetings";
    sei_user_data item{H264Q_SEI_REGISTERED, sizeof text - 1, text, 0, 0, nullptr};
    whole_pipeline stages([](S& s) { s.MaxIntraPeriod = 2, s.SeiMask = sei_mask_registered_user_data; });
    std::string seen;
    for (int frame = 0; frame < 5; ++frame) {
        frame_options options;
        if (frame == 1) options.sequence_user_data = &item;
        stages.put(textured_picture(stages.size, 0), options);
        const bool written = stages.last_access_unit().find("greetings") != std::string::npos;
        seen += written ? 'w' : item.state == H264Q_SEI_ATTACHED ? 'a' : '-';
    }
    EXPECT_EQ(seen, "-aw--");
}

/// Takes a thread of the pool until it is released.
struct held_thread {
    static void hold(void* self) noexcept {
        auto& held = *static_cast<held_thread*>(self);
        held.started.set();
        held.released.wait();
    }

    event started;
    event released;
};

TEST(PictureEncoder, CodesTheRowsItselfWhenThePoolCannotQueueThem) {
    const auto two_threads = [](S& s) { s.NumThreads = 2; };
    whole_pipeline free(two_threads);
    free.put_still(2);

    // Both threads are held and the queue is full, so only the thread that hands out the rows can code them. `held`
    // comes first, so that it outlives the pool's threads, which may leave hold() after the test has gone on.
    std::array<held_thread, 2> held;
    whole_pipeline stages(two_threads);
    for (held_thread& thread : held) ASSERT_TRUE(tp_try_submit(stages.encoder.pool, {held_thread::hold, &thread}));
    for (held_thread& thread : held) thread.started.wait();
    while (tp_try_submit(stages.encoder.pool, {[](void*) noexcept {}})) continue;
    stages.put_still(2);
    for (held_thread& thread : held) thread.released.set();

    EXPECT_EQ(stages.last_access_unit(), free.last_access_unit());
    EXPECT_EQ(stages.coded.size(), 2u);
}

TEST(PictureEncoder, CodesTheLastSliceItselfWhereThePoolLeavesItAProcessor) {
    const auto every_processor = [](S& s) { s.NumThreads = 0; };
    whole_pipeline free(every_processor);
    if (!free.encoder.pool.leaves_a_processor()) GTEST_SKIP() << "needs eight processors";
    free.put_still(2);

    // With every thread of the pool held, only the thread that codes the pictures can code their rows.
    std::vector<held_thread> held(static_cast<size_t>(free.encoder.pool.thread_count()));
    whole_pipeline stages(every_processor);
    for (held_thread& thread : held) ASSERT_TRUE(tp_try_submit(stages.encoder.pool, {held_thread::hold, &thread}));
    for (held_thread& thread : held) thread.started.wait();
    std::future<void> coding = std::async(std::launch::async, [&] { stages.put_still(2); });
    // Were the slice queued, it would wait for the held threads: they are let go after a minute, whatever happens.
    const bool alone = coding.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    for (held_thread& thread : held) thread.released.set();
    coding.get();

    EXPECT_TRUE(alone);
    EXPECT_EQ(stages.last_access_unit(), free.last_access_unit());
    EXPECT_EQ(stages.coded.size(), 2u);
}

}  // namespace
}  // namespace quarnel
