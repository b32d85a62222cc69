// The bytes of a stream depend neither on the threads nor on the instruction set.
#include "api/instance.h"
#include "streams/stream_case.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace quarnel::test {
namespace {

using S = enc_settings;

const setting_change rate_controlled =
    all_of({set(&S::bit_rate_mode, H264Q_RATE_VBR), set(&S::bit_rate, 400000), set(&S::masking_strength_contrast, 60)});

const stream_case cases[] = {
    {"Progressive", {b_pictures(3, true, true)}, {}, content::patchwork},
    {"Fade", {thorough, hadamard, cavlc}, {}, content::fade, 5},
    {"Slices", {set(&S::slice_arg, 4), high_422_10}, {}, content::patchwork, 6},
    {"RaisedQps", {qp(0)}, {}, content::patchwork, 3},
    {"Fields", {interlaced(H264Q_INTERLACE_FIELDS)}, {}, content::woven, 6},
    {"Mbaff", {interlaced(H264Q_INTERLACE_MBAFF), constrained_intra}, {}, content::patchwork, 6},
    {"RateControl", {rate_controlled}, {}, content::cuts},
    // The masking and detail measures run in bands of rows on the pool.
    {"Masking",
     {set(&S::fgo_strength, 60), set(&S::masking_strength_luma, 40), set(&S::masking_strength_contrast, 50)},
     {},
     content::cuts,
     5},
    // More rows in flight than the pool's queue holds.
    {"ManyRows", {size(32, 1600), set(&S::level_id, 51), set(&S::slice_arg, 20)}, {}, content::moving, 4},
};

class Determinism : public testing::TestWithParam<stream_case> {
protected:
    static std::vector<uint8_t> stream_with(const std::vector<setting_change>& variant) {
        const stream_case& row = GetParam();
        return encode(changed(changed(constant_qp_settings(160, 128), row.changes), variant), row.kind, row.frames)
            .stream;
    }
};

TEST_P(Determinism, AnyThreadsGiveTheSameBytes) {
    const auto expected = stream_with({set(&S::num_threads, 1), set(&S::use_worker_thread, 0)});
    for (const int threads : {0, 1, 2, 5, 16}) {
        EXPECT_TRUE(stream_with({set(&S::num_threads, threads), set(&S::use_worker_thread, threads != 2)}) == expected)
            << threads << " threads";
    }
}

TEST_P(Determinism, ExactPricingIsRepeatableForANumberOfThreads) {
    const std::vector<setting_change> variant = {exact_rate, set(&S::num_threads, 3)};
    EXPECT_TRUE(stream_with(variant) == stream_with(variant));
}

TEST_P(Determinism, AnyInstructionSetGivesTheSameBytes) {
    const auto expected = stream_with({});
    for (int option = H264Q_CPU_PORTABLE; option <= H264Q_CPU_SSSE3; ++option) {
        EXPECT_TRUE(stream_with({set(&S::cpu_opt, option)}) == expected) << "cpu_opt " << option;
    }
}

TEST_P(Determinism, PicturesThatNothingReadsGiveTheSameBytesUnstored) {
    // Without the quality measure or an observer, a picture that is not a reference is not stored as it is coded.
    const stream_case& row = GetParam();
    const enc_settings settings =
        changed(changed(constant_qp_settings(160, 128), row.changes), {set(&S::calc_quality, 0)});
    const encoding observed = encode(settings, row.kind, row.frames);
    test_encoder unobserved(settings);
    unobserved.instance()->hooks.observe_picture = nullptr;
    unobserved.put(row.kind, row.frames);
    EXPECT_TRUE(unobserved.finish().stream == observed.stream);
    EXPECT_NE(observed.picture_types().find('B'), std::string::npos) << "no picture left unstored";
}

INSTANTIATE_TEST_SUITE_P(Streams, Determinism, testing::ValuesIn(cases), name_of_case);

#ifdef __linux__
/// Keeps this process to four of its processors while it lives. By default the pool then has four threads and a slice
/// ten row workers, so that up to ten rows are in progress at once and a row that waits for the one above goes on with
/// whichever thread takes it up.
class on_four_processors {
public:
    on_four_processors() {
        sched_getaffinity(0, sizeof all_, &all_);
        cpu_set_t four;
        CPU_ZERO(&four);
        for (int processor = 0; processor < CPU_SETSIZE && CPU_COUNT(&four) < 4; ++processor) {
            if (CPU_ISSET(processor, &all_)) CPU_SET(processor, &four);
        }
        enough_ = CPU_COUNT(&four) == 4 && sched_setaffinity(0, sizeof four, &four) == 0;
    }
    ~on_four_processors() { sched_setaffinity(0, sizeof all_, &all_); }
    on_four_processors(const on_four_processors&) = delete;
    on_four_processors& operator=(const on_four_processors&) = delete;

    bool enough() const { return enough_; }

private:
    cpu_set_t all_;
    bool enough_ = false;
};

const stream_case moving_row_cases[] = {
    {"Frames", {size(64, 640), b_pictures(2, true, false)}, {}, content::moving, 4},
    {"SlicesBeginWithinRows", {size(64, 640), set(&S::slice_arg, 3)}, {}, content::patchwork, 3},
    {"Fields", {size(64, 640), interlaced(H264Q_INTERLACE_FIELDS)}, {}, content::woven, 3},
    {"Mbaff", {size(64, 640), interlaced(H264Q_INTERLACE_MBAFF)}, {}, content::woven, 3},
    // Each row is deblocked once written, while the rows below it are coded.
    {"Masking", {size(64, 640), set(&S::masking_strength_contrast, 60)}, {}, content::patchwork, 3},
};

class RowsMovingBetweenThreads : public testing::TestWithParam<stream_case> {};

TEST_P(RowsMovingBetweenThreads, GiveTheBytesOfOneThread) {
    const stream_case& row = GetParam();
    const auto stream_with = [&](const std::vector<setting_change>& variant) {
        return encode(changed(changed(constant_qp_settings(64, 640), row.changes), variant), row.kind, row.frames)
            .stream;
    };
    const auto expected = stream_with({set(&S::num_threads, 1), set(&S::use_worker_thread, 0)});
    const on_four_processors four;
    if (!four.enough()) GTEST_SKIP() << "needs four processors";
    EXPECT_TRUE(stream_with({set(&S::num_threads, 0), set(&S::use_worker_thread, 1)}) == expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, RowsMovingBetweenThreads, testing::ValuesIn(moving_row_cases), name_of_case);
#endif

TEST(Updates, ThatEndBPicturesGiveTheSameBytesOnAWorkerThread) {
    // A scene change counts as a flash if the look-ahead has seen another right after it.
    const auto stream_with = [](int use_worker) {
        const enc_settings settings = changed(constant_qp_settings(48, 212), {set(&S::use_worker_thread, use_worker)});
        test_encoder encoder(settings);
        const enc_settings update = changed(settings, {b_pictures(0)});
        EXPECT_EQ(h264QuarnelUpdateSettings(encoder.instance(), &update), H264Q_OK);
        encoder.put(content::patchwork, 6);
        return encoder.finish().stream;
    };
    const auto expected = stream_with(0);
    for (int run = 0; run < 5; ++run) EXPECT_TRUE(stream_with(1) == expected);
}

}  // namespace
}  // namespace quarnel::test
