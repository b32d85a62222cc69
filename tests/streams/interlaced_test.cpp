// Field pictures and MBAFF frames, each across the same table of tools and held to the decoder.
#include <gmock/gmock.h>

#include "streams/stream_case.h"
#include "support/ffmpeg.h"
#include "support/temp_file.h"

namespace quarnel::test {
namespace {

using S = enc_settings;

enc_settings base_settings(int mode) {
    return changed(constant_qp_settings(208, 160), {interlaced(mode)});
}

const setting_change bottom_first = set(&S::field_order, H264Q_BOTTOM_FIELD_FIRST);
// A high QP and positive offsets both raise the thresholds of the deblocking filter, so more edges
// get changed and an error in them is harder to miss.
const setting_change strong_deblocking =
    all_of({qp(36), set(&S::deblocking_alphaC0_offset, 3), set(&S::deblocking_beta_offset, 3)});
// The strengths have opposite signs: brightness makes a macroblock coarser and texture makes it
// finer, so that neighbours end up with different QPs.
const setting_change varying_qps =
    all_of({set(&S::masking_strength_luma, 100), set(&S::masking_strength_complexity, -70)});

const mb_use field_skip{"a skipped field macroblock", has_flags<mb_field | mb_skip>};
const mb_use field_direct{"a direct field macroblock", has_flags<mb_field | mb_direct>};
const mb_use field_intra{"an intra field macroblock", has_flags<mb_field | mb_intra_nxn>};
// Clearing the lowest bit of the address gives the first macroblock of a pair: 7 is compared with
// 6, while 6 is compared with itself and never counts. In an MBAFF frame the two lie one above the
// other.
const mb_use qp_changes{"a change of QP", [](const kept_picture& picture, const mb_record& mb) {
                            return mb.qp != picture.macroblocks[mb.address & ~1].qp;
                        }};

// Both suites run every row, so a row may ask only for kinds of macroblock that field pictures and
// MBAFF frames can each produce. The smallest size, 16 by 32, is a single pair, and a height of
// 100 rows is coded as 128, with 28 cropped.
const stream_case cases[] = {
    {"TopFirst", {}, {field_skip, field_direct, field_intra, p_skip, b_skip}, content::woven},
    {"BottomFirst", {bottom_first}, {field_skip, field_direct}, content::woven},
    {"BottomFirstWithBothOrderCounts", {bottom_first, set(&S::pic_order_present, 1)}, {field_direct}, content::woven},
    {"TopFirstWithBothOrderCounts", {set(&S::pic_order_present, 1), b_pictures(3)}, {field_direct}, content::woven},
    {"EveryKindWithCabac", {thorough}, every_kind, content::patchwork},
    {"EveryKindWithCavlc", {thorough, cavlc, bottom_first}, every_kind, content::patchwork},
    {"PricedExactlyWithCabac", {thorough, exact_rate, hadamard}, {field_skip}, content::patchwork},
    {"PricedExactlyWithCavlc", {exact_rate, hadamard, cavlc}, {field_skip}, content::woven},
    {"Main", {main_profile, b_pictures(0)}, {far_reference}, content::patchwork},
    {"MostlySkipped", {qp(44)}, {field_skip}, content::woven},
    {"MostlySkippedWithCavlc", {qp(44), cavlc}, {field_skip}, content::woven},
    {"SeveralGops", {set(&S::idr_interval, 5), set(&S::idr_frequency, 2), size(64, 64)}, {}, content::woven, 24},
    {"RestrictedReferences", {set(&S::constrained_me, 1), set(&S::isolated_gops, 1)}, {}, content::patchwork},
    {"VectorsInsideThePicture", {set(&S::allow_out_of_pic_mvs, 0)}, {}, content::woven},
    {"ConstrainedIntra", {constrained_intra, thorough, size(416, 320)}, {intra_amid_inter}, content::patchwork},
    {"ConstrainedIntraWithCavlc422",
     {constrained_intra, thorough, cavlc, high_422_10, size(416, 320), set(&S::air_mode, 1)},
     {intra_amid_inter},
     content::patchwork},
    {"Slices", {set(&S::slice_arg, 3), strong_deblocking}, {}, content::patchwork},
    {"StrongDeblocking", {strong_deblocking}, {}, content::patchwork},
    {"StrongDeblockingWithCavlc422", {strong_deblocking, cavlc, high_422_10}, {}, content::patchwork},
    {"VaryingQps", {strong_deblocking, varying_qps}, {qp_changes}, content::patchwork},
    {"Chroma422At10Bits", {high_422_10}, {field_direct}, content::woven},
    {"Monochrome", {monochrome}, {}, content::woven},
    {"CroppedHeight", {size(96, 100)}, {}, content::woven},
    {"Smallest", {size(16, 32)}, {}, content::woven},
    {"NoiseAtQp0", {qp(0), size(64, 64)}, {}, content::noise, 4},
};

class Fields : public testing::TestWithParam<stream_case> {};
class Mbaff : public testing::TestWithParam<stream_case> {};

TEST_P(Fields, DecodeExactly) {
    expect_exact_stream(base_settings(H264Q_INTERLACE_FIELDS), GetParam());
}

TEST_P(Mbaff, DecodesExactly) {
    expect_exact_stream(base_settings(H264Q_INTERLACE_MBAFF), GetParam());
}

// The prefix makes these suites Tools/Fields and Tools/Mbaff, apart from the plain tests below
// that are named Fields and Mbaff; GoogleTest allows no mixture of fixture classes in one suite.
INSTANTIATE_TEST_SUITE_P(Tools, Fields, testing::ValuesIn(cases), name_of_case);
INSTANTIATE_TEST_SUITE_P(Tools, Mbaff, testing::ValuesIn(cases), name_of_case);

TEST(Fields, AreWeightedInAFade) {
    expect_exact_stream(base_settings(H264Q_INTERLACE_FIELDS), {"", {size(208, 256)}, {weighted}, content::fade});
}

TEST(Fields, DecodeExactlyWithMoreThanSixteenReferenceFields) {
    // Sixteen reference frames are 32 fields, and the 20 frames below are enough to fill them.
    // Scene detection is off because an IDR picture would empty the lists.
    const setting_change longest_lists = all_of({b_pictures(0), set(&S::num_reference_frames, 16),
                                                 set(&S::constrained_me, 0), set(&S::use_scene_detection, 0)});
    const mb_use last_usable{"reference 15",
                             [](const kept_picture&, const mb_record& mb) { return mb.motion[0][0].ref == 15; }};
    expect_exact_stream(base_settings(H264Q_INTERLACE_FIELDS),
                        {"", {longest_lists, thorough, size(128, 128), qp(38)}, {last_usable}, content::patchwork, 20});
}

TEST(Mbaff, MixesPairsOfBothKindsAndBeatsProgressiveCoding) {
    const enc_settings settings = base_settings(H264Q_INTERLACE_MBAFF);
    const encoding coded = encode(settings, content::woven, 8);
    constexpr int width = 208 / 16;
    // Each direction is counted by itself: field macroblocks next to frame macroblocks, then the
    // reverse. Both macroblocks of a pair count, so more than 50 means at least 26 pairs.
    for (const bool field : {false, true}) {
        int beside = 0;
        int below = 0;
        for (const kept_picture& picture : coded.pictures) {
            for (const mb_record& mb : picture.macroblocks) {
                if (mb.is_field() != field) continue;
                // Addresses run through the pairs, two to each, so the pair to the left is 2 back
                // and the pair above is 2 * 13 = 26 back. Macroblock 28, in the second pair of the
                // second row of pairs, looks at 26 and 2.
                beside += mb.column > 0 && picture.macroblocks[mb.address - 2].is_field() != field;
                // Rows 0 and 1 form the first row of pairs, which has none above it; a test for
                // row > 0 would let row 1 index before the start.
                below += mb.row > 1 && picture.macroblocks[mb.address - 2 * width].is_field() != field;
            }
        }
        EXPECT_GT(beside, 50);
        EXPECT_GT(below, 50);
    }
    EXPECT_LT(coded.stream.size(), encode(constant_qp_settings(208, 160), content::woven, 8).stream.size());
}

TEST(Fields, ReportTheirOwnAverageQp) {
    const encoding coded = encode(changed(base_settings(H264Q_INTERLACE_FIELDS), {qp(30)}), content::woven, 3);
    const auto statistics = coded.records_of<h264q_statistics_info>(H264Q_INFO_STATISTICS);
    ASSERT_EQ(statistics.size(), 6u);
    // Every field uses QP 30, and the mean of equal whole numbers is exact, so no margin is
    // needed.
    for (const h264q_statistics_info& picture : statistics) EXPECT_EQ(picture.average_qp, 30.0);
}

TEST(Mbaff, SignalsTheFieldOrderInItsOrderCounts) {
    for (const int order : {H264Q_TOP_FIELD_FIRST, H264Q_BOTTOM_FIELD_FIRST}) {
        const enc_settings settings =
            changed(base_settings(H264Q_INTERLACE_MBAFF), {set(&S::field_order, order), set(&S::pic_order_present, 1)});
        const header_trace trace = trace_headers(encode(settings, content::woven, 1).stream);
        // The bottom field comes one count after the top when the top goes first, and one before
        // it otherwise. The slice header carries this difference only with pic_order_present set.
        EXPECT_EQ(trace["Slice Header"]["delta_pic_order_cnt_bottom"], order == H264Q_TOP_FIELD_FIRST ? 1 : -1);
        // In the standard, 3 means top field then bottom, and 4 means bottom then top.
        EXPECT_EQ(trace["Picture Timing"]["pic_struct"], order == H264Q_TOP_FIELD_FIRST ? 3 : 4);
    }
}

/// The luma samples of the first picture, as FFmpeg shows it.
size_t shown_samples(const encoding& coded) {
    const temp_file stream(coded.stream);
    // An 8-bit grey picture takes one byte for each luma sample, so the length of the output is
    // the shown width times the height: 130 by 96 gives 12480.
    return run_ffmpeg("-v error -i " + stream.path() + " -frames:v 1 -pix_fmt gray -c:v rawvideo -f rawvideo -")
        .output.size();
}

// Frame cropping removes pairs of columns, and pairs of rows from each field that a frame may have.
TEST(ShownSize, NewRefusesWhatNoCropShowsAndTheCorrectedSizeDecodesAsItIs) {
    const struct {
        int width;
        int height;
        int scan;
        int corrected_width;
        int corrected_height;
    } sizes[] = {
        {33, 31, H264Q_INTERLACE_PROGRESSIVE, 32, 30},
        {17, 16, H264Q_INTERLACE_PROGRESSIVE, 16, 16},
        {18, 18, H264Q_INTERLACE_MBAFF, 18, 16},
        {130, 98, H264Q_INTERLACE_FIELDS, 130, 96},
    };
    for (const auto& row : sizes) {
        SCOPED_TRACE(testing::Message() << row.width << 'x' << row.height << " in scan " << row.scan);
        enc_settings settings = constant_qp_settings(row.width, row.height);
        if (row.scan != H264Q_INTERLACE_PROGRESSIVE) settings = changed(settings, {interlaced(row.scan)});
        // Empties the messages, so that the check for C067 sees only what h264QuarnelNew reports
        // for this row.
        take_messages();
        EXPECT_EQ(h264QuarnelNew(quiet_printers, &settings), nullptr);
        EXPECT_THAT(take_messages(), testing::HasSubstr("C067:"));

        ASSERT_TRUE(make_valid(settings));
        EXPECT_EQ(settings.def_horizontal_size, row.corrected_width);
        EXPECT_EQ(settings.def_vertical_size, row.corrected_height);
        const encoding coded = encode(settings, content::woven, 2);
        EXPECT_EQ(decoder_mismatch(coded), "");
        EXPECT_EQ(shown_samples(coded), size_t{1} * row.corrected_width * row.corrected_height);
    }
}

}  // namespace
}  // namespace quarnel::test
