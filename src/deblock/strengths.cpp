// Boundary strengths (H.264 8.7.2.1). The four segments of an edge are worked on at once, as the bytes of a word.
#include <cstdlib>

#include "deblock/deblock.h"

namespace quarnel {
namespace {

constexpr edge_strengths first_half = 0x00000101;
constexpr edge_strengths second_half = 0x01010000;

/// Bit x + 4 * y: the luma block holds levels.
uint32_t coded_blocks(const mb_record& mb) {
    return mb.cbp & cbp_luma_mask ? mb.coded.mask[0] >> 1 : 0;
}

/// 1 in each segment whose block is coded, along column or row `index` of `blocks`.
template <edge_direction Direction>
edge_strengths coded_segments(uint32_t blocks, int index) {
    if constexpr (Direction == horizontal_edge) return (blocks >> 4 * index & 0xF) * 0x00204081 & every_segment(1);
    const uint32_t column = blocks >> index & 0x1111;
    const uint32_t halves = (column | column << 8) & 0x00110011;
    return (halves | halves << 4) & every_segment(1);
}

/// Both arguments hold 0 or 1 per segment.
edge_strengths inter_strengths(edge_strengths coded, edge_strengths moved) {
    return bs_coded * coded | (moved & ~coded);
}

/// Compares the motion of quadrants of one frame/field kind. Such neighbours index the same lists.
class motion_test {
public:
    motion_test(const slice_desc& slice, const mb_record& mb)
        : lists_(slice.references_of(mb)), both_lists_(slice.kind == slice_kind::b), y_limit_(mb.is_field() ? 2 : 4) {}

    bool differs(const mb_motion& p, int p_quadrant, const mb_motion& q, int q_quadrant) const {
        const auto alike = [&](int p_list, int q_list) {
            const mv_entry& a = p[p_list][p_quadrant];
            const mv_entry& b = q[q_list][q_quadrant];
            return std::abs(a.mv.x - b.mv.x) < x_limit && std::abs(a.mv.y - b.mv.y) < y_limit_ &&
                   ((p_list == q_list && a.ref == b.ref) || picture(p_list, a.ref) == picture(q_list, b.ref));
        };
        if (!both_lists_) return !alike(0, 0);
        return !(alike(0, 0) && alike(1, 1)) && !(alike(0, 1) && alike(1, 0));
    }

    /// 1 in each segment where the far quadrants of `p` move unlike the near ones of `q`, at a macroblock edge; or,
    /// with `Inner`, where its near and far quadrants do.
    template <edge_direction Direction, bool Inner>
    edge_strengths moved_segments(const mb_motion& p, const mb_motion& q) const {
        constexpr int across = Direction == vertical_edge ? 1 : 2;
        constexpr int along = Direction == vertical_edge ? 2 : 1;
        constexpr int p_first = Inner ? 0 : across;
        constexpr int q_first = Inner ? across : 0;
        return (differs(p, p_first, q, q_first) ? first_half : 0) |
               (differs(p, p_first + along, q, q_first + along) ? second_half : 0);
    }

private:
    static constexpr int x_limit = 4;

    const picture_view* picture(int list, int ref) const { return ref < 0 ? nullptr : lists_.entries[list][ref]; }

