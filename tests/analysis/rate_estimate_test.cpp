#include "analysis/rate_estimate.h"

#include <gtest/gtest.h>

#include "kernels/kernels.h"

namespace quarnel {
namespace {

/// The portable form of the level costs, SSE2's and the newest on this machine.
class RateEstimate : public testing::TestWithParam<int> {
protected:
    RateEstimate() { mb.slice = &slice; }  // a CAVLC slice unless a test says otherwise

    const level_cost_group costs = bind_kernels(cpu_detect_for_option(GetParam())).narrow.kp_level_cost;
    slice_desc slice;
    mb_state mb;
    luma_levels luma{};
};

INSTANTIATE_TEST_SUITE_P(, RateEstimate, testing::Values(1, 5, 0),
                         [](const auto& option) { return "cpu_opt_" + std::to_string(option.param); });

TEST_P(RateEstimate, CountsLevelsUpToTheLastOneThatIsNotZero) {
    slice.cabac = true;
    EXPECT_EQ(mbd_rate_estimate(mb, costs, mb_intra_16x16, luma, {}, 0), (4 + 8) / 2);

    // Block 5 lies in the first quarter. Its DC entry does not belong to an Intra_16x16 block.
    luma.cbp = 1;
    luma.coded_mask = 0x8000 >> 5;
    const int16_t block[] = {999, -1, 0, 0, 4, -32768};
    std::copy(std::begin(block), std::end(block), luma.blocks + 16 * 5);
    EXPECT_EQ(mbd_rate_estimate(mb, costs, mb_intra_16x16, luma, {}, 0), (12 + 4 * 2 + 7 + 1 + 1 + 15 + 67) / 2);

    // The same levels as part of the second 8x8 block, after 16 zeros.
    luma.cbp = 2;
    EXPECT_EQ(mbd_rate_estimate(mb, costs, mb_intra_nxn | mb_transform_8x8, luma, {}, 0),
              (14 + 2 + 8 + 2 + 16 + 43 + 7 + 1 + 1 + 15 + 67) / 2);
}

TEST_P(RateEstimate, FindsTheRunsOfAnEightByEightBlockUnderCavlc) {
    // Block 11 (x 3, y 2) stands for run 1 of the fourth 8x8 block, which is run 13; raster block 11 holds other
    // levels. Block 0 is marked too, but lies in an 8x8 block that the cbp leaves out.
    luma.cbp = 8;
    luma.coded_mask = 0x8000u >> 11 | 0x8000u;
    luma.blocks[16 * 13 + 2] = 3;
    luma.blocks[16 * 11 + 9] = 100;
    luma.blocks[0] = 50;
    const int run = costs.of_16(luma.blocks + 16 * 13, 0);
    ASSERT_NE(run, costs.of_16(luma.blocks + 16 * 11, 0));
    EXPECT_EQ(mbd_rate_estimate(mb, costs, mb_intra_nxn | mb_transform_8x8, luma, {}, 0),
              (14 + 2 + 8 + 4 * 2 + run) / 2);
}

TEST_P(RateEstimate, CountsChromaBlocksByTheirMasks) {
    mb.chroma_width = mb.chroma_height = 8;
    mb.intra_chroma_mode = 3;
    chroma_levels levels{};
    EXPECT_EQ(mbd_chroma_bits(mb, costs, levels, true), 10);

    levels.cbp = cbp_chroma_ac;
    levels.dc_coded[0] = true;
    levels.dc[0][1] = 2;
    levels.ac_mask[1] = 1;
    levels.ac[1][16 * 3 + 1] = 1;
    levels.ac[1][1] = 100;
    EXPECT_EQ(mbd_chroma_bits(mb, costs, levels, false), (2 + 1 + 11 + 2 + 2 + 8 * 2 + 7) / 2);
}

}  // namespace
}  // namespace quarnel
