// The sample arithmetic of the deblocking filter (H.264 8.7.2.3 and 8.7.2.4), one whole edge per call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/sample.h"
#include "kernels/cpu.h"

namespace quarnel {

enum edge_direction { vertical_edge = 0, horizontal_edge = 1 };

inline constexpr int edge_segments = 4;
inline constexpr int luma_edge_lines = 16;
inline constexpr int chroma_edge_lines = 8;

/// The tc0 of a segment whose strength is 0.
inline constexpr int16_t tc0_unfiltered = -1;

/// The thresholds of one edge, scaled to the bit depth.
struct edge_limits {
    std::array<int16_t, edge_segments> tc0;  ///< per quarter of the edge; the strong filters don't read it
    int16_t alpha;
    int16_t beta;
    int16_t max_sample;
};

/// `q0` is the first sample right of or below the edge; any alignment. A luma filter may read four samples on either
/// side and write them back, a chroma filter two; but above a horizontal edge only those are written that can change.
template <SampleType Sample>
using edge_filter = void (*)(Sample* q0, ptrdiff_t stride, const edge_limits& limits);

/// Indexed by edge_direction.
template <SampleType Sample>
struct edge_filter_pair {
    std::array<edge_filter<Sample>, 2> normal;  ///< bS 1 to 3
    std::array<edge_filter<Sample>, 2> strong;  ///< bS 4
};

template <SampleType Sample>
struct edge_filter_set {
    edge_filter_pair<Sample> luma;    ///< luma_edge_lines long
    edge_filter_pair<Sample> chroma;  ///< chroma_edge_lines long
};

/// One per engine.
struct edge_filter_pointers {
    edge_filter_set<uint8_t> narrow;
    edge_filter_set<uint16_t> deep;

    template <SampleType Sample>
    const edge_filter_set<Sample>& of() const {
        if constexpr (sizeof(Sample) == 1) {
            return narrow;
        } else {
            return deep;
        }
    }
};

/// The best filters that the masked feature word allows.
edge_filter_pointers dbf_init_dispatch(cpu_flags flags);

}  // namespace quarnel
