// The SEI messages of whole streams, and the times that they and the host's records give, as FFmpeg reads them.
#include <gmock/gmock.h>

#include "streams/rate_case.h"

namespace quarnel::test {
namespace {

using S = enc_settings;

constexpr std::string_view timing_title = "Picture Timing";
constexpr std::string_view registered_title = "User Data Registered ITU-T T.35";
constexpr std::string_view unregistered_title = "User Data Unregistered";

/// The units of one access unit; the messages of an SEI unit follow its "SEI".
std::string layout_of(const header_trace& trace, int packet) {
    // A unit whose title is not in this table is left out of the layout. Messages have rows beside
    // the units that hold them, so a layout shows which messages share a unit: "SEI period timing"
    // is one unit, "SEI period SEI timing" is two.
    constexpr std::pair<std::string_view, const char*> names[] = {{"Access Unit Delimiter", "AUD"},
                                                                  {sps_title, "SPS"},
                                                                  {pps_title, "PPS"},
                                                                  {"Supplemental Enhancement Information", "SEI"},
                                                                  {"Buffering Period", "period"},
                                                                  {timing_title, "timing"},
                                                                  {"Pan-Scan Rectangle", "pan"},
                                                                  {registered_title, "t35"},
                                                                  {unregistered_title, "uuid"},
                                                                  {"Slice Header", "slice"},
                                                                  {"Filler Data", "filler"}};
    std::string layout;
    for (const traced_unit& unit : trace.units) {
        for (const auto& [title, name] : names) {
            if (unit.packet == packet && unit.title == title) layout.append(layout.empty() ? "" : " ").append(name);
        }
    }
    return layout;
}

/// Every byte of the message, from the first field that is not its header.
std::vector<uint8_t> payload_of(const traced_unit& message) {
    std::vector<uint8_t> bytes;
    for (const traced_field& field : message.fields) {
        // Payload fields are known by the start of their names. Each value is narrowed to one
        // byte, so this relies on the trace giving a field for each byte.
        if (field.name.starts_with("itu_t_t35") || field.name.starts_with("uuid") ||
            field.name.starts_with("user_data")) {
            bytes.push_back(static_cast<uint8_t>(field.value));
        }
    }
    return bytes;
}

/// Runs of zeros, which need emulation prevention, among other values.
std::vector<uint8_t> some_bytes(size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    // Of every seven bytes the first four hold their index, cut to eight bits, and the rest are
    // zero: 0 1 2 3 0 0 0 7 8 9 10 0 0 0. Byte 0 is then replaced, so size must be at least 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = i % 7 < 4 ? static_cast<uint8_t>(i) : 0;
    bytes[0] = first;
    return bytes;
}

// The item points into `bytes` and copies nothing, so the vector must stay alive and unchanged
// while the encoder may read it.
sei_user_data item_of(uint32_t kind, const std::vector<uint8_t>& bytes) {
    return {kind, static_cast<uint32_t>(bytes.size()), bytes.data(), 0, 0, nullptr};
}

enc_settings preset(int type, int width, int height, const std::vector<setting_change>& changes = {}) {
    enc_settings settings{};
    h264QuarnelDefaults(&settings, type, 0);
    settings = changed(settings, {size(width, height), all_of(changes), set(&S::calc_quality, 1)});
    EXPECT_TRUE(make_valid(settings));
    return settings;
}

// The host's data goes in with the first of two pictures, so `uuid` and `t35` stand only in the
// first layout. The sequence's item comes ahead of the PPS, the picture's item right before the
// slice.
TEST(Sei, MessagesComeInEachOrderWithTheHostsBytes) {
    // At 1 this gives each message an SEI unit of its own: "SEI period SEI timing SEI t35" where
    // the first case has "SEI period timing t35".
    const setting_change apart = set(&S::write_single_sei, 1);
    const struct {
        enc_settings settings;
        const char* first;
        const char* second;
    } cases[] = {
        {rate_settings_with({vbr(usual_bit_rate)}), "AUD SPS SEI uuid PPS SEI period timing t35 slice",
         "AUD SEI timing slice"},
        {rate_settings_with({vbr(usual_bit_rate), apart, set(&S::write_au_delimiters, 0)}),
         "SPS SEI uuid PPS SEI period SEI timing SEI t35 slice", "SEI timing slice"},
        {preset(H264Q_TYPE_HD_DVD, 544, 480), "AUD SPS SEI period uuid PPS SEI timing pan t35 slice filler",
         "AUD PPS SEI timing pan slice filler"},
        {preset(H264Q_TYPE_HD_DVD, 544, 480, {live}), "AUD SPS SEI uuid PPS SEI period timing pan t35 slice filler",
         "AUD PPS SEI timing pan slice filler"},
        {preset(H264Q_TYPE_BLU_RAY_SD, 720, 480), "AUD SPS SEI uuid PPS SEI period SEI timing SEI t35 slice",
         "AUD PPS SEI timing slice"},
        // Without an HRD a buffering period has nothing to carry (H.264 D.2.2).
        {preset(H264Q_TYPE_HIGH, 64, 48), "AUD SPS SEI uuid PPS SEI timing t35 slice", "AUD SEI timing slice"},
        {preset(H264Q_TYPE_BASELINE, 64, 48), "AUD SPS SEI uuid PPS SEI timing t35 slice", "AUD SEI timing slice"},
    };
    // An SEI size is written as 0xFF for each full 255 and then the rest, so 510 becomes FF FF 00,
    // with a zero at the end.
    const std::vector<uint8_t> sequence_bytes = some_bytes(510, 1);
    const std::vector<uint8_t> picture_bytes = some_bytes(40, 0xFF);
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        sei_user_data sequence_item = item_of(H264Q_SEI_UNREGISTERED, sequence_bytes);
        sei_user_data picture_item = item_of(H264Q_SEI_REGISTERED, picture_bytes);
        void* values[] = {&sequence_item, &picture_item};
        test_encoder encoder(test.settings);
        encoder.put(pack_for_host(make_picture(content::black, format_of(test.settings), 0)),
                    H264Q_FRAME_SEQUENCE_SEI | H264Q_FRAME_PICTURE_SEI, values);
        encoder.put(content::black, 1);
        const header_trace trace = expect_sound_stream(encoder.finish(), test.settings.live_mode);

        EXPECT_EQ(layout_of(trace, 0), test.first);
        EXPECT_EQ(layout_of(trace, 1), test.second);
        EXPECT_EQ(payload_of(trace[unregistered_title]), sequence_bytes);
        EXPECT_EQ(payload_of(trace[registered_title]), picture_bytes);
        EXPECT_EQ(sequence_item.state + picture_item.state, uint32_t{H264Q_SEI_RELEASED});
        // The offsets are in sixteenths of a luma sample, so 32 and -32 take two samples off each
        // side and leave 540 of the 544. The layouts above already demand `pan` where it belongs.
        for (const traced_unit& pan : trace.all("Pan-Scan Rectangle")) {
            EXPECT_EQ(pan["pan_scan_rect_id"], H264Q_FOURCC('2', 'D', 'V', 'D'));
            EXPECT_EQ(pan["pan_scan_rect_left_offset[0]"], 32);
            EXPECT_EQ(pan["pan_scan_rect_right_offset[0]"], -32);
        }
    }
}

TEST(Sei, UserDataStaysWithItsPictureWhateverItsSize) {
    const struct {
        uint32_t kind;
        std::vector<uint8_t> bytes;
        // An unregistered message needs the 16 bytes of its UUID, so 15 are too few and 16 just
        // enough. A registered one that starts with 0xFF needs a country code extension byte after
        // it, so 0xFF alone is too short.
        bool fits_its_kind;
    } items[] = {
        {H264Q_SEI_REGISTERED, some_bytes(8, 0xB5), true},    {H264Q_SEI_UNREGISTERED, some_bytes(15, 1), false},
        {H264Q_SEI_UNREGISTERED, some_bytes(16, 2), true},    {H264Q_SEI_REGISTERED, some_bytes(1, 0xFF), false},
        {H264Q_SEI_UNREGISTERED, some_bytes(30000, 3), true},  // three times the raw picture
    };
    const enc_settings settings = rate_settings_with({vbr(4 * usual_bit_rate)});
    // The encoder gets the addresses of these items, so they live in an array that outlasts the
    // loop and does not move them.
    std::array<sei_user_data, std::size(items)> attached;
    test_encoder encoder(settings);
    for (size_t frame = 0; frame < attached.size(); ++frame) {
        attached[frame] = item_of(items[frame].kind, items[frame].bytes);
        void* values[] = {&attached[frame]};
        encoder.put(pack_for_host(make_picture(content::still, format_of(settings), 0)), H264Q_FRAME_PICTURE_SEI,
                    values);
    }
    const encoding coded = encoder.finish();

    std::array<std::vector<uint8_t>, std::size(items)> found;
    for (const traced_unit& unit : expect_sound_stream(coded).units) {
        if (unit.title != registered_title && unit.title != unregistered_title) continue;
        // Packets come in coding order, and display_number counts two to a frame: 6 is the frame
        // at index 3. An item sent with the wrong picture therefore lands in the wrong place here.
        found[coded.pictures[unit.packet].record.display_number / 2] = payload_of(unit);
    }
    for (size_t frame = 0; frame < found.size(); ++frame) {
        EXPECT_TRUE(items[frame].fits_its_kind ? found[frame] == items[frame].bytes : found[frame].empty()) << frame;
    }
}

/// hh:mm:ss:ff, with a semicolon for drop-frame counting and a star after a drop.
std::string time_code_of(const traced_unit& timing) {
    const auto part = [&](std::string_view name) {
        const int64_t value = timing.has(name) ? timing[name] : 0;
        return std::to_string(value / 10).append(std::to_string(value % 10));
    };
    // Counting type 4 skips frame numbers 0 and 1 at the start of each minute but every tenth;
    // cnt_dropped_flag marks such a skip.
    return part("hours_value") + ':' + part("minutes_value") + ':' + part("seconds_value") +
           (timing["counting_type"] == 4 ? ';' : ':') + part("n_frames") + (timing["cnt_dropped_flag"] ? "*" : "");
}

TEST(Sei, TimeCodesCountOnFromTheOffset) {
    const setting_change ntsc = frame_rate(30000 / 1001.0);
    const setting_change dropping = all_of({ntsc, set(&S::drop_frame_timecode, 1)});
    const struct {
        setting_change change;
        // Counted in frames. 25 * 3600 - 1 is the last frame of an hour at 25 per second, and both
        // fields repeat their frame's code. At a nominal 30, 1799 is 59 * 30 + 29; when dropping,
        // the next frame is ;02, as ;00 and ;01 are skipped. Ten minutes of drop-frame counting
        // hold 10 * 1800 - 9 * 2 = 17982 frames, so 17981 is their last, and nothing is skipped
        // after it.
        int offset;
        std::vector<std::string> codes;
    } cases[] = {
        {field_pictures, 25 * 3600 - 1, {"00:59:59:24", "00:59:59:24", "01:00:00:00", "01:00:00:00"}},
        {ntsc, 1799, {"00:00:59:29", "00:01:00:00"}},
        {dropping, 1799, {"00:00:59;29", "00:01:00;02*"}},
        {dropping, 17981, {"00:09:59;29", "00:10:00;00"}},
    };
    for (const auto& test : cases) {
        const encoding coded =
            encode(rate_settings_with({test.change, set(&S::timestamp_offset, test.offset)}), content::still, 2);
        std::vector<std::string> codes;
        for (const traced_unit& timing : trace_headers(coded.stream).all(timing_title))
            codes.push_back(time_code_of(timing));
        EXPECT_EQ(codes, test.codes);
    }
}

// ---- Pulldown ----

struct cadence_case {
    const char* name;
    std::vector<setting_change> changes;
    std::vector<uint32_t> pic_structs;  ///< in display order, over and over
};

void PrintTo(const cadence_case& row, std::ostream* out) {
    *out << row.name;
}

class Cadence : public testing::TestWithParam<cadence_case> {};

TEST_P(Cadence, GivesTicksOrderCountsAndTimeStamps) {
    constexpr int frames = 16;
    constexpr int gop = 7;                                       // so that IDR pictures fall on odd ticks too
    constexpr int64_t ticks_of[] = {2, 1, 1, 2, 2, 3, 3, 4, 6};  // H.264 Table E-6
    // One field at 60000/1001 Hz, in units of 27 MHz: 27000000 * 1001 / 60000.
    constexpr int64_t tick_at_27mhz = 450450;
    const auto pic_struct_of = [&](int frame) { return GetParam().pic_structs[frame % GetParam().pic_structs.size()]; };
    // Without scene detection, IDR pictures come at the interval alone. With pic_order_present the
    // slice headers carry delta_pic_order_cnt_bottom, which gives the order of the fields below.
    const enc_settings settings = rate_settings_with({set(&S::idr_interval, gop), set(&S::use_scene_detection, 0),
                                                      set(&S::pic_order_present, 1), all_of(GetParam().changes)});

    test_encoder encoder(settings);
    // The tick at which each frame appears. With the cadence 3, 5, 4, 6 frames last 2, 3, 2 and 3
    // ticks, and appear at 0, 2, 5, 7 and 10.
    std::vector<int64_t> shown_at = {0};
    for (int frame = 0; frame < frames; ++frame) {
        // Only per-frame pulldown may follow the host. The other modes are handed 8, tripling, and
        // obeying it would break every cadence that expects something else.
        uint32_t pic_struct = settings.video_pulldown_flag == H264Q_PULLDOWN_PER_FRAME ? pic_struct_of(frame) : 8;
        void* values[] = {&pic_struct};
        encoder.put(pack_for_host(make_picture(content::woven, format_of(settings), frame)), H264Q_FRAME_PIC_STRUCT,
                    values);
        shown_at.push_back(shown_at.back() + ticks_of[pic_struct_of(frame)]);
    }
    const encoding coded = encoder.finish();
    const header_trace trace = expect_sound_stream(coded);
    // 16 frames in groups of 7 start at frames 0, 7 and 14, each with its SPS.
    EXPECT_EQ(trace.all(sps_title).size(), 3u);

    const hrd_run run = simulate_hrd(trace);
    const auto timings = trace.all(timing_title);
    const auto slices = trace.all("Slice Header");
    const auto stamps = coded.records_of<h264q_time_stamp_info>(H264Q_INFO_TIME_STAMPS);
    // The loop indexes the units by picture, so a wrong count must end the test here. Timings and
    // slices are indexed alike, which needs one of each per picture.
    ASSERT_EQ(run.units.size(), size_t{frames});
    int64_t decoded_at = 0;
    for (int i = 0; i < frames; ++i) {
        const int frame = static_cast<int>(coded.pictures[i].record.display_number / 2);
        const uint32_t pic_struct = pic_struct_of(frame);
        SCOPED_TRACE(frame);
        EXPECT_EQ(timings[i]["pic_struct"], pic_struct);
        EXPECT_NEAR((run.units[i].output - run.units[0].output) * 60000 / 1001, static_cast<double>(shown_at[frame]),
                    1e-6);
        // A time code counts frames of two ticks, and time_offset adds an odd field: tick 5 is
        // n_frames 2 with a time_offset of 1001. Minutes can be ignored, since 16 frames last at
        // most 16 * 6 = 96 ticks.
        EXPECT_EQ(2 * (30 * timings[i]["seconds_value"] + timings[i]["n_frames"]) + timings[i]["time_offset"] / 1001,
                  shown_at[frame]);
        EXPECT_EQ(stamps[i].pts, shown_at[frame] * tick_at_27mhz);
        EXPECT_EQ(stamps[i].dts, decoded_at * tick_at_27mhz);
        decoded_at += ticks_of[pic_struct];

        // D.2.2: the field that is shown first has the smaller count.
        const int64_t top = slices[i]["pic_order_cnt_lsb"];
        const int64_t bottom = top + slices[i]["delta_pic_order_cnt_bottom"];
        // Counts restart at each IDR picture, so frame 9 has 2 * (9 % 7) = 4. None in a group
        // exceeds 13, and the modulus is at least 16, so the low bits are the whole count.
        EXPECT_EQ(std::min(top, bottom), 2 * (frame % gop));
        // Odd values show the top field first, even ones the bottom field. Doubled and tripled
        // frames are not checked for it.
        if (pic_struct >= 3 && pic_struct <= 6) {
            EXPECT_EQ(bottom - top, pic_struct % 2 ? 1 : -1);
        }
    }
}

const setting_change bottom_first = set(&S::field_order, H264Q_BOTTOM_FIELD_FIRST);

// After a frame of three fields the next starts with the other parity, so field cadences take four
// frames to come round: 3, 5, 4, 6 is TB, TBT, BT, BTB, ten ticks in all.
const cadence_case cadence_cases[] = {
    {"bottom_first", {pulldown(H264Q_PULLDOWN_NONE), mbaff_frames, bottom_first}, {4}},
    {"fields_2_3", {pulldown(H264Q_PULLDOWN_23), mbaff_frames}, {3, 5, 4, 6}},
    {"fields_3_2", {pulldown(H264Q_PULLDOWN_32), mbaff_frames, bottom_first, b_pictures(3)}, {6, 3, 5, 4}},
    {"fields_3_2_of_progressive_frames", {pulldown(H264Q_PULLDOWN_32), b_pictures(3, true, true)}, {5, 4, 6, 3}},
    {"frames_2_3", {pulldown(H264Q_PULLDOWN_23_FRAMES)}, {7, 8}},
    {"frames_3_2", {pulldown(H264Q_PULLDOWN_32_FRAMES), b_pictures(0)}, {8, 7}},
    {"doubling", {pulldown(H264Q_PULLDOWN_DOUBLING)}, {7}},
    {"tripling", {pulldown(H264Q_PULLDOWN_TRIPLING)}, {8}},
    {"per_frame", {pulldown(H264Q_PULLDOWN_PER_FRAME), mbaff_frames}, {3, 3, 5, 6, 5, 4, 4, 6}},
    // Frames shown for three fields need ticks of a field, even where the host asks for ticks of a frame.
    {"fields_3_2_with_frame_ticks",
     {pulldown(H264Q_PULLDOWN_32), mbaff_frames, b_pictures(3), set(&S::double_tick, 1)},
     {5, 4, 6, 3}},
};

INSTANTIATE_TEST_SUITE_P(Streams, Cadence, testing::ValuesIn(cadence_cases),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace quarnel::test
