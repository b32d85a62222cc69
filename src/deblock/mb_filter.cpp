// Filtering the edges of one macroblock in their order (H.264 8.7), with the thresholds of 8.7.2.2.
#include <algorithm>

#include "deblock/deblock.h"
#include "deblock/line_filters.h"

namespace quarnel {
namespace {

// Deblocks one macroblock in place. A dbf_ctx tabulates a slice's thresholds for each QP once;
// dbf_filter_mb() then derives the strengths of a macroblock and hands them to the luma and chroma
// passes, which run one component_filter per component. That object works out where its samples
// start and how far apart its rows lie, then gives each edge, with its strengths and the
// thresholds for the averaged QP, to a filter from the pointer table. Only a left edge between
// frame and field macroblocks is filtered line by line here.
struct threshold_row {
    uint8_t alpha;
    uint8_t beta;
    std::array<uint8_t, 3> tc0;  ///< for bS 1 to 3
};

/// Below this indexA or indexB the threshold is 0, which no sample passes.
constexpr int first_filtering_index = 16;

/// Tables 8-16 and 8-17.
constexpr std::array<threshold_row, max_qp + 1 - first_filtering_index> threshold_rows = {{
    {4, 2, {0, 0, 0}},      {4, 2, {0, 0, 1}},       {5, 2, {0, 0, 1}},       {6, 3, {0, 0, 1}},
    {7, 3, {0, 0, 1}},      {8, 3, {0, 1, 1}},       {9, 3, {0, 1, 1}},       {10, 4, {1, 1, 1}},
    {12, 4, {1, 1, 1}},     {13, 4, {1, 1, 1}},      {15, 6, {1, 1, 1}},      {17, 6, {1, 1, 2}},
    {20, 7, {1, 1, 2}},     {22, 7, {1, 1, 2}},      {25, 8, {1, 1, 2}},      {28, 8, {1, 2, 3}},
    {32, 9, {1, 2, 3}},     {36, 9, {2, 2, 3}},      {40, 10, {2, 2, 4}},     {45, 10, {2, 3, 4}},
    {50, 11, {2, 3, 4}},    {56, 11, {3, 3, 5}},     {63, 12, {3, 4, 6}},     {71, 12, {3, 4, 6}},
    {80, 13, {4, 5, 7}},    {90, 13, {4, 5, 8}},     {101, 14, {4, 6, 9}},    {113, 14, {5, 7, 10}},
    {127, 15, {6, 8, 11}},  {144, 15, {6, 8, 13}},   {162, 16, {7, 10, 14}},  {182, 16, {8, 11, 16}},
    {203, 17, {9, 12, 18}}, {226, 17, {10, 13, 20}}, {255, 18, {11, 15, 23}}, {255, 18, {13, 17, 25}},
}};

// The two offsets move alpha (with tc0) and beta along the table separately. With QP 30, no
// offsets and 10-bit samples both indices are 14, the row is {25, 8, {1, 1, 2}}, and the result is
// alpha 100, beta 32 and tc0 4, 4 and 8.
dbf_thresholds thresholds_at(const slice_desc& slice, int qp) {
    const int index_a = std::min(qp + slice.filter_offset_a, max_qp) - first_filtering_index;
    const int index_b = std::min(qp + slice.filter_offset_b, max_qp) - first_filtering_index;
    // A single zero threshold already stops every line, so all may be zero when either index is
    // too low. The test also keeps negative indices out of the table.
    if (index_a < 0 || index_b < 0) return {};
    const auto scaled = [&](int value) { return static_cast<int16_t>(value << (slice.bit_depth - 8)); };
    const threshold_row& row = threshold_rows[index_a];
    // tc0 is indexed by bS: 0 gets the marker for unfiltered lines, and the last slot is a filler
    // for bS 4, whose filters do not use tc0.
    return {scaled(row.alpha),
            scaled(threshold_rows[index_b].beta),
            {tc0_unfiltered, scaled(row.tc0[0]), scaled(row.tc0[1]), scaled(row.tc0[2]), 0}};
}

/// One component of one macroblock, `Width` by `Height` samples.
template <SampleType Sample, int Width, int Height>
class component_filter {
public:
    component_filter(const dbf_ctx& ctx, const mb_record& mb, const mb_strengths& strengths, int component)
        : ctx_(ctx),
          mb_(mb),
          strengths_(strengths),
          component_(component),
          filters_(style == filter_style::luma ? ctx.filters->of<Sample>().luma : ctx.filters->of<Sample>().chroma),
          max_sample_(static_cast<int16_t>(max_sample_value(ctx.slice->bit_depth))) {
        const plane& samples = ctx.slice->view->planes[component];
        const bool interleaved = ctx.grid.mbaff && mb.is_field();
        const int first_row = interleaved ? (mb.row & ~1) * Height + (mb.row & 1) : mb.row * Height;
        origin_ = samples.at<Sample>(mb.column * Width, first_row);
        stride_ = interleaved ? 2 * samples.stride : samples.stride;
    }

