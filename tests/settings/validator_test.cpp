// The validator as a whole: results, printers, what it lets pass, and records full of nonsense.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <random>

#include "settings/frame_rate.h"
#include "settings/printers.h"
#include "settings/recording_host.h"

namespace quarnel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

TEST(Validator, CountsErrorsAndReportsAdjustment) {
    EXPECT_EQ(validate(nullptr).result, H264Q_FAILED);
    // The returned record is gone once its result is read, so the messages are taken from
    // current_check, the shared record that the recording printers fill.
    EXPECT_THAT(current_check.errors, ElementsAre("C000:H.264 Validation Check: No settings given."));

    enc_settings settings = host_preset(H264Q_TYPE_BASELINE);
    settings.profile_id = 7;
    const check_result checked = validate(&settings);
    // The closing C001 line is an entry of the same list but does not count itself: two findings
    // make three entries.
    EXPECT_THAT(checked.errors,
                ElementsAre(StartsWith("C099"), StartsWith("C012"), "C001:H.264 Validation Check: 2 error(s) found."));
    EXPECT_THAT(checked.notes, IsEmpty());
    EXPECT_THAT(validate(&settings, H264Q_CHECK_ADJUST).notes,
                ElementsAre("C002:H.264 Validation Check: parameters have been adjusted."));
}

TEST(Validator, WarningsAreNoErrors) {
    enc_settings settings = host_preset(H264Q_TYPE_MAIN);
    settings.video_type = 26;
    settings.vui_flags = H264Q_VUI_EXPLICIT | H264Q_VUI_NAL_HRD;
    const check_result checked = validate(&settings, H264Q_CHECK_ADJUST);
    EXPECT_EQ(checked.result, H264Q_OK);
    EXPECT_THAT(checked.warnings,
                ElementsAre("C061:H.264 Validation Warning: HRD info will not be available in coded bitstream.",
                            "C031:H.264 Validation Warning: unknown video type 26."));
    // Adjusting clears just the NAL HRD bit that C061 warns about and leaves the explicit bit
    // alone.
    EXPECT_EQ(settings.vui_flags, H264Q_VUI_EXPLICIT);
}

// No H264Q_CHECK_ADJUST is passed, yet the caller's record is rewritten. The width 5000 is cut to
// 4096. The new time base is no rescaling of 30000 / 1001: 27000000 / 1080000 gives 25 ticks per
// second, against about 29.97 before.
TEST(Validator, AlwaysFixesSizeAndTimeBase) {
    enc_settings settings = host_preset(H264Q_TYPE_MAIN);
    settings.level_id = H264Q_LEVEL_AUTO;
    settings.def_horizontal_size = 5000;
    settings.time_scale = 30000;
    settings.num_units_in_tick = 1001;
    EXPECT_EQ(validate(&settings).errors.size(), 2u);
    EXPECT_EQ(settings.def_horizontal_size, 4096);
    EXPECT_EQ(settings.time_scale, 27000000);
    EXPECT_EQ(settings.num_units_in_tick, 1080000);
}

TEST(Validator, LetsTheExceptionsPass) {
    using S = enc_settings;
    // The lambdas capture nothing, so they convert to the plain function pointers stored here.
    const std::pair<int32_t, void (*)(S&)> cases[] = {
        {H264Q_TYPE_BLU_RAY_HD, [](S& s) { s.sar_width = 0, s.pic_ar_x = 16, s.pic_ar_y = 9; }},
        {H264Q_TYPE_BLU_RAY_HD, [](S& s) { s.frame_rate = 24, s.interlace_mode = s.frame_mbs_mode = 0; }},
        {H264Q_TYPE_PSP, [](S& s) { s.level_id = 100, s.def_horizontal_size = 720, s.def_vertical_size = 480; }},
        {H264Q_TYPE_IPOD, [](S& s) { s.level_id = 100, s.video_pulldown_flag = H264Q_PULLDOWN_PER_FRAME; }},
        {H264Q_TYPE_INTRA_HIGH_10, [](S& s) { s.bit_depth_luma = 8, s.bit_depth_chroma = 0; }},
    };
    for (const auto& [preset, change] : cases) {
        S settings = host_preset(preset);
        change(settings);
        EXPECT_THAT(validate(&settings).errors, IsEmpty());
    }
}

