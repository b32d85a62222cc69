// What the host puts: pictures, their options, and messages.
#include <gmock/gmock.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "api/decode.h"
#include "api/instance.h"
#include "support/guarded_memory.h"

namespace quarnel::test {
namespace {

using testing::Contains;
using testing::ElementsAre;

// Shared by the pictures with unusable dimensions and by the refused message.
const std::string not_attached = "H.264/AVC Error: failed to attach video data.";

bool contains(const bytes& haystack, const bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(pictures, that_are_refused_leave_the_encoding_as_it_was) {
    const struct {
        int32_t stride;
        uint32_t width, height, fourcc;
        std::string message;
    } cases[] = {
        {48, 48, 32, H264Q_FOURCC('N', 'V', '1', '2'), "H.264/AVC Error: NV12 color space isn't supported"},
        {48, 0, 32, H264Q_FOURCC_I420, not_attached},
        {48, 48, 0, H264Q_FOURCC_I420, not_attached},
        {48, 0x80000000, 32, H264Q_FOURCC_I420, not_attached},
        {-48, 48, 32, H264Q_FOURCC_YV12, not_attached},
    };
    // The stream of one picture from a host that saw no refusal; each case must still produce it.
    const bytes expected = host().encode(1);
    // One byte stands in for a whole picture, so the refusal has to come before any sample is
    // read.
    const uint8_t never_read = 0;
    for (const auto& row : cases) {
        host h;
        ASSERT_EQ(h.init(), H264Q_OK);
        EXPECT_EQ(
            h264QuarnelPutFrame(h.instance, &never_read, row.stride, row.width, row.height, row.fourcc, 0, nullptr),
            H264Q_FAILED);
        EXPECT_EQ(host::printed(row.message), 1);
        // Still picture 0, because the refused call went past the host and did not advance its
        // counter.
        ASSERT_EQ(h.put(), H264Q_OK);
        ASSERT_EQ(h.done(), H264Q_OK);
        EXPECT_EQ(h.stream.data, expected);
    }
}

/// Of `height` rows `stride` bytes apart, and of the two chroma planes that follow the rows of a planar picture.
size_t picture_bytes(uint32_t fourcc, int32_t stride, uint32_t height) {
    const size_t rows = size_t(std::abs(stride)) * height;
    const bool planar = fourcc == H264Q_FOURCC_I420 || fourcc == H264Q_FOURCC_YV12;
    // Chroma rows are half the stride rounded down, and their number is rounded up: a 47x31
    // picture at stride 47 takes 47 * 31 + 2 * 23 * 16 = 2193 bytes.
    return planar ? rows + 2 * size_t(std::abs(stride) / 2) * ((height + 1) / 2) : rows;
}

// The bytes a row needs follow from the format. V210 packs six pixels into 16 bytes, so 48 pixels
// and 47 pixels both need 128; the float formats take 16 bytes a pixel, or 768 for 48. A negative
// stride is judged by its size, and the picture's stride must suffice for both planes when alpha
// is present.
TEST(pictures, with_rows_longer_than_the_stride_are_refused_unread) {
    struct {
        uint32_t fourcc, width, height;
        int32_t stride;
        size_t alpha_size;  ///< 0 for a picture without alpha
        int64_t row;        ///< that the picture needs, or 0 when it is taken
    } cases[] = {
        {H264Q_FOURCC_I420, 640, 480, 320, 0, 640},
        {H264Q_FOURCC_BGR4, 640, 480, 1280, 0, 2560},
        {H264Q_FOURCC_YUY2, 48, 32, 8, 0, 96},
        {H264Q_FOURCC_BGR3, 48, 32, -10, 0, 144},
        {H264Q_FOURCC_V210, 48, 32, 100, 0, 128},
        {H264Q_FOURCC_Y32F, 48, 32, 700, 0, 768},
        {H264Q_FOURCC_I420, 48, 32, 40, 48 * 32, 48},
        // Rows just as long as the stride, the last of them at the end of the buffer.
        {H264Q_FOURCC_I420, 47, 31, 47, 0, 0},
        {H264Q_FOURCC_YUY2, 47, 32, 94, 0, 0},
        {H264Q_FOURCC_BGR3, 47, 31, -141, 0, 0},
        {H264Q_FOURCC_BGR4, 47, 31, 188, 0, 0},
        {H264Q_FOURCC_VUYA, 47, 32, 188, 0, 0},
        {H264Q_FOURCC_V210, 47, 32, 128, 0, 0},
        {H264Q_FOURCC_B32F, 47, 32, 752, 0, 0},
        {H264Q_FOURCC_I420, 48, 32, 64, 64 * 31 + 48, 0},  // an alpha plane at the stride of a padded picture
    };
    enc_settings settings = small_settings();
    // Enabled for all cases, so that those with and without an alpha plane share one expected
    // stream.
    settings.aux_format_idc = 1;
    settings.alpha_opaque_value = 255;
    const bytes expected = host(settings).encode(1);
    for (const auto& row : cases) {
        // Both entry points have to apply the same check.
        for (const bool through_record : {false, true}) {
            SCOPED_TRACE(testing::Message() << &row - cases << (through_record ? " as a record" : ""));
            // Sized to the byte from the stride, so in a refused case it is smaller than the rows
            // that the width asks for.
            const guarded_block picture(picture_bytes(row.fourcc, row.stride, row.height));
            const guarded_block alpha(row.alpha_size);
            h264q_aux_picture aux{row.alpha_size > 0, {}, alpha.data()};
            void* values[] = {&aux};
            // With a negative stride the top row is the last in memory: at -141 and 31 rows it
            // starts 141 * 30 = 4230 bytes in.
            const uint8_t* top = picture.data() + (row.stride < 0 ? size_t(-row.stride) * (row.height - 1) : 0);
            host_frame frame{top, row.stride, row.width, row.height, {}, row.fourcc, {}, nullptr};

            host h(settings);
            ASSERT_EQ(h.init(), H264Q_OK);
            const int result = through_record
                                   ? h264QuarnelPutFrameV(h.instance, &frame, H264Q_FRAME_AUX_PICTURE, values)
                                   : h264QuarnelPutFrame(h.instance, top, row.stride, row.width, row.height, row.fourcc,
                                                         H264Q_FRAME_AUX_PICTURE, values);
            if (row.row == 0) {
                EXPECT_EQ(result, H264Q_OK);
                EXPECT_EQ(h.done(), H264Q_OK);
                EXPECT_EQ(h.pictures().size(), 1u);
                continue;
            }
            // The message must give the stride as the host passed it, sign included, and the bytes
            // that a row would need.
            EXPECT_EQ(result, H264Q_FAILED);
            const fourcc_letters name = letters_of(row.fourcc);
            EXPECT_EQ(
                host::printed("H.264/AVC Error: stride " + std::to_string(row.stride) + " is too small for a row of " +
                              std::to_string(row.width) + " " + std::string(name.begin(), name.end()) +
                              " pixels, which needs " + std::to_string(row.row) + "."),
                1);
            // A null entry for the alpha picture must have the same effect as leaving the option
            // out, which is how `expected` was made.
            ASSERT_EQ(h.put(H264Q_FRAME_AUX_PICTURE, {nullptr}), H264Q_OK);
            ASSERT_EQ(h.done(), H264Q_OK);
            EXPECT_EQ(h.stream.data, expected);
        }
    }
}

TEST(pictures, with_a_user_data_list_that_has_no_end_are_refused) {
    // An unregistered message begins with a UUID of 16 bytes, so 20 is enough for one and four
    // bytes of text.
    const bytes text(20, 'P');
    std::vector<sei_user_data> items(257, {H264Q_SEI_UNREGISTERED, 20, text.data(), 0, 0, nullptr});
    // The links point into the vector, which must not grow after this. The last item keeps its
    // null, so the list ends but has one item too many.
    for (size_t i = 0; i + 1 < items.size(); ++i) items[i].next = &items[i + 1];
    sei_user_data looping{H264Q_SEI_UNREGISTERED, 20, text.data(), 0, 0, nullptr};
    // A list that links to itself never reaches a null, so only a limit on the items can end the
    // walk.
    looping.next = &looping;

    enc_settings settings = small_settings();
    // User data is written only to a complete stream; the search for the text at the end depends
    // on it.
    settings.stream_type = H264Q_STREAM_COMPLETE;
    const bytes expected = host(settings).encode(1);
    for (sei_user_data* list : {&looping, &items[0]}) {
        host h(settings);
        ASSERT_EQ(h.init(), H264Q_OK);
        EXPECT_EQ(h.put(H264Q_FRAME_PICTURE_SEI, {list}), H264Q_FAILED);
        EXPECT_EQ(host::printed("H.264/AVC Error: the picture's user data list has more than 256 items; it must end "
                                "with a null next."),
                  1);
        EXPECT_EQ(list->state, 0u);  // never attached
        // The refused put advanced the counter, and `expected` holds picture 0.
        h.frames_put = 0;
        ASSERT_EQ(h.put(), H264Q_OK);
        ASSERT_EQ(h.done(), H264Q_OK);
        EXPECT_EQ(h.stream.data, expected);
    }
    host h(settings);
    ASSERT_EQ(h.init(), H264Q_OK);
    // Starting at the second item leaves 256, exactly the limit.
    EXPECT_EQ(h.put(H264Q_FRAME_PICTURE_SEI, {&items[1]}), H264Q_OK);  // as long as it may be
    ASSERT_EQ(h.done(), H264Q_OK);
    EXPECT_TRUE(contains(h.stream.data, text));
}

// A preview is an extra: with too small a pitch it is skipped and reported, but the picture itself
// is encoded and the stream does not change.
TEST(previews, with_rows_longer_than_the_pitch_are_left_unfilled) {
    struct {
        uint32_t fourcc, width, height;
        std::array<int32_t, 3> pitches;
        int plane;    ///< whose pitch is too small, or -1 when the preview is filled
        int64_t row;  ///< that it needs
    } cases[] = {
        {H264Q_FOURCC_YUY2, 48, 32, {16}, 0, 96},
        {H264Q_FOURCC_I420, 48, 32, {8, 4, 4}, 0, 48},
        {H264Q_FOURCC_I420, 48, 32, {48, 20, 24}, 1, 24},
        {H264Q_FOURCC_BGR4, 48, 32, {100}, 0, 192},
        {H264Q_FOURCC_BGR3, 48, 32, {-100}, 0, 144},
        // Rows just as long as the pitch, the last of them at the end of the buffer.
        {H264Q_FOURCC_UYVY, 45, 31, {90}, -1, 0},
        {H264Q_FOURCC_BGR3, 48, 32, {-144}, -1, 0},
        {H264Q_FOURCC_BGR4, 47, 32, {188}, -1, 0},
        {H264Q_FOURCC_YV12, 47, 33, {47, 23, 23}, -1, 0},
    };
    const bytes expected = host().encode(1);
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        const bool planar = row.fourcc == H264Q_FOURCC_I420 || row.fourcc == H264Q_FOURCC_YV12;
        std::vector<std::unique_ptr<guarded_block>> planes;
        // The flag is set beforehand, so the 0 expected for a skipped preview must have been
        // written by the call.
        preview_frame frame{row.width, row.height, row.fourcc, H264Q_PREVIEW_FILLED, {}, nullptr, {}, 0};
        // Packed formats use only the first plane; the other entries stay null.
        for (int i = 0; i < (planar ? 3 : 1); ++i) {
            const int32_t pitch = row.pitches[i];
            // Chroma rows are rounded down here, unlike in a source picture: a preview 33 rows
            // high has 16.
            const uint32_t rows = i > 0 ? row.height / 2 : row.height;
            planes.push_back(std::make_unique<guarded_block>(size_t(std::abs(pitch)) * rows));
            // For a negative pitch the plane starts at its last row in memory, as a bottom-up
            // picture does.
            frame.planes[i] = planes.back()->data() + (pitch < 0 ? size_t(-pitch) * (rows - 1) : 0);
            frame.pitches[i] = pitch;
        }
        host h;
        ASSERT_EQ(h.init(), H264Q_OK);
        ASSERT_EQ(h.put(H264Q_FRAME_PREVIEW, {&frame}), H264Q_OK);
        ASSERT_EQ(h.done(), H264Q_OK);
        EXPECT_EQ(h.stream.data, expected);
        if (row.plane < 0) {
            EXPECT_EQ(frame.flags, uint32_t{H264Q_PREVIEW_FILLED});
            continue;
        }
        EXPECT_EQ(frame.flags, 0u);
        const fourcc_letters name = letters_of(row.fourcc);
        EXPECT_EQ(host::printed("Preview pitch " + std::to_string(row.pitches[row.plane]) + " of plane " +
                                std::to_string(row.plane) + " is too small for a row of " + std::to_string(row.width) +
                                " " + std::string(name.begin(), name.end()) + " pixels, which needs " +
                                std::to_string(row.row) + "."),
                  1);
    }
}

// Differs from the refusals above: this picture passes the checks and fails while being converted,
// after which the encoding takes no more pictures. It can still be finished, and what was put
// before the failure comes out.
TEST(pictures, keep_failing_after_a_failed_conversion_until_the_next_init) {
    host h(small_settings(2));
    ASSERT_EQ(h.start(2), H264Q_OK);
    const uint8_t never_read = 0;
    // Without the message option this code is taken as a pixel format, one that has no conversion.
    EXPECT_EQ(h264QuarnelPutFrame(h.instance, &never_read, 48, 48, 32, H264Q_FOURCC_H264, 0, nullptr), H264Q_FAILED);
    EXPECT_EQ(host::printed("H.264/AVC Error: failed to convert H264 to 8bit I420."), 1);
    EXPECT_EQ(h.put(), H264Q_FAILED);
    EXPECT_EQ(h.done(), H264Q_OK);
    EXPECT_EQ(h.pictures().size(), 2u);
    // `encode` begins with an init, which ends the failed state.
    EXPECT_FALSE(h.encode(1).empty());
}

TEST(pictures, come_from_a_host_frame_either_way_up_which_is_always_released) {
    constexpr int stride = 2 * 48;
    bytes top_down(stride * 32);
    bytes bottom_up(stride * 32);
    for (int i = 0; i < stride * 32; ++i) {
        // Row r of the one is row 31 - r of the other. The largest value is 3071 / 16 = 191, so
        // none wraps.
        top_down[i] = bottom_up[(31 - i / stride) * stride + i % stride] = static_cast<uint8_t>(i / 16);
    }
    host direct;
    ASSERT_EQ(direct.init(), H264Q_OK);
    ASSERT_EQ(h264QuarnelPutFrame(direct.instance, top_down.data(), stride, 48, 32, H264Q_FOURCC_YUY2, 0, nullptr), 0);

    host h;
    // Points at the last row in memory and steps backwards. YUYV is another code for the layout of
    // YUY2, so both hosts must produce the same bytes.
    host_frame frame{&bottom_up[31 * stride], -stride, 48, 32, {}, H264Q_FOURCC_YUYV, {}, nullptr};
    // Counts the releases in a reserved field of the frame itself, because a plain function
    // pointer can carry no state.
    frame.release = [](host_frame* released) { ++released->reserved_20[0]; };
    // Fails because there was no init, yet the frame has to be released, as it must be below
    // without an instance.
    EXPECT_EQ(h264QuarnelPutFrameV(h.instance, &frame, 0, nullptr), H264Q_FAILED);
    ASSERT_EQ(h.init(), H264Q_OK);
    EXPECT_EQ(h264QuarnelPutFrameV(h.instance, &frame, 0, nullptr), H264Q_OK);
    EXPECT_EQ(h264QuarnelPutFrameV(nullptr, &frame, 0, nullptr), H264Q_FAILED);
    // One release for each of the three calls, whether it succeeded or not.
    EXPECT_EQ(frame.reserved_20[0], 3u);
    EXPECT_EQ(h.stream.data, direct.stream.data);
}

// Each option that is set takes its value from the next place in one array, so a value read too
// many or too few would shift all that follow. The test sets all options at once and looks for the
// effect of each.
TEST(options, are_read_in_their_order) {
    for (const int32_t stream_type : {H264Q_STREAM_COMPLETE, H264Q_STREAM_WITHOUT_SEI}) {
        enc_settings settings = small_settings();
        settings.stream_type = stream_type;
        settings.video_pulldown_flag = H264Q_PULLDOWN_PER_FRAME;
        settings.aux_format_idc = 1;
        settings.alpha_opaque_value = 255;
        host h(settings);
        ASSERT_NE(h.instance, nullptr);
        std::vector<int> alpha_values;
        // Installed before init and called with each coded picture, which shows the alpha samples
        // that the encoder really uses.
        h.instance->hooks.observe_picture = [&](const coded_picture& picture) {
            alpha_values.push_back(*picture.record.source_alpha.origin);
        };

        bytes shown(48 * 32 * 4);
        preview_frame preview{48, 32, H264Q_FOURCC_BGRA, 0, {shown.data()}, nullptr, {48 * 4}, 0};
        const bytes sequence_text(20, 'S'), picture_text(20, 'P'), alpha(48 * 32, 200);
        sei_user_data sequence_sei{H264Q_SEI_UNREGISTERED, 20, sequence_text.data(), 0, 0, nullptr};
        sei_user_data picture_sei{H264Q_SEI_UNREGISTERED, 20, picture_text.data(), 0, 0, nullptr};
        h264q_fullness_target target{0, 30};
        picture_user_data record{1000, {}, H264Q_TIME_27MHZ};
        // The standard's pic_struct values end at 8, frame tripling. 9 is outside them and is
        // ignored without failing the call.
        uint32_t fields = 1, tripled = 8, out_of_range = 9;
        h264q_aux_picture aux{1, {}, alpha.data()};
        ASSERT_EQ(h.init(), H264Q_OK);
        ASSERT_EQ(
            h.put(~0u, {&h, &preview, &sequence_sei, &picture_sei, nullptr, &target, &record, &fields, &tripled, &aux}),
            H264Q_OK);
        // Reset, so that the second picture has to set the flag again.
        EXPECT_EQ(std::exchange(preview.flags, 0), uint32_t{H264Q_PREVIEW_FILLED});
        // The 30 in the target is stored as its complement to 100.
        EXPECT_EQ(h.instance->settings.CpbFullnessTarget, 70);
        ASSERT_EQ(h.put(H264Q_FRAME_PIC_STRUCT, {&out_of_range}), H264Q_OK);
        // The second call passes no preview, so the first one stays attached and its buffer must
        // outlive the later calls.
        EXPECT_EQ(preview.flags, uint32_t{H264Q_PREVIEW_FILLED});
        EXPECT_THAT(alpha_values, ElementsAre(200, 200));

        for (const bool first : {true, false}) {
            // `!first` is the index: 0 for the first unit and 1 for the second.
            const received_unit& unit = h.stream.units.at(!first);
            // The texts belong to the first picture alone and must not reappear with the second,
            // in either kind of stream.
            const bool has_sei = first && stream_type == H264Q_STREAM_COMPLETE;
            EXPECT_EQ(contains(unit.data, sequence_text), has_sei);
            EXPECT_EQ(contains(unit.data, picture_text), has_sei);
            EXPECT_EQ(unit.record<h264q_picture_info>(H264Q_INFO_PICTURE).repeated, first);
            EXPECT_EQ(unit.time_stamps().pts, 1000 + H264Q_CLOCK_RATE / 50);  // the adjustment is odd
        }
    }
}

TEST(options, an_alpha_plane_is_copied_during_the_call_and_serves_later_pictures_too) {
    enc_settings settings = small_settings();
    settings.aux_format_idc = 1;
    settings.alpha_opaque_value = 255;
    host h(settings);
    std::vector<int> alpha_values;
    h.instance->hooks.observe_picture = [&](const coded_picture& picture) {
        const plane& alpha = picture.record.source_alpha;
        // The last sample of the last row, which a copy with a wrong stride or height would miss.
        alpha_values.push_back(*alpha.at<uint8_t>(alpha.width - 1, alpha.height - 1));
    };
    ASSERT_EQ(h.init(), H264Q_OK);

    // Mapped, so that a read after the call fails in every build, not only under a sanitizer.
    constexpr int stride = 64;
    // The last row has no padding: 64 * 31 + 48 = 2032 bytes. Copying 32 full strides would read
    // past it.
    const size_t size = stride * 31 + 48;
    void* const mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* const samples = static_cast<uint8_t*>(mapped);
    std::fill_n(samples, size, uint8_t{7});
    samples[size - 1] = 200;  // the last sample of the last row, read with the picture's stride
    h264q_aux_picture aux{1, {}, samples};
    std::vector<uint8_t> picture(stride * 32 * 3 / 2, 128);
    std::vector<void*> values = {&aux};
    ASSERT_EQ(h264QuarnelPutFrame(h.instance, picture.data(), stride, 48, 32, H264Q_FOURCC_I420,
                                  H264Q_FRAME_AUX_PICTURE, values.data()),
              H264Q_OK);
    ASSERT_EQ(munmap(mapped, size), 0);
    // Passes no alpha, so the 200 seen for this picture comes from the copy made in the call
    // before.
    ASSERT_EQ(h.put(), H264Q_OK);
    // A zero in the first field ends the use of the kept plane, and the third picture reads 0.
    h264q_aux_picture none{0, {}, nullptr};
    ASSERT_EQ(h.put(H264Q_FRAME_AUX_PICTURE, {&none}), H264Q_OK);
    ASSERT_EQ(h.done(), H264Q_OK);
    EXPECT_THAT(alpha_values, ElementsAre(200, 200, 0));
}

TEST(options, chapters_start_with_an_i_picture_counted_from_the_offset) {
    enc_settings settings = small_settings();
    // The first picture is frame 100, so entry 103 means picture 3 and entry 117 picture 17. Entry
    // 3 lies before the stream.
    settings.timestamp_offset = 100;
    settings.idr_interval = 10;
    chapter_list chapters[] = {{3, 0}, {103, 0}, {117, H264Q_CHAPTER_ANNOUNCED}, {H264Q_CHAPTER_END, 0}};
    host h(settings);
    // At constant QP the statistics object is not used, but takes its entry.
    ASSERT_FALSE(
        h.encode(19, H264Q_INIT_RESERVED | H264Q_INIT_ANALYSIS_PASS | H264Q_INIT_CHAPTERS, {&h, &h, chapters}).empty());
    // Without B pictures the units arrive in display order, so the index of a unit is the number
    // of its picture.
    std::vector<int> intra;
    for (int i = 0; i < 19; ++i) {
        if (h.stream.units[i].time_stamps().picture_code == H264Q_PICTURE_I) intra.push_back(i);
    }
    EXPECT_THAT(intra, ElementsAre(0, 3, 10, 17));  // 10 is half-way to the announced chapter
    // The message counts with the offset, as the host's list does.
    EXPECT_EQ(host::printed("H.264/AVC: New chapter started at frame 103."), 1);
}

TEST(options, chapter_lists_longer_than_a_stream_has_are_ignored) {
    constexpr size_t most = size_t{1} << 16;
    // The filler is a frame number that is never reached, so only entry 0 can start a chapter
    // within four pictures.
    std::vector<chapter_list> chapters(most + 2, {H264Q_CHAPTER_END - 1, 0});
    chapters[0].frame_number = 3;
    // The end entry moves from index 65536 to 65537. The first list is just short enough; the
    // second has one entry too many.
    for (const size_t entries : {most, most + 1}) {
        chapters[entries] = {H264Q_CHAPTER_END, 0};
        host h;
        ASSERT_FALSE(h.encode(4, H264Q_INIT_CHAPTERS, {chapters.data()}).empty());
        EXPECT_EQ(h.stream.units.at(3).time_stamps().picture_code == H264Q_PICTURE_I, entries == most);
        // Puts the filler back; otherwise the longer list would end at the same place as the
        // shorter one.
        chapters[entries] = {H264Q_CHAPTER_END - 1, 0};
    }
    // The lines outlive the host, and the latest one was made for the list that is too long.
    EXPECT_EQ(host::printed("H.264/AVC Error: the chapter list is ignored: it has more than 65536 entries before its "
                            "end entry."),
              1);
}

TEST(messages, are_refused_or_ignored_by_their_code) {
    host h;
    ASSERT_EQ(h.init(), H264Q_OK);
    // This code fails by design and prints the line that a refused picture does, while an unknown
    // code such as 77 is accepted and ignored.
    EXPECT_EQ(h.put_message(H264Q_MESSAGE_REFUSE, {}), H264Q_FAILED);
    EXPECT_EQ(host::printed(not_attached), 1);
    EXPECT_EQ(h.put_message(77, {1, 2, 3}), H264Q_OK);
    // A size without data must be refused before the 100 bytes are read.
    input_message without_data{H264Q_MESSAGE_ENCODED, 0, 100, nullptr};
    EXPECT_EQ(h.put(H264Q_FRAME_MESSAGE, {&without_data}), H264Q_FAILED);
    EXPECT_TRUE(h.stream.data.empty());
}

TEST(messages, pass_encoded_input_through_between_pictures) {
    enc_settings settings = small_settings(1);
    // Keeps the end-of-sequence unit out of the input, which is to stand in the middle of another
    // stream.
    settings.write_seq_end_code = 0;
    const bytes input = host(settings).encode(5);
    const std::vector<bytes> expected = decode(input);

    host h(settings);
    ASSERT_EQ(h.start(3), H264Q_OK);
    // Brings out the pictures still held for reordering, so that they precede the encoded input.
    ASSERT_EQ(h.flush(), H264Q_OK);
    // Blocks of seven bytes put start codes and NAL units across message borders, so the encoder
    // has to join them. The last block may be shorter.
    for (size_t i = 0; i < input.size(); i += 7) {
        const bytes block(&input[i], input.data() + std::min(i + 7, input.size()));
        ASSERT_EQ(h.put_message(H264Q_MESSAGE_ENCODED, block), H264Q_OK);
    }
    // Only four of the five input pictures are complete here, as the end of the last shows only
    // when something follows it. The flush below releases it.
    EXPECT_EQ(h.stream.units.size(), 3u + 4);
    ASSERT_EQ(h.flush(), H264Q_OK);
    // Passed input has no picture record, only its bytes and a time stamp.
    EXPECT_THAT(h.stream.units.at(7).order, ElementsAre(the_bytes, H264Q_INFO_TIME_STAMPS));
    ASSERT_EQ(h.put_frames(2), H264Q_OK);
    ASSERT_EQ(h.done(), H264Q_OK);

    // The first picture encoded after the input must be an IDR picture, because the decoder's
    // references are now those of the input.
    EXPECT_THAT(h.stream.units.at(8).nal_types(), Contains(5));
    // Three before, five passed through and two after make ten, of which the encoder coded five.
    EXPECT_EQ(host::printed("Frames: 10 incoming, 5 encoded"), 1);
    const std::vector<bytes> decoded = decode(h.stream.data);
    ASSERT_EQ(decoded.size(), 10u);
    // The input's frames sit at 3 to 7 and must decode just as they do alone.
    EXPECT_EQ(std::vector(decoded.begin() + 3, decoded.begin() + 8), expected);
}

TEST(messages, of_encoded_input_never_interleave_with_the_worker) {
    // 0x41 & 31 is 1, a slice of a non-IDR picture, so it needs no parameter sets of its own to be
    // passed on.
    const bytes slice = {0, 0, 1, 0x41, 0x88, 0x84};
    // With B pictures the coding of earlier pictures may still be under way when a message
    // arrives.
    host h(small_settings(2));
    ASSERT_EQ(h.init(), H264Q_OK);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(h.put(), H264Q_OK);
        ASSERT_EQ(h.put_message(H264Q_MESSAGE_ENCODED, slice), H264Q_OK);
    }
    ASSERT_EQ(h.done(), H264Q_OK);
    // An intact unit has exactly these bytes and two entries in its order, the bytes and the time
    // stamp. Bytes from a picture in between would break the comparison.
    const auto is_slice = [&](const received_unit& unit) { return unit.data == slice && unit.order.size() == 2; };
    EXPECT_EQ(std::count_if(h.stream.units.begin(), h.stream.units.end(), is_slice), 30);
    EXPECT_EQ(h.pictures().size(), 30u);
}

TEST(messages, splice_a_packet_in_the_place_of_the_next_picture_only) {
    enc_settings settings{};
    h264QuarnelDefaultsExt(&settings, H264Q_TYPE_INTRA_CLASS_50, 1, 960, 720, 50);
    host h(settings);
    ASSERT_NE(h.instance, nullptr);
    std::vector<bool> spliced;
    // Records for each coded picture whether its packet was taken from the message.
    h.instance->hooks.observe_picture = [&](const coded_picture& picture) {
        spliced.push_back(picture.record.spliced);
    };
    ASSERT_EQ(h.init(), H264Q_OK);
    // Its packet is already in the stream when the call returns, and serves as the one to splice
    // below.
    ASSERT_EQ(h.put(), H264Q_OK);
    // The packet is a temporary, and another message comes between it and its picture.
    ASSERT_EQ(h.put_message(H264Q_MESSAGE_SPLICE, bytes(h.stream.data)), H264Q_OK);
    // An unrelated message must not use up or drop the waiting packet.
    ASSERT_EQ(h.put_message(77, {}), H264Q_OK);
    // The first of the two takes the packet's place and the second is encoded as usual, so a
    // packet serves once.
    ASSERT_EQ(h.put_frames(2), H264Q_OK);
    // Four bytes hold no usable picture. The message is accepted, but the next picture is encoded
    // instead of spliced, which gives the last false.
    ASSERT_EQ(h.put_message(H264Q_MESSAGE_SPLICE, {0, 0, 1, 0x65}), H264Q_OK);
    ASSERT_EQ(h.put(), H264Q_OK);
    EXPECT_THAT(spliced, ElementsAre(false, true, false, false));
    EXPECT_EQ(h.pictures().size(), 4u);
}

}  // namespace
}  // namespace quarnel::test
