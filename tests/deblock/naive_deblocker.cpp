// H.264 8.7 as the text has it, one line of samples at a time, finding neighbours by geometry alone.
#include "deblock/naive_deblocker.h"

#include <algorithm>
#include <cstdlib>

namespace quarnel {
namespace {

// In 8-bit units, indexed by the averaged QP plus the slice's offset. The first 16 entries are 0,
// and no difference is below 0, so such an index switches the filter off.
constexpr int alpha_table[52] = {0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  4,  4,
                                 5,  6,  7,  8,  9,  10, 12,  13,  15,  17,  20,  22,  25,  28,  32,  36, 40, 45,
                                 50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
constexpr int beta_table[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 2,  2,
                                2,  3,  3,  3,  3,  4,  4,  4,  6,  6,  7,  7,  8,  8,  9,  9, 10, 10,
                                11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
// One row each for strengths 1 to 3; strength 4 has no such limit and must not index this table.
constexpr int tc0_table[3][52] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  1,  1,
     1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 6, 6, 7, 8, 9, 10, 11, 13},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  1,  1,  1,  1,  1,
     1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 7, 8, 8, 10, 11, 12, 13, 15, 17},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  1,  1,  1,  1,  1,  1,  1,  1,
     1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 23, 25}};

/// A macroblock and a luma location in it.
struct location {
    const mb_record* mb;
    // In luma samples, 0 to 15, even while a chroma plane is filtered. In a field macroblock of a
    // mixed pair, y counts the lines of its own field.
    int x, y;
};

struct prediction {
    // Compared by pointer and not by reference index, because different indices can name the same
    // picture.
    const picture_view* picture;
    motion_vector mv;
};

std::vector<prediction> predictions(const slice_desc& slice, location at) {
    std::vector<prediction> used;
    for (int list = 0; list < 2; ++list) {
        // Motion is held per 8x8 quadrant: location (12, 5) reads entry 1 and (3, 9) entry 2.
        const mv_entry& entry = at.mb->motion[list][at.x / 8 + 2 * (at.y / 8)];
        if (entry.ref >= 0) used.push_back({slice.references_of(*at.mb).entries[list][entry.ref], entry.mv});
    }
    return used;
}

bool motion_differs(const slice_desc& slice, location p, location q) {
    const std::vector<prediction> a = predictions(slice, p);
    std::vector<prediction> b = predictions(slice, q);
    const auto far = [&](int i, int j) {
        // Vertical vectors of a field macroblock count field lines, which lie two frame lines
        // apart, so 2 there is the distance that 4 is in a frame. Testing q alone is enough, as
        // `strength` has already dealt with mixed pairs.
        return std::abs(a[i].mv.x - b[j].mv.x) >= 4 || std::abs(a[i].mv.y - b[j].mv.y) >= (q.mb->is_field() ? 2 : 4);
    };
    if (a.size() != b.size()) return true;
    if (a.size() == 1) return a[0].picture != b[0].picture || far(0, 0);
    // The same two pictures may come in opposite list order; this lines them up before they are
    // compared.
    if (a[0].picture != b[0].picture) std::swap(b[0], b[1]);
    if (a[0].picture != b[0].picture || a[1].picture != b[1].picture) return true;
    if (a[0].picture != a[1].picture) return far(0, 0) || far(1, 1);
    // With both predictions from one picture either pairing may match, so motion differs only if
    // both pairings fail. Horizontal vectors {0, 8} against {8, 0} fail straight but match
    // crosswise, which counts as equal.
    return (far(0, 0) || far(1, 1)) && (far(0, 1) || far(1, 0));
}

int strength(const slice_desc& slice, location p, location q, bool vertical) {
    // Bit 0 is passed over; the 4x4 blocks follow in raster order, so location (5, 9) tests bit
    // 10.
    const auto coded = [](location at) { return at.mb->coded.mask[0] >> (1 + at.x / 4 + 4 * (at.y / 4)) & 1; };
    if (p.mb->is_intra() || q.mb->is_intra()) {
        // Strength 4 needs a macroblock border, and across a horizontal edge both sides must also
        // be frame macroblocks. Other intra edges get 3.
        return p.mb != q.mb && (vertical || (!p.mb->is_field() && !q.mb->is_field())) ? 4 : 3;
    }
    if (coded(p) || coded(q)) return 2;
    return p.mb->is_field() != q.mb->is_field() || motion_differs(slice, p, q);
}

