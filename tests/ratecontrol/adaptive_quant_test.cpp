// Adaptive quantisation and the detail measure on pictures made for one effect each.
#include "ratecontrol/adaptive_quant.h"

#include <gmock/gmock.h>

#include <functional>
#include <random>

namespace quarnel {
namespace {

using testing::Each;

/// Gives the 8-bit value of a sample.
using pattern = std::function<int(int x, int y)>;

int noise(uint32_t x, uint32_t y) {
    // The seed depends on the position alone, so the same sample has the same value in any order
    // of calls. The unsigned arithmetic may wrap.
    std::minstd_rand random(x * 7919 + y * y * 104729 + x * x * y + 1);
    random.discard(2);
    return static_cast<int>(random() >> 8 & 255);
}

// The record's luma plane points into storage, so a copy of the record is usable only while the
// picture that it came from lives. The type is P, which decides the QP limits that apply.
struct luma_picture {
    // One uint16_t for each sample is enough for any depth here; at 8 bits the samples take up the
    // first half.
    luma_picture(int width, int height, int bit_depth, const pattern& value) : storage(width * height) {
        record.type = picture_type::p;
        record.flags = picture_frame;
        const plane luma{reinterpret_cast<uint8_t*>(storage.data()), width, width, height, 0, bit_depth == 8 ? 1 : 2};
        record.source[0] = luma;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (bit_depth == 8) *luma.at<uint8_t>(x, y) = static_cast<uint8_t>(value(x, y));
                // Shifting keeps the picture the same at each depth: 30 becomes 60 at 9 bits and
                // 120 at 10.
                if (bit_depth > 8) *luma.at<uint16_t>(x, y) = static_cast<uint16_t>(value(x, y) << (bit_depth - 8));
            }
        }
    }

    std::vector<uint16_t> storage;
    picture_record record;
};

const kernel_pointers kernels = bind_kernels({});

/// Two macroblocks square: dark and flat but for bright noise at the top right.
int one_busy_macroblock(int x, int y) {
    return x >= 16 && y < 16 ? 128 + noise(x, y) / 2 : 30;
}

TEST(adaptive_quant, each_measure_raises_the_qp_where_it_is_high_and_inverts) {
    for (const int depth : {8, 9, 10}) {
        const luma_picture picture(32, 32, depth, one_busy_macroblock);
        // One strength is set at a time through a pointer to member, so each measure has to tell
        // the busy macroblock from the flat ones by itself.
        for (const auto measure : {&aq_settings::brightness, &aq_settings::contrast, &aq_settings::texture}) {
            for (const int strength : {50, -50}) {
                aq_settings settings{.bit_depth = depth};
                settings.*measure = strength;
                aq_area area(4);
                const int average = aq_picture(area, kernels, picture.record, 26, settings);
                // Multiplying by the strength covers both signs: at 50 the busy macroblock must
                // get the higher QP, at -50 the lower one.
                EXPECT_GT((area.qps[1] - area.qps[0]) * strength, 0) << "depth " << depth << ", " << strength;
                // The two differences may not have the same sign, so the returned average lies
                // between the flat and the busy QP.
                EXPECT_LE((area.qps[0] - average) * (area.qps[1] - average), 0);
                EXPECT_EQ(area.qps[2], area.qps[0]);
            }
        }
    }
}

TEST(adaptive_quant, qps_are_stored_by_macroblock_address) {
    luma_picture picture(32, 32, 8, one_busy_macroblock);
    aq_area area(4);
    aq_settings settings{.contrast = 50};
    // The flat macroblocks get 0.45 of the base scale; the busy one 0.45 + 0.384 / 0.45 * 1216 / 368.
    aq_picture(area, kernels, picture.record, 26, settings);
    // Six QPs double the scale: 26 + 6 * log2(0.45) is 19.1 and 26 + 6 * log2(3.27) is 36.3, which
    // round to 19 and 36.
    EXPECT_EQ(area.qps, (std::vector<uint8_t>{19, 36, 19, 19}));
    settings.mbaff = true;
    aq_picture(area, kernels, picture.record, 26, settings);
    // With mbaff the addresses run down a pair of macroblocks before moving right, so the top
    // right one has address 2 instead of 1.
    EXPECT_EQ(area.qps, (std::vector<uint8_t>{19, 19, 36, 19}));
}

TEST(adaptive_quant, keeps_to_the_qp_limits_unless_the_picture_must_shrink) {
    const luma_picture picture(32, 32, 8, one_busy_macroblock);
    aq_area area(4);
    // With all strengths at zero the planned QP comes back unchanged, for the average and for each
    // macroblock.
    EXPECT_EQ(aq_picture(area, kernels, picture.record, 33, {}), 33);
    EXPECT_THAT(area.qps, Each(33));
    aq_picture(area, kernels, picture.record, 0, {.contrast = 50});
    EXPECT_EQ(area.qps[0], 8) << "the lowest QP of a P picture";

    const aq_settings limited{.contrast = 50, .qp_min = 22, .qp_max = 28};
    aq_picture(area, kernels, picture.record, 26, limited);
    // Unlimited, the QPs would be 19 and 36 as in the test above; the limits pull them to 22 and
    // 28.
    EXPECT_EQ(area.qps, (std::vector<uint8_t>{22, 28, 22, 22}));
    aq_picture(area, kernels, picture.record, 40, limited);
    // A planned QP above qp_max takes its place as the upper limit: the flat macroblocks still get
    // their 7 less, 33, while the busy one stops at 40 and not at 28.
    EXPECT_EQ(area.qps, (std::vector<uint8_t>{33, 40, 33, 33}));
    aq_picture(area, kernels, picture.record, 52, limited);
    // Planned beyond 51, the picture gets the coarsest QP everywhere; the flat macroblocks are no
    // longer spared.
    EXPECT_THAT(area.qps, Each(51));
}

