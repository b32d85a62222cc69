// The portable intra kernels against the formulas of H.264 8.3, written out as they stand there.
#include <gtest/gtest.h>

#include <algorithm>

#include "kernels/kernel_fixture.h"

namespace quarnel::twins {
namespace {

/// The neighbouring samples p[x, y] of a block.
struct neighbours {
    std::vector<int> top, left;  // both begin with the corner

    // The corner p(-1, -1) is read from top, as y is tested first. For y from 0 up, x is ignored,
    // so callers pass -1. A position outside the vectors throws instead of reading stray memory.
    int operator()(int x, int y) const { return y < 0 ? top.at(x + 1) : left.at(y + 1); }
};

int filter(int a, int b) {
    return (a + b + 1) >> 1;
}

int filter(int a, int b, int c) {
    return (a + 2 * b + c + 2) >> 2;
}

/// 8.3.1.2 and 8.3.2.2 for a block n wide; modes 0 to 2 also serve 8.3.3.
int block_sample(const neighbours& p, int mode, int n, int x, int y) {
    switch (mode) {
        case 0: return p(x, -1);
        case 1: return p(-1, y);
        case 2: {
            // Starting at n, half the divisor, rounds to nearest: for n = 4 the result is (sum +
            // 4) / 8.
            int sum = n;
            for (int i = 0; i < n; ++i) sum += p(i, -1) + p(-1, i);
            return sum / (2 * n);
        }
        case 3:
            // The last sample would need p(2n, -1), one past the row, so the final neighbour
            // counts again in its place: for n = 4, p(6, -1) + 3 * p(7, -1).
            if (x == n - 1 && y == n - 1) return (p(2 * n - 2, -1) + 3 * p(2 * n - 1, -1) + 2) >> 2;
            return filter(p(x + y, -1), p(x + y + 1, -1), p(x + y + 2, -1));
        case 4:
            // Next to the diagonal, where x - y is 1, the first operand is the corner. The branch
            // for the left edge reaches it in the same way.
            if (x > y) return filter(p(x - y - 2, -1), p(x - y - 1, -1), p(x - y, -1));
            if (x < y) return filter(p(-1, y - x - 2), p(-1, y - x - 1), p(-1, y - x));
            return filter(p(0, -1), p(-1, -1), p(-1, 0));
        case 5: {
            // z tells which edge the prediction direction meets: the top row from 0 up, the corner
            // at -1, the left column below that. For x 0 and y 2, z is -2 and the filter takes
            // p(-1, 1), p(-1, 0) and the corner.
            const int z = 2 * x - y, i = x - (y >> 1);
            if (z >= 0 && z % 2 == 0) return filter(p(i - 1, -1), p(i, -1));
            if (z >= 0) return filter(p(i - 2, -1), p(i - 1, -1), p(i, -1));
            if (z == -1) return filter(p(-1, 0), p(-1, -1), p(0, -1));
            return filter(p(-1, y - 2 * x - 1), p(-1, y - 2 * x - 2), p(-1, y - 2 * x - 3));
        }
        // Swapping the edges along with x and y works because both vectors begin with the same
        // corner, which intra_neighbours copies from top to left.
        case 6: return block_sample({p.left, p.top}, 5, n, y, x);  // vertical-right, mirrored
        case 7: {
            const int i = x + (y >> 1);
            return y % 2 == 0 ? filter(p(i, -1), p(i + 1, -1)) : filter(p(i, -1), p(i + 1, -1), p(i + 2, -1));
        }
        default: {
            // Far enough down, the direction runs past the last left sample. For n = 4 the limit
            // is z = 5, as at x 1 and y 2, where p(-1, 3) counts three times; beyond it p(-1, 3)
            // is used alone.
            const int z = x + 2 * y, i = y + (x >> 1);
            if (z > 2 * n - 3) return p(-1, n - 1);
            if (z == 2 * n - 3) return (p(-1, n - 2) + 3 * p(-1, n - 1) + 2) >> 2;
            return z % 2 == 0 ? filter(p(-1, i), p(-1, i + 1)) : filter(p(-1, i), p(-1, i + 1), p(-1, i + 2));
        }
    }
}

/// 8.3.4.4, which for 16x16 samples is 8.3.3.4.
int plane_sample(const neighbours& p, int width, int height, int x, int y, int max) {
    const int x_cf = width == 16 ? 4 : 0, y_cf = height == 16 ? 4 : 0;
    int h = 0, v = 0;
    // The differences are taken symmetrically about the middle of the edge, weighted by distance.
    // In the last step the lower index reaches -1, the corner: for width 16, i = 7 gives p(15, -1)
    // - p(-1, -1).
    for (int i = 0; i <= 3 + x_cf; ++i) h += (i + 1) * (p(4 + x_cf + i, -1) - p(2 + x_cf - i, -1));
    for (int i = 0; i <= 3 + y_cf; ++i) v += (i + 1) * (p(-1, 4 + y_cf + i) - p(-1, 2 + y_cf - i));
    const int a = 16 * (p(-1, height - 1) + p(width - 1, -1));
    // The factor is 5 for a side of 16 and 34 for a side of 8, which puts both on one scale. A
    // ramp rising by 1 per sample gives h = 408 or 60, the product is 2040 either way, and b
    // becomes 32, one step after the final shift by 5.
    const int b = ((34 - 29 * (width == 16)) * h + 32) >> 6, c = ((34 - 29 * (height == 16)) * v + 32) >> 6;
    return std::clamp((a + b * (x - 3 - x_cf) + c * (y - 3 - y_cf) + 16) >> 5, 0, max);
}

/// 8.3.2.2.1.
neighbours smoothed(const neighbours& p, bool has_corner, bool has_top, bool has_left) {
    neighbours out = p;
    const auto side = [&](const std::vector<int>& from, std::vector<int>& to, int n) {
        // Index 1 is the first sample beside the block. Without a corner that sample counts three
        // times, and the last sample is treated likewise at the far end.
        to[1] = has_corner ? filter(from[0], from[1], from[2]) : (3 * from[1] + from[2] + 2) >> 2;
        // Reading from the unsmoothed copy matters, as values already filtered must not feed into
        // the next one.
        for (int i = 2; i < n; ++i) to[i] = filter(from[i - 1], from[i], from[i + 1]);
        to[n] = (from[n - 1] + 3 * from[n] + 2) >> 2;
    };
    if (has_top) side(p.top, out.top, 16);
    if (has_left) side(p.left, out.left, 8);
    if (has_corner && (has_top || has_left)) {
        // Both copies of the corner get the same value. With only one side available, the corner
        // itself takes the weight of the absent neighbour; with neither, it stays as it was.
        out.top[0] = out.left[0] = has_top && has_left ? filter(p(0, -1), p(-1, -1), p(-1, 0))
                                                       : (3 * p(-1, -1) + (has_top ? p(0, -1) : p(-1, 0)) + 2) >> 2;
    }
    return out;
}

template <typename Sample>
struct edge : intra_neighbours<Sample> {
    workbench& bench;

