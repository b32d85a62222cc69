// The edge filters' rows of the kernel table.
#include <algorithm>

#include "deblock/edge_filters.h"
#include "kernels/kernel_table.h"

namespace quarnel::twins {
namespace {

/// For timing every segment is filtered, and the thresholds let a smooth picture pass.
edge_limits limits_for(workbench& bench) {
    // Thresholds are written as 8-bit numbers and shifted up to the sample depth: at 10 bits, 40
    // becomes 160.
    const auto scaled = [&](int value) { return static_cast<int16_t>(value << (bench.bit_depth() - 8)); };
    edge_limits limits{
        {}, scaled(bench.vary(40, 4, 255)), scaled(bench.vary(10, 2, 18)), static_cast<int16_t>(bench.max())};
    // A zero from the first draw leaves that segment unfiltered. The marker bypasses `scaled`, so
    // it has the same value at every depth.
    for (int16_t& tc0 : limits.tc0) tc0 = bench.vary(1, 0, 3) ? scaled(bench.vary(2, 0, 25)) : tc0_unfiltered;
    return limits;
}

template <SampleType Sample>
operand<Sample> edge_samples(workbench& bench, edge_direction direction, int lines, int depth) {
    // `edge.at` is the first sample behind the edge, so the filter also needs `depth` samples
    // before it: to the left of a vertical edge, above a horizontal one.
    const block_shape shape = direction == vertical_edge ? block_shape{.width = depth, .height = lines, .left = depth}
                                                         : block_shape{.width = lines, .height = depth, .above = depth};
    const operand<Sample> edge = bench.output<Sample>(shape);
    if (!bench.vary(1, 0, 3)) return edge;

    // Hardly a line of noise passes the thresholds: mostly take a step with a little noise, which may touch either
    // limit.
    const int scale = 1 << (bench.bit_depth() - 8);
    // From either extreme, step and noise can leave the sample range and are clamped below: level
    // 0 with step -40 turns the whole far side into 0.
    const int level = bench.choose({bench.max() / 2, 0, bench.max()});
    const int step = scale * bench.vary(4, -40, 40);
    const int noise = scale * bench.vary(2, 1, 12);
    for (int y = -shape.above; y < shape.height; ++y) {
        for (int x = -shape.left; x < shape.width; ++x) {
            const int value = level + (x < 0 || y < 0 ? 0 : step) + bench.random(-noise, noise);
            edge.at[y * edge.stride + x] = static_cast<Sample>(std::clamp(value, 0, bench.max()));
        }
    }
    return edge;
}

template <SampleType Sample>
void add_filter(row_adder& table, bool luma, bool strong, edge_direction direction) {
    const std::string name = std::string(strong ? "strong" : "normal") + (direction == vertical_edge ? "_v" : "_h");
    table.add(luma ? "deblock_luma" : "deblock_chroma", name, [=](cpu_flags flags, workbench& bench) {
        const edge_filter_set<Sample> set = dbf_init_dispatch(flags).of<Sample>();
        const edge_filter_pair<Sample>& pair = luma ? set.luma : set.chroma;
        // Luma filters look at up to four samples on either side, chroma filters at two. The
        // samples are drawn in a statement of their own, ahead of `limits_for`, which keeps the
        // order of the random draws fixed.
        const auto edge =
            edge_samples<Sample>(bench, direction, luma ? luma_edge_lines : chroma_edge_lines, luma ? 4 : 2);
        return call_of((strong ? pair.strong : pair.normal)[direction], edge.at, edge.stride, limits_for(bench));
    });
}

// Constructing this object at start-up registers the rows: eight for each sample type, from two
// planes, two strengths and two directions.
const kernel_rows rows([]<typename Sample>(row_adder& table) {
    for (const bool luma : {true, false}) {
        for (const bool strong : {false, true}) {
            for (const auto direction : {vertical_edge, horizontal_edge})
                add_filter<Sample>(table, luma, strong, direction);
        }
    }
});

}  // namespace
}  // namespace quarnel::twins
