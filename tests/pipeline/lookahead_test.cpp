// The classes that the look-ahead finds, and the frames that it keeps.
#include <gmock/gmock.h>

#include "pipeline/front_end.h"

namespace quarnel {
namespace {

settings_change at_depth(int depth) {
    return [=](internal_settings& s) { s.BitDepthLuma = s.BitDepthChroma = depth, s.BFramesCount = 1; };
}

/// In display order, as the digits of lookahead_class.
std::string classes_of(const front_end& stages) {
    std::string digits(stages.coded.size(), '?');
    // Pictures come in coding order, so each digit is placed by display number. Every frame from
    // the first on must have been coded, or the index can pass the end; hence the flush before
    // each call.
    for (const picture_record& p : stages.coded) digits[p.display_number / 2] = '0' + static_cast<char>(p.la_class);
    return digits;
}

TEST(LookAhead, TellsCutsFlashesAndFadesApart) {
    for (const int depth : {8, 10}) {
        front_end stages(at_depth(depth));
        // Scene 2 lasts a single frame and gets the 5, while the lasting changes at frames 2 and 5
        // get a 1. Scene 0 at 80 per cent then gives the 2.
        for (const int scene : {0, 0, 1, 1, 2, 0, 0}) stages.put(textured_picture(stages.size, scene));
        stages.put(textured_picture(stages.size, 0, 80));
        stages.flush();
        EXPECT_EQ(classes_of(stages), "00105102") << depth;
    }
    front_end grainy(at_depth(8));
    for (const int grain : {0, 1}) grainy.put(textured_picture(grainy.size, 0, 115, grain));
    grainy.flush();
    EXPECT_EQ(classes_of(grainy), "03");
}

TEST(LookAhead, DeepSamplesFollowAFadeBeyondTheWeightsOfASliceHeader) {
    front_end stages(at_depth(10));
    // Luma rises about eightfold, from 4..25 to 40..214, and must still get the 2 of a fade.
    for (const int brightness : {12, 100}) stages.put(textured_picture(stages.size, 0, brightness));
    stages.flush();
    EXPECT_EQ(classes_of(stages), "02");
}

TEST(LookAhead, AnExpensiveFrameLikeTheLastIsNoCut) {
    const frame_analysis previous{{}, {.mixed = 800, .weighted_mixed = 900}, lookahead_class::nearly_intra};
    frame_analysis current{{}, {.mixed = 899, .weighted_mixed = 1000}, lookahead_class::scene_change};
    EXPECT_EQ(la_class_after(current, previous), lookahead_class::nearly_intra);
    // At 899 the frame took over the class of the previous one; at 900 it stays a cut, which pins
    // the limit between the two.
    current.costs.mixed = 900;
    EXPECT_EQ(la_class_after(current, previous), lookahead_class::scene_change);
}

TEST(LookAhead, APictureWithoutInnerBlocksIsPlain) {
    for (const int depth : {8, 10}) {
        front_end stages(at_depth(depth), {16, 16});
        for (const int scene : {0, 1, 2}) stages.put(textured_picture(stages.size, scene));
        stages.flush();
        EXPECT_EQ(classes_of(stages), "000");
    }
}

TEST(LookAhead, HelpersDoNotChangeTheCosts) {
    const auto costs_with = [](int threads) {
        front_end stages(at_depth(10), {640, 352}, threads);
        for (int frame = 0; frame < 8; ++frame)
            stages.put(textured_picture(stages.size, frame / 3, 100 - 5 * frame, frame));
        // Nothing is flushed, so the comparison covers the pictures that put has already drained.
        return stages.describe([](const picture_record& p) {
            return std::to_string(p.analysis.inter) + '/' + std::to_string(p.analysis.weighted_mixed);
        });
    };
    EXPECT_EQ(costs_with(4), costs_with(tp_no_threads));
}

TEST(LookAhead, ASmallSourceIsExtendedToTheCodedSize) {
    front_end stages([](internal_settings&) {}, {18, 10});
    std::vector<uint8_t> picture = textured_picture(stages.size, 0);
    // The last luma pixel, at (17, 9), has to be repeated out to (31, 15) as 18x10 grows to 32x16,
    // and the last chroma sample from (8, 4) to (15, 7).
    picture[18 * 10 - 1] = 201;
    picture.back() = 77;
    stages.inspect = [](const queued_picture& p) {
        EXPECT_EQ(*p.record.source[0].at<uint8_t>(31, 15), 201);
        EXPECT_EQ(*p.record.source[2].at<uint8_t>(15, 7), 77);
    };
    stages.put(picture);
    // If the picture were held back, the checks in the hook would not run and the test would pass
    // without them.
    EXPECT_EQ(stages.coded.size(), 1u);
}

TEST(LookAhead, FramesPutBesideTheEncodeStepComeOutTheSame) {
    const auto order_with = [](bool concurrent) {
        front_end stages([](internal_settings& s) { use_pyramid(s), s.EnableSCD = s.AdaptiveB = 1; });
        std::atomic<bool> all_put = false;
        thread step([&] {
            while (concurrent && !all_put) stages.drain(), std::this_thread::yield();
        });
        for (int frame = 0; frame < 60; ++frame) {
            // Scenes change at multiples of 7 and of 11, which gives uneven gaps and, at frames 21
            // and 55, scenes of a single frame.
            const auto picture = textured_picture(stages.size, frame / 7 + frame / 11);
            while (stages.offer(picture) == put_result::full) std::this_thread::yield();
            if (!concurrent) stages.drain();
        }
        // The step thread loops until this is set, so it must come before the join. The join must
        // come before the flush, because drain appends to `coded` without a lock.
        all_put = true;
        step.join();
        stages.flush();
        return stages.order() + classes_of(stages);
    };
    EXPECT_EQ(order_with(true), order_with(false));
}

}  // namespace
}  // namespace quarnel
