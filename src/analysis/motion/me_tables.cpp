/*
 * Prices motion vectors and places coarse probes ahead of the search, which then only looks them
 * up. The constructor fills one cost row per lambda and weight; the lambda functions index fixed
 * tables by QP.
 */
#include "analysis/motion/me_tables.h"

#include <algorithm>

namespace quarnel {
namespace {

/// floor(sqrt(2.5 * 2^i + 0.5)), one entry per four QPs.
constexpr std::array<int, 10> sad_lambdas = {1, 2, 3, 4, 6, 8, 12, 17, 25, 35};

/// 2^(i / 6), rounded.
constexpr std::array<int, 40> hadamard_lambdas = {1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,
                                                  5,  6,  6,  7,  8,  9,  10, 11, 13, 14, 16, 18, 20, 23,
                                                  25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};

/// In 1/256.
constexpr std::array<int, me_tables::weight_count> cost_weights = {205, 192, 154, 0};

/// A diamond twice as wide as high whose spacing grows with the picture.
std::vector<motion_vector> make_grid(int luma_width) {
    const int width_in_mbs = std::max(1, luma_width >> 4);
    const int spacing = std::max(1, (2 * width_in_mbs + 1) / 12);
    // The cap binds on small pictures: 176 samples give spacing 1 and reach 7, 1920 give 20 and 6.
    const int reach = std::min(width_in_mbs / spacing, 7);

    std::vector<motion_vector> grid;
    const auto add = [&](int i, int j) { grid.push_back(make_vector(i * spacing, j * spacing)); };
    for (int j = 0; j <= reach / 2; ++j) {
        for (int i = 0; i <= reach - 2 * j; ++i) {
            add(-i, -j);
            // Without these guards, points on an axis would be added twice.
            if (i > 0) add(i, -j);
            if (j > 0) add(-i, j);
            if (i > 0 && j > 0) add(i, j);
        }
    }
    return grid;
}

}  // namespace

int me_lambda(int qp) {
    return sad_lambdas[me_lambda_index(qp)];
}

int mv_lambda_had(int qp) {
    // The 40 entries cover QPs up to 51.
    return hadamard_lambdas[std::max(qp - first_lambda_qp, 0)];
}

me_tables::me_tables(int luma_width) : grid_(make_grid(luma_width)) {
    costs_.reserve(sad_lambdas.size() * weight_count * row_size);
    // The loop nesting must match the index arithmetic in mv_cost_row.
    for (const int lambda : sad_lambdas) {
        for (const int weight : cost_weights) {
            for (int difference = -max_difference; difference <= max_difference; ++difference) {
                const int quarter_sample_bits = len_se(4 * difference);
                // At weight 205, difference 0 has 1 bit and costs 0; difference 1 has 7 bits and
                // costs 5 * lambda.
                costs_.push_back(static_cast<uint8_t>(std::min(255, (quarter_sample_bits * weight >> 8) * lambda)));
            }
        }
    }
}

}  // namespace quarnel