    // The order matters, since each filter reads what earlier ones wrote: the luma filter at
    // column 4 reads columns 1 to 3, of which the left edge may have changed 1 and 2. Horizontal
    // edges in turn work on the result of all the vertical ones.
    void run() const {
        if (strengths_.mixed_left) {
            filter_mixed_left_edge();
        } else {
            filter_outer_edge<vertical_edge>();
        }
        filter_inner_edges<vertical_edge>();
        if (strengths_.bs_top2) {
            filter_top_edge_by_field();
        } else {
            filter_outer_edge<horizontal_edge>();
        }
        filter_inner_edges<horizontal_edge>();
    }

private:
    // Width decides, not Height: 4:2:2 chroma is 16 lines high but keeps the chroma style.
    static constexpr filter_style style = Width == luma_edge_lines ? filter_style::luma : filter_style::chroma;

    // Averages the QPs of this component, rounding up: 27 and 30 give 29. Passing the macroblock
    // itself yields its own QP, as the inner edges need.
    const dbf_thresholds& thresholds_towards(const mb_record& other) const {
        const int average_qp = (mb_.qp[component_] + other.qp[component_] + 1) >> 1;
        return ctx_.thresholds[average_qp - dbf_ctx::lowest_qp];
    }

    template <edge_direction Direction>
    void filter_edge(Sample* q0, ptrdiff_t stride, edge_strengths edge, const dbf_thresholds& thresholds) const {
        if (!edge || !thresholds.alpha) return;
        const auto filter = (edge == every_segment(bs_strong) ? filters_.strong : filters_.normal)[Direction];
        const auto call = [&](Sample* start, int s0, int s1, int s2, int s3) {
            // One bS per byte, the first segment lowest: an edge of 0x00020103 holds bS 3, 1, 2
            // and 0.
            const auto tc0 = [&](int segment) { return thresholds.tc0[edge >> 8 * segment & 0xFF]; };
            filter(start, stride,
                   {{tc0(s0), tc0(s1), tc0(s2), tc0(s3)}, thresholds.alpha, thresholds.beta, max_sample_});
        };
        // A chroma filter covers eight lines, two for each tc0, while this 4:2:2 edge has sixteen,
        // four to a segment. So it takes two calls, with each segment named twice.
        if constexpr (Direction == vertical_edge && Height > Width) {
            call(q0, 0, 0, 1, 1);
            call(q0 + chroma_edge_lines * stride, 2, 2, 3, 3);
        } else {
            call(q0, 0, 1, 2, 3);
        }
    }

    template <edge_direction Direction>
    void filter_outer_edge() const {
        const edge_strengths edge = strengths_.edges[Direction][0];
        // Tested before `beyond` is dereferenced, so an edge without strengths needs no neighbour.
        if (edge) filter_edge<Direction>(origin_, stride_, edge, thresholds_towards(*strengths_.beyond[Direction]));
    }

    /// Chroma transform blocks are 4x4 whatever luma uses, except in 4:4:4.
    template <edge_direction Direction>
    void filter_inner_edges() const {
        constexpr int size = Direction == vertical_edge ? Width : Height;  // NOLINT(bugprone-branch-clone): squares
        const int block = style == filter_style::luma && (mb_.flags & mb_transform_8x8) ? 8 : 4;
        const dbf_thresholds& thresholds = thresholds_towards(mb_);
        for (int offset = block; offset < size; offset += block) {
            // Strengths are stored per quarter of the macroblock: of 16 samples, offset 12 takes
            // entry 3; of 8 samples, the one inner edge at 4 takes entry 2.
            filter_edge<Direction>(origin_ + offset * (Direction == vertical_edge ? 1 : stride_), stride_,
                                   strengths_.edges[Direction][4 * offset / size], thresholds);
        }
    }

