// What the host is told: information records, time stamps, previews and parameter sets.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

#include "api/decode.h"
#include "api/instance.h"

namespace quarnel::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::Pair;

// One field lasts 1/50 second, so a frame at 25 frames per second advances the stamps by two
// units.
constexpr int64_t field_time = H264Q_CLOCK_RATE / 50;

/// DTS and PTS of every picture.
std::vector<std::pair<int64_t, int64_t>> times_of(const host& h, int64_t unit = field_time) {
    std::vector<std::pair<int64_t, int64_t>> times;
    for (const received_unit& picture : h.pictures()) {
        const h264q_time_stamp_info stamps = picture.time_stamps();
        // The division below would silently drop a remainder, so stamps that are not whole
        // multiples of the unit are reported first.
        EXPECT_EQ(stamps.dts % unit, 0);
        EXPECT_EQ(stamps.pts % unit, 0);
        times.emplace_back(stamps.dts / unit, stamps.pts / unit);
    }
    return times;
}

TEST(records, come_in_their_order_and_describe_the_stream) {
    enc_settings settings = rate_controlled_settings(1);
    settings.idr_interval = 5;
    host h(settings);
    ASSERT_FALSE(h.encode(6).empty());
    const std::vector<received_unit>& units = h.stream.units;
    // Six pictures, and one further unit that ends the sequence.
    ASSERT_EQ(units.size(), 7u);
    // The lists give the order of arrival, with the_bytes marking the place of the coded data
    // among the records. The first unit has two more records in front than the second, and the
    // last unit, which holds no picture, has just one record after its bytes.
    EXPECT_THAT(units[0].order, ElementsAre(435, 440, 256, the_bytes, 0xF000001, 0xF000002, 0xF0001));
    EXPECT_THAT(units[1].order, ElementsAre(256, the_bytes, 0xF000001, 0xF000002, 0xF0001));
    EXPECT_THAT(units[6].order, ElementsAre(the_bytes, 0xF0001));
    // NAL type 10 is the end of the sequence.
    EXPECT_THAT(units[6].nal_types(), ElementsAre(10));

    const auto format = [&](int i) { return units[i].record<h264q_stream_format_info>(H264Q_INFO_STREAM_FORMAT); };
    EXPECT_THAT(format(0), FieldsAre(0, H264Q_FPS_25, 60000, 128000, 0, 32000));
    EXPECT_THAT(units[5].record<h264q_gop_info>(H264Q_INFO_GOP), FieldsAre(16, 5, 2, 1, 16, Each(0)));

    constexpr uint16_t codes[] = {1, 2, 3, 2, 3, 1, 3};
    size_t total = 0;
    for (uint32_t i = 0; i < units.size(); ++i) {
        const received_unit& unit = units[i];
        EXPECT_THAT(unit.time_stamps(),
                    FieldsAre(unit.data.size(), codes[i], codes[i] == 1 ? 3 : 0, Each(0), testing::_, testing::_));
        // The last unit has no picture or statistics record, so the checks below must not reach
        // it.
        if (i == 6) break;
        if (i == 5) {
            // The second sequence announces the average rate of the first. `total` does not yet
            // include unit 5 here, so it covers units 0 to 4: 1000 bytes over five pictures would
            // give 1000 * 8 * 25 / 5 = 40000 bits per second.
            EXPECT_EQ(format(5).bit_rate, total * 8 * 25 / 5);
        }
        // This has to come after the rate check above and before the statistics checks, whose
        // totals include the current unit.
        total += unit.data.size();
        EXPECT_THAT(unit.record<h264q_picture_info>(H264Q_INFO_PICTURE), FieldsAre(codes[i], 0, 0, Each(0)));
        const auto statistics = unit.record<h264q_statistics_info>(H264Q_INFO_STATISTICS);
        EXPECT_EQ(statistics.frames_encoded, i + 1);
        // More frames can have been received than coded: the P picture coded second is frame 2, so
        // three frames must be in by then.
        EXPECT_GE(statistics.frames_received, i + 1);
        EXPECT_DOUBLE_EQ(statistics.kbits_written, total * 0.008);
        // Bytes times 0.008 are kilobits, and (i + 1) / 25 is the time covered in seconds. For
        // 1500 bytes after three pictures that is 12 kilobits and 100 kilobits per second.
        EXPECT_DOUBLE_EQ(statistics.average_kbit_rate, total * 0.008 * 25 / (i + 1));
    }
    const auto buffer = units[5].record<h264q_buffer_info>(H264Q_INFO_BUFFER);
    // The fields are matched by position. The first must exceed fullness_after, as coding the
    // picture takes its bits out of the buffer. The second must equal what the instance still
    // reports after the encoding has ended.
    EXPECT_THAT(buffer, FieldsAre(testing::Gt(buffer.fullness_after), h264QuarnelGetVBVState(h.instance), 10,
                                  H264Q_BUFFER_UNITS_PERCENT, 256000, Each(0)));
}

