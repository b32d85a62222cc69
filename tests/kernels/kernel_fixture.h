// Checks the portable kernels against formulas, on the operands of the workbench.
#pragma once

#include <gtest/gtest.h>

#include "kernels/intra_neighbours.h"
#include "kernels/kernels.h"
#include "kernels/workbench.h"

namespace quarnel::twins {

/// Calls `check(kernel_set, workbench)` many times at each bit depth, until one call fails.
void for_portable_kernels(auto check) {
    const kernel_pointers portable = bind_kernels(0);
    for (uint32_t trial = 1; trial <= 180 && !testing::Test::HasFailure(); ++trial) {
        workbench bench(8 + trial % 3, trial * 2654435761u);
        SCOPED_TRACE(std::to_string(bench.bit_depth()) + " bits, trial " + std::to_string(trial));
        bench.bit_depth() == 8 ? check(portable.narrow, bench) : check(portable.wide, bench);
    }
}

template <typename Sample>
void expect_block(operand<Sample> block, int width, int height, auto formula) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) ASSERT_EQ(int{block(x, y)}, int{formula(x, y)}) << "at " << x << ", " << y;
    }
}

}  // namespace quarnel::twins
