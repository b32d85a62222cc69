// Intra prediction of chroma (H.264 8.3.4).
#include <array>

#include "analysis/intra_decision.h"

namespace quarnel {
namespace {

// The values are those of intra_chroma_pred_mode in H.264 and also index the kernel table, so the
// order must not change.
enum intra_chroma_mode { chroma_dc, chroma_horizontal, chroma_vertical, chroma_plane };

/// The DC value of every 4x4 block of an area `Columns` x `Rows` blocks, in the order that the DC kernel of the format
/// wants.
template <int Columns, int Rows, SampleType Sample>
void dc_values(const block_edges<Sample>& edges, const intra_availability& usable, int max_sample, Sample* values) {
    const auto sum = [](const Sample* four) { return four[0] + four[1] + four[2] + four[3]; };
    std::array<int, Columns> tops;
    std::array<int, Rows> lefts;
    // Sums are taken even for unusable edges, whose samples may be stale; the choice of edges
    // below keeps those sums out of the result.
    for (int column = 0; column < Columns; ++column) tops[column] = sum(edges.top() + 4 * column);
    for (int row = 0; row < Rows; ++row) lefts[row] = sum(edges.left() + 4 * row);
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            // A block that touches only one of the edges takes only that one, if it can.
            const bool use_top = usable.top && !(column == 0 && row > 0 && usable.left);
            const bool use_left = usable.left && !(column > 0 && row == 0 && usable.top);
            const int top = tops[column], left = lefts[row];
            // Two edges average eight samples, one edge four, with rounding: sums 400 and 440 give
            // (840 + 4) >> 3 = 105, and 400 alone gives (400 + 2) >> 2 = 100. Without edges the
            // result is mid-range, 128 for 8-bit samples.
            const int value = use_top && use_left ? (top + left + 4) >> 3
                              : use_top           ? (top + 2) >> 2
                              : use_left          ? (left + 2) >> 2
                                                  : (max_sample + 1) / 2;
            // With two rows the blocks are numbered row by row, so column 1, row 0 is entry 1.
            // With four rows they go down each column first, so column 1, row 2 is entry 6.
            values[Rows == 2 ? 2 * row + column : 4 * column + row] = static_cast<Sample>(value);
        }
    }
}

template <SampleType Sample>
void intra_chroma_dc_pred(const mb_state& mb, const block_edges<Sample>& edges, const intra_availability& usable,
                          Sample* values) {
    // The template arguments count 4x4 blocks, so 4:2:2 is two across and four down. Monochrome
    // leaves `values` untouched.
    switch (mb.slice->format) {
        case chroma_format::yuv420: return dc_values<2, 2>(edges, usable, mb.max_sample, values);
        case chroma_format::yuv422: return dc_values<2, 4>(edges, usable, mb.max_sample, values);
        case chroma_format::yuv444: return dc_values<4, 4>(edges, usable, mb.max_sample, values);
        case chroma_format::monochrome: return;
    }
}

}  // namespace

template <SampleType Sample>
chroma_cost intra_decide_chroma(mb_ctx<Sample>& mb, const intra_availability& usable) {
    const int width = mb.chroma_width;
    std::array<block_edges<Sample>, 2> edges;
    for (int component = 0; component < 2; ++component)
        mb.edges.load(mb, 1 + component, width, mb.chroma_height, edges[component]);

    const auto measure = [&](chroma_buffers<Sample>& prediction, int mode) {
        const auto kernel = mb.kernels->kp_ipred_chroma[static_cast<int>(mb.slice->format)][mode];
        uint32_t cost = 0;
        for (int component = 0; component < 2; ++component) {
            Sample* const samples = prediction[component].samples;
            // The DC kernel takes its block values through the argument that otherwise carries the
            // top edge, so one call signature serves all modes. The borrowed block_edges has room
            // for the 16 values of 4:4:4.
            if (mode == chroma_dc) {
                block_edges<Sample> values;
                intra_chroma_dc_pred(mb, edges[component], usable, values.top());
                kernel(samples, values.top(), values.left(), mb.max_sample);
            } else {
                kernel(samples, edges[component].top(), edges[component].left(), mb.max_sample);
            }
            // Costs are summed over square blocks: an 8x16 component takes two steps of 64
            // samples, while 8x8 and 16x16 take one. Adding both components makes Cb and Cr choose
            // together.
            for (int offset = 0; offset < width * mb.chroma_height; offset += width * width) {
                cost += mb.cost_kernels->packed[width_code_of(width)](mb.source[1 + component].samples + offset,
                                                                      samples + offset);
            }
        }
        return static_cast<int>(cost);
    };

    mode_contest<chroma_buffers<Sample>> contest;
    // DC needs no neighbours, so the contest always has a prediction to return. Going first, it
    // also wins ties. The other modes read edge samples directly and may run only when those are
    // usable.
    contest.try_mode(chroma_dc, measure);
    if (usable.left) contest.try_mode(chroma_horizontal, measure);
    if (usable.top) contest.try_mode(chroma_vertical, measure);
    if (usable.left && usable.top && usable.corner) contest.try_mode(chroma_plane, measure);

    // Set before the coding below, because intra_list makes the chroma bit estimate include the
    // prediction mode, and that function receives the mode only through mb.
    mb.intra_chroma_mode = contest.mode();
    return mbd_code_chroma(mb, contest.prediction(), intra_list);
}

template chroma_cost intra_decide_chroma(mb_ctx_8bit&, const intra_availability&);
template chroma_cost intra_decide_chroma(mb_ctx_16bit&, const intra_availability&);

}  // namespace quarnel