TEST(records, report_the_psnr_that_a_decoder_reaches) {
    host h;
    const bytes decoded = decode(h.encode(1)).at(0);
    const bytes source = test_picture(h.settings, 0);
    const auto psnr = [&](int first, int count) {
        double ssd = 0;
        for (int i = first; i < first + count; ++i) ssd += std::pow(source[i] - decoded[i], 2);
        // This is 10 * log10(255² / mean squared error), with the division by the mean folded into
        // the fraction. A mean squared error of 1 gives about 48.13 dB.
        return testing::DoubleNear(10 * std::log10(255.0 * 255 * count / ssd), 1e-9);
    };
    const auto statistics = h.stream.units[0].record<h264q_statistics_info>(H264Q_INFO_STATISTICS);
    // A 48x32 picture has 1536 luma samples and twice 384 chroma samples, stored one plane after
    // the other. The fourth figure covers all 2304 samples together and is not an average of the
    // other three.
    EXPECT_THAT(statistics.psnr, ElementsAre(psnr(0, 1536), psnr(1536, 384), psnr(1920, 384), psnr(0, 2304)));
    // After a single picture, the figures for the whole encoding equal those of the picture.
    EXPECT_THAT(statistics.overall_psnr, testing::ElementsAreArray(statistics.psnr));
}

TEST(records, follow_pulldown_and_need_no_intra_period) {
    enc_settings settings = small_settings();
    settings.frame_rate = 60;
    settings.video_pulldown_flag = H264Q_PULLDOWN_23_FRAMES;
    settings.idr_interval = settings.min_idr_interval = 0;
    settings.fixed_i_position = 1;
    host h(settings);
    // The validator admits pulldown only with the rate of the display, so the film rate is set behind its back.
    internal_settings film;
    input_description description;
    // Both structures are read back first, so that the changed tick is the one difference when
    // they are set again. This has to happen before start(), which begins the encoding with them.
    h.instance->engine->GetSettings(&film, &description);
    // 24 frames per second on a display of 60 means 2.5 display periods per frame on average, so a
    // picture is repeated once or twice.
    film.NumUnitsInTick = film.TimeScale / 24;
    ASSERT_EQ(h.instance->engine->SetSettings(&film, &description), result_ok);
    ASSERT_EQ(h.start(2), H264Q_OK);
    ASSERT_EQ(h.flush(), H264Q_OK);
    ASSERT_EQ(h.put(), H264Q_OK);
    const received_unit last = h.pictures().at(2);
    const auto format = last.record<h264q_stream_format_info>(H264Q_INFO_STREAM_FORMAT);
    // The record still names the rate of the display, not the film rate set above.
    EXPECT_EQ(format.frame_rate_code, uint32_t{H264Q_FPS_60});
    EXPECT_EQ(format.bit_rate, h.pictures()[0].record<h264q_stream_format_info>(H264Q_INFO_STREAM_FORMAT).bit_rate);
    EXPECT_EQ(last.record<h264q_picture_info>(H264Q_INFO_PICTURE).repeated, 1u);
}