    explicit edge(workbench& on) : intra_neighbours<Sample>(on, 16, 16), bench(on) {}

    // The vectors are copies of 17 values, corner first, so a formula keeps its input even after a
    // kernel has changed the samples in place.
    neighbours values() const { return {{this->top - 1, this->top + 16}, {this->left - 1, this->left + 16}}; }

    void expect(auto kernel, int width, int height, auto formula) const {
        const auto dst = bench.output<Sample>(packed_shape(width, height));
        kernel(dst.at, this->top, this->left, bench.max());
        expect_block(dst, width, height, formula);
    }
};

TEST(intra_prediction, luma_follows_the_standard) {
    for_portable_kernels([]<typename Sample>(const kernel_set<Sample>& set, workbench& bench) {
        const edge<Sample> block(bench);
        const neighbours p = block.values();
        for (int mode = 0; mode < 9; ++mode) {
            SCOPED_TRACE(mode);
            block.expect(set.kp_ipred_4x4[mode], 4, 4, [&](int x, int y) { return block_sample(p, mode, 4, x, y); });
            // The 8x8 kernels are checked on the neighbours as given, since smoothing is a
            // separate kernel with its own test.
            block.expect(set.kp_ipred_8x8[mode], 8, 8, [&](int x, int y) { return block_sample(p, mode, 8, x, y); });
            // The 16x16 blocks have modes 0 to 3, and their mode 3 is the plane, where the smaller
            // blocks have a diagonal.
            if (mode > 3) continue;
            block.expect(set.kp_ipred_16x16[mode], 16, 16, [&](int x, int y) {
                return mode == 3 ? plane_sample(p, 16, 16, x, y, bench.max()) : block_sample(p, mode, 16, x, y);
            });
        }
    });
}

TEST(intra_prediction, chroma_follows_the_standard_and_the_order_of_dc_values) {
    for_portable_kernels([]<typename Sample>(const kernel_set<Sample>& set, workbench& bench) {
        const edge<Sample> block(bench);
        const neighbours p = block.values();
        for (const int format : {1, 2, 3}) {
            SCOPED_TRACE(format);
            const int width = format == 3 ? 16 : 8, height = format == 1 ? 8 : 16;
            const auto& modes = set.kp_ipred_chroma[format];
            // The DC kernel computes no averages here: it takes one ready value per 4x4 block from
            // the top operand. For format 1 they run row by row, otherwise column by column: in
            // format 2, x 5 and y 9 use value 1 * 4 + 2 = 6.
            block.expect(modes[0], width, height,
                         [&](int x, int y) { return block.top[format == 1 ? y / 4 * 2 + x / 4 : x / 4 * 4 + y / 4]; });
            // Chroma numbers its modes differently from luma: 1 is horizontal and 2 vertical.
            block.expect(modes[1], width, height, [&](int, int y) { return p(-1, y); });
            block.expect(modes[2], width, height, [&](int x, int) { return p(x, -1); });
            block.expect(modes[3], width, height,
                         [&](int x, int y) { return plane_sample(p, width, height, x, y, bench.max()); });
        }
    });
}

TEST(intra_prediction, smoothing_follows_the_standard_whatever_is_available) {
    for_portable_kernels([]<typename Sample>(const kernel_set<Sample>& set, workbench& bench) {
        // The bits stand for the corner, the top and the left, so the eight values cover every
        // combination.
        for (int has = 0; has < 8; ++has) {
            const edge<Sample> block(bench);
            // The expected values have to be computed first, because the kernel overwrites the
            // neighbours.
            const neighbours expected = smoothed(block.values(), has & 1, has & 2, has & 4);
            set.kp_ipred_8x8_refsmooth(block.top, block.left, has & 1, has & 2, has & 4);
            EXPECT_EQ(block.values().top, expected.top) << has;
            // The comparison spans 16 left samples although 8 are smoothed, so a write beyond the
            // eighth is noticed.
            EXPECT_EQ(block.values().left, expected.left) << has;
        }
    });
}

}  // namespace
}  // namespace quarnel::twins