    const reference_lists& lists_;
    const bool both_lists_;
    const int y_limit_;
};

/// The edge between `mb` and the macroblock `p` beyond it.
template <edge_direction Direction>
edge_strengths dbf_bs_outer_edge(const slice_desc& slice, const mb_record& mb, const mb_record& p) {
    const uint32_t either = mb.flags | p.flags;
    if (either & mb_any_intra) {
        return every_segment(Direction == horizontal_edge && (either & mb_field) ? bs_intra : bs_strong);
    }
    const edge_strengths coded =
        coded_segments<Direction>(coded_blocks(mb), 0) | coded_segments<Direction>(coded_blocks(p), 3);
    if (coded == every_segment(1) || mb.is_field() != p.is_field()) return inter_strengths(coded, every_segment(1));
    return inter_strengths(coded, motion_test(slice, mb).moved_segments<Direction, false>(p.motion, mb.motion));
}

/// Beside a pair of the other kind no motion is compared, and each line has a neighbour of its own.
void dbf_bs_mixed_left_edge(const mb_neighbourhood& around, mb_strengths& strengths) {
    const mb_record& mb = *around.current;
    for (int line = 0; line < luma_edge_lines; ++line) {
        const nb_desc left = mb_locate_left(around, line);
        const uint32_t coded = coded_blocks(mb) >> (line & 12) | coded_blocks(*left.mb) >> ((left.row & 12) + 3);
        strengths.bs_left[line] = mb.is_intra() || left.mb->is_intra() ? bs_strong : coded & 1 ? bs_coded : bs_moved;
    }
    strengths.beyond[vertical_edge] = around.a;
    strengths.mixed_left = true;
}

void dbf_bs_left_edge(const slice_desc& slice, const mb_neighbourhood& around, mb_strengths& strengths) {
    if (!around.a) return;
    if (around.mbaff && around.field != around.a->is_field()) return dbf_bs_mixed_left_edge(around, strengths);
    const mb_record* left = mb_locate_left(around, 0).mb;
    strengths.beyond[vertical_edge] = left;
    strengths.edges[vertical_edge][0] = dbf_bs_outer_edge<vertical_edge>(slice, *around.current, *left);
}

void dbf_bs_top_edge(const slice_desc& slice, const mb_neighbourhood& around, mb_strengths& strengths) {
    const mb_record* above = mb_locate_above(around);
    if (!above) return;
    const mb_record& mb = *around.current;
    if (above->is_field() && !mb.is_field()) {
        strengths.bs_top2 = dbf_bs_outer_edge<horizontal_edge>(slice, mb, *above);
        above = around.b;
    }
    strengths.beyond[horizontal_edge] = above;
    strengths.edges[horizontal_edge][0] = dbf_bs_outer_edge<horizontal_edge>(slice, mb, *above);
}

template <edge_direction Direction>
void dbf_bs_inner_edges(const slice_desc& slice, const mb_record& mb, bool split, mb_strengths& strengths) {
    const uint32_t blocks = coded_blocks(mb);
    const uint32_t either_side = blocks | blocks << (Direction == vertical_edge ? 1 : 4);
    const edge_strengths moved =
        split ? motion_test(slice, mb).moved_segments<Direction, true>(mb.motion, mb.motion) : 0;
    for (int edge = 1; edge < 4; ++edge) {
        strengths.edges[Direction][edge] =
            inter_strengths(coded_segments<Direction>(either_side, edge), edge == 2 ? moved : 0);
    }
}

void dbf_bs_inside(const slice_desc& slice, const mb_record& mb, mb_strengths& strengths) {
    if (mb.is_intra()) {
        for (auto& edges : strengths.edges) edges[1] = edges[2] = edges[3] = every_segment(bs_intra);
        return;
    }
    // Direct prediction may move each quadrant differently.
    const bool direct = slice.kind == slice_kind::b && (mb.flags & (mb_skip | mb_direct));
    const partition_kind kind = direct ? partition_kind::p8x8 : mb.partition;
    if (kind == partition_kind::p16x16 && !(mb.cbp & cbp_luma_mask)) return;
    const bool quadrants = kind == partition_kind::p8x8;
    dbf_bs_inner_edges<vertical_edge>(slice, mb, quadrants || kind == partition_kind::p8x16, strengths);
    dbf_bs_inner_edges<horizontal_edge>(slice, mb, quadrants || kind == partition_kind::p16x8, strengths);
}

}  // namespace

mb_strengths dbf_mb_strengths(const dbf_ctx& ctx, const mb_record& mb) {
    mb_strengths strengths;
    const slice_desc& slice = *ctx.slice;
    if (slice.deblocking == deblock_mode::off) return strengths;

    const mb_neighbourhood around = mb_neighbourhood_of(ctx.grid, mb, mb.is_field());
    dbf_bs_left_edge(slice, around, strengths);
    dbf_bs_top_edge(slice, around, strengths);
    dbf_bs_inside(slice, mb, strengths);

    edge_strengths all = strengths.mixed_left;
    for (const auto& edges : strengths.edges) all |= edges[0] | edges[1] | edges[2] | edges[3];
    strengths.bs_any = all != 0;
    return strengths;
}

}  // namespace quarnel
