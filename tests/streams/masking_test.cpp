// Adaptive quantisation in whole streams: each measure moves the QP of the macroblocks that it finds.
#include <climits>

#include "streams/rate_case.h"

namespace quarnel::test {
namespace {

using S = enc_settings;

constexpr int width = 96;
constexpr int height = 128;

/// The first third of the columns and the last quarter of the rows: no mix-up of addresses keeps that shape.
bool is_marked(int x, int y) {
    return x < width / 3 || y >= height * 3 / 4;
}

/// What the marked macroblocks have more of, at 8 bits. The faint grain gives every macroblock a residual, and so a QP.
struct measure {
    const char* name;
    int32_t S::*strength;
    int (*marked)(int x, int grain);
    int (*plain)(int x, int grain);
};

const measure measures[] = {
    {"brightness", &S::masking_strength_luma, [](int, int grain) { return 200 + grain / 16; },
     [](int, int grain) { return 30 + grain / 16; }},
    {"contrast", &S::masking_strength_contrast, [](int x, int grain) { return 20 + x % 16 * 12 + grain / 16; },
     [](int, int grain) { return 110 + grain / 16; }},
    {"texture", &S::masking_strength_complexity, [](int, int grain) { return grain; },
     [](int, int grain) { return 110 + grain / 16; }},
};

encoding encode_marked(const enc_settings& settings, const measure& kind) {
    test_encoder encoder(settings);
    const picture_format format = format_of(settings);
    const int shift = format.bit_depth - 8;
    for (int frame = 0; frame < 4; ++frame) {
        yuv_picture picture = make_picture(content::noise, format, frame);
        for (int i = 0; i < width * height; ++i) {
            const auto sample = is_marked(i % width, i / width) ? kind.marked : kind.plain;
            picture.planes[0][i] = static_cast<uint16_t>(sample(i % width, picture.planes[0][i] >> shift) << shift);
        }
        encoder.put(pack_for_host(picture));
    }
    return encoder.finish();
}

class Masking : public testing::TestWithParam<stream_case> {};

TEST_P(Masking, CoarsensWhatEachMeasureFindsOrTheOpposite) {
    for (const measure& kind : measures) {
        for (const int strength : {60, -60}) {
            SCOPED_TRACE(testing::Message() << kind.name << ' ' << strength);
            const encoding coded = encode_marked(changed(constant_qp_settings(width, height, 28),
                                                         {all_of(GetParam().changes), set(kind.strength, strength)}),
                                                 kind);
            if (strength > 0) {
                EXPECT_EQ(decoder_mismatch(coded), "");
            }

            const kept_picture& first = coded.pictures.front();
            int finest_of_coarse = INT_MAX;
            int coarsest_of_fine = 0;
            for (const mb_record& mb : first.macroblocks) {
                if (is_marked(16 * mb.column, 16 * mb.row << first.record.is_field()) == (strength > 0)) {
                    finest_of_coarse = std::min<int>(finest_of_coarse, mb.qp[0]);
                } else {
                    coarsest_of_fine = std::max<int>(coarsest_of_fine, mb.qp[0]);
                }
            }
            EXPECT_GT(finest_of_coarse, coarsest_of_fine);
        }
    }
}

const stream_case masking_cases[] = {
    {"frames", {}},
    {"fields", {field_pictures, set(&S::slice_arg, 2), cavlc}},
    {"mbaff", {mbaff_frames}},
    // Their measures are not normalised, so from a higher QP both kinds of macroblock would reach 51.
    {"deep_samples", {high_422_10, qp(22)}},
};

INSTANTIATE_TEST_SUITE_P(Streams, Masking, testing::ValuesIn(masking_cases), name_of_case);

TEST(MaskingUnderRateControl, DecodesExactlyWithEveryMeasureAtOnce) {
    const setting_change every_measure =
        all_of({set(&S::masking_strength_luma, -40), set(&S::masking_strength_contrast, 100),
                set(&S::masking_strength_complexity, 70), set(&S::fgo_strength, 50)});
    for (const setting_change& scan : {field_pictures, mbaff_frames}) {
        const encoding coded = encode(rate_settings_with({every_measure, scan}), content::patchwork, 16);
        expect_sound_stream(coded);
        EXPECT_GT(coded.pictures[0].record.qp_max, coded.pictures[0].record.qp_min);
    }
}

}  // namespace
}  // namespace quarnel::test
