// Every preset but AVC-Intra, for both television systems, just as h264QuarnelDefaults gives it.
#include "streams/rate_case.h"
#include "support/containers.h"

namespace quarnel::test {
namespace {

// The disc type is added by hand ahead of the loop, which walks the enumeration from Baseline to
// Web High. A type that came up twice would give two tests the same name, which GoogleTest
// rejects.
std::vector<int> video_types() {
    std::vector<int> types = {H264Q_TYPE_REDUNDANT_DISC};
    for (int type = H264Q_TYPE_BASELINE; type <= H264Q_TYPE_WEB_HIGH; ++type) {
        if (type != H264Q_TYPE_INTRA_CLASS_50 && type != H264Q_TYPE_INTRA_CLASS_100) types.push_back(type);
    }
    return types;
}

// For these types the test compares parsed fields instead of searching the stream for the promised
// bytes.
bool rewrites_reference_counts(int type) {
    return type == H264Q_TYPE_HD_DVD || type == H264Q_TYPE_BLU_RAY_SD || type == H264Q_TYPE_BLU_RAY_HD ||
           type == H264Q_TYPE_AVCHD;
}

// The pairs keep the order of the syntax, so comparing two lists also compares which fields are
// present. The rbsp_ fields are dropped because they only pad the unit to a whole byte: a count
// coded with another length changes their number, though nothing else differs.
std::vector<std::pair<std::string, int64_t>> fields_of(const traced_unit& unit, bool without_reference_counts) {
    std::vector<std::pair<std::string, int64_t>> fields;
    for (const traced_field& field : unit.fields) {
        if (field.name.starts_with("rbsp_")) continue;
        if (without_reference_counts && field.name.starts_with("num_ref_idx_l")) continue;
        fields.emplace_back(field.name, field.value);
    }
    return fields;
}

/// A small moving picture in a corner, which keeps even the largest presets quick.
host_picture inset_picture(const picture_format& format, int frame) {
    // Chroma format and depth are taken over, so that both pictures have the same planes on the
    // same scale. The picture has to measure at least 160x128, since the copy below does not clip.
    const picture_format small = {160, 128, format.chroma, format.bit_depth};
    const yuv_picture inset = make_picture(content::moving, small, frame);
    yuv_picture picture(format);
    for (int plane = 0; plane < format.plane_count(); ++plane) {
        // Mid-grey is half the range: 128 at 8 bits, 512 at 10.
        std::fill(picture.planes[plane].begin(), picture.planes[plane].end(), 1 << (format.bit_depth - 1));
        for (int y = 0; y < small.plane_height(plane); ++y) {
            // Row by row, because the rows of the two pictures differ in length.
            std::copy_n(&inset.planes[plane][y * small.plane_width(plane)], small.plane_width(plane),
                        &picture.at(plane, 0, y));
        }
    }
    return pack_for_host(picture);
}

class Preset : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Preset, DecodesExactlyKeepsItsHrdAndCarriesItsParameterSets) {
    const auto [type, pal] = GetParam();
    enc_settings settings{};
    h264QuarnelDefaults(&settings, type, pal);
    std::vector<uint8_t> promised(H264Q_MAX_PARAMETER_SETS_SIZE);
    uint32_t size = 0;
    ASSERT_EQ(h264QuarnelGetParSets(nullptr, &settings, promised.data(), &size), H264Q_OK);
    promised.resize(size);

    // Without it the encoder does not deblock what nothing is predicted from. The stream is the same.
    settings.calc_quality = 1;
    test_encoder encoder(settings);
    // One frame more than the delay: a delay of 3 gives frames 0 to 3, and a delay of 0 still
    // gives one.
    for (int frame = 0; frame <= settings.reordering_delay; ++frame) {
        encoder.put(inset_picture(format_of(settings), frame));
    }
    const encoding coded = encoder.finish();
    const header_trace trace = expect_sound_stream(coded);
    // A constant rate brings an HRD even where hrd_maintain is 0. The simulation then has to find
    // one unit for each picture, and none at all without an HRD.
    const bool has_hrd = settings.hrd_maintain || settings.bit_rate_mode == H264Q_RATE_CBR;
    EXPECT_EQ(simulate_hrd(trace).units.size(), has_hrd ? coded.pictures.size() : 0);
    EXPECT_EQ(container_mismatch(coded.stream, settings.time_scale, settings.num_units_in_tick), "");

    if (!rewrites_reference_counts(type)) {
        const auto& stream = coded.stream;
        // The sets have to appear as one unbroken run of bytes, exactly as h264QuarnelGetParSets
        // returned them before the encoder existed.
        EXPECT_NE(std::search(stream.begin(), stream.end(), promised.begin(), promised.end()), stream.end());
        return;
    }
    const header_trace sets = trace_headers(promised);
    EXPECT_EQ(fields_of(trace[sps_title], false), fields_of(sets[sps_title], false));
    EXPECT_EQ(fields_of(trace[pps_title], false), fields_of(sets[pps_title], false));  // that of the IDR picture
    // Later picture parameter sets may differ from the promised one in the reference counts and in
    // nothing else.
    for (const traced_unit& pps : trace.all(pps_title))
        EXPECT_EQ(fields_of(pps, true), fields_of(sets[pps_title], true));
}

INSTANTIATE_TEST_SUITE_P(Streams, Preset, testing::Combine(testing::ValuesIn(video_types()), testing::Bool()),
                         [](const auto& row) {
                             return "type_" + std::to_string(std::get<0>(row.param)) +
                                    (std::get<1>(row.param) ? "_pal" : "_ntsc");
                         });

}  // namespace
}  // namespace quarnel::test
