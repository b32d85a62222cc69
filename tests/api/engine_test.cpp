// The engine's operations that no exported function reaches.
#include <gmock/gmock.h>

#include "api/engine_interface.h"
#include "support/temp_file.h"

namespace quarnel::test {
namespace {

// Gives each test a fresh encoder through its interface, with default settings and a 32x32 input.
struct engine : testing::Test {
    internal_settings stored() const {
        internal_settings result;
        encoder->GetSettings(&result, nullptr);
        return result;
    }

    const engine_hooks hooks{};
    // Must follow `hooks`, because members are initialised in the order of their declaration and
    // the encoder is made from them.
    const std::unique_ptr<IAVCEncoder> encoder = enc_create(hooks);
    internal_settings settings;
    input_description description{.width = 32, .height = 32};
};

TEST_F(engine, stores_only_settings_that_pass_its_check) {
    // Too large a value is corrected in the caller's record, not refused: 99 comes back as 51.
    settings.QuantI = 99;
    ASSERT_EQ(encoder->SetSettings(&settings, &description), result_ok);
    EXPECT_EQ(settings.QuantI, 51);
    // Copied after the call, as the correction has to be part of what is compared below.
    const internal_settings accepted = settings;

    // Level 1 allows 99 macroblocks in a frame, and 1920x1080 takes 120 * 68 = 8160.
    settings.Level = 10;
    description = {.width = 1920, .height = 1080};
    // The check tells the reasons apart, whereas the calls that store answer each of them with
    // `result_failed`.
    EXPECT_EQ(encoder->CheckSettings(&settings, &description), result_unattainable);
    EXPECT_EQ(encoder->CheckSettings(&settings, nullptr), result_bad_arguments);
    EXPECT_EQ(encoder->SetSettings(&settings, &description), result_failed);
    EXPECT_EQ(encoder->SetSettings(nullptr, &description), result_failed);
    EXPECT_EQ(encoder->UpdateSettings(&settings, &description), result_failed);
    EXPECT_TRUE(stored() == accepted);
}

TEST_F(engine, keeps_an_update_for_the_next_encoding_but_cannot_change_the_size_of_a_running_one) {
    ASSERT_EQ(encoder->SetSettings(&settings, &description), result_ok);
    ASSERT_EQ(encoder->Start(nullptr, nullptr, nullptr, 0), result_ok);
    settings.QuantI = 40;
    input_description wider{.width = 64, .height = 32};
    // While an encoding runs, setting is refused even when the size is unchanged; only an update
    // is taken.
    EXPECT_EQ(encoder->SetSettings(&settings, &description), result_failed);
    EXPECT_EQ(encoder->UpdateSettings(&settings, &wider), result_failed);
    EXPECT_EQ(encoder->UpdateSettings(&settings, &description), result_ok);
    // The update is held aside until Close, so the running encoding still reports 25.
    EXPECT_EQ(stored().QuantI, 25);
    encoder->Close();
    EXPECT_EQ(stored().QuantI, 40);
}

TEST_F(engine, applies_a_performance_level_unless_it_is_out_of_range) {
    settings.PerformanceLevel = 16;
    // Out of range gives 1 and no error code of the interface, and leaves 4 reference frames where
    // level 0 below gives 1.
    EXPECT_EQ(encoder->SetPerformanceLevel(&settings, &description), 1);
    EXPECT_EQ(settings.NumRefFrames, 4);
    settings.PerformanceLevel = 0;
    EXPECT_EQ(encoder->SetPerformanceLevel(&settings, nullptr), result_bad_arguments);
    EXPECT_EQ(encoder->SetPerformanceLevel(&settings, &description), result_ok);
    EXPECT_THAT((std::array{settings.SearchRange, settings.NumRefFrames, settings.BFramesCount, settings.LiveMode}),
                testing::ElementsAre(0, 1, 0, 1));
}

TEST_F(engine, runs_from_a_configuration_file_without_a_callback_and_prints_its_statistics) {
    // Name, equals sign and value are separate strings, and a null ends the list.
    const char* const strings[] = {"Width", "=", "48", "RCMode", "=", "0", nullptr};
    const temp_file config, report;
    config_io_block io;
    ASSERT_EQ(encoder->ParseConfigStrings(strings, &settings, &description, &io), result_ok);
    ASSERT_EQ(encoder->WriteConfigFile(config.path().c_str(), &settings, &description, &io), result_ok);
    // The defaults overwrite the width with 352, so the 48 read afterwards can only come from the
    // file.
    ASSERT_EQ(encoder->GetDefaultSettings(&settings, &description), result_ok);
    EXPECT_EQ(description.width, 352);
    ASSERT_EQ(encoder->ReadConfigFile(config.path().c_str(), &settings, &description, &io), result_ok);
    EXPECT_EQ(description.width, 48);

    ASSERT_EQ(encoder->SetSettings(&settings, &description), result_ok);
    ASSERT_EQ(encoder->Start(nullptr, nullptr, nullptr, 0), result_ok);
    input_frame blank;
    blank.width = blank.height = 32;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(encoder->PutFrame(&blank), result_ok);
    ASSERT_EQ(encoder->Flush(), result_ok);
    encoder->Close();

    // The two calls answer a null argument differently: the one with an error code, the other with
    // 1.
    EXPECT_EQ(encoder->GetStatistics(nullptr), result_bad_arguments);
    EXPECT_EQ(encoder->PrintStatistics(nullptr), 1);
    std::FILE* const file = std::fopen(report.path().c_str(), "w");
    EXPECT_EQ(encoder->PrintStatistics(file), result_ok);
    // Closed before the text is read, since the output may still sit in the buffer of `file`.
    std::fclose(file);
    EXPECT_THAT(report.text(), testing::HasSubstr("Number of coded frames  3\n"));
}

}  // namespace
}  // namespace quarnel::test
