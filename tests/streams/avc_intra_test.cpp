// AVC-Intra: frames of a fixed size and layout, whatever the picture and whatever the host attaches.
#include <gmock/gmock.h>

#include <random>
#include <string>

#include "streams/editing.h"
#include "support/containers.h"
#include "support/decoder_check.h"
#include "support/ffmpeg.h"

namespace quarnel::test {
namespace {

using testing::ElementsAre;

// The first frame of an encoding is longer by this much. SPS, PPS and a filler unit take its bytes
// 6 to 517, between the delimiter and the first SEI unit, so all that follows stands 512 bytes
// later than in other frames.
constexpr size_t parameter_set_bytes = 512;
constexpr size_t small_class_50_frame = 232448;
constexpr size_t small_class_100_frame = 472064;

struct intra_format {
    const char* name;
    int height;
    double rate;
    bool interlaced;
    size_t class_50_frame;
    size_t class_100_frame;
    uint8_t class_50_code;  ///< in the UMID block; that of class 100 is 32 more
};

// Other tests take rows by index, formats[0] for 1080i60 and formats[5] for 720p60, so the order
// matters. Within a height, 59.94, 29.97 and 23.976 share one frame size and 50 and 25 another. A
// 720-line frame has half the bytes of a 1080-line one: 232448 / 2 = 116224.
constexpr intra_format formats[] = {
    {"1080i60", 1080, 59.94, true, 232448, 472064, 1},   {"1080i50", 1080, 50, true, 280576, 568320, 2},
    {"1080p30", 1080, 29.97, false, 232448, 472064, 3},  {"1080p25", 1080, 25, false, 280576, 568320, 4},
    {"1080p24", 1080, 23.976, false, 232448, 472064, 3}, {"720p60", 720, 59.94, false, 116224, 236032, 8},
    {"720p50", 720, 50, false, 140288, 284160, 9},       {"720p30", 720, 29.97, false, 116224, 236032, 8},
    {"720p25", 720, 25, false, 140288, 284160, 9},       {"720p24", 720, 23.976, false, 116224, 236032, 8},
};

enc_settings settings_of(int video_type, const intra_format& format) {
    // Class 50 codes three quarters of the width: 1080 lines give 1920 and 1440, 720 lines give
    // 1280 and 960.
    const int full_width = format.height * 16 / 9;
    return avc_intra_settings(video_type, video_type == class_50 ? full_width * 3 / 4 : full_width, format.height,
                              format.rate);
}

/// Repeats of a small picture, which is made far sooner than a large one.
host_picture tiled(content kind, const picture_format& format) {
    constexpr int tile_width = 240, tile_height = 120;
    const host_picture tile =
        pack_for_host(make_picture(kind, {tile_width, tile_height, format.chroma, format.bit_depth}, 1));
    // Rounded up: 1280 samples take (1280 + 239) / 240 = 6 tiles, which are 1440 wide. The surplus
    // only lengthens the stride, while the picture's width stays 1280.
    const int tiles_per_row = (format.width + tile_width - 1) / tile_width;
    host_picture picture{{}, tiles_per_row * tile.stride, format.width, format.height, tile.fourcc};
    // Each pass appends one row of one tile. With 6 tiles across, i = 725 lies in picture row 120,
    // which is row 0 of the tile again. No second plane is copied, so a host row must hold luma
    // and chroma together.
    for (int i = 0; i < format.height * tiles_per_row; ++i) {
        append(picture.bytes,
               std::span(tile.bytes).subspan(i / tiles_per_row % tile_height * tile.stride, tile.stride));
    }
    return picture;
}

// The text overwrites the start of the fill, so size must be at least the text's length. "VANC"
// with a size of 4 leaves no fill.
bytes text_of(std::string_view text, size_t size, uint8_t fill) {
    bytes data(size, fill);
    std::copy(text.begin(), text.end(), data.begin());
    return data;
}

void expect_fixed_sizes(const encoding& coded, size_t frame_size) {
    const std::vector<bytes> frames = output_units(coded);
    ASSERT_EQ(frames.size(), coded.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].size(), frame_size + (i == 0 ? parameter_set_bytes : 0)) << "frame " << i;
        EXPECT_EQ(nal_units(frames[i], {nal_type_idr_slice}).size(), 10u) << "frame " << i;
    }
}

