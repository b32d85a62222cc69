// One macroblock as the entropy coders see it, and their four ways of taking it.
#pragma once

#include <cstdint>

#include "bitstream/bit_writer.h"
#include "entropy/cabac_contexts.h"
#include "entropy/cabac_engine.h"
#include "entropy/entropy_history.h"
#include "picture/slice_desc.h"

namespace quarnel {

struct entropy_mb_ctx {
    entropy_mb_ctx(const slice_desc& in_slice, const mb_record& record, const entropy_history& before,
                   const int16_t* packed)
        : slice(in_slice),
          mb(record),
          history(before),
          around(mb_neighbourhood_of(slice.grid, mb, mb.is_field())),
          left(mb_locate_left(around, 0).mb),
          above(mb_locate_above(around)),
          cursor(packed) {}

    const slice_desc& slice;
    const mb_record& mb;
    const entropy_history& history;
    const mb_neighbourhood around;
    const mb_record* const left;   ///< mbAddrA of 6.4.11.1; null when not available
    const mb_record* const above;  ///< mbAddrB
    const int16_t* cursor;         ///< advances over the macroblock's packed levels

    bool is_first_of_slice() const { return mb.address == slice.grid.first_mb; }
    bool is_last_of_slice() const { return mb.address == slice.grid.first_mb + slice.mb_count - 1; }
    bool is_bottom_of_pair() const { return slice.grid.mbaff && (mb.address & 1); }

    /// In an MBAFF frame: a decoder reaches this macroblock without having seen the field flag of its pair.
    bool field_flag_is_due() const { return slice.grid.mbaff && (!is_bottom_of_pair() || (&mb - 1)->is_skipped()); }
};

/// The writers return the bits of everything in front of the residual: none for a skipped macroblock.
int cavlc_write_mb(entropy_mb_ctx& ctx, bit_writer& writer);
int cabac_write_mb(entropy_mb_ctx& ctx, cabac_engine& engine, cabac_contexts& contexts);

/// The bits that cavlc_write_mb would write.
int cavlc_count_mb(entropy_mb_ctx& ctx);

/// The bits, rounded, that cabac_write_mb would be expected to produce. Moves the contexts exactly as it would.
int cabac_est_mb(entropy_mb_ctx& ctx, cabac_contexts& contexts);

}  // namespace quarnel
