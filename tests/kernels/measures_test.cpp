// The portable metrics and the analysis transform, against their definitions and against values worked out by hand.
#include <gmock/gmock.h>

#include <cstdlib>

#include "kernels/kernel_fixture.h"

namespace quarnel::twins {
namespace {

using testing::Each;
using testing::ElementsAre;

/// SAD, SSD and SATD of a square of differences.
std::array<uint32_t, 3> metrics_of(int size, auto difference) {
    // Each column's absolute values add up to 5, so a lone difference of 1 anywhere in a 4x4 block
    // adds 5 * 5 = 25 to the third sum. The sum is neither normalised nor halved.
    constexpr int basis[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
    std::array<uint32_t, 3> sums{};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The position inside a 4x4 block doubles as the frequency, so the walk over the
            // samples also visits each coefficient once. For x = 6 the block starts at column 4
            // and the horizontal frequency is 2.
            int coefficient = 0;
            for (int i = 0; i < 16; ++i) {
                coefficient +=
                    basis[x % 4][i % 4] * basis[y % 4][i / 4] * difference(x / 4 * 4 + i % 4, y / 4 * 4 + i / 4);
            }
            sums[0] += std::abs(difference(x, y));
            sums[1] += difference(x, y) * difference(x, y);
            sums[2] += std::abs(coefficient);
        }
    }
    return sums;
}

TEST(metrics, every_form_follows_its_definition) {
    for_portable_kernels([]<typename Sample>(const kernel_set<Sample>& set, workbench& bench) {
        const int size = bench.choose({4, 8, 16}), code = width_code_of(size);
        const auto cur = bench.input<Sample>(packed_shape(size, size));
        const auto ref = bench.input<Sample>(packed_shape(size, size));
        // The average kernels take one stride for both references, so b has to be made with the
        // stride of a.
        const auto a = bench.input<Sample>({size, size}), b = bench.input<Sample>({size, size, a.stride});
        const auto packed = metrics_of(size, [&](int x, int y) { return cur(x, y) - ref(x, y); });
        const auto strided = metrics_of(size, [&](int x, int y) { return cur(x, y) - a(x, y); });
        // The mean of the two references rounds up: 1 and 2 give 2.
        const auto average = metrics_of(size, [&](int x, int y) { return cur(x, y) - (a(x, y) + b(x, y) + 1) / 2; });
        // Same order as the sums of metrics_of, because one index picks both the group and the
        // expected value.
        const metric_group<Sample> groups[] = {set.kp_sad, set.kp_ssd, set.kp_satd};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(groups[i].packed[code](cur.at, ref.at), packed[i]);
            EXPECT_EQ(groups[i].strided[code](cur.at, a.at, size, a.stride, size), strided[i]);
            EXPECT_EQ(groups[i].average[code](cur.at, a.at, b.at, size, a.stride, size), average[i]);
        }
    });
}

class macroblock_measures : public testing::Test {
protected:
    const kernel_pointers kernels = bind_kernels(0);
    const kernel_set<uint8_t>& set = kernels.narrow;
    alignas(16) uint8_t mb[256] = {};
};

TEST_F(macroblock_measures, partitions_and_quarters_are_in_order) {
    uint8_t ref[16][20];
    for (int y = 0; y < 16; ++y) {
        // The quarters hold 1, 2, 4 and 8 against a block of zeros, so each sum shows which
        // quarters went into it: 8x16 covers 1 + 4 = 5. Columns 16 to 19 lie outside the block and
        // would spoil the sums if read.
        for (int x = 0; x < 20; ++x) ref[y][x] = static_cast<uint8_t>(1 << (y / 8 * 2 + x / 8));
    }
    quarter_costs quarters{};
    EXPECT_EQ(set.kp_sad_mb[partition_shape_of(8, 8)](mb, ref[0], 20, quarters), 64u);
    EXPECT_EQ(set.kp_sad_mb[partition_shape_of(8, 16)](mb, ref[0], 20, quarters), 5 * 64u);
    EXPECT_EQ(set.kp_sad_mb[partition_shape_of(16, 8)](mb, ref[0], 20, quarters), 3 * 64u);
    EXPECT_EQ(set.kp_sad_mb[partition_shape_of(16, 16)](mb, ref[0], 20, quarters), 15 * 64u);
    EXPECT_THAT(quarters, ElementsAre(64, 128, 256, 512));

    partition_minima minima;
    minima.fill(65535);
    // Entries 4 and 5 are the left and right halves, 6 and 7 the upper and lower. The left half
    // costs 80000, which must leave 65535 in place instead of wrapping to 14464.
    set.kp_sad_part_min({40000, 0, 40000, 70}, minima);
    EXPECT_THAT(minima, ElementsAre(40000, 0, 40000, 70, 65535, 70, 40000, 40070));
    set.kp_sad_part_min({10, 20, 30, 40}, minima);
    EXPECT_THAT(minima, ElementsAre(10, 0, 30, 40, 40, 60, 30, 70));
}