/// Sixteen macroblocks of every brightness, contrast and texture.
int mixed_macroblocks(int x, int y) {
    const int mb = y / 16 * 4 + x / 16;
    // The column sets the brightness in steps of 60. Rows 0 and 2 hold diagonal ramps that steepen
    // with the macroblock number; rows 1 and 3 hold noise, which row 3 divides by 5.
    return mb % 4 * 60 + (mb / 4 % 2 ? noise(x, y) / (1 + mb / 8 * 4) : (x + y) % 16 * mb);
}

TEST(adaptive_quant, holds_the_mean_at_the_planned_qp_when_asked_and_keeps_the_spread) {
    const luma_picture mixed(64, 64, 8, mixed_macroblocks);
    picture_record picture = mixed.record;
    for (const picture_type type : {picture_type::i, picture_type::p, picture_type::b}) {
        picture.type = type;
        for (const int strength : {-100, -50, 50, 100}) {
            for (const int base_qp : {20, 30, 44}) {
                SCOPED_TRACE(testing::Message() << static_cast<int>(type) << ", " << strength << ", " << base_qp);
                // Contrast works against the other two measures, so the mean is also held when the
                // adjustments partly cancel.
                aq_settings settings{.brightness = strength, .contrast = -strength / 2, .texture = strength};
                aq_area area(16);
                settings.keep_mean = true;
                aq_picture(area, kernels, picture, base_qp, settings);
                const auto [finest, coarsest] = std::minmax_element(area.qps.begin(), area.qps.end());
                // A flat result would meet the mean just as well, so the spread is checked
                // separately.
                EXPECT_GE(*coarsest - *finest, 3);
                double sum = 0;
                for (const uint8_t qp : area.qps) sum += qp;
                EXPECT_NEAR(sum / 16, base_qp, 0.5);  // whole QPs over few macroblocks
            }
        }
    }
}

/// Runs the bands on the calling thread, the last first: what depends on their order or misses their edges shows.
class bands_last_first final : public row_bands {
    void run_bands(int count, band_function function, const void* context) override {
        // Counting down finishes each band before the one above it has started. All have run when
        // the call returns.
        for (int band = count - 1; band >= 0; --band) function(context, band);
    }
};

TEST(adaptive_quant, measures_alike_in_bands_of_rows_in_any_order) {
    // The pattern repeats after four rows of macroblocks. The XOR gives each row a value of its
    // own (0, 37, 10, 47 and so on, distinct because 37 is odd), so results stored for the wrong
    // row are noticed.
    const pattern tall = [](int x, int y) { return mixed_macroblocks(x, y % 64) ^ (y / 16 * 37 & 63); };
    for (const int depth : {8, 10}) {
        const luma_picture picture(64, 176, depth, tall);  // 11 rows of macroblocks, 22 of blocks
        const aq_settings settings{.brightness = 40, .contrast = 60, .texture = -30, .bit_depth = depth};
        // Two areas, so that the banded run cannot pass on results that the whole run left behind.
        aq_area whole(44), banded(44);
        bands_last_first bands;
        EXPECT_EQ(aq_picture(banded, kernels, picture.record, 30, settings, &bands),
                  aq_picture(whole, kernels, picture.record, 30, settings));
        EXPECT_EQ(banded.qps, whole.qps) << depth << " bits";
        EXPECT_EQ(aq_detail_measure(kernels, picture.record, &bands), aq_detail_measure(kernels, picture.record));
    }
}

TEST(detail_measure, tells_grain_from_structure_at_any_size) {
    // Cells of 4x4 equal samples, shifted by 2 so that their edges fall inside the 4x4 blocks:
    // samples 2 to 5 share a value.
    const pattern blobs = [](int x, int y) { return noise((x + 2) / 4, (y + 2) / 4); };
    for (const int depth : {8, 10}) {
        const auto detail = [depth](int size, const pattern& value) {
            // The temporary picture lives until the whole expression has been evaluated, so its
            // samples are still there while they are measured.
            return aq_detail_measure(kernels, luma_picture(size, size, depth, value).record);
        };
        EXPECT_EQ(detail(64, [](int, int) { return 128; }), 1u);
        EXPECT_EQ(detail(1024, noise), 100u);
        // Tiling multiplies every energy alike, far beyond 32 bits.
        const uint32_t of_one_tile = detail(64, blobs);
        EXPECT_LT(of_one_tile, 30u);
        // 1024 is 16 tiles of 64 each way, so each energy grows 256-fold and their ratio must stay
        // as it was.
        EXPECT_EQ(detail(1024, [&](int x, int y) { return blobs(x % 64, y % 64); }), of_one_tile);
    }
}

}  // namespace
}  // namespace quarnel
