// The conversion, the derived values and pending updates.
#include "settings/core_settings.h"

#include <gtest/gtest.h>

#include "settings/engine_fixtures.h"

namespace quarnel::test {
namespace {

// The host's 230000, 90 and 20 are read in four ways. Unit 0 takes bytes and percentages of the
// opposite sense: 230000 * 8 = 1840000, 100 - 90 = 10 and 100 - 20 = 80. Unit 1 takes bits and
// subtracts from the size: 230000 - 90 = 229910. Unit 2 passes the numbers through, and unit 3
// ignores them for fixed values.
TEST(Conversion, BufferUnits) {
    const struct {
        int units, size, fullness, target;
    } cases[] = {{0, 1840000, 10, 80}, {1, 230000, 229910, 229980}, {2, 230000, 90, 20}, {3, 1000000, 500000, 0}};
    enc_settings host = host_preset(H264Q_TYPE_MAIN);
    host.bit_rate_buffer_size = 230000;
    host.vbv_buffer_fullness = 90;
    host.vbv_buffer_fullness_trg = 20;
    for (const auto& c : cases) {
        host.vbv_buffer_units = c.units;
        const internal_settings s = converted(host).settings;
        EXPECT_EQ(std::tuple(s.CpbSize, s.CpbFullness, s.CpbFullnessTarget), std::tuple(c.size, c.fullness, c.target));
    }
}

TEST(Conversion, TimeStampOffsetCountsTheFieldsOfEachPulldown) {
    // One entry for each value of the flag, in order. Seven frames of two fields make 14. At two
    // and a half fields they make 17.5, which appears as 17 in one pulldown and 18 in another. 28
    // and 42 are four and six fields a frame.
    constexpr int fields_of_seven_frames[] = {14, 17, 18, 14, 34, 36, 14, 28, 42, 14};
    enc_settings host = host_preset(H264Q_TYPE_MAIN);
    host.timestamp_offset = 7;
    for (const int fields : fields_of_seven_frames) {
        EXPECT_EQ(converted(host).settings.PulldownTimestampOffset, fields) << host.video_pulldown_flag;
        ++host.video_pulldown_flag;
    }
}

TEST(Conversion, AnUpdateLeavesTheFormatAndTheTwoPassState) {
    enc_settings host = host_preset(H264Q_TYPE_HD_DVD);
    // Copies the settings out, as the core that started() returns is gone at the end of the
    // statement.
    internal_settings current = started(converted(host))->settings;
    current.Pass = pass_encoding;
    current.StatFile = "avcstat.log";
    host.bit_rate = 1234567;
    host.hrd_maintain = 0;
    // Asks for a change of format in mid-stream, which the update must not carry over: the fields
    // of the running encoder are expected below.
    host.interlace_mode = H264Q_INTERLACE_PROGRESSIVE;
    engine_records update{api_convert_update(host, current), api_input_description(host)};
    ASSERT_EQ(update.check(), result_ok);
    EXPECT_EQ(update.settings.AvgBitrate, 1234567);
    EXPECT_EQ(update.settings.InterlaceMode, interlace_fields);
    // The cast narrows the comparison to the two-pass part, since the other settings are meant to
    // differ.
    EXPECT_TRUE(static_cast<two_pass_settings&>(update.settings) == current);
    // Buffering periods describe the HRD buffer, so they must go when hrd_maintain is switched
    // off.
    EXPECT_FALSE(update.settings.SeiMask & sei_mask_buffering_period);
}

TEST(Derivation, AspectRatio) {
    // -1 stands for a ratio not given. 720x576 shown at 4:3 has samples of 4 * 576 to 3 * 720, or
    // 16:15, and gets 12:11 from the H.264 table, idc 2. 1920x1080 at 1:1 gives 9:16, far from the
    // table, so idc 255 spells it out. A sample ratio goes before the display ratio, and
    // 1000001:500000 is brought down to 2:1 to fit 16 bits.
    const struct {
        input_description size;
        std::pair<int, int> display, sample;
        sample_aspect_ratio expected;
    } cases[] = {
        {{352, 288}, {-1, -1}, {-1, -1}, {1, 1, 1}},    {{1440, 1080}, {16, 9}, {-1, -1}, {11, 15, 11}},
        {{720, 576}, {4, 3}, {-1, -1}, {2, 12, 11}},    {{720, 576}, {4, 3}, {12, 11}, {2, 0, 0}},
        {{1920, 1080}, {1, 1}, {-1, -1}, {255, 9, 16}}, {{1920, 1080}, {1, 1}, {0, 1}, {255, 0, 0}},
        {{1920, 1080}, {-1, -1}, {8, 6}, {255, 4, 3}},  {{1920, 1080}, {-1, -1}, {1000001, 500000}, {255, 2, 1}},
    };
    for (const auto& c : cases) {
        internal_settings s;
        std::tie(s.PAR_Width, s.PAR_Height) = c.display;
        std::tie(s.SAR_Width, s.SAR_Height) = c.sample;
        const sample_aspect_ratio got = seq_aspect_ratio_idc(s, c.size);
        EXPECT_TRUE(got == c.expected) << "case " << &c - cases << ": " << got.idc << ", " << got.width << ":"
                                       << got.height;
    }
}

TEST(Derivation, GeometryAndLambda) {
    engine_records records{{}, {1920, 1080}};
    records.settings.Profile = profile_idc_high422;
    // Width, height, margin, pitch, and the areas without and with margins. For 4:2:0 the pitch is
    // 960 + 2 * 16 = 992, and 992 * (544 + 64) = 603136.
    const plane_geometry chroma[] = {{}, {960, 544, 16, 992, 522240, 603136}, {960, 1088, 32, 1024, 1044480, 1245184}};
    for (int format = 0; format < 3; ++format) {
        records.settings.ChromaFormat = format;
        const auto core = started(records);
        EXPECT_TRUE(core->chroma == chroma[format]) << format;
        // 1080 lines are coded as 1088. The 8 surplus lines are cropped in units of two lines for
        // 4:2:0, hence 4, and of one line otherwise.
        EXPECT_EQ(core->sps.frame_crop_bottom_offset, format == 1 ? 4 : 8);
        EXPECT_EQ(core->mb_geometry.area, 120 * 68);
    }
    EXPECT_EQ(started(records)->lambda[26], 276);
    records.settings.BFramesCount = 0;
    // Without B pictures the factor is a quarter higher: 276 * 1.25 = 345.
    EXPECT_EQ(started(records)->lambda[26], 345);
    EXPECT_EQ(started(records)->lambda[0], 13);
}

class PendingUpdate : public testing::Test {
protected:
    PendingUpdate() {
        records.settings.SearchRange = 32;
        records.settings.OutOfPicMVs = records.settings.WeightedPred = 0;
        core = started(records);
        // Takes over the settings in force after the start, so that a test's update differs only
        // where the test changes it.
        records.settings = core->settings;
    }
    void submit() {
        // check() comes first, as an update has to hold settings that the engine can accept.
        ASSERT_EQ(records.check(), result_ok);
        seq_update_settings(*core, &records.settings, &records.description);
    }