void filter_samples(const slice_desc& slice, int* q0, int step, int bs, int qp, bool chroma_style) {
    const int scale = 1 << (slice.bit_depth - 8);
    const int index_a = std::clamp(qp + slice.filter_offset_a, 0, 51);
    const int alpha = alpha_table[index_a] * scale;
    const int beta = beta_table[std::clamp(qp + slice.filter_offset_b, 0, 51)] * scale;
    int in[2][4];
    // Both sides are computed from the unfiltered samples, so they are copied before the first
    // write. Four samples on each side must lie in the plane, for chroma too.
    for (int i = 0; i < 4; ++i) in[0][i] = q0[-(i + 1) * step], in[1][i] = q0[i * step];
    const int *p = in[0], *q = in[1];
    if (bs == 0 || std::abs(p[0] - q[0]) >= alpha || std::abs(p[1] - p[0]) >= beta || std::abs(q[1] - q[0]) >= beta)
        return;

    const auto flat = [&](const int* a) { return !chroma_style && std::abs(a[2] - a[0]) < beta; };
    for (int side = 0; side < 2; ++side) {
        const int *a = in[side], *b = in[1 - side];
        const auto out = [&](int i) -> int& { return q0[(side ? i : -i - 1) * step]; };
        if (bs < 4) {
            const int tc0 = tc0_table[bs - 1][index_a] * scale;
            const int tc = chroma_style ? tc0 + 1 : tc0 + flat(p) + flat(q);
            // With p all 60, q all 66 and a tc of 6, (24 - 6 + 4) >> 3 gives 2: p0 becomes 62 and
            // q0 64.
            const int delta = std::clamp(((q[0] - p[0]) * 4 + (p[1] - q[1]) + 4) >> 3, -tc, tc);
            out(0) = std::clamp(a[0] + (side ? -delta : delta), 0, max_sample_value(slice.bit_depth));
            // Needs no clamp to the sample range: the result lies between the old sample and a
            // mean of samples.
            if (flat(a)) out(1) = a[1] + std::clamp((a[2] + ((p[0] + q[0] + 1) >> 1) - 2 * a[1]) >> 1, -tc0, tc0);
        } else if (flat(a) && std::abs(p[0] - q[0]) < (alpha >> 2) + 2) {
            out(0) = (a[2] + 2 * a[1] + 2 * a[0] + 2 * b[0] + b[1] + 4) >> 3;
            out(1) = (a[2] + a[1] + a[0] + b[0] + 2) >> 2;
            out(2) = (2 * a[3] + 3 * a[2] + a[1] + a[0] + b[0] + 4) >> 3;
        } else {
            // Chroma always ends here at strength 4, since `flat` is false for it; only the sample
            // next to the edge changes.
            out(0) = (2 * a[1] + a[0] + b[1] + 2) >> 2;
        }
    }
}

struct component_view {
    const slice_desc& slice;
    int component;
    std::vector<int>& samples;
    int mb_width = component ? chroma_mb_width(slice.format) : 16;
    int mb_height = component ? chroma_mb_height(slice.format) : 16;

    location locate(int x, int y) const {
        const mb_grid& grid = slice.grid;
        const int luma_x = x % mb_width * 16 / mb_width;
        const int rows = grid.mbaff ? 2 * mb_height : mb_height;
        // In MBAFF the two records of a pair are adjacent. In a grid 10 wide, luma sample (20, 40)
        // lies in pair 11, so `first` is record 22.
        const mb_record* first = grid.records + (y / rows * grid.width + x / mb_width) * (rows / mb_height);
        y %= rows;
        if (grid.mbaff && first->is_field()) return {first + y % 2, luma_x, y / 2 * 16 / mb_height};
        return {first + y / mb_height, luma_x, y % mb_height * 16 / mb_height};
    }

    /// The line whose q0 is (x, y) and whose p0 is (x - dx, y - dy).
    void filter_line(int x, int y, int dx, int dy) const {
        if (x < dx || y < dy) return;
        const location p = locate(x - dx, y - dy), q = locate(x, y);
        // A lower address than the slice's first means that the neighbour belongs to an earlier
        // slice.
        if (slice.deblocking == deblock_mode::inside_slices && p.mb->address < slice.grid.first_mb) return;
        const int stride = slice.grid.width * mb_width;
        // QPs are averaged per component, rounding up: 27 and 30 give 29. Chroma of 4:4:4 is 16
        // samples wide and so takes the luma filter.
        filter_samples(slice, &samples[y * stride + x], dy * stride + dx, strength(slice, p, q, dx != 0),
                       (p.mb->qp[component] + q.mb->qp[component] + 1) >> 1, mb_width == 8);
    }
};

}  // namespace

// Works in place, and its input includes what neighbours have already changed, so macroblocks must
// be passed in address order. The records of the left and upper neighbours must still be valid.
void naive_deblock(const slice_desc& slice, const mb_record& mb, int component, std::vector<int>& samples) {
    if (slice.deblocking == deblock_mode::off) return;
    const component_view view{slice, component, samples};
    const int width = view.mb_width, height = view.mb_height;
    const int dy = slice.grid.mbaff && mb.is_field() ? 2 : 1;
    const int left = mb.column * width;
    const int top = dy == 2 ? mb.row / 2 * 2 * height + mb.row % 2 : mb.row * height;
    const int block = width == 16 && (mb.flags & mb_transform_8x8) ? 8 : 4;

    for (int x = 0; x < width; x += block) {
        for (int y = 0; y < height; ++y) view.filter_line(left + x, top + y * dy, 1, 0);
    }
    // A frame macroblock below a field pair has its top edge filtered once per field, each pass
    // stepping two lines on both sides. For the lower macroblock of a frame pair, line top - 1 is
    // in its own pair, so this is false.
    const bool below_fields = slice.grid.mbaff && dy == 1 && top > 0 && view.locate(left, top - 1).mb->is_field();
    for (int y = 0; y < height; y += block) {
        for (int x = 0; x < width; ++x) {
            if (y == 0 && below_fields) {
                for (const int parity : {0, 1}) view.filter_line(left + x, top + parity, 0, 2);
            } else {
                view.filter_line(left + x, top + y * dy, 0, dy);
            }
        }
    }
}

}  // namespace quarnel
