// The operands of an intra kernel, with the slack that it may read.
#pragma once

#include "kernels/workbench.h"

namespace quarnel::twins {

template <typename Sample>
struct intra_neighbours {
    Sample* top;
    Sample* left;

    intra_neighbours(workbench& bench, int top_size, int left_size)
        : top(bench.output<Sample>({.width = top_size, .left = 4, .right = 8}).at),
          left(bench.output<Sample>({.width = left_size, .left = 4, .right = 8}).at) {
        left[-1] = top[-1];
    }
};

}  // namespace quarnel::twins