    engine_records records;
    std::unique_ptr<core_settings> core;
};

TEST_F(PendingUpdate, LightGroupsComeAtOnceAndNeedNoRebuild) {
    records.settings.RDOMode = 3;
    records.settings.SearchRange = 63;
    submit();
    EXPECT_TRUE(seq_apply_pending_light(*core));
    EXPECT_TRUE(core->settings == records.settings);
    EXPECT_FALSE(seq_apply_pending_light(*core));
    // Nothing may be left over for the full update, which would mean new parameter sets for a
    // change that needs none.
    EXPECT_FALSE(seq_apply_pending(*core));
}

TEST_F(PendingUpdate, DoesNotOutrunTheParameterSets) {
    internal_settings& wanted = records.settings;
    wanted.SearchRange = 200;
    wanted.OutOfPicMVs = wanted.WeightedPred = 1;
    wanted.NumRefFrames = 2;
    wanted.QuantI = 11;
    submit();
    const auto tools = [](const internal_settings& s) {
        return std::tuple(s.SearchRange, s.OutOfPicMVs, s.WeightedPred, s.NumRefFrames, s.QuantI);
    };
    seq_apply_pending_light(*core);
    // The range stops at 63, the most that the motion vector length announced at the start covers.
    // The other four wait, although some of them need no new syntax of their own.
    EXPECT_EQ(tools(core->settings), std::tuple(63, 0, 0, 4, 25));

    EXPECT_TRUE(seq_apply_pending(*core).settings_changed);
    EXPECT_EQ(tools(core->settings), tools(wanted));
    // 2^10 quarter samples are 256 samples, enough for the range of 200.
    EXPECT_EQ(core->sps.vui.log2_max_mv_length_vertical, 10);
    EXPECT_TRUE(core->pps.weighted_pred_flag);
    EXPECT_FALSE(seq_apply_pending(*core));
}

TEST_F(PendingUpdate, ANewSizeWaitsForTheIdrPicture) {
    records.description.width = 176;
    submit();
    EXPECT_FALSE(seq_apply_pending_light(*core));
    EXPECT_TRUE(seq_apply_pending(*core).size_changed);
    // 176 / 16 - 1 = 10.
    EXPECT_EQ(core->sps.pic_width_in_mbs_minus1, 10);
}

TEST_F(PendingUpdate, IsTakenWholeWhileTheHostWritesTheNext) {
    constexpr int updates = 2000;
    thread host([&] {
        for (int i = 1; i <= updates; ++i) {
            internal_settings next;
            seq_get_settings(*core, &next, nullptr);
            // Both fields get the same number, so an update taken half from one call and half from
            // the next shows as a difference.
            next.CpbRemovalDelay = next.AdaptiveStrength = i;
            seq_update_settings(*core, &next, nullptr);
        }
    });
    // Updates may be overtaken by later ones, but the last must arrive, or this loop does not end.
    while (core->settings.CpbRemovalDelay != updates) {
        seq_apply_pending_light(*core);
        seq_apply_pending(*core);
        EXPECT_EQ(core->settings.CpbRemovalDelay, core->settings.AdaptiveStrength);
    }
    host.join();
}

TEST_F(PendingUpdate, AvcIntraKeepsItsOnlyParameterSets) {
    core = started(converted(host_preset(H264Q_TYPE_INTRA_CLASS_50)));
    // The fixture's records still describe the first core, so they are renewed before the update
    // is built on them.
    records = {core->settings, core->description};
    // A copy, since a reference would follow any change and the comparison could not fail.
    const picture_parameters announced = core->pps;
    records.settings.CbOffset = -3;
    submit();
    seq_apply_pending(*core);
    EXPECT_TRUE(core->pps == announced);
}

}  // namespace
}  // namespace quarnel::test