TEST_F(macroblock_measures, activity_of_one_bright_sample) {
    mb[9 * 16 + 13] = 255;
    // The mean is truncated. In the 4x4 block it is 255 / 16 = 15, giving 15 * 15 + 240 = 465; in
    // 8x8 it is 3, giving 63 * 3 + 252 = 441; in 16x16 it is 0, which leaves 255.
    EXPECT_EQ(set.kp_mad_mb[width_4](mb), 465u);
    EXPECT_EQ(set.kp_mad_mb[width_8](mb), 441u);
    EXPECT_EQ(set.kp_mad_mb[width_16](mb), 255u);
    EXPECT_EQ(set.kp_sad_row_const(mb + 9 * 16, 5, 16), 15 * 5 + 250u);
}

TEST_F(macroblock_measures, texture_ignores_level_and_faint_detail) {
    std::fill_n(mb, 256, 100);
    mb[3] = 101;
    EXPECT_EQ(kernels.kp_satd_texture_8x8(mb), 0u);
    // The step between columns 3 and 4 falls inside the first 8x8 square. The same step turned on
    // its side must measure the same.
    for (int i = 0; i < 256; ++i) mb[i] = i % 16 < 4 ? 0 : 16;
    EXPECT_EQ(kernels.kp_satd_texture_8x8(mb), 221u);
    for (int i = 0; i < 256; ++i) mb[i] = i / 16 < 4 ? 0 : 16;
    EXPECT_EQ(kernels.kp_satd_texture_8x8(mb), 221u);
}

TEST_F(macroblock_measures, analysis_transform_has_its_scale_and_order) {
    int16_t coef[64];
    mb[1] = 100;
    set.kp_dct_fwd_8x8(mb, coef, 16);
    std::vector<int> first_row;
    // The bright sample is at x = 1, y = 0, and the sign changes follow x, so horizontal
    // frequencies lie 8 entries apart.
    for (int u = 0; u < 8; ++u) first_row.push_back(coef[8 * u]);
    EXPECT_THAT(first_row, ElementsAre(11, 14, 6, -4, -11, -15, -15, -8));

    std::fill_n(mb, 256, 100);
    set.kp_dct_fwd_8x8(mb, coef, 16);
    // An orthonormal 8x8 DCT would give 800 here, so this scale is close to 8/9 of it.
    EXPECT_EQ(coef[0], 711);
    EXPECT_THAT(std::vector(coef + 1, coef + 64), Each(0));

    uint16_t deep[64];
    // The other coefficients are still zero from the flat block. At 711 per level of 100, 7275
    // stands for about 1023, so the inverse has to clip to the limit of 511.
    coef[0] = 7275;
    kernels.wide.kp_dct_inv_8x8(deep, coef, 8, 511);
    EXPECT_THAT(deep, Each(511));
}

TEST(analysis_transform, inverse_gives_back_every_sample_to_within_one) {
    for_portable_kernels([]<typename Sample>(const kernel_set<Sample>& set, workbench& bench) {
        const auto src = bench.input<Sample>({8, 8}), dst = bench.output<Sample>({8, 8});
        int16_t coef[64];
        set.kp_dct_fwd_8x8(src.at, coef, src.stride);
        set.kp_dct_inv_8x8(dst.at, coef, dst.stride, bench.max());
        for (int i = 0; i < 64; ++i) ASSERT_NEAR(dst(i % 8, i / 8), src(i % 8, i / 8), 1) << i;
    });
}

}  // namespace
}  // namespace quarnel::twins
