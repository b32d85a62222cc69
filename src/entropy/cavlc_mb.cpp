// The syntax elements of a macroblock in CAVLC, written or counted.
#include "entropy/cavlc_block.h"
#include "entropy/mb_syntax.h"

namespace quarnel {
namespace {

/// Writes through a cursor, which the writer takes back once the macroblock is written.
struct writing_sink {
    explicit writing_sink(const bit_writer& writer) : buffer(writer.buffer), cursor(bs_cursor(writer)) {}

    void put(uint32_t value, int count) { cursor.put(value, count); }
    size_t position() const { return cursor.bit_position(buffer); }

    const uint8_t* buffer;
    bit_cursor cursor;
};

struct counting_sink {
    int bits = 0;

    void put(uint32_t, int count) { bits += count; }
    int position() const { return bits; }
};

/// The coeff_token table that nC selects (9.2.1) for the 4x4 block (x, y) of a component.
template <block_kind Kind>
const coeff_token_table& coeff_tokens_at(const entropy_mb_ctx& ctx, int component, int x, int y) {
    constexpr block_shape shape = shape_of(Kind);
    const auto count_at = [&](const mb_record& mb, int column, int row) {
        return mb.coded.count[component][column + 4 * row];
    };
    const nb_desc a = x > 0 ? nb_desc{&ctx.mb, 4 * y} : mb_locate_left(ctx.around, 4 * y, 4 * shape.rows);
    const mb_record* b = y > 0 ? &ctx.mb : ctx.above;
    int nc = 0;
    if (a.mb) nc += count_at(*a.mb, (x - 1) & (shape.columns - 1), a.row / 4);
    if (b) nc += count_at(*b, x, (y - 1) & (shape.rows - 1));
    return coeff_token_by_class[coeff_token_class_of_nc[a.mb && b ? (nc + 1) / 2 : nc]];
}

template <block_kind Kind>
const coeff_token_table& dc_coeff_tokens(const entropy_mb_ctx& ctx) {
    switch (Kind) {
        case block_kind::luma_dc: return coeff_tokens_at<Kind>(ctx, 0, 0, 0);
        case block_kind::chroma_dc_420: return coeff_token_chroma_dc_420;
        case block_kind::chroma_dc_422: return coeff_token_chroma_dc_422;
        default: return coeff_token_by_class[0];
    }
}

template <typename Sink>
struct cavlc_elements {
    Sink sink;
    entropy_mb_ctx& ctx;

    auto position() const { return sink.position(); }
    void begin_macroblock() {}

    /// mb_skip_run goes in front of the macroblock that ends the run, or at the end of the slice.
    void skip(bool skipped) {
        if (skipped && !ctx.is_last_of_slice()) return;
        // The only value that can outgrow a single put.
        const uint32_t run = ctx.history.skip_run + skipped;
        const int zeros = ue_length(run) / 2;
        sink.put(0, zeros);
        sink.put(run + 1, zeros + 1);
    }

    void field_decoding_flag(bool field) { sink.put(field, 1); }
    void mb_type(int type) { put_ue(type); }
    void sub_mb_type(int type) { put_ue(type); }
    void transform_size_8x8_flag(bool flag) { sink.put(flag, 1); }
    void intra_pred_mode(bool as_predicted, int rem) { sink.put(as_predicted ? 1 : rem, as_predicted ? 1 : 4); }
    void intra_chroma_pred_mode(int mode) { put_ue(mode); }
    void qp_delta(int delta) { put_ue(se_code_number(delta)); }

    void ref_idx(int list, int quadrant, int largest) {
        const int ref = ctx.mb.motion[list][quadrant].ref;
        largest == 1 ? sink.put(1 - ref, 1) : put_ue(ref);
    }

    void mvd(int list, int quadrant) {
        put_ue(se_code_number(ctx.mb.mvd[list][quadrant].x));
        put_ue(se_code_number(ctx.mb.mvd[list][quadrant].y));
    }

    void coded_block_pattern(int cbp) {
        const bool intra = ctx.mb.is_intra();
        const bool monochrome = ctx.slice.format == chroma_format::monochrome;
        put_ue(monochrome ? cbp_code_number_monochrome[intra][cbp] : cbp_code_number[intra][cbp]);
    }

    template <block_kind Kind>
    void dc_block(int component) {
        cavlc_write_block<Kind>(sink, dc_coeff_tokens<Kind>(ctx), ctx.mb.coded.dc_count[component], ctx.cursor);
    }

    template <block_kind Kind>
    void blocks(int component, unsigned pattern) {
        // CAVLC has no blocks of 64 levels: an 8x8 transform arrives as four runs of 16.
        if constexpr (Kind != block_kind::luma_8x8) {
            for_each_block<Kind>(pattern, [&](int x, int y) {
                cavlc_write_block<Kind>(sink, coeff_tokens_at<Kind>(ctx, component, x, y),
                                        ctx.mb.coded.count[component][x + 4 * y], ctx.cursor);
            });
        }
    }

    /// For code numbers below 65535.
    void put_ue(uint32_t code_number) { sink.put(code_number + 1, ue_length(code_number)); }
};

}  // namespace

int cavlc_write_mb(entropy_mb_ctx& ctx, bit_writer& writer) {
    cavlc_elements<writing_sink> out{writing_sink(writer), ctx};
    const int header_bits = put_macroblock(out, ctx);
    bs_take_cursor(writer, out.sink.cursor);
    return header_bits;
}

int cavlc_count_mb(entropy_mb_ctx& ctx) {
    cavlc_elements<counting_sink> out{{}, ctx};
    put_macroblock(out, ctx);
    return out.sink.bits;
}

}  // namespace quarnel