TEST(time_stamps, count_fields_from_the_offset_and_the_adjustments) {
    enc_settings settings = small_settings(1);
    settings.timestamp_offset = 50;
    host h(settings);
    uint32_t fields = 10;
    ASSERT_EQ(h.start(3), H264Q_OK);
    // Each adjustment adds ten fields for its own frame and for those after it, so frame 3 is
    // shifted by 10 and frame 4 by 20.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(h.put(H264Q_FRAME_FIELD_ADJUSTMENT, {&fields}), H264Q_OK);
    ASSERT_EQ(h.done(), H264Q_OK);
    EXPECT_THAT(times_of(h),
                ElementsAre(Pair(100, 100), Pair(102, 104), Pair(104, 102), Pair(126, 128), Pair(118, 116)));
    // A field is 20 ms, so 102 and 104 fields are printed as 2040 and 2080.
    EXPECT_EQ(host::printed("H.264/AVC: DTS = 2040 (102), PTS = 2080 (104)"), 1);
}

TEST(time_stamps, follow_the_user_record_which_comes_back_with_its_picture) {
    enc_settings settings = small_settings(1);
    settings.interlace_mode = H264Q_INTERLACE_FIELDS;
    settings.frame_mbs_mode = H264_FRAME_MBS_OFF;
    host h(settings);
    ASSERT_EQ(h.init(), H264Q_OK);
    ASSERT_EQ(h.put(), H264Q_OK);
    // 20,000,000 units of 100 ns are two seconds, which is 100 fields.
    picture_user_data record{400000 * 50, {1, 2, 3}, H264Q_TIME_100NS};
    ASSERT_EQ(h.put(H264Q_FRAME_USER_DATA, {&record}), H264Q_OK);
    // The record is overwritten in place and the next put() names no option, so the new content
    // can be found just by reading the same address again. Frame 1 is coded after frame 2, yet
    // must still come back with {1, 2, 3}; what it needs has to be kept from its own put().
    record = {-field_time * 20, {4, 5, 6}, H264Q_TIME_27MHZ};  // it stays in force, and is read anew
    ASSERT_EQ(h.put(), H264Q_OK);
    ASSERT_EQ(h.done(), H264Q_OK);

    EXPECT_THAT(times_of(h),
                ElementsAre(Pair(0, 0), Pair(1, 1), Pair(-22, -20), Pair(-21, -19), Pair(102, 100), Pair(103, 101)));
    const std::vector<received_unit>& units = h.stream.units;
    EXPECT_FALSE(units[0].has(H264Q_INFO_USER_DATA));
    EXPECT_THAT(units[2].order, ElementsAre(256, the_bytes, 0xF000001, 0xF000002, 0xF000000, 0xF0001));
    EXPECT_EQ(units[2].record<picture_user_data>(H264Q_INFO_USER_DATA).host_data[2], 6);
    EXPECT_EQ(units[4].record<picture_user_data>(H264Q_INFO_USER_DATA).host_data[2], 3);
    // The sixth unit is the second field of the third frame: the statistics count frames, not
    // fields.
    EXPECT_EQ(units[5].record<h264q_statistics_info>(H264Q_INFO_STATISTICS).frames_encoded, 3u);

    const received_unit& end_of_sequence = units.at(6);
    EXPECT_THAT(end_of_sequence.order, ElementsAre(the_bytes, 0xF0001));
    // The unit that ends the sequence repeats the stamps of the last field coded.
    EXPECT_EQ(end_of_sequence.time_stamps().dts, 103 * field_time);
    EXPECT_EQ(end_of_sequence.time_stamps().pts, 101 * field_time);
}

/// Planes of exactly the size that the frame announces, filled with `untouched`.
struct preview_target {
    static constexpr uint8_t untouched = 1;
    // A bit that has nothing to do with the preview's state; it must survive when a preview fails.
    static constexpr uint32_t other_flag = 0x8000;

    preview_target(uint32_t fourcc, uint32_t width, uint32_t height, int pixel_bytes = 1) {
        // The frame starts out marked as filled, so a preview that fails has to clear the mark and
        // cannot pass by leaving the flags alone.
        frame = {width, height, fourcc, other_flag | H264Q_PREVIEW_FILLED, {}, nullptr, {}, 0};
        for (int i = 0; i < 3; ++i) {
            // There is no padding between rows. The first plane is widened for packed formats,
            // where one pixel takes two bytes, and the other two are half as wide and half as
            // high.
            frame.pitches[i] = static_cast<int32_t>(i ? width / 2 : width * pixel_bytes);
            planes[i].assign(frame.pitches[i] * size_t{i ? height / 2 : height}, untouched);
            // The frame points into this object's own vectors, so a copy of the object would still
            // refer to the planes of the first one.
            frame.planes[i] = planes[i].data();
        }
    }

