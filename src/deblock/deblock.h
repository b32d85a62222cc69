// The deblocking filter of one macroblock (H.264 8.7): boundary strengths first, then the planes.
#pragma once

#include <array>
#include <cstdint>

#include "deblock/edge_filters.h"
#include "picture/slice_desc.h"

namespace quarnel {

/// Tables 8-16 and 8-17 at one averaged QP, with the slice's offsets and bit depth applied.
struct dbf_thresholds {
    int16_t alpha = 0;  ///< 0 when no sample can change
    int16_t beta = 0;
    std::array<int16_t, 5> tc0{};  ///< per bS
};

/// The deblocking view of one slice. Make it anew whenever the slice's description changes; threads may share it.
struct dbf_ctx {
    static constexpr int lowest_qp = -qp_bit_depth_offset(10);

    dbf_ctx() = default;
    /// Both arguments must outlive the context.
    dbf_ctx(const slice_desc& description, const edge_filter_pointers& pointers);

    const slice_desc* slice = nullptr;
    const edge_filter_pointers* filters = nullptr;
    mb_grid grid;  ///< reaches into earlier slices when their edges are filtered
    std::array<dbf_thresholds, max_qp + 1 - lowest_qp> thresholds;
};

enum boundary_strength : uint8_t {
    bs_moved = 1,   ///< the motion differs, or a frame macroblock meets a field macroblock
    bs_coded = 2,   ///< a block holds levels
    bs_intra = 3,   ///< inside an intra macroblock, or at a top edge in a field
    bs_strong = 4,  ///< any other edge of an intra macroblock
};

/// bS of the four segments of an edge; segment k is byte k, counted from the least significant.
using edge_strengths = uint32_t;

constexpr edge_strengths every_segment(int strength) {
    return 0x01010101u * strength;
}

/// The boundary strengths of one macroblock, and the neighbours whose QPs its outer edges take.
struct mb_strengths {
    /// Per edge_direction, the luma edges at 0, 4, 8 and 12. Those inside an 8x8 transform block serve 4:2:2 chroma.
    std::array<std::array<edge_strengths, 4>, 2> edges{};
    /// Per edge_direction, the macroblock beyond edge 0; null when that edge is not filtered.
    std::array<const mb_record*, 2> beyond{};

    /// A frame macroblock below a field pair has two top edges: edge 0 meets the top field and this one the bottom.
    edge_strengths bs_top2 = 0;
    /// Beside a pair of the other kind the left edge has a strength per line, and beyond[] is that pair's top.
    bool mixed_left = false;
    std::array<uint8_t, luma_edge_lines> bs_left{};

    bool bs_any = false;  ///< there is something to filter
};

/// Reads the records of `mb` and of its left and upper neighbours, which must be final, and no samples.
mb_strengths dbf_mb_strengths(const dbf_ctx& ctx, const mb_record& mb);

// The filters work in place on slice.view->planes, with the QPs that the records hold. They reach up to three samples
// (in MBAFF frames, six rows) into the left and upper neighbours, so those and the upper right one must have been
// filtered before, and intra prediction must have kept what it needs of the unfiltered samples.

void dbf_filter_luma(const dbf_ctx& ctx, const mb_record& mb, const mb_strengths& strengths);

/// Cb and Cr; nothing in a monochrome picture.
void dbf_filter_chroma(const dbf_ctx& ctx, const mb_record& mb, const mb_strengths& strengths);

/// All three steps. Like each of them, it does nothing in a slice whose filter is off.
void dbf_filter_mb(const dbf_ctx& ctx, const mb_record& mb);

}  // namespace quarnel
