/*
 * Derives motion from what is already coded around a macroblock and in a colocated picture.
 * Neighbouring motion is fetched once per list and converted to the current frame or field units;
 * mvp_partition_table then combines it with the macroblock's own earlier partitions into a
 * predictor. mvp_pskip and mvp_direct build on predictors made for the whole macroblock, and
 * direct motion also checks whether the colocated blocks stand still.
 */
#include "analysis/motion/mv_prediction.h"

#include <algorithm>
#include <cstdlib>

namespace quarnel {
namespace {

// Field rows are twice as far apart, and each frame reference counts as two fields. A frame
// neighbour with mv.y = -6 and ref 1 becomes -3 and 2 for a field macroblock. A negative ref stays
// as it is, because it marks an unused list.
mv_neighbour fetch(const mb_neighbourhood& around, const mb_record* mb, int list, int quadrant) {
    if (!mb) return {};
    mv_entry motion = mb->motion[list][quadrant];
    if (around.mbaff && mb->is_field() != around.field && motion.ref >= 0) {
        motion.mv.y = static_cast<int16_t>(around.field ? motion.mv.y / 2 : motion.mv.y * 2);
        motion.ref = static_cast<int16_t>(around.field ? motion.ref * 2 : motion.ref / 2);
    }
    return {motion, true};
}

mv_neighbour fetch_from_right_column(const mb_neighbourhood& around, nb_desc location, int list) {
    return fetch(around, location.mb, list, 1 + 2 * (location.row / 8));
}

int16_t median_of(int16_t a, int16_t b, int16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// A negative index means unused and loses to a used one: (-1, 2) gives 2, and (-1, -1) stays -1.
int min_positive(int a, int b) {
    return a >= 0 && b >= 0 ? std::min(a, b) : std::max(a, b);
}

/// The motion of the block that lies at a quadrant's place in the first picture of list 1 (8.4.1.2.1).
mv_entry mvp_colocated(const slice_desc& slice, const mb_record& mb, int quadrant) {
    const picture_view& picture = *(*slice.references)[0].entries[1][0];
    const mb_motion_export* colocated = &picture.motion[mb.address];
    if (slice.grid.mbaff && mb.is_field() != ((colocated->flags & mb_field) != 0)) {
        const mb_motion_export* pair = &picture.motion[mb.address & ~1];
        // A field macroblock spans the whole pair, so its upper quadrants look in the top frame
        // macroblock and its lower ones in the bottom.
        if (mb.is_field()) {
            colocated = pair + quadrant / 2;
        } else {
            // A frame macroblock takes the field nearer in output order, or the bottom one on a
            // tie. It covers half of that field macroblock's height: quadrant 1 at an odd address
            // maps to 3.
            const auto distance = [&](int parity) { return std::abs(picture.field_poc[parity] - slice.view->poc); };
            colocated = pair + (distance(0) < distance(1) ? 0 : 1);
            quadrant = quadrant % 2 + 2 * (mb.address & 1);
        }
    }
    // If neither list was used, the result has a negative ref and so never counts as still.
    const mv_entry& list0 = colocated->motion[0][quadrant];
    return list0.ref >= 0 ? list0 : colocated->motion[1][quadrant];
}

/// colZeroFlag.
bool is_still(const mv_entry& colocated) {
    return colocated.ref == 0 && std::abs(colocated.mv.x) <= 1 && std::abs(colocated.mv.y) <= 1;
}

}  // namespace

// The above-left neighbour of the lower half is the left block at row 7, just above row 8.
mv_neighbours mvp_fetch_neighbours(const mb_neighbourhood& around, int list) {
    const mb_record* above = mb_locate_above(around);
    return {{fetch_from_right_column(around, mb_locate_left(around, 0), list),
             fetch_from_right_column(around, mb_locate_left(around, 8), list)},
            {fetch_from_right_column(around, mb_locate_above_left(around), list),
             fetch_from_right_column(around, mb_locate_left(around, 7), list)},
            {fetch(around, above, list, 2), fetch(around, above, list, 3),
             fetch(around, mb_locate_above_right(around), list, 2)}};
}

mv_predictor mvp_partition_table(const mv_neighbours& around, const quadrant_motion& own, const partition& part) {
    const int column = part.x / 8;
    const int row = part.y / 8;
    const int next_column = column + part.width / 8;
    const auto inside = [&](int quadrant) { return mv_neighbour{own[quadrant], true}; };

    const mv_neighbour a = column ? inside(2 * row) : around.left[row];
    mv_neighbour b = row ? inside(column) : around.above[column];
    // Below the first row, only quadrant 2 has an above-right block that is already known,
    // quadrant 1. Otherwise the above-left block stands in.
    mv_neighbour c = !row ? around.above[next_column] : next_column == 1 ? inside(1) : mv_neighbour{};
    if (!c.available) c = !column ? around.above_left[row] : row ? inside(0) : around.above[0];
    // With A alone, copying it makes the median equal to A's vector.
    if (!b.available && !c.available) b = c = a;

    // The upper 16x8 points at B and the lower at A; the left 8x16 points at A and the right at C.
    const int preferred = part.width > part.height ? (row ? 0 : 1) : part.width < part.height ? (column ? 2 : 0) : -1;
    return {{a.motion, b.motion, c.motion},
            preferred,
            {median_of(a.motion.mv.x, b.motion.mv.x, c.motion.mv.x),
             median_of(a.motion.mv.y, b.motion.mv.y, c.motion.mv.y)}};
}

motion_vector mvp_pskip(const mv_neighbours& around, const mv_predictor& predictor) {
    const auto forces_zero = [](const mv_neighbour& n) { return !n.available || n.motion == mv_entry{{}, 0}; };
    return forces_zero(around.left[0]) || forces_zero(around.above[0]) ? motion_vector{} : mvp_predict(predictor, 0);
}

direct_motion mvp_direct(const slice_desc& slice, const mb_record& mb, const std::array<mv_predictor, 2>& predictors) {
    std::array<int16_t, 2> refs{};
    for (int list = 0; list < 2; ++list) {
        const auto& [a, b, c] = predictors[list].neighbours;
        refs[list] = static_cast<int16_t>(min_positive(min_positive(a.ref, b.ref), c.ref));
    }

    direct_motion direct;
    // No neighbour uses either list, so both predict from reference 0 with zero vectors and no
    // predictor is needed.
    if (refs[0] < 0 && refs[1] < 0) {
        for (quadrant_motion& list : direct.motion) list.fill({{}, 0});
        return direct;
    }

    std::array<bool, 4> still{};
    for (int quadrant = 0; quadrant < 4; ++quadrant) still[quadrant] = is_still(mvp_colocated(slice, mb, quadrant));
    for (int list = 0; list < 2; ++list) {
        if (refs[list] < 0) continue;
        direct.predictor[list] = mvp_predict(predictors[list], refs[list]);
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            // Stillness zeroes a vector only for reference 0; any other reference keeps the
            // predictor.
            const bool moves = refs[list] != 0 || !still[quadrant];
            direct.motion[list][quadrant] = {moves ? direct.predictor[list] : motion_vector{}, refs[list]};
            direct.uses_predictor[list] |= moves;
        }
    }
    return direct;
}

}  // namespace quarnel
