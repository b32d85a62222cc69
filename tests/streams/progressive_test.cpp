// Progressive streams with every coding tool, each held to the decoder.
#include <cmath>
#include <set>

#include "streams/stream_case.h"

namespace quarnel::test {
namespace {

using S = enc_settings;

// 208x160 is 13 by 10 macroblocks. The case with a slice per row and the test of the refresh band
// both count on the ten rows.
enc_settings base_settings() {
    return constant_qp_settings(208, 160);
}

// Gives the marked lists weights that differ from position to position, so that a wrong scan order
// or a mixed-up list changes the decoded picture. List 3 is marked but not written here, and keeps
// what the settings hold.
void custom_matrices(enc_settings& settings) {
    settings.use_scaling_matrix = 1;
    h264q_scaling_matrix& matrix = settings.scaling_matrix_data;
    for (const int list : {0, 2, 3, 4, 6}) matrix.list_present[list] = 1;  // the others fall back
    // The weights stay within a byte: list 0 rises from 1 to 76, list 2 falls from 255 to 120, and
    // list 4 rises from 12 to 27. The 8x8 list below runs from 3 to 129.
    for (int i = 0; i < 16; ++i) {
        matrix.list_4x4[0][i] = static_cast<uint8_t>(1 + 5 * i);
        matrix.list_4x4[2][i] = static_cast<uint8_t>(255 - 9 * i);
        matrix.list_4x4[4][i] = static_cast<uint8_t>(12 + i);
    }
    for (int i = 0; i < 64; ++i) matrix.list_8x8[0][i] = static_cast<uint8_t>(3 + 2 * i);
}

// Has to be applied after custom_matrices, which writes 1 to the same entry.
void large_dc_weight(enc_settings& settings) {
    settings.scaling_matrix_data.list_4x4[0][0] = 101;
}

// Looks at the picture alone, so each macroblock of a reference B picture counts.
const mb_use in_reference_b{"a reference B picture", [](const kept_picture& picture, const mb_record&) {
                                return picture.record.type == picture_type::reference_b;
                            }};
// This tells something only in cases with qp(0): there a QP above 0 can come only from the encoder
// having raised it.
const mb_use raised_qp{"a raised QP", [](const kept_picture&, const mb_record& mb) { return mb.qp[0] > 0; }};
// In the top row any negative vertical vector points above the picture, even one of a quarter
// sample.
const mb_use leaves_picture{"a vector beyond the picture", [](const kept_picture&, const mb_record& mb) {
                                return mb.row == 0 && mb.motion[0][0].mv.y < 0;
                            }};
// The High 10 profile also covers 9 bits, so only the depth tells this format from the next.
const setting_change high_10 = format(H264Q_PROFILE_HIGH_10, H264Q_CHROMA_420, 10);
const setting_change high_9 = format(H264Q_PROFILE_HIGH_10, H264Q_CHROMA_420, 9);
const setting_change high_422 = format(H264Q_PROFILE_HIGH_422, H264Q_CHROMA_422, 8);

// The changes of a row build on base_settings, and the uses in its second list have to turn up in
// the stream, so that a case cannot pass without exercising its tool. NegativeChromaQp needs its
// 10 bits: 3 - 12 = -9 is a valid chroma QP there, as the range reaches down to -12, while 8 bits
// would clip it to 0. In OpenGopsAndOrderCountWraps the order count has 4 bits and wraps after 16,
// which is 8 frames at two counts a frame. SixteenReferences has a long IDR interval because an
// IDR picture empties the reference list.
const stream_case cases[] = {
    {"Baseline", {baseline}, {intra_16x16, intra_4x4, p_skip, far_reference}},
    {"Main", {main_profile}, {intra_4x4, b_skip, b_direct}},
    {"High", {}, {intra_8x8, p_skip, b_skip, leaves_picture}},
    {"EveryKindWithCabac", {thorough}, every_kind},
    {"EveryKindWithCavlc", {thorough, cavlc}, every_kind},
    {"EveryKindWithFastInterDecisions",
     {thorough, set(&S::enable_fast_inter_decisions, 1), set(&S::fast_sub_block_me, 1), size(416, 320)},
     every_kind},
    {"EveryKindPricedExactlyWithCabac", {thorough, exact_rate, hadamard}, every_kind},
    {"EveryKindPricedExactlyWithCavlc", {thorough, exact_rate, hadamard, cavlc}, every_kind},
    {"EveryKindAt10Bits422", {thorough, hadamard, high_422_10}, every_kind},
    {"Monochrome", {monochrome, hadamard}},
    {"MonochromeWithCavlc", {monochrome, cavlc, exact_rate}},
    {"MonochromeAt10Bits", {format(H264Q_PROFILE_HIGH_10, H264Q_CHROMA_400, 10)}},
    {"Depth9", {high_9}, {}, content::patchwork},
    {"Depth9With422AndCavlc", {format(H264Q_PROFILE_HIGH_422, H264Q_CHROMA_422, 9), cavlc}, {}, content::patchwork},
    {"Depth10", {high_10, exact_rate}, {}, content::patchwork},
    {"Chroma422", {high_422}, {}, content::patchwork},
    {"Chroma422WithCavlc", {high_422, cavlc, exact_rate}, {}, content::patchwork},
    {"NegativeChromaQp", {high_10, qp(3), set(&S::cb_offset, -12), set(&S::cr_offset, 7)}},

    {"IntraOnly", {b_pictures(0), set(&S::idr_interval, 1)}, {intra_16x16, intra_8x8, intra_4x4}, content::moving, 3},
    {"ThreeBPictures", {b_pictures(3)}, {b_direct}},
    {"ReferenceB", {b_pictures(2, true)}, {in_reference_b}, content::moving, 14},
    {"Pyramid", {b_pictures(3, true, true), thorough}, {in_reference_b}, content::moving, 14},
    {"PyramidWithRestrictedReferences",
     {b_pictures(3, true, true), set(&S::constrained_me, 1)},
     {in_reference_b},
     content::moving,
     14},
    {"OpenGopsAndOrderCountWraps",
     {size(48, 48), b_pictures(3, true, true), set(&S::idr_interval, 7), set(&S::idr_frequency, 4),
      set(&S::log2_max_poc, 4)},
     {},
     content::moving,
     60},
    {"SixteenReferences",
     {set(&S::num_reference_frames, 16), thorough, size(64, 48), set(&S::idr_interval, 100)},
     {far_reference},
     content::moving,
     60},
    {"OrderCountType2", {b_pictures(0), set(&S::pic_order_cnt_type, 2)}},

    {"Fade", {}, {weighted}, content::fade},
    {"FadeWithHadamardAndCavlc", {hadamard, cavlc, thorough, b_pictures(0)}, {weighted}, content::fade},
    {"FadeAt10Bits422", {high_422_10}, {weighted}, content::fade},
    {"FadeAt9Bits", {high_9}, {weighted}, content::fade},

    {"NoRdOptimization", {set(&S::rd_optimization, 0)}},
    {"HalfSamples", {set(&S::me_subpel_mode, H264Q_SUBPEL_HALF)}},
    {"NoSearch", {set(&S::search_range, 0)}},
    {"VectorsInsideThePicture", {set(&S::allow_out_of_pic_mvs, 0), thorough}},
    {"Only4x4Intra",
     {set(&S::enable_intra_16x16, 0), set(&S::enable_intra_8x8, 0), set(&S::enable_inter_16x16, 0),
      set(&S::enable_inter_8x8, 0)},
     {intra_4x4}},
    {"RefreshWithoutIntraKinds",
     {set(&S::air_mode, 1), set(&S::enable_inter_16x16, 0), set(&S::enable_inter_8x8, 0), set(&S::enable_inter_4x4, 0)},
     {intra_amid_inter}},
    {"ConstrainedIntra", {constrained_intra, thorough}, {intra_amid_inter}, content::patchwork},
    {"DenoisingAndGrain",
     {set(&S::denoise_strength_y, 80), set(&S::denoise_strength_c, 100), set(&S::black_level, 40),
      set(&S::fgo_strength, 100)},
     {},
     content::patchwork},
    {"DenoisingAndGrainAt10Bits",
     {high_422_10, set(&S::denoise_strength_y, 100), set(&S::denoise_strength_c, 50), set(&S::fgo_strength, 100)},
     {},
     content::patchwork},
    {"DefaultMatrices", {set(&S::use_scaling_matrix, 1), high_10, qp(2)}, {}, content::patchwork},
    {"CustomMatrices", {custom_matrices}, {}, content::patchwork},
    {"CustomMatricesWithCavlc422", {custom_matrices, cavlc, high_422, qp(4)}, {}, content::patchwork},
    {"LargeDcWeight",
     {custom_matrices, large_dc_weight, set(&S::enable_intra_8x8, 0), set(&S::enable_intra_4x4, 0), qp(25)},
     {intra_16x16},
     content::moving,
     1},

    {"NoDeblocking", {set(&S::use_deblocking_filter, 0)}},
    {"StrongDeblocking", {qp(40), set(&S::deblocking_alphaC0_offset, 6), set(&S::deblocking_beta_offset, 4)}},
    {"AdaptiveDeblocking", {qp(33), set(&S::deblocking_adaptive_strength, 1)}},
    {"FourSlices", {set(&S::slice_arg, 4)}},
    {"ASlicePerRow", {set(&S::slice_arg, 10), cavlc, exact_rate}},

    {"Cropped", {size(202, 150)}},
    {"Cropped422", {size(50, 34), high_422_10}},
    {"OneMacroblock", {size(16, 16)}},
    {"OneColumn", {size(16, 96), set(&S::allow_out_of_pic_mvs, 0)}},

    {"NoiseAtQp0", {qp(0)}, {raised_qp}, content::noise, 4},
    {"NoiseAtQp0WithCavlc", {qp(0), baseline}, {raised_qp}, content::noise, 4},
    {"NoiseAtQp0And10Bits", {qp(0), high_422_10, cavlc, exact_rate, hadamard}, {}, content::noise, 4},
    {"RaisedQpsAmidSkips",
     {qp(0), set(&S::deblocking_alphaC0_offset, 6), set(&S::deblocking_beta_offset, 6)},
     {raised_qp},
     content::patchwork,
     4},
    {"SaturatedAtQp0WithShortEscapes", {qp(0), baseline, set(&S::enable_intra_4x4, 0)}, {}, content::saturated, 4},
    {"SaturatedAtQp0WithLongEscapes", {qp(0), high_10, cavlc}, {}, content::saturated, 4},
    {"SaturatedAtQp51", {qp(51)}, {}, content::saturated},
    {"SaturatedAtQp51And10Bits", {qp(51), high_422_10, hadamard}, {}, content::saturated},
};

// The plain TESTs below share only the name. GoogleTest registers the parameterized ones as
// Tools/Progressive, so the two kinds do not clash over their fixture class.
class Progressive : public testing::TestWithParam<stream_case> {};

TEST_P(Progressive, DecodesExactly) {
    expect_exact_stream(base_settings(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Tools, Progressive, testing::ValuesIn(cases), name_of_case);

// Encodes four small frames at each of the 52 QPs, joins the streams into one and has the decoder
// check them in a single run, once for each entropy coder.
TEST(Progressive, EveryQpDecodesExactlyAndCostsLessThanTheOneFourBelow) {
    // all_of({}) changes nothing and so stands for the entropy coder of the base settings.
    for (const setting_change& entropy : {all_of({}), cavlc}) {
        encoding all;
        std::vector<size_t> sizes;
        for (int value = 0; value <= 51; ++value) {
            const encoding coded =
                encode(changed(base_settings(), {size(64, 48), qp(value), entropy}), content::moving, 4);
            all.stream.insert(all.stream.end(), coded.stream.begin(), coded.stream.end());
            // Taken by value, because the display number is changed before the picture is kept.
            for (kept_picture picture : coded.pictures) {
                // Display numbers advance by two for each frame, and each encoding starts again
                // from its own beginning. For QP 3, twelve frames are already there, so its
                // pictures move up by 24. This has to happen before the new frames are appended
                // below, or the shift would be 8 too large.
                picture.record.display_number += static_cast<uint32_t>(2 * all.frames.size());
                all.pictures.push_back(picture);
            }
            all.frames.insert(all.frames.end(), coded.frames.begin(), coded.frames.end());
            sizes.push_back(coded.stream.size());
        }
        EXPECT_EQ(decoder_mismatch(all), "");
        // Neighbouring QPs may come out nearly equal in so short a stream. Six steps double the
        // quantizer step size, so four make it about 1.6 times as coarse, which has to show. QPs 0
        // to 3 have no partner and are only decoded.
        for (size_t value = 4; value < sizes.size(); ++value) EXPECT_LT(sizes[value], sizes[value - 4]) << value;
    }
}

TEST(Progressive, EveryPerformanceLevelDecodesExactly) {
    for (uint32_t level = H264Q_PERFORMANCE_FASTEST; level <= H264Q_PERFORMANCE_BEST; ++level) {
        enc_settings settings = changed(base_settings(), {size(112, 96)});
        // Applied on top of the finished settings, so the level decides wherever both set the same
        // field.
        h264QuarnelPerformance(&settings, 0, level);
        EXPECT_EQ(decoder_mismatch(encode(settings, content::moving, 7)), "") << "level " << level;
    }
}

// One picture is enough, since the first picture is intra throughout. 640x480 gives 1200
// macroblocks, and with them the variety that the rarer modes need.
TEST(Progressive, EveryIntraPredictionModeIsChosen) {
    std::set<int> modes_4x4, modes_8x8, modes_16x16, chroma_modes;
    const encoding coded = encode(changed(base_settings(), {thorough, size(640, 480), qp(24)}), content::moving, 1);
    for (const mb_record& mb : coded.pictures[0].macroblocks) {
        chroma_modes.insert(mb.intra_chroma_mode);
        // The flags tell which of the three luma kinds a macroblock has, since the same mode
        // number means different things in each. For the two smaller kinds, blocks 0 and 10 serve
        // as samples.
        if (mb.flags & mb_intra_16x16) {
            modes_16x16.insert((mb.mb_type - 1) % 4);
        } else {
            (mb.flags & mb_transform_8x8 ? modes_8x8 : modes_4x4)
                .insert({mb.intra_modes[0].mode, mb.intra_modes[10].mode});
        }
    }
    // The standard has nine modes for 4x4 and for 8x8 blocks, and four for 16x16 and for chroma.
    // The sets hold distinct values, so an equal size means that each mode was chosen.
    EXPECT_EQ(modes_4x4.size(), 9u);
    EXPECT_EQ(modes_8x8.size(), 9u);
    EXPECT_EQ(modes_16x16.size(), 4u);
    EXPECT_EQ(chroma_modes.size(), 4u);
}

// Still content would be skipped nearly everywhere, so intra macroblocks in the expected rows must
// come from the refresh. Without B pictures each frame after the first is a step of the sweep.
TEST(Progressive, TheRefreshBandSweepsTheReferencePictures) {
    const encoding coded = encode(changed(base_settings(), {b_pictures(0), set(&S::air_mode, 2)}), content::still, 7);
    EXPECT_EQ(decoder_mismatch(coded), "");
    for (int frame = 1; frame < 7; ++frame) {
        for (const mb_record& mb : coded.pictures[frame].macroblocks) {
            // The band is two macroblock rows high and takes five frames to cover ten rows: frame
            // 1 has rows 0 and 1, frame 5 has rows 8 and 9, and frame 6 starts again at the top.
            if (mb.row / 2 == (frame - 1) % 5) {
                ASSERT_TRUE(mb.is_intra()) << "frame " << frame << ", row " << mb.row;
            }
        }
    }
    // The band takes 26 of 130 macroblocks in each of six frames, which leaves 624. Requiring 200
    // skipped ones shows that the rest of the picture is not refreshed along with it.
    EXPECT_GT(count_macroblocks(coded, p_skip), 200);
}

TEST(Progressive, SceneCutsAndChaptersStartIdrPictures) {
    const enc_settings settings = changed(base_settings(), {b_pictures(1)});
    // The letters stand in display order, and the cuts fall at frames 5 and 10. The frame before
    // each cut is a P picture, since a B picture there would need a reference from beyond the IDR
    // picture.
    EXPECT_EQ(encode(settings, content::cuts, 12).picture_types(), "IBPBPIBPBPIP");
    // Without detection the pairs of B and P run on to the end. The twelfth frame has no partner
    // left and becomes a P picture.
    EXPECT_EQ(encode(changed(settings, {set(&S::use_scene_detection, 0)}), content::cuts, 12).picture_types(),
              "IBPBPBPBPBPP");

    // The list ends with its H264Q_CHAPTER_END entry. The chapter begins at frame 4, so frame 3 is
    // left without a partner and is coded as P, although the content stands still.
    chapter_list chapters[] = {{4, 0}, {H264Q_CHAPTER_END, 0}};
    void* values[] = {chapters};
    test_encoder encoder(settings, H264Q_INIT_CHAPTERS, values);
    encoder.put(content::still, 7);
    EXPECT_EQ(encoder.finish().picture_types(), "IBPPIBP");
}

// Recomputes the PSNR from the decoder's output and the source, so it checks both the encoder's
// arithmetic and that its reconstruction is what a decoder shows.
TEST(Progressive, TheReportedPsnrIsThatOfTheDecodedPictures) {
    for (const setting_change& depth : {all_of({}), high_422_10}) {
        const enc_settings settings = changed(base_settings(), {depth});
        const picture_format layout = format_of(settings);
        const encoding coded = encode(settings, content::moving, 5);
        const decoding decoded = decode(coded.stream, layout);
        ASSERT_EQ(decoded.frames.size(), 5u);
        for (int plane = 0; plane < 3; ++plane) {
            double squared_error = 0;
            for (int frame = 0; frame < 5; ++frame) {
                // The source is generated again, which works because make_picture depends only on
                // its arguments.
                const std::vector<uint16_t> source = make_picture(content::moving, layout, frame).planes[plane];
                for (size_t i = 0; i < source.size(); ++i)
                    squared_error += std::pow(source[i] - decoded.frames[frame].planes[plane][i], 2);
            }
            // The error is pooled over all five frames before the logarithm is taken. Averaging
            // the PSNR of single frames would give another number.
            const double samples = 5.0 * layout.plane_width(plane) * layout.plane_height(plane);
            const double psnr =
                10 * std::log10(samples * std::pow(max_sample_value(layout.bit_depth), 2) / squared_error);
            // Guards against two equally bad results agreeing. At 8 bits, 34 dB is a mean squared
            // error of about 26.
            EXPECT_GT(psnr, 34);
            // The last statistics record covers the whole run, as the sum above does.
            EXPECT_NEAR(coded.records_of<h264q_statistics_info>(H264Q_INFO_STATISTICS).back().overall_psnr[plane], psnr,
                        1e-6);
        }
    }
}

}  // namespace
}  // namespace quarnel::test