    preview_frame frame;
    bytes planes[3];
};

/// Codes one picture into the preview, and returns it as the decoder sees it.
bytes show_one_picture(const enc_settings& settings, preview_frame& frame) {
    host h(settings);
    EXPECT_EQ(h.init(), H264Q_OK);
    EXPECT_EQ(h.put(H264Q_FRAME_PREVIEW, {&frame}), H264Q_OK);
    // There is no flush or done(), so the settings must let a picture out as soon as it is put.
    // The expected size is passed on because callers use dimensions other than the default.
    return decode(h.stream.data, test_picture(settings, 0).size()).at(0);
}

TEST(previews, show_the_decoded_picture_centred_or_cut) {
    enc_settings settings = small_settings();
    settings.def_horizontal_size = 44;
    settings.def_vertical_size = 28;
    // Chroma planes hold a quarter of the luma samples: 44 * 28 = 1232 is the start of the second
    // plane and 1232 * 5 / 4 = 1540 that of the third.
    constexpr int plane_starts[] = {0, 44 * 28, 44 * 28 * 5 / 4};

    // One target is wider and lower than the picture of 44x28, the other narrower and higher, so
    // both directions see a border as well as a cut.
    for (const auto& [fourcc, width, height] : {std::tuple{H264Q_FOURCC_I420, 52, 20}, {H264Q_FOURCC_YV12, 40, 36}}) {
        preview_target target(fourcc, width, height);
        target.frame.flags = 0;
        const bytes decoded = show_one_picture(settings, target.frame);
        EXPECT_EQ(target.frame.flags, uint32_t{H264Q_PREVIEW_FILLED});
        for (int component = 0; component < 3; ++component) {
            const int scale = component ? 2 : 1;
            // YV12 stores the two chroma planes in the opposite order, so components 1 and 2 are
            // found in planes 2 and 1.
            const bytes& plane = target.planes[fourcc == H264Q_FOURCC_YV12 && component ? 3 - component : component];
            for (int i = 0; i < std::ssize(plane); ++i) {
                // A larger target gets equal borders: at width 52 the picture starts at column 4,
                // or 2 in chroma. For a smaller one the maximum is zero, so the picture starts at
                // the edge and loses its right or bottom part. Samples outside the picture must
                // keep their fill value.
                const int x = i % (width / scale) - std::max(width - 44, 0) / 2 / scale;
                const int y = i / (width / scale) - std::max(height - 28, 0) / 2 / scale;
                const bool inside = x >= 0 && x < 44 / scale && y >= 0 && y < 28 / scale;
                ASSERT_EQ(plane[i],
                          inside ? decoded[plane_starts[component] + y * 44 / scale + x] : preview_target::untouched);
            }
        }
    }

    preview_target packed(H264Q_FOURCC_UYVY, 48, 30, 2);
    const bytes decoded = show_one_picture(settings, packed.frame);
    // The borders are (48 - 44) / 2 = 2 pixels and (30 - 28) / 2 = 1 row, so the picture begins at
    // byte 2 * (48 + 2) = 100. UYVY stores two pixels as first chroma, luma, second chroma, luma;
    // the byte before them still belongs to the border.
    const uint8_t* const corner = &packed.planes[0][2 * (48 + 2)];
    EXPECT_THAT(bytes(corner - 1, corner + 4), ElementsAre(preview_target::untouched, decoded[plane_starts[1]],
                                                           decoded[0], decoded[plane_starts[2]], decoded[1]));
    // The last pixel lies 27 rows below and 43 columns right of the corner. Its luma is the second
    // byte of the pair and must be the last luma sample decoded.
    EXPECT_EQ(corner[2 * (27 * 48 + 43) + 1], decoded[44 * 28 - 1]);
}

