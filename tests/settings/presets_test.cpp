// The library accepts its own presets, and they hold the values that hosts know.
#include <gmock/gmock.h>

#include "settings/frame_rate.h"
#include "settings/recording_host.h"

namespace quarnel::test {
namespace {

/// Takes the record the way that a new encoder does.
void expect_accepted(enc_settings settings) {
    // Makes rate and time base agree in the local copy first, because validate reads them as they
    // stand, while converted would normalize its own copy anyway.
    api_normalize_frame_rate(settings);
    // Only errors count here; a preset may still draw warnings or notes.
    EXPECT_THAT(validate(&settings).errors, testing::IsEmpty());
    EXPECT_EQ(converted(settings).check(), result_ok);
}

// Checks the record in its own rate mode and then once more with constant QP. The PSP and iPod
// types stop after the first check, because their device rules allow only CBR or VBR and would
// refuse the second.
void expect_accepted_at_any_rate_mode(enc_settings settings) {
    expect_accepted(settings);
    const int32_t type = settings.video_type;
    if (type == H264Q_TYPE_PSP || type == H264Q_TYPE_IPOD || type == H264Q_TYPE_IPOD_640X480) return;
    SCOPED_TRACE("constant QP");
    settings.bit_rate_mode = H264Q_RATE_CONSTANT_QP;
    expect_accepted(settings);
}

TEST(Presets, AllAreAcceptedAtEveryPerformanceLevelAndPrintNothing) {
    for (int32_t type = 0; type <= H264Q_TYPE_REDUNDANT_DISC; ++type) {
        // Skips the numbers between the end of the run and the disc preset, which the loop's upper
        // bound would otherwise include.
        if (type > H264Q_TYPE_MAX && type != H264Q_TYPE_REDUNDANT_DISC) continue;
        for (const bool pal : {false, true}) {
            for (uint32_t level = 0; level <= H264Q_PERFORMANCE_BEST + 1; ++level) {  // the last leaves it as it comes
                SCOPED_TRACE(testing::Message() << "type " << type << ", PAL " << pal << ", level " << level);
                // The capture covers just the two preset calls. It has to be fetched before the
                // next pass, since GoogleTest allows one stdout capture at a time.
                testing::internal::CaptureStdout();
                enc_settings settings = host_preset(type, pal);
                preset_performance_level(settings, level);
                EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
                expect_accepted_at_any_rate_mode(settings);
            }
        }
    }
}

// Pins the name and the main values of some presets by number. The first value shows the type that
// a number resolves to: 0x2000 gives 7 and 0x2802 gives 18, while 99 stays 99 in video_type and
// takes the baseline name.
TEST(Presets, KnownValues) {
    const struct {
        int32_t preset;
        bool pal;
        const char* name;
        std::vector<int32_t> values;  // type, profile, level, height, GOP, bit rate, maximum rate, CPB bytes
    } cases[] = {
        {0x2000, true, "H264 high HD-DVD PAL video", {7, 3, 41, 1080, 18, 20000256, 24000000, 11718656}},
        {0x3000, false, "H264 high DVD NTSC video", {8, 3, 32, 480, 30, 8000000, 9999872, 1249984}},
        {0x4000, false, "H264 Sony PSP compatible NTSC video", {10, 1, 13, 240, 30, 700032, 768000, 96000}},
        {16, true, "H264 1seg compatible video", {16, 0, 12, 240, 33, 384000, 384000, 69332}},
        {0x2802, true, "H264 Intra Class 50", {18, 4, 40, 1080, 1, 54300672, 54300672, 11249920}},
        {99, false, "H264 baseline NTSC video", {99, 0, 31, 240, 33, 600000, 1150016, 574992}},
    };
    for (const auto& row : cases) {
        enc_settings s{};
        EXPECT_STREQ(preset_defaults(s, row.preset, row.pal), row.name);
        // The vector deduces its element type from the listed fields, so they must stay int32_t
        // and keep the order of the values column.
        EXPECT_EQ(std::vector({s.video_type, s.profile_id, s.level_id, s.def_vertical_size, s.idr_interval, s.bit_rate,
                               s.max_bit_rate, s.bit_rate_buffer_size}),
                  row.values);
    }
}

TEST(Presets, AvcIntraFollowsSizeAndRate) {
    const struct {
        int32_t height;
        double fps;
        int32_t format_index;
        // Indexed by class_100: the first rate is for class 50, the second for class 100.
        int32_t kbit_rate[2];
    } cases[] = {
        {1080, 59.94, 0, {53500, 111000}}, {1080, 50, 1, {54300, 111800}},    {1080, 29.97, 2, {53500, 111000}},
        {1080, 25, 3, {54300, 111800}},    {1080, 23.976, 4, {42600, 88800}}, {720, 59.94, 5, {53300, 111000}},
        {720, 50, 6, {54100, 111600}},     {720, 29.97, 7, {26400, 55400}},   {720, 25, 8, {27000, 55800}},
        {720, 23.98, 9, {21300, 44300}},
    };
    for (const auto& row : cases) {
        for (const int class_100 : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "format " << row.format_index << ", class 100: " << class_100);
            // Relies on the class 100 preset having the number right after class 50.
            const int32_t preset = H264Q_PRESET_INTRA_CLASS_50 + class_100;
            // Class 50 stores a narrower picture: 1080 lines give 1440 against 1920, 720 lines
            // give 960 against 1280. Multiplying before dividing keeps the integer results exact.
            const int32_t width = class_100 ? row.height * 16 / 9 : row.height * 4 / 3;
            enc_settings settings{};
            preset_defaults_ext(settings, preset, false, width, row.height, row.fps);
            EXPECT_EQ(api_intra_format_code(settings), row.format_index);
            // The table has round kilobits, but the stored rate is slightly off them: 54300 stands
            // for 54300672 in the known values above, a difference of 672.
            EXPECT_NEAR(settings.bit_rate, 1000 * row.kbit_rate[class_100], 2048);
            expect_accepted(settings);

            // The second way to the same record: size and rate are put into the record beforehand,
            // and preset_defaults has to pick them up from there. The comparison of whole records
            // also shows a field that only one of the two ways sets.
            enc_settings held{};
            held.def_horizontal_size = width;
            held.def_vertical_size = row.height;
            held.frame_rate = row.fps;
            preset_defaults(held, preset, false);
            EXPECT_EQ(std::memcmp(&held, &settings, sizeof held), 0);
        }
    }
}

TEST(Performance, LevelsSetSearchAndTools) {
    const struct {
        int32_t type;
        uint32_t level;
        std::vector<int32_t> values;  // search range, references, CABAC, deblocking, Hadamard, live mode
    } cases[] = {
        {H264Q_TYPE_MAIN, 0, {0, 2, 0, 0, 0, 1}},         {H264Q_TYPE_MAIN, 8, {128, 3, 1, 0, 0, 0}},
        {H264Q_TYPE_MAIN, 16, {144, 3, 1, 1, 0, 0}},      {H264Q_TYPE_MAIN, 15, {208, 5, 1, 1, 1, 0}},
        {H264Q_TYPE_HIGH, 15, {240, 4, 1, 1, 1, 0}},      {H264Q_TYPE_IPOD, 13, {88, 2, 0, 1, 0, 0}},
        {H264Q_TYPE_DIVX_PLUS, 15, {480, 4, 1, 1, 1, 0}},
    };
    for (const auto& row : cases) {
        enc_settings s = host_preset(row.type);
        // The level is laid over the preset, so one level gives different results by type: 15
        // means a search range of 208 for main, 240 for high and 480 for DivX Plus.
        preset_performance_level(s, row.level);
        EXPECT_EQ(std::vector({s.search_range, s.num_reference_frames, s.entropy_coding_mode, s.use_deblocking_filter,
                               s.use_hadamard_transform, s.live_mode}),
                  row.values);
    }
}

}  // namespace
}  // namespace quarnel::test