    // Filters the top edge of a frame macroblock below a field pair twice, at doubled stride. The
    // first pass pairs rows 0, 2, 4 with rows -2, -4, -6 of the upper field, the second rows 1, 3,
    // 5 with -1, -3, -5 of the lower.
    void filter_top_edge_by_field() const {
        const mb_record* pair = strengths_.beyond[horizontal_edge];
        filter_edge<horizontal_edge>(origin_, 2 * stride_, strengths_.edges[horizontal_edge][0],
                                     thresholds_towards(pair[0]));
        filter_edge<horizontal_edge>(origin_ + stride_, 2 * stride_, strengths_.bs_top2, thresholds_towards(pair[1]));
    }

    /// A field macroblock meets the upper and then the lower one of a frame pair; a frame macroblock meets the two of
    /// a field pair in turn. A 4:2:0 chroma line follows a luma line that meets the same one.
    void filter_mixed_left_edge() const {
        const mb_record* pair = strengths_.beyond[vertical_edge];
        const bool field = mb_.is_field();
        for (int line = 0; line < Height; ++line) {
            const int luma_line = Height == luma_edge_lines ? line : field ? 2 * line : 2 * line - (line & 1);
            const dbf_thresholds& thresholds = thresholds_towards(pair[field ? luma_line >> 3 : luma_line & 1]);
            // The tc0 list stays empty because the line filters take their tc0 as an argument.
            const edge_limits limits{{}, thresholds.alpha, thresholds.beta, max_sample_};
            const int strength = strengths_.bs_left[luma_line];
            if (strength == bs_strong) {
                dbf_strong_line<style>(origin_ + line * stride_, 1, limits);
            } else {
                dbf_normal_line<style>(origin_ + line * stride_, 1, limits, thresholds.tc0[strength]);
            }
        }
    }

    const dbf_ctx& ctx_;
    const mb_record& mb_;
    const mb_strengths& strengths_;
    const int component_;
    const edge_filter_pair<Sample>& filters_;
    const int16_t max_sample_;
    Sample* origin_;
    // Counted in samples, between rows of this macroblock: for a field macroblock, stepping by it
    // stays within one field, also above the top edge.
    ptrdiff_t stride_;
};

template <int Width, int Height>
void filter_component(const dbf_ctx& ctx, const mb_record& mb, const mb_strengths& strengths, int component) {
    if (ctx.slice->bit_depth == 8) {
        component_filter<uint8_t, Width, Height>(ctx, mb, strengths, component).run();
    } else {
        component_filter<uint16_t, Width, Height>(ctx, mb, strengths, component).run();
    }
}

}  // namespace

// Keeps the addresses of both arguments, so they must outlive the context.
dbf_ctx::dbf_ctx(const slice_desc& description, const edge_filter_pointers& pointers)
    : slice(&description), filters(&pointers), grid(description.grid) {
    // Changes the context's own copy of the grid; the slice description keeps its value.
    if (description.deblocking == deblock_mode::all_edges) grid.first_mb = 0;
    for (int qp = lowest_qp; qp <= max_qp; ++qp) thresholds[qp - lowest_qp] = thresholds_at(description, qp);
}

void dbf_filter_luma(const dbf_ctx& ctx, const mb_record& mb, const mb_strengths& strengths) {
    if (strengths.bs_any) filter_component<16, 16>(ctx, mb, strengths, 0);
}

void dbf_filter_chroma(const dbf_ctx& ctx, const mb_record& mb, const mb_strengths& strengths) {
    if (!strengths.bs_any) return;
    for (const int component : {1, 2}) {
        switch (ctx.slice->format) {
            case chroma_format::monochrome: break;
            case chroma_format::yuv420: filter_component<8, 8>(ctx, mb, strengths, component); break;
            case chroma_format::yuv422: filter_component<8, 16>(ctx, mb, strengths, component); break;
            case chroma_format::yuv444: filter_component<16, 16>(ctx, mb, strengths, component); break;
        }
    }
}

// Call in macroblock address order: the left and top edges read and change samples of neighbours
// that must already be filtered.
void dbf_filter_mb(const dbf_ctx& ctx, const mb_record& mb) {
    const mb_strengths strengths = dbf_mb_strengths(ctx, mb);
    dbf_filter_luma(ctx, mb, strengths);
    dbf_filter_chroma(ctx, mb, strengths);
}

}  // namespace quarnel
