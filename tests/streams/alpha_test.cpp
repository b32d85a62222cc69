// The alpha plane as an auxiliary picture. FFmpeg skips its slices, so they are decoded as a stream of their own.
#include <cmath>

#include "streams/editing.h"
#include "streams/stream_case.h"
#include "support/ffmpeg.h"

namespace quarnel::test {
namespace {

using S = enc_settings;

// Changes listed after this one override it, which later tests use to set another aux_format_idc
// or depth.
const setting_change with_alpha = all_of({set(&S::aux_format_idc, 1), set(&S::bit_depth_aux, 8)});

/// It moves otherwise than any primary picture: it is upside down and plays backwards.
bytes alpha_plane(const enc_settings& settings, int frame) {
    const picture_format format{settings.def_horizontal_size, settings.def_vertical_size, chroma_format::monochrome};
    // The picture index runs down from 40 as the frame number goes up: frame 0 shows picture 40,
    // frame 11 picture 29. Reading the samples from last to first then turns the plane by 180
    // degrees.
    const yuv_picture picture = make_picture(content::woven, format, 40 - frame);
    return {picture.planes[0].rbegin(), picture.planes[0].rend()};
}

encoding encode_with_alpha(const enc_settings& settings, content kind, int frame_count) {
    test_encoder encoder(settings);
    for (int frame = 0; frame < frame_count; ++frame) {
        const bytes plane = alpha_plane(settings, frame);
        // The auxiliary picture only points into plane, so plane has to be a named local that
        // outlives the call to put.
        h264q_aux_picture picture{1, {}, plane.data()};
        void* values[] = {&picture};
        encoder.put(pack_for_host(make_picture(kind, format_of(settings), frame)), H264Q_FRAME_AUX_PICTURE, values);
    }
    return encoder.finish();
}

nal_unit monochrome_sps(enc_settings settings) {
    settings = changed(settings, {monochrome});
    bytes units(H264Q_MAX_PARAMETER_SETS_SIZE);
    uint32_t size = 0;
    EXPECT_EQ(h264QuarnelGetParSets(nullptr, &settings, units.data(), &size), H264Q_OK);
    // The first unit is taken as the SPS. The buffer has the maximum size for parameter sets, and
    // at() throws if no unit was found in it.
    return nal_units(units).at(0);
}

/// The auxiliary slices, with the type of the primary ones before them, under a monochrome SPS (H.264 7.4.2.1.2).
encoding alpha_as_primary(const encoding& coded, const enc_settings& settings) {
    std::vector<nal_unit> units;
    uint8_t primary_header = 0;
    for (nal_unit unit : nal_units(coded.stream)) {
        switch (unit.type()) {
            case nal_type_sps: units.push_back(monochrome_sps(settings)); break;
            case nal_type_pps: units.push_back(unit); break;
            case nal_type_slice:
            case nal_type_idr_slice: primary_header = unit.data[0]; break;
            case nal_type_auxiliary_slice:
                // The header byte holds nal_ref_idc above the five type bits, so the shift
                // compares it without the type. For an IDR picture 0x65 and 0x73 both give 3;
                // copying the primary byte then turns type 19 into type 5. This needs the primary
                // slices to come first in the stream.
                EXPECT_EQ(unit.data[0] >> 5, primary_header >> 5) << "nal_ref_idc";
                unit.data[0] = primary_header;
                units.push_back(unit);
                break;
            // Everything else is left out, including the SPS extension, so what remains reads as
            // an ordinary monochrome stream.
            default: break;
        }
    }
    // The alpha frames take the place of the primary ones, so decoder_mismatch compares the
    // decoder's output with them.
    return {byte_stream(units), {}, coded.pictures, coded.alpha_frames, {}};
}

// Peak signal-to-noise ratio in decibels for 8-bit samples. The limit of 30 used below means a
// mean squared error under about 65, as 255 * 255 / 65.025 is 1000. Identical planes divide by
// zero, which gives infinity in IEEE arithmetic and passes.
double psnr(const yuv_picture& picture, const bytes& original) {
    double squares = 0;
    for (size_t i = 0; i < original.size(); ++i) squares += std::pow(picture.planes[0][i] - original[i], 2);
    return 10 * std::log10(255 * 255 * static_cast<double>(original.size()) / squares);
}

const stream_case cases[] = {
    {"BPictures", {set(&S::idr_interval, 6)}},
    {"CroppedPyramidInSlices", {size(90, 70), b_pictures(3, true, true), set(&S::slice_arg, 3)}},
    {"CavlcWithoutB", {cavlc, b_pictures(0)}},
    {"WeightedFade", {size(208, 160)}, {weighted}, content::fade},
    {"Fields", {interlaced(H264Q_INTERLACE_FIELDS), set(&S::idr_interval, 6)}},
    {"Mbaff", {interlaced(H264Q_INTERLACE_MBAFF), set(&S::field_order, H264Q_BOTTOM_FIELD_FIRST)}},
    {"Masking", {set(&S::masking_strength_complexity, 50), set(&S::masking_strength_luma, -50)}},
    {"ExactPricingOnThreads", {exact_rate, set(&S::num_threads, 3), set(&S::slice_arg, 2)}},
};

class AlphaWith : public testing::TestWithParam<stream_case> {};

TEST_P(AlphaWith, BothPicturesDecodeExactlyAndThePrimaryIsUndisturbed) {
    const stream_case& row = GetParam();
    const enc_settings plain = changed(constant_qp_settings(96, 64), row.changes);
    const encoding coded = encode_with_alpha(changed(plain, {with_alpha}), row.kind, row.frames);
    // Without this a row could pass although the encoder never chose the macroblock kind that the
    // row is about.
    for (const mb_use& use : row.uses) EXPECT_GT(count_macroblocks(coded, use), 0) << "never used: " << use.name;

    EXPECT_EQ(decoder_mismatch(coded), "");
    EXPECT_EQ(decoder_mismatch(alpha_as_primary(coded, plain)), "");
    for (int frame = 0; frame < row.frames; ++frame) {
        EXPECT_GT(psnr(coded.alpha_frames.at(frame), alpha_plane(plain, frame)), 30) << "frame " << frame;
    }

    std::vector<nal_unit> primary = nal_units(coded.stream);
    // With the extension and the auxiliary slices removed, the rest must match, byte for byte, a
    // stream coded without alpha.
    std::erase_if(primary, [](const nal_unit& unit) {
        return unit.type() == nal_type_sps_extension || unit.type() == nal_type_auxiliary_slice;
    });
    EXPECT_TRUE(byte_stream(primary) == encode(plain, row.kind, row.frames).stream);
}

INSTANTIATE_TEST_SUITE_P(Streams, AlphaWith, testing::ValuesIn(cases), name_of_case);

TEST(Alpha, BothPicturesAreCodedAgainWhenTheBufferWouldRunDry) {
    const enc_settings settings =
        changed(constant_qp_settings(96, 64),
                {with_alpha, set(&S::bit_rate_mode, H264Q_RATE_CBR), set(&S::bit_rate, 200'000),
                 set(&S::max_bit_rate, 200'000), set(&S::bit_rate_buffer_size, 5'000),
                 set(&S::vbv_buffer_units, H264Q_BUFFER_UNITS_PERCENT), set(&S::hrd_maintain, 1)});
    encoding coded;
    const std::string notes = debug_messages_of([&] { coded = encode_with_alpha(settings, content::cuts, 12); });
    // Shows that a picture really was coded again; otherwise the decoder checks below could pass
    // without touching that path.
    EXPECT_NE(notes.find("requant"), std::string::npos);
    EXPECT_EQ(decoder_mismatch(coded), "");
    EXPECT_EQ(decoder_mismatch(alpha_as_primary(coded, settings)), "");
}

TEST(Alpha, TheExtensionFollowsEverySpsAndAuxiliarySlicesFollowThePrimaryOnes) {
    const enc_settings settings =
        changed(constant_qp_settings(32, 32),
                {with_alpha, set(&S::aux_format_idc, 2), set(&S::alpha_incr_flag, 1), set(&S::alpha_opaque_value, 235),
                 set(&S::alpha_transparent_value, 16), set(&S::slice_arg, 2), b_pictures(0), set(&S::idr_interval, 2),
                 set(&S::idr_frequency, 1)});
    const bytes stream = encode_with_alpha(settings, content::moving, 3).stream;
    std::vector<int> types;
    for (const nal_unit& unit : nal_units(stream, {1, 5, 7, 8, 13, 19})) types.push_back(unit.type());
    // Two slices per picture and an IDR picture every second frame give three groups: frame 0 with
    // parameter sets and type 5, frame 1 with type 1 only, frame 2 like frame 0. In each group the
    // two type 19 slices come last.
    EXPECT_EQ(types, (std::vector{7, 13, 8, 5, 5, 19, 19, 1, 1, 19, 19, 7, 13, 8, 5, 5, 19, 19}));

    const header_trace trace = trace_headers(stream);
    const traced_unit& extension = trace["Sequence Parameter Set Extension"];
    EXPECT_EQ(extension["aux_format_idc"], 2);
    EXPECT_EQ(extension["bit_depth_aux_minus8"], 0);
    EXPECT_EQ(extension["alpha_incr_flag"], 1);
    EXPECT_EQ(extension["alpha_opaque_value"], 235);
    EXPECT_EQ(extension["alpha_transparent_value"], 16);
}

TEST(Alpha, IsNotLiftedToTheBlackLevel) {
    const enc_settings settings = changed(constant_qp_settings(96, 64), {with_alpha});
    const auto alpha_of = [](const enc_settings& s) {
        return encode_with_alpha(s, content::still, 1).alpha_frames[0].planes;
    };
    // The alpha input depends on the size and frame number alone, so both encodings get the same
    // plane and any difference would come from black_level.
    EXPECT_TRUE(alpha_of(changed(settings, {set(&S::black_level, 120)})) == alpha_of(settings));
}

TEST(Alpha, IsRefusedWithDeepSamplesOrAnotherDepth) {
    // Each change is applied after with_alpha, so the depths 9 and 7 replace its 8. The refusal
    // has to come from the constructor, before any picture is put in.
    for (const setting_change& change : {high_422_10, set(&S::bit_depth_aux, 9), set(&S::bit_depth_aux, 7)}) {
        EXPECT_THROW(test_encoder(changed(constant_qp_settings(32, 32), {with_alpha, change})), std::runtime_error);
    }
}

}  // namespace
}  // namespace quarnel::test
