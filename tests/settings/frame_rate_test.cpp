// Frame rates, time bases and the codes derived from them.
#include "settings/frame_rate.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// Checks how a given rate and time base are reconciled, and how rates map to codes and video
// formats. A nonzero rate outweighs a time base that contradicts it: 25 with 30000/1001 becomes
// 27000000/1080000, which is 25 again. A rate of 0 is taken from the time base, or becomes 25 if
// the tick is 0 too.
TEST(FrameRate, RateAndTimeBaseAreMadeToAgree) {
    struct timing {
        double fps;
        int32_t time_scale;
        int32_t tick;
    };
    const struct {
        timing given;
        timing expected;
        // Rows that name no type use the main one; the 1seg rows show the same 25 fps moved to
        // 15000/1001.
        int32_t video_type = H264Q_TYPE_MAIN;
    } cases[] = {
        {{25, 30000, 1001}, {25, 27000000, 1080000}},
        {{29.975, 30000, 1001}, {fps_29_97, 30000, 1001}},
        {{23.98, 0, 0}, {fps_23_976, 27000000, 1126125}},
        {{2, 25, 1}, {2, 5400000, 2700000}},
        {{0, 50, 1}, {50, 50, 1}},
        {{0, 50, 0}, {25, 27000000, 1080000}},
        {{25, 25, 1}, {15000.0 / 1001, 15000, 1001}, H264Q_TYPE_1SEG},
        {{6, 25, 1}, {12000.0 / 2002, 12000, 2002}, H264Q_TYPE_1SEG},
        {{1, 25, 1}, {12000.0 / 8008, 12000, 8008}, H264Q_TYPE_1SEG},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.given.fps);
        enc_settings settings{};
        settings.video_type = row.video_type;
        settings.frame_rate = row.given.fps;
        settings.time_scale = row.given.time_scale;
        settings.num_units_in_tick = row.given.tick;
        api_normalize_frame_rate(settings);
        // Compared exactly: 29.975 has to land on fps_29_97 itself, not near it.
        EXPECT_EQ(double{settings.frame_rate}, row.expected.fps);
        EXPECT_EQ(settings.time_scale, row.expected.time_scale);
        EXPECT_EQ(settings.num_units_in_tick, row.expected.tick);
    }
}

TEST(FrameRate, CodesAndVideoFormats) {
    int code = 0;
    // The rates stand in code order, so the counter demands 0 for 15.0 up to 8 for 60.0.
    for (const double fps : {15.0, 23.976, 24.0, 25.0, fps_29_97, 30.0, 50.0, fps_59_94, 60.0})
        EXPECT_EQ(api_frame_rate_code(fps), code++) << fps;
    EXPECT_EQ(api_frame_rate_code(0), H264Q_FPS_OTHER);

    EXPECT_EQ(api_default_video_format(H264Q_VIDEO_FORMAT_SECAM, 30, 480), H264Q_VIDEO_FORMAT_SECAM);
    // A rate of 50 decides for PAL even at 480 lines; at 24 the height decides.
    EXPECT_EQ(api_default_video_format(H264Q_VIDEO_FORMAT_AUTO, 50, 480), H264Q_VIDEO_FORMAT_PAL);
    EXPECT_EQ(api_default_video_format(H264Q_VIDEO_FORMAT_AUTO, 24, 480), H264Q_VIDEO_FORMAT_NTSC);
    EXPECT_EQ(api_default_video_format(H264Q_VIDEO_FORMAT_AUTO, 24, 720), H264Q_VIDEO_FORMAT_UNSPECIFIED);
}

}  // namespace
}  // namespace quarnel
