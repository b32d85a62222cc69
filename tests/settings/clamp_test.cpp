// The clamp, the levels and the engine's performance levels.
#include "settings/clamp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "settings/engine_fixtures.h"

namespace quarnel::test {
namespace {

using S = internal_settings;

// A pointer to a member lets one table both set fields and check them. Only int32_t fields can be
// listed.
struct field_value {
    int32_t S::*field;
    int32_t value;
};
using field_values = std::vector<field_value>;

// The values go over the default settings in the order given, so an empty list means the defaults.
// Without a description, the defaults of input_description hold.
engine_records records_with(const field_values& values, input_description description = {}) {
    engine_records records{{}, description};
    for (const field_value& given : values) records.settings.*given.field = given.value;
    return records;
}

TEST(Clamp, RepairsInOneRun) {
    // Many rows need one repair to follow another. At level 32, 1280x720 has 3600 macroblocks, and
    // 216,000 a second allow 60 frames: the tick of 27000000 / 61 units grows to 27000000 / 60 =
    // 450000.
    const struct {
        const char* name;
        field_values given;
        // Only the fields that a row is about. Other fields may change too without failing the
        // test.
        field_values expected;
        input_description size = {};
    } cases[] = {
        {"unsupported profile",
         {{&S::Profile, 144}, {&S::TransformType, 1}},
         {{&S::Profile, 77}, {&S::TransformType, 0}, {&S::EnableIntra_8x8, 0}}},
        {"baseline",
         {{&S::Profile, 66}, {&S::InterlaceMode, 2}, {&S::FrameMBsMode, 1}},
         {{&S::BFramesCount, 0},
          {&S::EntropyMode, 0},
          {&S::WeightedPred, 0},
          {&S::InterlaceMode, 0},
          {&S::FrameMBsMode, 0}}},
        {"depths",
         {{&S::Profile, 110}, {&S::BitDepthLuma, 14}, {&S::BitDepthChroma, 0}},
         {{&S::BitDepthLuma, 10}, {&S::BitDepthChroma, 10}}},
        {"slice edges in field pictures", {{&S::InterlaceMode, 1}, {&S::DeblockMode, 2}}, {{&S::DeblockMode, 0}}},
        {"B run", {{&S::BFramesCount, 5}}, {{&S::BFramesCount, 3}}},
        {"short intra period", {{&S::BFramesCount, 5}, {&S::MaxIntraPeriod, 2}}, {{&S::BFramesCount, 1}}},
        {"intra only", {{&S::MaxIntraPeriod, 1}}, {{&S::NumRefFrames, 0}, {&S::BFramesCount, 0}, {&S::EnableSCD, 0}}},
        {"MBAFF",
         {{&S::InterlaceMode, 2}, {&S::BFramesReference, 1}, {&S::SliceArgument, 99}},
         {{&S::BFramesReference, 0}, {&S::WeightedPred, 0}, {&S::FrameMBsMode, 1}, {&S::SliceArgument, 9}}},
        {"frame_num spans the IDR period", {{&S::Log2MaxFrameNum, 4}}, {{&S::Log2MaxFrameNum, 9}}},
        {"one IDR picture", {{&S::IDRPeriod, 0}}, {{&S::Log2MaxFrameNum, 16}}},
        {"16 references",
         {{&S::Log2MaxFrameNum, 4}, {&S::MaxIntraPeriod, 0}, {&S::NumRefFrames, 16}},
         {{&S::Log2MaxFrameNum, 5}}},
        {"plain B", {{&S::Log2MaxPOC, 0}, {&S::BFramesCount, 3}}, {{&S::Log2MaxPOC, 4}}},
        {"reference B",
         {{&S::Log2MaxPOC, 4}, {&S::BFramesCount, 3}, {&S::BFramesReference, 1}, {&S::NumRefFrames, 1}},
         {{&S::Log2MaxPOC, 5}, {&S::NumRefFrames, 4}}},
        {"CBR",
         {{&S::RCMode, 2}, {&S::UseNalHRD, 0}, {&S::AvgBitrate, 4000010}, {&S::HssRate, 6000000}},
         {{&S::UseNalHRD, 1},
          {&S::AvgBitrate, 4000000},
          {&S::HssRate, 4000000},
          {&S::CpbFullness, 22500},
          {&S::SeiMask, 0x33}}},
        {"buffer of four frames", {{&S::CpbSize, 1000}}, {{&S::CpbSize, 240000}}},
        {"slice limit", {{&S::slice_size_limit, 1}, {&S::SliceArgument, 2}}, {{&S::slice_size_limit, 12500}}},
        {"no search", {{&S::SearchRange, -4}}, {{&S::EnableME, 0}, {&S::SubPelMode, 0}}},
        {"8x8 only",
         {{&S::Profile, 100}, {&S::TransformType, 2}, {&S::EnableIntra_8x8, 0}},
         {{&S::EnableIntra_8x8, 1}, {&S::EnableIntra_16x16, 0}}},
        {"matrix below High", {{&S::UseScalingMatrix, 2}}, {{&S::UseScalingMatrix, 0}}},
        {"level lowers the frame rate",
         {{&S::Level, 32}, {&S::NumUnitsInTick, 27000000 / 61}},
         {{&S::NumUnitsInTick, 450000}},
         {1280, 720}},
        {"level lowers references, rates and range",
         {{&S::Level, 30}, {&S::NumRefFrames, 16}, {&S::HssRate, 50000000}},
         {{&S::NumRefFrames, 5}, {&S::HssRate, 12000000}, {&S::SearchRange, 255}},
         {720, 576}},
        {"a level's rate is no whole HRD step",
         {{&S::Profile, 100}, {&S::Level, 40}, {&S::HssRate, 40000000}},
         {{&S::HssRate, 29999616}}},
        {"level lowers the buffer at constant QP",
         {{&S::Level, 13}, {&S::RCMode, 0}, {&S::CpbSize, 9000000}},
         {{&S::CpbSize, 2000000}}},
        {"progressive level",
         {{&S::Level, 42}, {&S::InterlaceMode, 1}},
         {{&S::InterlaceMode, 0}, {&S::FrameMBsMode, 0}}},
        {"automatic progressive level",
         {{&S::Level, level_automatic},
          {&S::InterlaceMode, 1},
          {&S::TimeScale, 27000000},
          {&S::NumUnitsInTick, 540000}},
         {{&S::InterlaceMode, 0}, {&S::FrameMBsMode, 0}},
         {1920, 1080}},
        {"low level with frames only",
         {{&S::Level, 20}, {&S::FrameMBsMode, 1}},
         {{&S::InterlaceMode, 0}, {&S::FrameMBsMode, 0}},
         {176, 144}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine_records records = records_with(c.given, c.size);
        // Each row has something to repair, so a plain result_ok would be a failure here.
        EXPECT_EQ(seq_clamp_settings(records.settings, records.description), result_changed);
        // A limit may have to be rounded as well. High profile at level 40 allows 30,000,000 bits
        // a second, but the HRD syntax has a 16-bit value times a power of two: 30,000,000 / 512 =
        // 58593.75, so 58593 * 512 = 29,999,616 remains.
        for (const field_value& expected : c.expected) EXPECT_EQ(records.settings.*expected.field, expected.value);
        // One run of the clamp must be enough: a repair that upset a field settled earlier in the
        // run would be found here.
        EXPECT_EQ(seq_verify_settings(records.settings, records.description), result_ok);
    }
}

TEST(Clamp, RefusesWhatCannotBeMet) {
    // Here the conflict lies in what the clamp may not choose for the host, such as the picture
    // size or the time base. 1920x1088 has 120 * 68 = 8160 macroblocks, and level 30 allows 1620.
    // B pictures used as references need four reference frames in a run of three, as a row above
    // shows, and a low level may not hold them.
    const struct {
        const char* name;
        field_values given;
        input_description size = {};
    } cases[] = {
        {"frame beyond the level", {{&S::Level, 30}}, {1920, 1088}},
        {"references beyond the level", {{&S::BFramesCount, 3}, {&S::BFramesReference, 1}, {&S::Level, 11}}},
        {"no width", {}, {0, 288}},
        {"huge height", {}, {352, INT_MAX}},
        {"no time base", {{&S::NumUnitsInTick, 0}}},
        {"deep alpha", {{&S::AuxFormatIdc, 1}, {&S::BitDepthAux, 10}}},
        {"alpha beside deep samples", {{&S::AuxFormatIdc, 1}, {&S::Profile, 110}, {&S::BitDepthLuma, 10}}},
    };
    for (const auto& c : cases) EXPECT_EQ(records_with(c.given, c.size).check(), result_unattainable) << c.name;
}

TEST(Levels, AutomaticLevelIsTheLowestThatFits) {
    const auto level_of = [](const engine_records& r) { return seq_auto_level(r.settings, r.description); };
    // Level 40 stores 32,768 macroblocks, which is four frames of 8160. A fifth needs 40,800, more
    // than levels 41 and 42 have as well, so the next check expects 50.
    EXPECT_EQ(level_of(records_with({}, {1920, 1088})), 40);
    EXPECT_EQ(level_of(records_with({{&S::NumRefFrames, 5}}, {1920, 1088})), 50);
    // 500 * 500 macroblocks fit no level. The answer is then the highest one, not an error, so the
    // result alone does not prove that the settings fit.
    EXPECT_EQ(level_of(records_with({}, {8000, 8000})), 51);

    // Sits on the limits of level 1: 27000000 / 1800000 = 15 frames a second of 99 macroblocks are
    // 1485 a second, exactly what that level allows.
    engine_records qcif = records_with({{&S::NumUnitsInTick, 1800000},
                                        {&S::NumRefFrames, 1},
                                        {&S::CpbSize, 100000},
                                        {&S::AvgBitrate, 64000},
                                        {&S::HssRate, 64000},
                                        {&S::SearchRange, 32}},
                                       {176, 144});
    EXPECT_EQ(level_of(qcif), 10);
    // Twice the 64,000 before. This is too much for level 1 and is what 1b was added for.
    qcif.settings.HssRate = 128000;
    EXPECT_EQ(level_of(qcif), level_1b);
    qcif.settings.Level = 11;  // above 1b, though the smaller number
    EXPECT_EQ(seq_check_level(qcif.settings, qcif.description), result_ok);
    // Levels below 21 permit frames only, so field coding raises the level however small the
    // picture is.
    qcif.settings.InterlaceMode = interlace_fields;
    EXPECT_EQ(level_of(qcif), 21);
}

TEST(Clamp, AcceptsEveryPresetAtEveryPerformanceLevel) {
    for_each_preset([](const enc_settings& preset) {
        EXPECT_EQ(converted(preset).check(), result_ok);
        for (int level = 0; level <= 15; ++level) {
            // Starts from the preset each time, so that one performance level does not build on
            // the one before.
            enc_settings host = preset;
            preset_performance_level(host, level);
            EXPECT_EQ(converted(host).check(), result_ok) << "level " << level;
            // Checked again at constant QP because other limits may apply without rate control.
            host.bit_rate_mode = H264Q_RATE_CONSTANT_QP;
            EXPECT_EQ(converted(host).check(), result_ok) << "level " << level << " at constant QP";

            // The second way to a performance level: the engine sets it on converted settings,
            // here without the host's version having been applied first.
            engine_records records = converted(preset);
            records.settings.PerformanceLevel = level;
            EXPECT_TRUE(seq_set_performance_level(records.settings, records.description));
            EXPECT_EQ(records.check(), result_ok) << "the engine's level " << level;
        }
    });
}

TEST(EnginePerformance, ScalesTheSearchAndHonoursTheLock) {
    for (const auto& [level, range] : {std::pair{0, 0}, {1, 3}, {3, 15}, {4, 31}, {9, 127}, {15, 511}}) {
        engine_records records = records_with({{&S::PerformanceLevel, level}}, {1920, 1080});
        ASSERT_TRUE(seq_set_performance_level(records.settings, records.description));
        EXPECT_EQ(records.settings.SearchRange, range) << level;
        // The comparison yields 0 or 1, so it also demands exactly one B picture from level 2
        // upwards.
        EXPECT_EQ(records.settings.BFramesCount, level >= 2) << level;
    }
    // 16 is one past the highest level, and the lock forbids a change even when the level is
    // valid.
    for (const field_value& obstacle : field_values{{&S::PerformanceLevel, 16}, {&S::PerformanceLevelLock, 1}}) {
        engine_records records = records_with({obstacle});
        EXPECT_FALSE(seq_set_performance_level(records.settings, records.description));
        // Refusal must leave the settings untouched, with no field scaled before the refusal was
        // noticed.
        EXPECT_TRUE(records.settings == records_with({obstacle}).settings);
    }
}

// Takes 64 bits so that a negative int and a large unsigned value both arrive unchanged and
// compare correctly.
void expect_within(int64_t value, int64_t low, int64_t high, const char* name) {
    EXPECT_TRUE(value >= low && value <= high) << name << " is " << value;
}

void expect_values_fit_their_syntax(const core_settings& core) {
    const vui_parameters& vui = core.sps.vui;
    expect_within(core.sps.level_row, 0, 15, "the level row");
    expect_within(core.sps.bit_depth_chroma_minus8, 0, 2, "the chroma depth");
    expect_within(core.sps.log2_max_frame_num_minus4, 0, 12, "log2_max_frame_num_minus4");
    expect_within(core.sps.log2_max_pic_order_cnt_lsb_minus4, 0, 12, "log2_max_pic_order_cnt_lsb_minus4");
    // Joining two values with | tests both at once: a negative one makes the result negative, and
    // below a limit of all ones, such as 0xFFFF, 15, 31 or 511, the result fits exactly if both
    // do. The width and height are only written when aspect_ratio_idc is 255, so otherwise the
    // range is left wide.
    expect_within(vui.sar_width | vui.sar_height, vui.aspect_ratio_idc == 255 ? 0 : -1,
                  vui.aspect_ratio_idc == 255 ? 0xFFFF : INT_MAX, "the aspect");
    // If the smaller of the two is at least 1, neither is zero. This also catches a tick count
    // whose doubling shifts its last set bit out of the word.
    expect_within(std::min(vui.time_scale, vui.num_units_in_tick << vui.double_tick), 1, UINT_MAX, "the time base");
    expect_within(vui.nal_hrd.bit_rate_scale | vui.nal_hrd.cpb_size_scale, 0, 15, "an HRD scale");
    // The picture buffer must hold the reference frames and the frames waiting for output,
    // whichever are more, and H.264 ends at 16.
    expect_within(vui.max_dec_frame_buffering, std::max(vui.num_reorder_frames, core.sps.num_ref_frames), 16,
                  "the DPB size");
    expect_within(core.pps.num_ref_idx_l0_active_minus1 | core.pps.num_ref_idx_l1_active_minus1, 0, 31, "a list size");
    expect_within(core.sps_ext.aux_format_idc, -1, 3, "aux_format_idc");
    expect_within(core.sps_ext.alpha_opaque_value | core.sps_ext.alpha_transparent_value, 0, 511, "an alpha value");
    if (!vui.has_hrd()) return;
    // The stream carries a value and a scale in place of the rate. They must give back the exact
    // setting, which holds only if the clamp has rounded it to a step that can be written.
    EXPECT_EQ(vui.nal_hrd.bit_rate(), core.settings.HssRate);
    EXPECT_EQ(vui.nal_hrd.cpb_size(), core.settings.CpbSize);
}

// Worth most under UndefinedBehaviorSanitizer.
TEST(Clamp, HostileRecordsAreRefusedOrFitTheSyntax) {
    // The extremes, values on both sides of common limits, and powers of two whose products leave
    // 32 bits.
    constexpr int32_t hostile[] = {INT_MIN, -100000, -1, 0, 1, 2, 3, 16, 17, 255, 70001, 1 << 20, 1 << 30, INT_MAX};
    // Only the 4-byte words before scaling_matrix_data are overwritten. That member and what
    // follows it keep what the preset gave them.
    constexpr int words = offsetof(enc_settings, scaling_matrix_data) / 4;
    // A fixed seed repeats the same rounds on the next run. The generator runs on from round to
    // round, so a failing round cannot be started by itself.
    std::mt19937 random(1);
    int accepted = 0;
    for (int round = 0; round < 20000 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        enc_settings host = host_preset(random() % H264Q_TYPE_MAX, random() % 2);
        // Set before the overwriting, which may replace it again. An automatic level refuses fewer
        // records, so more of them reach the syntax checks.
        if (round % 2) host.level_id = H264Q_LEVEL_AUTO;
        for (int i = 0; i < 200; ++i) {  // nine words in ten are reserved
            // memcpy writes an int32_t over a field of another type without breaking the aliasing
            // rules. The remainder is taken before the multiplication by 4, so the offset stays on
            // a word boundary.
            std::memcpy(reinterpret_cast<char*>(&host) + random() % words * 4, &hostile[random() % std::size(hostile)],
                        4);
        }
        engine_records records = records_with({}, api_input_description(host));
        api_convert_settings(host, records.settings);
        // A refusal is a good answer. Only accepted records go on to start the engine and have
        // their parameter sets examined.
        if (records.check() != result_ok) continue;
        ++accepted;
        expect_values_fit_their_syntax(*started(records));
    }
    // Keeps the test from passing idly, as it would if nearly all records were refused.
    EXPECT_GT(accepted, 5000);
}

}  // namespace
}  // namespace quarnel::test
