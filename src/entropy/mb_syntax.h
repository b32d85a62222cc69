// Which syntax elements a macroblock sends, and in what order (H.264 7.3.4 and 7.3.5). How an element turns into bits
// is up to `Elements`: CAVLC or CABAC, each over a sink that writes or prices.
#pragma once

#include "entropy/entropy_mb_ctx.h"
#include "entropy/residual_blocks.h"

namespace quarnel {

/// The quadrant at which the partition that covers `quadrant` starts.
constexpr int partition_origin(partition_kind partition, int quadrant) {
    constexpr int distinguishing_bits[] = {0, 2, 1, 3};
    return quadrant & distinguishing_bits[static_cast<int>(partition)];
}

/// Calls visit(first quadrant) for each partition that predicts from `list`.
template <typename Visit>
void for_each_partition(const mb_record& mb, int list, Visit visit) {
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        if (partition_origin(mb.partition, quadrant) == quadrant && mb.motion[list][quadrant].ref >= 0) visit(quadrant);
    }
}

/// sub_mb_type of a B_8x8 quadrant (Table 7-18): 1 from list 0, 2 from list 1, 3 from both.
inline int b_sub_mb_type(const mb_record& mb, int quadrant) {
    return (mb.motion[0][quadrant].ref >= 0) + 2 * (mb.motion[1][quadrant].ref >= 0);
}

/// The mb_qp_delta that leads from `previous_qp` to `qp`, within its range (7.4.5).
constexpr int wrapped_qp_delta(int qp, int previous_qp, int bit_depth) {
    const int span = max_qp + 1 + qp_bit_depth_offset(bit_depth);
    const int delta = qp - previous_qp;
    return delta >= span / 2 ? delta - span : delta < -span / 2 ? delta + span : delta;
}

template <typename Elements>
void put_intra_prediction(Elements& out, const mb_record& mb, const slice_desc& slice) {
    if (mb.flags & mb_intra_nxn) {
        if (slice.transform_8x8_mode) out.transform_size_8x8_flag(mb.flags & mb_transform_8x8);
        const auto put_mode = [&](int x, int y) {
            const intra_mode_pair modes = mb.intra_modes[x + 4 * y];
            out.intra_pred_mode(modes.mode == modes.predicted, modes.mode - (modes.mode > modes.predicted));
        };
        if (mb.flags & mb_transform_8x8) {
            for_each_block<block_kind::luma_8x8>(cbp_luma_mask, put_mode);
        } else {
            for_each_block<block_kind::luma_4x4>(cbp_luma_mask, put_mode);
        }
    }
    if (slice.format != chroma_format::monochrome) out.intra_chroma_pred_mode(mb.intra_chroma_mode);
}

template <typename Elements>
void put_inter_prediction(Elements& out, const mb_record& mb, const slice_desc& slice) {
    const int lists = slice.kind == slice_kind::b ? 2 : 1;
    if (mb.flags & mb_inter_8x8) {
        for (int quadrant = 0; quadrant < 4; ++quadrant) out.sub_mb_type(lists == 2 ? b_sub_mb_type(mb, quadrant) : 0);
    }
    for (int list = 0; list < lists; ++list) {
        const int largest = slice.references_of(mb).count[list] - 1;
        if (largest > 0) for_each_partition(mb, list, [&](int quadrant) { out.ref_idx(list, quadrant, largest); });
    }
    for (int list = 0; list < lists; ++list) {
        for_each_partition(mb, list, [&](int quadrant) { out.mvd(list, quadrant); });
    }
}

/// Everything in front of the residual. False for a skipped macroblock, which ends here.
template <typename Elements>
bool put_mb_header(Elements& out, const entropy_mb_ctx& ctx) {
    const mb_record& mb = ctx.mb;
    const slice_desc& slice = ctx.slice;
    if (slice.kind != slice_kind::i) out.skip(mb.is_skipped());
    if (mb.is_skipped()) return false;
    if (ctx.field_flag_is_due()) out.field_decoding_flag(mb.is_field());
    out.mb_type(mb.mb_type - (slice.kind == slice_kind::p));
    if (mb.is_intra()) {
        put_intra_prediction(out, mb, slice);
    } else if (!(mb.flags & mb_direct)) {
        put_inter_prediction(out, mb, slice);
    }
    if (!(mb.flags & mb_intra_16x16)) out.coded_block_pattern(mb.cbp);
    if (!mb.is_intra() && slice.transform_8x8_mode && (mb.cbp & cbp_luma_mask)) {
        out.transform_size_8x8_flag(mb.flags & mb_transform_8x8);
    }
    if (mb_sends_qp_delta(mb)) out.qp_delta(wrapped_qp_delta(mb.qp[0], ctx.history.previous_qp, slice.bit_depth));
    return true;
}

/// Returns the bits of the header, by the sink's own measure; 0 for a skipped macroblock.
template <typename Elements>
int put_macroblock(Elements& out, const entropy_mb_ctx& ctx) {
    const auto start = out.position();
    out.begin_macroblock();
    if (!put_mb_header(out, ctx)) return 0;
    const auto header_bits = static_cast<int>(out.position() - start);
    walk_residual(out, ctx.mb, ctx.slice);
    return header_bits;
}

}  // namespace quarnel
