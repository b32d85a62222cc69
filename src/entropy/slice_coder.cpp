// The start and end of the slice data, the room for each macroblock, and the slice's statistics.
#include "entropy/slice_coder.h"

#include <algorithm>

#include "entropy/entropy_mb_ctx.h"
#include "entropy/mb_packing.h"

namespace quarnel {
namespace {

/// No level takes more: 16 context-coded bins of at most 6 bits each, and 30 bypass bins. The header of a macroblock
/// stays far below what the stream's masks add to the product.
constexpr size_t max_bytes_per_level = 16;
constexpr size_t max_mb_bytes = max_bytes_per_level * max_packed_mb_values;

/// What the arithmetic coder or the bit writer may still hold, and the bits that end the slice.
constexpr size_t max_ending_bytes = 16;

struct mb_bits {
    int header;
    int total;
};

mb_bits write_with_cavlc(slice_coder& coder, entropy_mb_ctx& ctx) {
    const size_t start = bs_bit_position(*coder.writer);
    const int header = cavlc_write_mb(ctx, *coder.writer);
    return {header, static_cast<int>(bs_bit_position(*coder.writer) - start)};
}

/// The engine borrows the writer's position for one macroblock, so that the buffer can move between two.
mb_bits write_with_cabac(slice_coder& coder, entropy_mb_ctx& ctx) {
    coder.engine.output = coder.writer->next;
    const uint64_t start = coder.engine.position();
    const int header = cabac_write_mb(ctx, coder.engine, coder.contexts);
    coder.writer->next = coder.engine.output;
    return {header, static_cast<int>(coder.engine.position() - start)};
}

void add_to_statistics(slice_coder_stats& stats, const mb_record& mb, mb_bits bits) {
    stats.header_bits += bits.header;
    stats.residual_bits += bits.total - bits.header;
    ++(mb.is_intra() ? stats.intra_mbs : mb.cbp != 0 ? stats.coded_mbs : stats.other_mbs);
    stats.qp_min = std::min<int>(stats.qp_min, mb.qp[0]);
    stats.qp_max = std::max<int>(stats.qp_max, mb.qp[0]);
    stats.qp_sum += mb.qp[0];
}

/// H.264 7.4.2.10 allows a picture 32 / 3 bins per byte of its NAL units, and RawMbBits / 32 more per macroblock.
/// When every slice keeps to that, so does the picture. Beyond one bin per macroblock a slice also has at least a byte
/// per 32 bins, which pads only slices that are nearly all skipped.
uint32_t minimum_payload(const slice_desc& slice, uint64_t bins) {
    constexpr int64_t nal_header_bytes = 1;
    const int raw_mb_bits =
        slice.bit_depth * (256 + 2 * chroma_mb_width(slice.format) * chroma_mb_height(slice.format));
    const int64_t excess = 32 * static_cast<int64_t>(bins) - int64_t{raw_mb_bits} * slice.mb_count;
    const int64_t required = (3 * excess + 1023) / 1024 - nal_header_bytes;
    const int64_t floor = (static_cast<int64_t>(bins) - slice.mb_count + 31) / 32;
    return static_cast<uint32_t>(std::max(required, floor));
}

}  // namespace

void mb_slice_coder_begin(slice_coder& coder, const slice_desc& slice, bit_writer& writer, slice_coder_stats& stats) {
    stats = {};
    coder = {&slice, &writer, &stats, {slice.qp}, {}};
    if (!slice.cabac) return;
    bs_ensure_room(writer, max_ending_bytes);
    bs_flush(writer, bs_fill_ones);
    cabac_init_contexts(coder.contexts, slice.kind, slice.qp);
}

int mb_slice_coder_write(slice_coder& coder, mb_record& mb, const int16_t*& cursor) {
    const slice_desc& slice = *coder.slice;
    bs_ensure_room(*coder.writer, max_mb_bytes);
    entropy_mb_ctx ctx(slice, mb, coder.history, cursor);
    const mb_bits bits = slice.cabac ? write_with_cabac(coder, ctx) : write_with_cavlc(coder, ctx);
    cursor = ctx.cursor;
    add_to_statistics(*coder.stats, mb, bits);
    coder.history = history_after(coder.history, mb);
    if (mb.qp[0] != coder.history.previous_qp) mb.qp = slice.mb_qps(coder.history.previous_qp);
    return bits.total;
}

uint32_t mb_slice_coder_end(slice_coder& coder) {
    bit_writer& writer = *coder.writer;
    bs_ensure_room(writer, max_ending_bytes);
    if (!coder.slice->cabac) {
        bs_trailing_bits(writer);
        return 0;
    }
    coder.engine.output = writer.next;
    coder.engine.cabac_flush_align();
    writer.next = coder.engine.output;
    return minimum_payload(*coder.slice, coder.engine.bins());
}

}  // namespace quarnel
