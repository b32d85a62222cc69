// The motion that a decoder derives by itself (H.264 8.4.1): vector predictors, P_Skip and spatial direct motion.
#pragma once

#include "analysis/motion/partition.h"
#include "picture/slice_desc.h"

namespace quarnel {

/// A neighbouring quadrant's motion in the units of the current macroblock, frame or field (8.4.1.3.2).
struct mv_neighbour {
    mv_entry motion;
    bool available = false;
};

/// One list's motion around a macroblock.
struct mv_neighbours {
    std::array<mv_neighbour, 2> left;        ///< of the rows 0 and 8
    std::array<mv_neighbour, 2> above_left;  ///< of the rows 0 and 8
    std::array<mv_neighbour, 3> above;       ///< of the columns 0, 8 and 16
};

mv_neighbours mvp_fetch_neighbours(const mb_neighbourhood& around, int list);

/// Predicts the vector of one partition and list, for any reference index (8.4.1.3).
struct mv_predictor {
    std::array<mv_entry, 3> neighbours;  ///< A, B, and C or else D
    int preferred = -1;                  ///< the neighbour that the shape of a 16x8 or 8x16 partition points at
    motion_vector median;
};

/// `own` holds the motion of the partitions that precede `part` in its macroblock.
mv_predictor mvp_partition_table(const mv_neighbours& around, const quadrant_motion& own, const partition& part);

/// The vector of the only neighbour with this reference, else the median (8.4.1.3.1).
inline motion_vector mvp_median(const mv_predictor& predictor, int ref) {
    const auto& [a, b, c] = predictor.neighbours;
    if ((a.ref == ref) + (b.ref == ref) + (c.ref == ref) != 1) return predictor.median;
    return a.ref == ref ? a.mv : b.ref == ref ? b.mv : c.mv;
}

inline motion_vector mvp_predict(const mv_predictor& predictor, int ref) {
    const bool directional = predictor.preferred >= 0 && predictor.neighbours[predictor.preferred].ref == ref;
    return directional ? predictor.neighbours[predictor.preferred].mv : mvp_median(predictor, ref);
}

/// The vector of P_Skip (8.4.1.1), from the list-0 neighbours and the list-0 predictor of the whole macroblock.
motion_vector mvp_pskip(const mv_neighbours& around, const mv_predictor& predictor);

struct direct_motion {
    mb_motion motion;
    /// Per list, the vector of the quadrants that are not still, and whether there is such a quadrant.
    std::array<motion_vector, 2> predictor{};
    std::array<bool, 2> uses_predictor{};
};

/// Spatial direct motion (8.4.1.2.2), from the predictors of the whole macroblock.
direct_motion mvp_direct(const slice_desc& slice, const mb_record& mb, const std::array<mv_predictor, 2>& predictors);

}  // namespace quarnel