TEST(previews, packed_in_bands_on_the_pool_show_every_row) {
    enc_settings settings = small_settings();
    settings.def_horizontal_size = 48;
    settings.def_vertical_size = 100;  // bands of 32 rows and a short one
    settings.num_threads = 4;
    preview_target packed(H264Q_FOURCC_YUY2, 48, 100, 2);
    const bytes decoded = show_one_picture(settings, packed.frame);
    const bytes& shown = packed.planes[0];
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 48; ++x) {
            // Index in the first chroma plane, which is 24 samples wide and starts after 4800 luma
            // samples. The second plane follows 24 * 50 = 1200 samples later and serves the odd
            // columns. For x = 3 and y = 5 that is 4800 + 48 + 1 + 1200 = 6049.
            const int chroma = 48 * 100 + y / 2 * 24 + x / 2;
            ASSERT_EQ(shown[2 * (48 * y + x)], decoded[48 * y + x]) << x << ", " << y;
            ASSERT_EQ(shown[2 * (48 * y + x) + 1], decoded[chroma + (x % 2) * 24 * 50]) << x << ", " << y;
        }
    }
}

TEST(previews, of_pictures_that_are_not_references_are_deblocked_as_a_decoder_does) {
    enc_settings settings = small_settings(2);
    settings.calc_quality = 0;
    // In H.264 the deblocking filter works more strongly as the quantiser grows, so a preview
    // taken before the filter would differ visibly from the decoded picture.
    settings.quant_pI = settings.quant_pP = settings.quant_pB = 40;
    host h(settings);
    ASSERT_EQ(h.init(), H264Q_OK);
    preview_target target(H264Q_FOURCC_I420, 48, 32);
    ASSERT_EQ(h.put(H264Q_FRAME_PREVIEW, {&target.frame}), H264Q_OK);
    ASSERT_EQ(h.put_frames(3), H264Q_OK);
    ASSERT_EQ(h.done(), H264Q_OK);
    // The preview stays, so it shows the last picture coded: in display order the third, a B picture.
    ASSERT_EQ(h.pictures().at(3).record<h264q_picture_info>(H264Q_INFO_PICTURE).picture_code,
              uint32_t{H264Q_PICTURE_B});

    bytes shown;
    // The planes have no padding, so joining them gives the layout of the decoded picture.
    for (const bytes& plane : target.planes) shown.insert(shown.end(), plane.begin(), plane.end());
    EXPECT_TRUE(shown == decode(h.stream.data).at(2));
}

TEST(previews, of_a_monochrome_stream_are_grey_and_those_of_fields_wait_for_the_frame) {
    enc_settings settings = small_settings();
    settings.chroma_format = H264Q_CHROMA_400;
    settings.interlace_mode = H264Q_INTERLACE_FIELDS;
    settings.frame_mbs_mode = H264_FRAME_MBS_OFF;
    preview_target target(H264Q_FOURCC_I420, 48, 32);
    host h(settings);
    std::vector<bool> filled_before_picture;
    h.stream.on_picture = [&] { filled_before_picture.push_back(target.frame.flags & H264Q_PREVIEW_FILLED); };
    ASSERT_EQ(h.init(), H264Q_OK);
    ASSERT_EQ(h.put(H264Q_FRAME_PREVIEW, {&target.frame}), H264Q_OK);
    ASSERT_EQ(h.put(), H264Q_OK);
    // The callback sees the flag before the frame is complete. At a first field it still holds the
    // old state: the constructor's mark for frame 0, the finished preview for frame 1. By the
    // second field it has been cleared, and it is set again after that field has been delivered.
    EXPECT_THAT(filled_before_picture, ElementsAre(true, false, true, false));
    const bytes decoded = decode(h.stream.data).at(1);
    EXPECT_EQ(target.planes[0], bytes(decoded.begin(), decoded.begin() + 48 * 32));
    // 128 is the neutral chroma value at 8 bits. The planes were filled with 1, so they must have
    // been written although the stream has no chroma.
    EXPECT_THAT(target.planes[1], Each(128));
    EXPECT_THAT(target.planes[2], Each(128));
}