/// Where the start codes of the units before the second slice stand, and what they begin.
void expect_layout(const bytes& frame, bool first, size_t header_size) {
    using place = std::pair<size_t, int>;
    constexpr size_t shift = parameter_set_bytes;
    // The delimiter takes six bytes: start code, header and one byte of payload. The filler also
    // has six, from 512 to the SEI unit at 518, which is room for its header and trailing bits
    // only.
    const std::vector<place> of_first = {{0, nal_type_delimiter},
                                         {6, nal_type_sps},
                                         {256, nal_type_pps},
                                         {512, nal_type_filler},
                                         {shift + 6, nal_type_sei},
                                         {shift + 512, nal_type_sei},
                                         {shift + header_size, nal_type_idr_slice}};
    const std::vector<place> of_later = {
        {0, nal_type_delimiter}, {6, nal_type_sei}, {512, nal_type_sei}, {header_size, nal_type_idr_slice}};
    const std::vector<place>& expected = first ? of_first : of_later;

    std::vector<place> found;
    // The offset is that of the header byte, so 4 less is the first zero of a four-byte start
    // code. Behind a three-byte code a unit would seem to begin one byte too early, and the
    // comparison would fail.
    for (const nal_unit& unit : nal_units(frame)) found.emplace_back(unit.offset - 4, unit.type());
    // Cuts off the slices after the first. A frame with too few units gets {0, 0} places instead,
    // which match nothing expected.
    found.resize(expected.size());
    EXPECT_EQ(found, expected);
}

void expect_headers(const encoding& coded, int video_type, const intra_format& format) {
    const header_trace trace = trace_headers(byte_stream(nal_units(coded.stream, {nal_type_sps, nal_type_pps})));
    const traced_unit& sps = trace[sps_title];
    EXPECT_EQ(sps["profile_idc"], video_type == class_50 ? 110 : 122);
    EXPECT_EQ(sps["constraint_set3_flag"], 1);  // the intra profile
    EXPECT_EQ(sps["frame_mbs_only_flag"], !format.interlaced);
    EXPECT_EQ(sps["seq_scaling_matrix_present_flag"], 1);
    // H.264 counts two ticks per frame even in progressive video, so 1080p25 must give 50, just as
    // 1080i50 does, and 720p50 must give 100.
    const double fields_per_second = static_cast<double>(sps["time_scale"]) / sps["num_units_in_tick"];
    EXPECT_NEAR(fields_per_second, format.interlaced ? format.rate : 2 * format.rate, 0.01);
    EXPECT_EQ(trace[pps_title]["entropy_coding_mode_flag"], video_type == class_50);
}

class AvcIntraFormat : public testing::TestWithParam<std::tuple<int, intra_format>> {};

