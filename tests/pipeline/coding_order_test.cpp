// Picture types, coding order, numbering and timing.
#include <gmock/gmock.h>

#include "pipeline/front_end.h"

namespace quarnel {
namespace {

using S = internal_settings;

TEST(CodingOrder, FollowsTheSettings) {
    const struct {
        settings_change change;
        int frames;
        const char* order;
    } cases[] = {
        {[](S& s) { s.MaxIntraPeriod = 2, s.IDRPeriod = 2; }, 6, "J0 P1 I2 P3 J4 P5"},
        {[](S& s) { s.MaxIntraPeriod = 2, s.IDRPeriod = 0; }, 5, "J0 P1 I2 P3 I4"},
        {[](S& s) { s.MaxIntraPeriod = 0, s.fixed_i_position = 1; }, 3, "J0 P1 P2"},
        {[](S& s) { s.BFramesCount = 3; }, 7, "J0 P4 B1 B2 B3 P6 B5"},
        {[](S& s) { s.BFramesCount = 2, s.BFramesReference = 1; }, 4, "J0 P3 R1 R2"},
        {use_pyramid, 8, "J0 P4 R2 B1 B3 P7 B5 B6"},
        {[](S& s) { s.BFramesCount = 2, s.MaxIntraPeriod = 3; }, 5, "J0 P2 B1 J3 P4"},
        {[](S& s) { s.BFramesCount = 2, s.MaxIntraPeriod = 3, s.IDRPeriod = 2; }, 5, "J0 I3 B1 B2 P4"},
        {[](S& s) { s.BFramesCount = 1, s.InterlaceMode = interlace_fields; }, 3, "J0 P0 P2 P2 B1 B1"},
        {[](S& s) { s.isolated_gops = 1, s.InterlaceMode = interlace_fields; }, 2, "J0 I0 P1 P1"},
    };
    for (const auto& test : cases) {
        front_end stages(test.change);
        stages.put_still(test.frames);
        // Without the flush, frames still waiting for a full B group would be absent from the
        // order.
        stages.flush();
        EXPECT_EQ(stages.order(), test.order);
    }
}

TEST(CodingOrder, NumbersFollowTheReferences) {
    const auto numbers = [](const picture_record& p) {
        return std::to_string(p.frame_num) + '/' + std::to_string(p.poc_base);
    };
    front_end frames([](S& s) { use_pyramid(s), s.MaxIntraPeriod = 6; });
    frames.put_still(8);
    frames.flush();
    // Coded as frames 0 4 2 1 3 5 6 7, with an order count of twice the frame. frame_num moves on
    // only after a reference, so B1, B3 and the P frame 5 all carry 3. The IDR picture at frame 6
    // sets both back to 0.
    EXPECT_EQ(frames.describe(numbers), "0/0 1/8 2/4 3/2 3/6 3/10 0/0 1/2");

    front_end fields([](S& s) { s.InterlaceMode = interlace_fields, s.TopFieldFirst = 0; });
    fields.put_still(2);
    // Both fields of a frame share frame_num, and the first one has the lower count even when it
    // is the bottom field.
    EXPECT_EQ(fields.describe(numbers), "0/0 0/1 1/2 1/3");
    EXPECT_EQ(fields.coded[2].flags, picture_bottom_field | picture_first_field | picture_reference);

    front_end intra([](S& s) { s.VideoType = video_type_intra_class100, s.MaxIntraPeriod = 1, s.NumRefFrames = 0; });
    intra.put_still(4);
    // Every picture is an IDR picture here, and neighbouring ones need different ids for a decoder
    // to tell them apart.
    EXPECT_EQ(intra.describe([](const picture_record& p) { return std::to_string(p.idr_pic_id); }), "3 4 5 3");
}

TEST(CodingOrder, CutsAndChaptersStartIntraPictures) {
    // The cut at frame 1 is nearer than 3 to the IDR picture, so it stays a B picture. The one at
    // frame 4 is far enough, and P3 closes the group before it.
    front_end cuts([](S& s) { s.EnableSCD = 1, s.MinIntraPeriod = 3, s.BFramesCount = 1; });
    for (const int scene : {0, 1, 1, 1, 2, 2}) cuts.put(textured_picture(cuts.size, scene));
    cuts.flush();
    EXPECT_EQ(cuts.order(), "J0 P2 B1 P3 J4 P5");

    // The chapter at frame 6 would leave a GOP of one frame, so the one before it is halved.
    front_end chapters([](S& s) { s.MaxIntraPeriod = 5; });
    for (int frame = 0; frame < 7; ++frame) {
        frame_options options;
        options.starts_chapter = frame == 6;
        // Counts down to the chapter, so the coder knows of it before it arrives: 6 at frame 0, 0
        // at frame 6.
        options.chapter_distance = 6 - frame;
        chapters.put(textured_picture(chapters.size, 0), options);
    }
    EXPECT_EQ(chapters.order(), "J0 P1 P2 J3 P4 P5 J6");
}

TEST(CodingOrder, GoesOnAfterAFlushAndAfterAnAbort) {
    front_end stages([](S& s) { s.BFramesCount = 2; });
    stages.put_still(3);
    stages.flush();
    stages.put_still(4);
    stages.flush();
    // Holds for the next frame put in, which therefore becomes J7 instead of a P or B picture.
    gop_request_idr(stages.gop);
    stages.put_still(3);
    // Frames 8 and 9 still wait for a full group and are dropped here; numbering starts again at
    // J0.
    gop_reset(stages.gop);
    stages.put_still(2);
    stages.flush();
    EXPECT_EQ(stages.order(), "J0 P2 B1 P5 B3 B4 P6 J7 J0 P1");
}

TEST(CodingOrder, HoldsBackTheLookAheadAndRefusesMoreThanTheRingHolds) {
    front_end stages([](S& s) { s.BFramesCount = s.Buffering = s.encoding_buffering = 1; });
    // These settings hold back 24 frames, so the first is coded only when the 25th arrives.
    stages.put_still(24);
    EXPECT_EQ(stages.order(), "");
    stages.put_still(1);
    EXPECT_EQ(stages.order(), "J0");

    int room = 0;
    while (room < 99 && stages.offer(textured_picture(stages.size, 0)) == put_result::accepted) ++room;
    // One of the 25 has been coded, which leaves 24 in a ring of 30 and room for 6.
    EXPECT_EQ(room, 25 + 5 - 24);
    stages.flush();
    EXPECT_EQ(stages.coded.size(), 31u);
    // Frames advance the decode number by two, so the last of 31 has 30 * 2.
    EXPECT_EQ(stages.coded.back().decode_number, 60u);
}

TEST(CodingOrder, SequenceUserDataGoesToTheAnchorAndAFramesOwnToItsFirstField) {
    const uint8_t byte = 0;
    sei_user_data sequence{H264Q_SEI_REGISTERED, 1, &byte, 0, 0, nullptr};
    sei_user_data own = sequence;
    frame_options options;
    options.sequence_user_data = &sequence;
    options.picture_user_items = &own;

    front_end stages([](S& s) { s.BFramesCount = 1, s.InterlaceMode = interlace_fields; });
    std::string seen;
    stages.inspect = [&](const queued_picture& p) {
        // The sequence's data wins the letter if a picture has both.
        seen += p.options.sequence_user_data ? 's' : p.options.picture_user_items ? 'o' : '-';
    };
    stages.put_still(1);
    // This frame becomes the B picture coded last. Its sequence data moves to the P frame 2, coded
    // before it, while its own data stays with it, hence "--s-o-" for J0 P0 P2 P2 B1 B1.
    stages.put(textured_picture(stages.size, 0), options);
    stages.put_still(1);
    stages.flush();
    EXPECT_EQ(seen, "--s-o-");
    EXPECT_EQ(own.state, uint32_t{H264Q_SEI_ATTACHED});
}

/// Rebuilds the times as a decoder does (H.264 C.1.2, C.2.2): from the delays and the buffering periods alone.
void expect_sound_timing(const std::vector<picture_record>& coded) {
    int64_t base = 0;
    int64_t announced = 0;
    // Below any removal time, so that the first picture passes.
    int64_t previous = -1;
    for (const picture_record& picture : coded) {
        const int64_t removal = base + picture.cpb_removal_delay;
        EXPECT_GE(removal, previous);
        // No picture may leave later than the one before it announced. As `announced` starts at 0,
        // the first must leave at 0.
        EXPECT_LE(removal, announced);
        // Output must trail the display time by the same amount throughout, the delay of the first
        // picture.
        EXPECT_EQ(removal + picture.dpb_output_delay - picture.display_time, coded[0].dpb_output_delay);
        announced = base + picture.next_removal_delay;
        previous = removal;
        // Comes last because a picture that opens a buffering period still counts its own delays
        // from the previous one.
        if (picture.flags & picture_buffering_period) base = removal;
    }
}

TEST(PictureTiming, EveryPictureIsShownOnTimeInEveryPulldownMode) {
    // Indexed by pulldown mode, in field times: 2 per frame make 48, alternating 2 and 3 make 60,
    // and 5, 4 and 6 per frame make 120, 96 and 144.
    const uint32_t ticks_of_24_frames[] = {48, 60, 60, 48, 120, 120, 48, 96, 144};
    for (int mode = 0; mode <= 8; ++mode) {
        for (const int video_type : {2, video_type_blu_ray}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", type " << video_type);
            front_end stages([&](S& s) {
                use_pyramid(s);
                s.MaxIntraPeriod = 8, s.IDRPeriod = 2, s.WritePPS = write_at_intra;
                s.video_pulldown_flag = mode;
                // The Blu-ray type is tried with modes 0 to 3 only; the others run with type 2
                // both times.
                s.VideoType = mode <= 3 ? video_type : 2;
            });
            stages.put_still(24);
            stages.flush();
            expect_sound_timing(stages.coded);
            EXPECT_EQ(stages.gop.cpb_clock.now, ticks_of_24_frames[mode]);
            for (const picture_record& p : stages.coded) {
                EXPECT_EQ((p.flags & picture_buffering_period) != 0, p.type == picture_type::i);
            }
        }
    }
}

TEST(PictureTiming, FieldsAlternateThroughPulldown) {
    for (const int mode : {1, 2}) {
        for (const int top_first : {0, 1}) {
            S settings;
            settings.video_pulldown_flag = mode;
            settings.TopFieldFirst = top_first;
            // Its parity tells which field is due next, so it starts at 1 when the bottom field
            // leads.
            uint32_t fields_shown = top_first ? 0 : 1;
            for (uint32_t frame = 0; frame < 5; ++frame) {
                const uint32_t pic_struct = gop_pic_struct(settings, frame, 0);
                EXPECT_EQ(shows_bottom_field_first(settings, pic_struct), fields_shown % 2 == 1);
                // Mode 1 shows 2, 3, 2, 3 fields, and mode 2 starts with 3. With the top field
                // first, mode 1 reaches totals of 0, 2, 5 and 7, so frames 2 and 3 begin with the
                // bottom field.
                EXPECT_EQ(pic_struct_ticks(pic_struct), (frame + mode) % 2 ? 2u : 3u);
                fields_shown += pic_struct_ticks(pic_struct);
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
