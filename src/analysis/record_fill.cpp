/*
 * Turns a priced or decided candidate into its macroblock record and derives from it the mb_type
 * number of H.264. The flags, coded block pattern, partition and motion go into the record first,
 * because the mb_type code is then read from the record and not from the arguments.
 */
#include "analysis/record_fill.h"

namespace quarnel {
namespace {

// The first intra mb_type of P slices (as mb_record stores it, plus 1) and of B slices.
constexpr int first_intra_type_in_p = 6;
constexpr int first_intra_type_in_b = 23;
constexpr int b_8x8_type = 22;

/// Table 7-11.
int intra_mb_type(const mb_record& record, int intra16_mode) {
    // An Intra_16x16 type packs three facts into one number. With mode 2, chroma pattern 2 and
    // coded luma it is 1 + 2 + 8 + 12 = 23, and in a P slice 6 more, 29.
    if (record.flags & mb_intra_nxn) return 0;
    return 1 + intra16_mode + 4 * (record.cbp >> 4) + (record.cbp & cbp_luma_mask ? 12 : 0);
}

/// Table 7-14.
int inter_mb_type_in_b(const mb_record& record) {
    // A quadrant must use at least one list: a negative reference in list 0 is taken to mean list
    // 1 alone.
    const auto direction = [&](int quadrant) {  // Pred_L0, Pred_L1, BiPred
        return record.motion[0][quadrant].ref < 0 ? 1 : record.motion[1][quadrant].ref < 0 ? 0 : 2;
    };
    // Rows stand for the first partition, columns for the second. The 8x16 types are one above
    // their 16x8 twins: L0 then BiPred gives 12 for 16x8 and 13 for 8x16.
    constexpr int type_16x8[3][3] = {{4, 8, 12}, {10, 6, 14}, {16, 18, 20}};

    if (record.partition == partition_kind::p16x16) return 1 + direction(0);
    if (record.partition == partition_kind::p8x8) return b_8x8_type;
    // Quadrants 0 and 3 lie in different halves whether the split is horizontal or vertical, so
    // one lookup serves both shapes.
    return type_16x8[direction(0)][direction(3)] + (record.partition == partition_kind::p8x16);
}

int mbd_mb_type_code(slice_kind kind, const mb_record& record, int intra16_mode) {
    if (record.is_intra()) {
        const int first = kind == slice_kind::i   ? 0
                          : kind == slice_kind::p ? first_intra_type_in_p
                                                  : first_intra_type_in_b;
        return first + intra_mb_type(record, intra16_mode);
    }
    if (record.flags & (mb_skip | mb_direct)) return 0;
    return kind == slice_kind::p ? 1 + static_cast<int>(record.partition) : inter_mb_type_in_b(record);
}

void fill_vector_differences(mb_record& record, const motion_candidate& candidate) {
    for (int list = 0; list < 2; ++list) {
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            const mv_entry& entry = candidate.motion[list][quadrant];
            const motion_vector predictor = candidate.predictors[list][quadrant];
            // Lists that a quadrant does not use keep the zero difference that the caller has set.
            if (entry.ref >= 0)
                record.mvd[list][quadrant] = make_vector(entry.mv.x - predictor.x, entry.mv.y - predictor.y);
        }
    }
}

}  // namespace

void mbd_fill_mb_record(const mb_state& mb, uint32_t mode, uint32_t cbp, const intra_mode_pairs& modes,
                        const motion_candidate& motion) {
    static constexpr intra_mode_pairs all_dc{};
    static constexpr mb_motion no_motion{};

    mb_record& record = *mb.cur_record;
    record.flags = mode | (mb.field_mb ? mb_field : 0u);
    record.cbp = static_cast<uint8_t>(cbp);
    record.qp = mb.record_qps;

    const bool intra = record.is_intra();
    record.intra_modes = mode & mb_intra_nxn ? modes : all_dc;
    record.intra_chroma_mode = static_cast<uint8_t>(intra && mb.has_chroma() ? mb.intra_chroma_mode : 0);
    record.partition = intra ? partition_kind::p16x16 : motion.kind;
    record.motion = intra ? no_motion : motion.motion;
    record.mvd = {};
    if (mode & (mb_inter_large | mb_inter_8x8)) fill_vector_differences(record, motion);
    // Must stay last, since it reads the flags, pattern, partition and motion set above.
    record.mb_type = static_cast<uint8_t>(mbd_mb_type_code(mb.slice->kind, record, mb.intra16_mode));
}

}  // namespace quarnel
