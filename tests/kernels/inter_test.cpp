// The portable interpolation, averaging and weighting kernels against the formulas of H.264 8.4.2.
#include <gtest/gtest.h>

#include <algorithm>

#include "kernels/kernel_fixture.h"

namespace quarnel::twins {
namespace {

/// 8.4.2.2.1, with the letters of Figure 8-4.
template <typename Sample>
int luma_sample(operand<Sample> ref, int x, int y, int fx, int fy, int max) {
    // The weights 1, -5, 20, 20, -5, 1 add up to 32, so a flat area of value v sums to 32v and
    // half() brings it back to v. The argument is a function of the offset, which lets the same
    // filter run over samples or over other sums.
    const auto taps = [](auto at) { return at(-2) - 5 * at(-1) + 20 * at(0) + 20 * at(1) - 5 * at(2) + at(3); };
    const auto across = [&](int dy) { return taps([&](int i) { return ref(x + i, y + dy); }); };
    const auto down = [&](int dx) { return taps([&](int i) { return ref(x + dx, y + i); }); };
    // The negative weights let a sum overshoot: two samples of 255 among zeros give 10200, which
    // rounds to 319 and is clamped to 255.
    const auto half = [&](int sum) { return std::clamp((sum + 16) >> 5, 0, max); };
    const auto mean = [](int p, int q) { return (p + q + 1) >> 1; };
    const int G = ref(x, y), H = ref(x + 1, y), M = ref(x, y + 1);
    const int b = half(across(0)), s = half(across(1)), h = half(down(0)), m = half(down(1));
    // The filter runs across the unrounded column sums, so the scale is 32 * 32 = 1024 and
    // rounding happens once. Filtering the rounded h and m values instead would give other
    // results.
    const int j = std::clamp((taps(down) + 512) >> 10, 0, max);
    // The first index is the horizontal quarter, the second the vertical one: [2][0] is b, halfway
    // to the right of G.
    const int table_8_12[4][4] = {{G, mean(G, h), h, mean(M, h)},
                                  {mean(G, b), mean(b, h), mean(h, j), mean(h, s)},
                                  {b, mean(b, j), j, mean(j, s)},
                                  {mean(H, b), mean(b, m), mean(j, m), mean(m, s)}};
    return table_8_12[fx][fy];
}

// The half-sample test starts one column left of the block and the filter reaches two further,
// which uses up the three columns on the left.
constexpr block_shape reference_shape{.width = 18, .height = 16, .left = 3, .right = 13, .above = 5, .below = 6};

TEST(inter_prediction, luma_follows_the_standard) {
    for_portable_kernels([]<typename Sample>(const kernel_set<Sample>& set, workbench& bench) {
        const auto ref = bench.input<Sample>(reference_shape);
        const auto dst = bench.output<Sample>(packed_shape(16, 16));
        for (int phase = 0; phase < 16; ++phase) {
            SCOPED_TRACE(phase);
            const int width = bench.choose({8, 16}), rows = bench.choose({8, 16});
            // Width 8 selects entry 0 and width 16 entry 1. The phase is fx + 4 * fy, so phase 6
            // is fx 2 and fy 1.
            set.kp_interp_luma[width / 16][phase](dst.at, ref.at, rows, ref.stride, bench.max());
            expect_block(dst, width, rows,
                         [&](int x, int y) { return luma_sample(ref, x, y, phase % 4, phase / 4, bench.max()); });
        }
    });
}

TEST(inter_prediction, half_sample_planes_follow_the_standard) {
    for_portable_kernels([]<typename Sample>(const kernel_set<Sample>& set, workbench& bench) {
        const auto ref = bench.input<Sample>(reference_shape);
        const int width = bench.choose({8, 16, 18}), height = bench.choose({8, 16});
        // Four planes lie side by side, 32 columns apart in rows of 128. The widest one filled is
        // 18 + 2 = 20 columns, and the tallest 16 + 6 = 22 rows.
        Sample* planes = bench.output<Sample>(packed_shape(128, 22)).at;
        set.kp_hpel_planes(ref.at, planes, width, height, ref.stride, bench.max());
        for (int plane = 0; plane < 4; ++plane) {
            SCOPED_TRACE(plane);
            // Planes 0 and 1 are checked from three rows above the block to three below it. Planes
            // 2 and 3 are checked from buffer row 2, which is one row above the block.
            const int first_row = plane < 2 ? 0 : 2, rows = plane < 2 ? height + 6 : height + 1;
            expect_block(
                operand<Sample>{planes + 128 * first_row + 32 * plane, 128}, width + 2, rows, [&](int x, int y) {
                    // Bit 0 of the plane number is the half step across and bit 1 the half step
                    // down. Buffer row 0 stands for y = -3 and column 0 for x = -1.
                    return luma_sample(ref, x - 1, first_row + y - 3, plane % 2 * 2, plane / 2 * 2, bench.max());
                });
        }
    });
}

TEST(inter_prediction, chroma_follows_the_standard) {
    for_portable_kernels([]<typename Sample>(const kernel_set<Sample>& set, workbench& bench) {
        const auto ref = bench.input<Sample>(reference_shape);
        const auto dst = bench.output<Sample>(packed_shape(8, 16));
        const int width = bench.choose({2, 4, 8}), fx = bench.random(0, 7), fy = bench.random(0, 7);
        set.kp_interp_chroma[width / 4](dst.at, ref.at, 16, ref.stride, fx, fy);
        expect_block(dst, width, 16, [&](int x, int y) {
            const int a = ref(x, y), b = ref(x + 1, y), c = ref(x, y + 1), d = ref(x + 1, y + 1);
            // The four weights add up to 64: fx 2 and fy 4 give 24, 8, 24 and 8.
            return ((8 - fx) * (8 - fy) * a + fx * (8 - fy) * b + (8 - fx) * fy * c + fx * fy * d + 32) >> 6;
        });
    });
}

TEST(inter_prediction, averaging_and_weighting_follow_the_standard) {
    for_portable_kernels([]<typename Sample>(const kernel_set<Sample>& set, workbench& bench) {
        const int width = bench.choose({4, 8, 16}), code = width_code_of(width);
        // The averaging kernel takes one stride for both sources, so b is made with the stride of
        // a.
        const auto a = bench.input<Sample>({width, 8}), b = bench.input<Sample>({width, 8, a.stride});
        const auto dst = bench.output<Sample>({width, 8});
        set.kp_copy.average[code](dst.at, a.at, b.at, dst.stride, a.stride, 8);
        expect_block(dst, width, 8, [&](int x, int y) { return (a(x, y) + b(x, y) + 1) >> 1; });

        const int w = bench.random(0, 127), o = bench.random(-128, 127);
        // Weighting works in place, so dst is first refilled from a, which stays unchanged for the
        // formula.
        set.kp_copy.strided[code](dst.at, a.at, dst.stride, a.stride, 8);
        // The 16 is the rounding term for a shift by 5. With w 32 and o 0 a sample would come out
        // unchanged.
        set.kp_wp_block[code](dst.at, 8, dst.stride, {w, o, 16, 5}, bench.max());
        expect_block(dst, width, 8,
                     [&](int x, int y) { return std::clamp(((a(x, y) * w + 16) >> 5) + o, 0, bench.max()); });
    });
}

}  // namespace
}  // namespace quarnel::twins
