/*
 * Runs the two cleanup steps on small synthetic blocks, checking single samples for the first and
 * the summed squared error against the known edge for the second.
 */
#include "analysis/source_cleanup.h"

#include <gmock/gmock.h>

namespace quarnel {
namespace {

TEST(BlackLevel, LiftsDarkAreasAndFromThirtyOnSparesDetails) {
    const struct {
        int level;
        int area;
        int detail;
    } cases[] = {{16, 5, 5}, {20, 16, 16}, {40, 16, 5}};
    for (const auto& row : cases) {
        std::array<uint8_t, 256> luma;
        luma.fill(100);
        // Three full rows of 16 are dark, so sample 20 has dark neighbours, while sample 200
        // stands alone in row 12. Level 40 lifts the first to 16 and leaves the second at 5.
        std::fill_n(luma.begin(), 48, 5);
        luma[200] = 5;
        mb_black_level(luma.data(), row.level);
        EXPECT_EQ(luma[20], row.area) << row.level;
        EXPECT_EQ(luma[200], row.detail) << row.level;
        EXPECT_EQ(luma[100], 100) << row.level;
    }
}

TEST(Denoising, RemovesWeakNoiseAndKeepsAStrongEdge) {
    const kernel_pointers kernels = bind_kernels(0);
    const auto edge = [](int i) { return i % 8 < 4 ? 40 : 200; };
    alignas(16) std::array<uint8_t, 64> block;
    // The noise runs from -2 to 2, so samples stay within 38 and 202.
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(edge(i) + i * i * 7 % 11 % 5 - 2);
    const auto error = [&] {
        int sum = 0;
        for (int i = 0; i < 64; ++i) sum += (block[i] - edge(i)) * (block[i] - edge(i));
        return sum;
    };

    const int before = error();
    nr_dct8_shrink(kernels.narrow, block.data(), 8, 100, 255);
    EXPECT_LT(error(), before / 2);
}

}  // namespace
}  // namespace quarnel