TEST(previews, that_cannot_be_made_give_a_warning_and_clear_the_flags) {
    const struct {
        uint32_t fourcc;
        bool lacks_a_plane;
        int bit_depth;
        const char* warning;
    } cases[] = {
        {H264Q_FOURCC('N', 'V', '1', '2'), false, 8, "Invalid preview frame."},
        {H264Q_FOURCC_I420, true, 8, "Invalid preview frame."},
        {H264Q_FOURCC_I420, false, 10, "No encoder preview available."},
        {H264Q_FOURCC_I422, false, 8, "No encoder preview possible for I422 colorspace."},
        {H264Q_FOURCC_V210, true, 8, "No encoder preview possible for v210 colorspace."},
    };
    for (const auto& row : cases) {
        enc_settings settings = small_settings();
        // The profile admits the bit depth of 10 that one row asks for, so creating the instance
        // does not fail there.
        settings.profile_id = H264Q_PROFILE_HIGH_10;
        settings.bit_depth_luma = settings.bit_depth_chroma = row.bit_depth;
        preview_target target(row.fourcc, 48, 32);
        if (row.lacks_a_plane) target.frame.planes[2] = nullptr;
        host h(settings);
        ASSERT_EQ(h.init(), H264Q_OK);
        // The picture is still coded: a preview that cannot be made gives a warning and is no
        // error of the call.
        EXPECT_EQ(h.put(H264Q_FRAME_PREVIEW, {&target.frame}), H264Q_OK);
        EXPECT_EQ(host::printed(row.warning), 1) << row.warning;
        // The mark set by the constructor is gone, and the unrelated bit is kept.
        EXPECT_EQ(target.frame.flags, preview_target::other_flag);
        EXPECT_THAT(target.planes[0], Each(preview_target::untouched));
    }
}

TEST(parameter_sets, are_those_of_the_stream) {
    enc_settings with_matrix = rate_controlled_settings(2);
    with_matrix.use_scaling_matrix = 1;
    with_matrix.scaling_matrix_data.list_present[0] = 1;
    // The list rises from 12 to 57, so the parameter sets have to carry a matrix of their own.
    for (uint8_t i = 0; i < 16; ++i) with_matrix.scaling_matrix_data.list_4x4[0][i] = 12 + 3 * i;
    enc_settings handheld{};
    h264QuarnelDefaults(&handheld, H264Q_TYPE_IPOD, 0);

    for (enc_settings settings : {small_settings(), with_matrix, handheld}) {
        constexpr uint8_t untouched = 0xA5;
        bytes buffer(H264Q_MAX_PARAMETER_SETS_SIZE, untouched);
        uint32_t size = 0;
        const bytes stream = host(settings).encode(1);
        ASSERT_EQ(h264QuarnelGetParSets(nullptr, &settings, buffer.data(), &size), H264Q_OK);
        // All bytes beyond the reported size keep their fill value, so neither too much is written
        // nor too small a size returned.
        EXPECT_THAT(bytes(buffer.begin() + size, buffer.end()), Each(untouched));
        buffer.resize(size);
        EXPECT_THAT((received_unit{{}, {}, buffer}.nal_types()), ElementsAre(7, 8));
        // The start code of the next unit is appended before the search. Without it, a PPS that
        // had lost its last bytes would still be found as part of the longer one in the stream.
        buffer.insert(buffer.end(), {0, 0, 0, 1});  // the PPS ends where the stream's does
        EXPECT_NE(std::search(stream.begin(), stream.end(), buffer.begin(), buffer.end()), stream.end());
    }

    enc_settings beyond_its_level = small_settings();
    beyond_its_level.level_id = 10;
    // 1024x1024 is 64 * 64 = 4096 macroblocks, while level 1 allows 99 in a frame. The call must
    // therefore check the settings before it writes parameter sets.
    beyond_its_level.def_horizontal_size = beyond_its_level.def_vertical_size = 1024;
    uint8_t buffer[H264Q_MAX_PARAMETER_SETS_SIZE];
    uint32_t size = 0;
    EXPECT_EQ(h264QuarnelGetParSets(nullptr, &beyond_its_level, buffer, &size), H264Q_FAILED);
}

}  // namespace
}  // namespace quarnel::test