TEST_P(AvcIntraFormat, FramesHaveTheirSizeAndLayoutAndDecodeExactly) {
    const auto [video_type, format] = GetParam();
    enc_settings settings = settings_of(video_type, format);
    settings.quant_pI = 46;  // spares the noise most of its passes
    test_encoder encoder(settings);
    for (const content kind : {content::black, content::woven, content::noise})
        encoder.put(tiled(kind, format_of(settings)));
    const encoding coded = encoder.finish();

    EXPECT_EQ(decoder_mismatch(coded), "");
    // Intra pictures leave a container little to get wrong but fields, and the check costs as much as the rest.
    if (format.interlaced) {
        EXPECT_EQ(container_mismatch(coded.stream, settings.time_scale, settings.num_units_in_tick), "");
    }
    expect_fixed_sizes(coded, video_type == class_50 ? format.class_50_frame : format.class_100_frame);
    expect_headers(coded, video_type, format);

    const bool tall = format.height == 1080;
    // At 720 lines and 50 or 59.94 frames a second, the time code advances on every second frame:
    // the three frames get 0, 0, 1. At 1080 lines the same rates count fields, so each frame has
    // its own number.
    const bool counts_pairs = !tall && format.rate >= 50;
    const std::vector<bytes> frames = output_units(coded);
    for (size_t i = 0; i < frames.size(); ++i) {
        expect_layout(frames[i], i == 0, tall ? 9216 : 5120);
        const bytes umid = user_data(frames[i], 0);
        ASSERT_EQ(umid.size(), 481u);
        EXPECT_THAT(std::span(umid).first(5), ElementsAre('U', 'M', 'I', 'D', 19));
        EXPECT_EQ(umid[25], format.class_50_code + (video_type == class_100 ? 32 : 0));
        EXPECT_EQ(umid_time_code(frames[i]) & 0x3F, counts_pairs ? i / 2 : i);
        // The host attaches nothing here, so the encoder itself supplies a VANC message of fixed
        // length, filled up with 0xFF.
        EXPECT_TRUE(user_data(frames[i], 1) == text_of("VANC", tall ? 5764 : 2884, 0xFF));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, AvcIntraFormat,
                         testing::Combine(testing::Values(class_50, class_100), testing::ValuesIn(formats)),
                         [](const testing::TestParamInfo<AvcIntraFormat::ParamType>& row) {
                             return std::string(std::get<0>(row.param) == class_50 ? "Class50_" : "Class100_") +
                                    std::get<1>(row.param).name;
                         });

/// Squares of two by two samples, each at the lowest or the highest value: far costlier than noise at QP 51.
host_picture harshest_picture(const picture_format& format) {
    std::minstd_rand random;
    yuv_picture picture(format);
    for (int plane = 0; plane < format.plane_count(); ++plane) {
        for (int y = 0; y < format.plane_height(plane); ++y) {
            for (int x = 0; x < format.plane_width(plane); ++x) {
                // Rows and columns are visited in rising order, so the even corner of a square is
                // written before the other three samples copy it: (3, 5) takes the value of (2,
                // 4). 1023 is the highest ten-bit value, so the format must have ten bits.
                picture.at(plane, x, y) = (x | y) & 1 ? picture.at(plane, x & ~1, y & ~1) : (random() >> 15 & 1) * 1023;
            }
        }
    }
    return pack_for_host(picture);
}

TEST(AvcIntra, AFrameThatDoesNotFitIsCodedMoreCoarsely) {
    const intra_format& format = formats[5];
    for (const int video_type : {class_50, class_100}) {
        enc_settings settings = settings_of(video_type, format);
        settings.quant_pI = settings.max_quant = 30;
        settings.live_mode = 1;  // neither may keep the frame from fitting
        test_encoder encoder(settings);
        encoder.put(tiled(content::patchwork, format_of(settings)));
        const encoding coded = encoder.finish();
        EXPECT_EQ(decoder_mismatch(coded), "");
        expect_fixed_sizes(coded, video_type == class_50 ? format.class_50_frame : format.class_100_frame);
        // Both the starting QP and max_quant are 30, yet the frame size outranks them. An upper
        // end below 51 keeps this case apart from the next test, where QP has no room left to
        // rise.
        EXPECT_GT(coded.pictures[0].record.qp_min, 30);
        EXPECT_LT(coded.pictures[0].record.qp_max, 51);
    }
}

// Even the harshest picture just fits at a class's own size, so these are larger.
TEST(AvcIntra, WhatDoesNotFitAtQp51DropsCoefficients) {
    // Each picture has a third more samples than the format whose frame size it must keep: 1280
    // wide against 960, and 2560 against 1920.
    const std::pair<enc_settings, size_t> rows[] = {
        {avc_intra_settings(class_50, 1280, 720, 59.94), formats[5].class_50_frame},
        {avc_intra_settings(class_100, 2560, 1080, 59.94), formats[0].class_100_frame}};
    for (auto [settings, frame_size] : rows) {
        settings.level_id = 51;
        settings.quant_pI = 51;
        test_encoder encoder(settings);
        encoder.put(harshest_picture(format_of(settings)));
        const encoding coded = encoder.finish();
        EXPECT_EQ(decoder_mismatch(coded), "");
        expect_fixed_sizes(coded, frame_size);
        const std::vector<mb_record>& macroblocks = coded.pictures[0].macroblocks;
        // The chroma part of cbp sits above four luma bits: 1 stands for DC only, 2 for DC and AC.
        // A cbp of 47 gives 2, one of 31 gives 1.
        const auto has_chroma_ac = [](const mb_record& mb) { return mb.cbp >> 4 == 2; };
        // The chroma planes hold the same extreme squares as luma, so a count of zero means that
        // their AC coefficients were dropped.
        EXPECT_EQ(std::count_if(macroblocks.begin(), macroblocks.end(), has_chroma_ac), 0);
    }
}

TEST(AvcIntra, NoVancDataMakesAFrameGrow) {
    // Behind the UMID unit 8704 bytes are left. Zeros grow by half with their emulation prevention.
    const struct {
        // 8647 is the largest that fits. Start code 4, unit header 1, payload type 1, payload size
        // 34, UUID 16 and trailing bits 1 add 57 bytes, which makes 8704. One byte more has no
        // room.
        size_t size;
        // Each pair of zeros costs an extra byte, so 5700 bytes become about 8550 and fit, while
        // 6000 become about 9000 and do not.
        uint8_t fill;
        bool carried;
    } rows[] = {{4, 0, true},    {8647, 0x55, true}, {8648, 0x55, false},   {9210, 0x55, false},
                {5700, 0, true}, {6000, 0, false},   {1 << 20, 0x55, false}};
    test_encoder encoder(small_avc_intra_settings(class_100, 29.97));
    const host_picture picture = pack_for_host(make_picture(content::moving, {64, 160, chroma_format::yuv422, 10}, 0));
    for (const auto& row : rows) {
        // Both buffers end with this pass of the loop, before finish() is called, so the encoder
        // has to take what it needs during put().
        const bytes data = text_of("VANC", row.size, row.fill);
        // BCD with the smallest unit first: frame 24, second 59, minute 58, hour 10.
        // umid_time_code joins them to 0x10585924.
        const bytes time_code = text_of("UMID TIME\x24\x59\x58\x10", 13, 0);
        sei_user_data vanc{H264Q_SEI_UNREGISTERED, static_cast<uint32_t>(data.size()), data.data(), 0, 0, nullptr};
        sei_user_data umid{H264Q_SEI_UNREGISTERED, 13, time_code.data(), 0, 0, &vanc};
        void* values[] = {&umid};
        encoder.put(picture, H264Q_FRAME_PICTURE_SEI, values);
    }
    const encoding coded = encoder.finish();

    EXPECT_EQ(decoder_mismatch(coded), "");
    expect_fixed_sizes(coded, small_class_100_frame);
    const std::vector<bytes> frames = output_units(coded);
    for (size_t i = 0; i < frames.size(); ++i) {
        // A message that does not fit is left out whole, not cut, and no message filled with 0xFF
        // takes its place.
        EXPECT_TRUE(user_data(frames[i], 1) ==
                    (rows[i].carried ? text_of("VANC", rows[i].size, rows[i].fill) : bytes()))
            << rows[i].size;
        EXPECT_EQ(umid_time_code(frames[i]), 0x10585924u);
    }
}

TEST(AvcIntra, EveryRateModeThatTheValidatorPassesIsAcceptedAndGivesTheSameFrames) {
    for (const int video_type : {class_50, class_100}) {
        const enc_settings preset = small_avc_intra_settings(video_type, 25);
        const encoding expected = encode(preset, content::moving, 2);
        for (const int mode : {H264Q_RATE_CBR, H264Q_RATE_CONSTANT_QP, H264Q_RATE_VBR, H264Q_RATE_QP_RATIO}) {
            SCOPED_TRACE(testing::Message() << video_type << " in rate mode " << mode);
            enc_settings settings = preset;
            settings.bit_rate_mode = mode;
            ASSERT_EQ(h264QuarnelChkSettings(quiet_printers, &settings, 0, 0), H264Q_OK) << take_messages();
            EXPECT_TRUE(encode(settings, content::moving, 2).stream == expected.stream);
        }
    }
}

TEST(AvcIntra, ParameterSetsComeOncePerEncoding) {
    const enc_settings settings = small_avc_intra_settings(class_50, 25);
    test_encoder encoder(settings);
    const auto code_three_frames = [&] {
        encoder.put(content::moving, 1);
        // Neither this flush nor the settings update below may bring the parameter sets again, as
        // expect_fixed_sizes grants the extra 512 bytes to the first frame only.
        EXPECT_EQ(h264QuarnelFlush(encoder.instance(), 0), H264Q_OK);
        encoder.put(content::moving, 1);
        EXPECT_EQ(h264QuarnelUpdateSettings(encoder.instance(), &settings), H264Q_OK);
        encoder.put(content::moving, 1);
        return encoder.finish();
    };
    const encoding first = code_three_frames();
    // The same instance starts anew after finish(), and the second encoding must again begin with
    // parameter sets.
    ASSERT_EQ(h264QuarnelInit(encoder.instance(), encoder.stream(), 0, nullptr), H264Q_OK);
    const encoding second = code_three_frames();

    EXPECT_EQ(decoder_mismatch(second), "");
    expect_fixed_sizes(second, small_class_50_frame);
    EXPECT_TRUE(second.stream == first.stream);
}

// Slices of three and a half rows: a row that ran ahead of a slice's short first row would predict from stale samples.
TEST(AvcIntra, SlicesThatStartInMidRowGiveTheSameBytesOnAnyThreads) {
    for (const auto& [video_type, rate] : {std::pair{class_50, 25}, std::pair{class_100, 50}}) {
        // 560 lines are 35 macroblock rows, and 1120 interlaced lines are 35 rows of macroblock
        // pairs. Either way ten slices get 3.5 each.
        enc_settings settings = small_avc_intra_settings(video_type, rate, 208, rate == 50 ? 1120 : 560);
        settings.num_threads = 1;
        const encoding alone = encode(settings, content::woven, 2);
        EXPECT_EQ(decoder_mismatch(alone), "");
        for (const int threads : {3, 16}) {
            settings.num_threads = threads;
            EXPECT_TRUE(encode(settings, content::woven, 2).stream == alone.stream) << threads << " threads";
        }
    }
}

// 160 lines make five rows of macroblock pairs, and a width of 16 leaves one pair in each, against
// the usual ten slices. Only exact decoding is asked for, not a number of slices.
TEST(AvcIntra, InterlacedPicturesOfFewerPairRowsThanSlicesAreCoded) {
    EXPECT_EQ(decoder_mismatch(encode(small_avc_intra_settings(class_50, 50, 16, 160), content::woven, 2)), "");
}

}  // namespace
}  // namespace quarnel::test
