// The slice coder writes slice_data (H.264 7.3.4), with CAVLC or CABAC, behind a slice header.
#pragma once

#include <cstdint>

#include "bitstream/bit_writer.h"
#include "entropy/cabac_contexts.h"
#include "entropy/cabac_engine.h"
#include "entropy/entropy_history.h"
#include "picture/slice_desc.h"

namespace quarnel {

/// The entropy state of the slice being written. Owns nothing.
struct slice_coder {
    const slice_desc* slice = nullptr;
    bit_writer* writer = nullptr;
    slice_coder_stats* stats = nullptr;
    entropy_history history;
    cabac_engine engine;
    cabac_contexts contexts{};
};

/// Starts the slice data behind the header that `writer` holds, with cabac_alignment_one_bit where that is still due,
/// and resets `stats`. The three must live until the slice's end. Like the two functions below, it makes the room that
/// it needs in the writer, and so may throw std::bad_alloc.
void mb_slice_coder_begin(slice_coder& coder, const slice_desc& slice, bit_writer& writer, slice_coder_stats& stats);

/// Writes the slice's next macroblock, a record of the slice's grid whose packed levels lie at `cursor`. Advances the
/// cursor and returns the bits written. Stores nothing into any record except mb.qp, and that only when the macroblock
/// sends no mb_qp_delta and a decoder derives another QP for it.
///
/// Both macroblocks of an MBAFF pair must be decided before the top one is written, and have the same field flag: the
/// inferred one when both are skipped.
int mb_slice_coder_write(slice_coder& coder, mb_record& mb, const int16_t*& cursor);

/// Ends the RBSP after the last macroblock. Returns the size in bytes that the payload of the slice's NAL unit must be
/// brought up to with cabac_zero_word (7.4.2.10); mostly, and with CAVLC always, less than it has.
uint32_t mb_slice_coder_end(slice_coder& coder);

}  // namespace quarnel