TEST(Validator, WithoutPrintersOnlyLimitsGoToStandardOutput) {
    enc_settings settings = host_preset(H264Q_TYPE_MAIN);
    settings.quant_pI = 52;
    settings.pic_order_cnt_type = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(chk_validate_settings(nullptr, &settings, 0), H264Q_FAILED);
    // The whole capture must equal this one line, so any output about pic_order_cnt_type or a
    // closing error count would fail the test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "C011:H.264 Validation Error: In 'Main' profile, 'quant_pI' must be in the range [0, 51].\n");
}

// Under the sanitizers this also finds overflows, divisions by zero and wild indices.
TEST(Validator, SurvivesHostileRecords) {
    constexpr int32_t numbers[] = {INT32_MIN, -1000, -1, 0, 1, 2, 3, 7, 16, 40, 100, 65536, INT32_MAX};
    constexpr double rates[] = {NAN, INFINITY, -INFINITY, -1, 0, 1e-300, 0.001, 25, 1e9, 1e300};
    // With a fixed seed and a generator whose sequence the standard defines, the round number
    // printed by a failure leads back to the same record.
    std::mt19937 random(1);
    testing::internal::CaptureStdout();
    for (int round = 0; round < 6000; ++round) {
        enc_settings settings = host_preset(round % (H264Q_TYPE_MAX + 1), round % 3);
        const int32_t video_type = settings.video_type;
        // Sets how broken the record gets: at 1 every four-byte step below is overwritten, at 12
        // about one in twelve, which leaves a mostly sane preset with a few bad values.
        const unsigned sparseness = 1 + random() % 12;
        for (size_t offset = 0; offset < offsetof(enc_settings, use_scaling_matrix); offset += sizeof(int32_t))
            if (random() % sparseness == 0)
                std::memcpy(reinterpret_cast<char*>(&settings) + offset, &numbers[random() % std::size(numbers)], 4);
        // The loop may have overwritten the type as well; putting it back keeps the record tied to
        // its preset.
        settings.video_type = video_type;
        settings.frame_rate = rates[random() % std::size(rates)];

        // Both preset functions write to a copy, so the record validated below keeps its nonsense.
        // The copy is renewed in between, or the second function would start from the output of
        // the first.
        enc_settings copy = settings;
        preset_performance_level(copy, random() % 16);
        copy = settings;
        preset_defaults(copy, H264Q_TYPE_INTRA_CLASS_50, true);
        if (random() % 2) api_normalize_frame_rate(settings);
        const check_result checked = validate(&settings, random() % 4);
        EXPECT_EQ(checked.result == H264Q_OK, checked.errors.empty()) << round;
        // Holds for whatever flags were drawn, since the size is corrected even when no adjustment
        // is asked for.
        EXPECT_GE(std::min(settings.def_horizontal_size, settings.def_vertical_size), 16) << round;
    }
    testing::internal::GetCapturedStdout();
}

TEST(Printers, DefaultPrinterFormatsOnceAndCuts) {
    const callback_table table = api_resolve_callbacks(nullptr);
    testing::internal::CaptureStdout();
    // A printer that used its finished text as a format again would try to expand this %d.
    table.err_printf("%s", "100%d");
    table.dbg_printf(nullptr, H264Q_DEBUG_LIFE_CYCLE, "silent");
    // Of the 2000 characters 510 are kept, and the line feed still follows the cut.
    table.inf_printf("%s", std::string(2000, 'x').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100%d\n" + std::string(510, 'x') + "\n");
}

TEST(Printers, HostIsAskedForSevenNamesInOrder) {
    static std::string asked;
    const callback_table table = api_resolve_callbacks([](const char* name) {
        asked += name + std::string(" ");
        return recording_printers(name);
    });
    EXPECT_EQ(asked, "err_printf wrn_printf inf_printf prg_printf dbg_printf malloc free ");
    // Drops what earlier checks left in the shared record, so the list below can hold this one
    // message only.
    current_check = {};
    table.wrn_printf("%d", 7);
    EXPECT_THAT(current_check.warnings, ElementsAre("7"));
}

}  // namespace
}  // namespace quarnel::test
