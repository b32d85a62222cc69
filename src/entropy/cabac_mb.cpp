// The syntax elements of a macroblock in CABAC (H.264 9.3.2 and 9.3.3.1), coded or priced.
#include "entropy/cabac_block.h"
#include "entropy/cabac_estimator.h"
#include "entropy/cabac_increments.h"
#include "entropy/mb_syntax.h"

namespace quarnel {
namespace {

/// ctxIdxOffset (Table 9-34).
enum context_offset : int {
    ctx_mb_type_i = 3,
    ctx_skip_p = 11,
    ctx_mb_type_p = 14,
    ctx_intra_suffix_p = 17,
    ctx_sub_mb_type_p = 21,
    ctx_skip_b = 24,
    ctx_mb_type_b = 27,
    ctx_intra_suffix_b = 32,
    ctx_sub_mb_type_b = 36,
    ctx_mvd_x = 40,
    ctx_mvd_y = 47,
    ctx_ref_idx = 54,
    ctx_qp_delta = 60,
    ctx_chroma_pred_mode = 64,
    ctx_prev_intra_pred_mode = 68,
    ctx_rem_intra_pred_mode = 69,
    ctx_field_decoding = 70,
    ctx_luma_pattern = 73,
    ctx_chroma_pattern = 77,
    ctx_transform_size_8x8 = 399,
};

// P types from 5 on are intra. Subtracting this base gives the number that put_intra_type expects,
// so P type 7 becomes intra type 2.
constexpr int first_intra_type_p = 5;
constexpr int first_intra_type_b = 23;

/// The first bin is the most significant of `length` bits.
struct bin_string {
    // Right-aligned, so leading zeros exist only through `length`: {0b011, 3} is sent as 0, 1, 1.
    uint8_t bins;
    uint8_t length;

    // `index` must stay below `length`, or the shift count turns negative. For {0b100, 3}, index 0
    // shifts by 2 and gives 1.
    unsigned operator[](int index) const { return bins >> (length - 1 - index) & 1; }
};

// Tables 9-37 and 9-38. The last entry for the B mb_type is the prefix of the intra types.
constexpr bin_string p_mb_type_bins[] = {{0b000, 3}, {0b011, 3}, {0b010, 3}, {0b001, 3}};
constexpr bin_string b_mb_type_bins[first_intra_type_b + 1] = {
    {0b0, 1},       {0b100, 3},     {0b101, 3},     {0b110000, 6},  {0b110001, 6},  {0b110010, 6},
    {0b110011, 6},  {0b110100, 6},  {0b110101, 6},  {0b110110, 6},  {0b110111, 6},  {0b111110, 6},
    {0b1110000, 7}, {0b1110001, 7}, {0b1110010, 7}, {0b1110011, 7}, {0b1110100, 7}, {0b1110101, 7},
    {0b1110110, 7}, {0b1110111, 7}, {0b1111000, 7}, {0b1111001, 7}, {0b111111, 6},  {0b111101, 6}};
// Holds types 0 to 3, the direct one and the three unsplit 8x8 ones, so a higher type would index
// past the end.
constexpr bin_string b_sub_mb_type_bins[] = {{0b0, 1}, {0b100, 3}, {0b101, 3}, {0b11000, 5}};

/// The ctxIdxInc of the bins that tell an Intra_16x16 type (Table 9-39).
struct intra_16x16_increments {
    int luma_coded;
    int chroma_coded;
    int chroma_ac_coded;
    int mode[2];
};

constexpr intra_16x16_increments increments_in_i_slice = {3, 4, 5, {6, 7}};
constexpr intra_16x16_increments increments_in_suffix = {1, 2, 2, {3, 3}};

// Turns syntax elements into bins for `Sink`, which either codes or prices them. put_macroblock
// drives it and decides the order of the elements. The context increments are partly read from the
// current macroblock's own record, so its pattern, references and vector differences must be
// filled in before they are written here.
template <typename Sink>
class cabac_elements {
public:
    cabac_elements(Sink& sink, cabac_contexts& contexts, entropy_mb_ctx& ctx)
        : sink_(sink), states_(contexts.data()), ctx_(ctx) {}

    auto position() const { return sink_.position(); }

    /// end_of_slice_flag of the previous macroblock. The top macroblock of a pair has none.
    void begin_macroblock() {
        // A 0 here says that the slice went on after the previous macroblock. The closing 1 comes
        // from cabac_flush_align instead.
        if (!ctx_.is_first_of_slice() && !ctx_.is_bottom_of_pair()) sink_.cabac_encode_terminate();
    }

    void skip(bool skipped) {
        put((ctx_.slice.kind == slice_kind::b ? ctx_skip_b : ctx_skip_p) + skip_flag_increment(ctx_), skipped);
    }

    void field_decoding_flag(bool field) {
        const auto is_field = [](const mb_record& pair) { return pair.is_field(); };
        // Looks at the neighbouring pairs in `around`, not at ctx_.left and ctx_.above, because
        // the flag belongs to a whole pair.
        put(ctx_field_decoding + neighbour_increment(ctx_.around.a, ctx_.around.b, is_field), field);
    }

    void mb_type(int type) {
        switch (ctx_.slice.kind) {
            case slice_kind::i: return mb_type_in_i_slice(type);
            case slice_kind::p: return mb_type_in_p_slice(type);
            case slice_kind::b: return mb_type_in_b_slice(type);
        }
    }

    void sub_mb_type(int type) {
        // A P slice sends the single bin 1 whatever `type` is, which is the code of an unsplit 8x8
        // block.
        if (ctx_.slice.kind == slice_kind::p) return put(ctx_sub_mb_type_p, 1);
        put_b_type(b_sub_mb_type_bins[type], ctx_sub_mb_type_b, ctx_sub_mb_type_b + 1);
    }

    void transform_size_8x8_flag(bool flag) { put(ctx_transform_size_8x8 + increment(has_transform_8x8_flag), flag); }

    void intra_pred_mode(bool as_predicted, int rem) {
        put(ctx_prev_intra_pred_mode, as_predicted);
        if (as_predicted) return;
        // Least significant bit first, unlike a bin_string: rem 6 goes out as 0, 1, 1.
        for (int bit = 0; bit < 3; ++bit) put(ctx_rem_intra_pred_mode, rem >> bit & 1);
    }

    void intra_chroma_pred_mode(int mode) {
        const auto is_not_dc = [](const mb_record& mb) { return mb.is_intra() && mb.intra_chroma_mode != 0; };
        put(ctx_chroma_pred_mode + increment(is_not_dc), mode > 0);
        // Truncated unary: mode 1 gives 1, 0 and mode 2 gives 1, 1, 0, but mode 3 gives 1, 1, 1
        // with no closing 0, as no larger mode exists.
        for (int bin = 1; bin <= std::min(mode, 2); ++bin) put(ctx_chroma_pred_mode + 3, mode > bin);
    }

    void ref_idx(int list, int quadrant, int) {
        cabac_encode_unary(ctx_.mb.motion[list][quadrant].ref, ctx_ref_idx + ref_idx_increment(ctx_, list, quadrant),
                           ctx_ref_idx + 4);
    }

    void mvd(int list, int quadrant) {
        const std::array<int, 2> increments = mvd_increments(ctx_, list, quadrant);
        cabac_write_mvd_comp(ctx_.mb.mvd[list][quadrant].x, ctx_mvd_x, increments[0]);
        cabac_write_mvd_comp(ctx_.mb.mvd[list][quadrant].y, ctx_mvd_y, increments[1]);
    }

    void coded_block_pattern(int cbp) {
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            // For quadrants 1 to 3 the increment reads bits of ctx_.mb.cbp, so that record must
            // already agree with `cbp`. Quadrant 3 looks at bits 2 and 1.
            put(ctx_luma_pattern + luma_pattern_increment(ctx_, quadrant), cbp >> quadrant & 1);
        }
        if (ctx_.slice.format == chroma_format::monochrome) return;
        // The chroma part lies above the four luma bits, so a plain comparison ignores the luma
        // pattern.
        const auto has_chroma = [](const mb_record& mb) { return mb.cbp >= cbp_chroma_dc; };
        const auto has_chroma_ac = [](const mb_record& mb) { return mb.cbp >= cbp_chroma_ac; };
        put(ctx_chroma_pattern + increment(has_chroma, 2), cbp >= cbp_chroma_dc);
        if (cbp >= cbp_chroma_dc) put(ctx_chroma_pattern + 4 + increment(has_chroma_ac, 2), cbp >= cbp_chroma_ac);
    }

    void qp_delta(int delta) {
        // Unary bins need a value that is not negative, hence the mapping. Code number 2 gives 1,
        // 1, 0, the last two in contexts 62 and 63.
        cabac_encode_unary(se_code_number(delta), ctx_qp_delta + ctx_.history.qp_changed, ctx_qp_delta + 2);
    }

    template <block_kind Kind>
    void dc_block(int component) {
        put_block<Kind>(ctx_.mb.coded.mask[component] & coded_dc_bit, dc_coded_block_flag_increment(ctx_, component));
    }

    template <block_kind Kind>
    void blocks(int component, unsigned pattern) {
        if constexpr (Kind == block_kind::luma_8x8) {
            for_each_block<Kind>(pattern, [&](int, int) { put_block<Kind>(true, 0); });
        } else {
            // One gathering serves the whole component, since the coded mask of this macroblock is
            // complete before its first block is sent.
            const coded_block_flags flags = gather_coded_block_flags<Kind>(ctx_, component);
            for_each_block<Kind>(pattern, [&](int x, int y) {
                const int block = x + shape_of(Kind).columns * y;
                put_block<Kind>(flags.own >> block & 1, flags.increment(block));
            });
        }
    }

private:
    [[gnu::always_inline]] void put(int context, unsigned bin) { sink_.cabac_encode_decision(states_[context], bin); }

    template <typename Condition>
    int increment(Condition holds, int weight_above = 1) const {
        return neighbour_increment(ctx_.left, ctx_.above, holds, weight_above);
    }

    /// The second bin has the context `second`, and all later ones the context after that.
    void cabac_encode_unary(int value, int first, int second) {
        put(first, value > 0);
        // Value 3 gives 1, 1, 1, 0 in `first`, `second`, `second` + 1 and `second` + 1. Value 0
        // never enters the loop.
        for (int bin = 1; bin <= value; ++bin) put(second + (bin > 1), value > bin);
    }

    /// mb_type and sub_mb_type of B slices: after `second` come a context for the third bin that follows a 1, and one
    /// for all other bins.
    void put_b_type(bin_string string, int first, int second) {
        put(first, string[0]);
        // For the sub type 11000 the contexts are 36, 37, 38, 39, 39. For 100 they are 36, 37, 39,
        // because the third bin follows a 0.
        for (int i = 1; i < string.length; ++i) put(second + (i == 1 ? 0 : i == 2 && string[1] ? 1 : 2), string[i]);
    }

    /// An mb_type of Table 7-11.
    void put_intra_type(int type, int offset, int first_increment, const intra_16x16_increments& increments) {
        put(offset + first_increment, type != 0);
        if (type == 0) return;
        sink_.cabac_encode_terminate();  // not I_PCM
        // Valid for types 1 to 24. Type 18 splits into mode 17 % 4 = 1, chroma pattern 17 / 4 % 3
        // = 1 and luma flag 17 / 12 = 1.
        const int mode = (type - 1) % 4;
        const int chroma_pattern = (type - 1) / 4 % 3;
        put(offset + increments.luma_coded, (type - 1) / 12);
        put(offset + increments.chroma_coded, chroma_pattern > 0);
        if (chroma_pattern > 0) put(offset + increments.chroma_ac_coded, chroma_pattern > 1);
        put(offset + increments.mode[0], mode / 2);
        put(offset + increments.mode[1], mode % 2);
    }

    void mb_type_in_i_slice(int type) {
        const auto is_not_nxn = [](const mb_record& mb) { return !(mb.flags & mb_intra_nxn); };
        put_intra_type(type, ctx_mb_type_i, increment(is_not_nxn), increments_in_i_slice);
    }

    void mb_type_in_p_slice(int type) {
        const bool intra = type >= first_intra_type_p;
        put(ctx_mb_type_p, intra);
        if (intra) return put_intra_type(type - first_intra_type_p, ctx_intra_suffix_p, 0, increments_in_suffix);
        const bin_string string = p_mb_type_bins[type];
        put(ctx_mb_type_p + 1, string[1]);
        // The leading 0 of the string went out as the `intra` bin. The second bin then selects
        // context 16 or 17 for the third, and 17 is also the first context of the intra suffix.
        put(ctx_mb_type_p + 2 + string[1], string[2]);
    }

    void mb_type_in_b_slice(int type) {
        const auto is_explicit = [](const mb_record& mb) { return !(mb.flags & (mb_skip | mb_direct)); };
        // Intra types share the last entry as their prefix: type 25 sends 111101, then intra type
        // 2.
        put_b_type(b_mb_type_bins[std::min(type, first_intra_type_b)], ctx_mb_type_b + increment(is_explicit),
                   ctx_mb_type_b + 3);
        if (type >= first_intra_type_b) {
            put_intra_type(type - first_intra_type_b, ctx_intra_suffix_b, 0, increments_in_suffix);
        }
    }

    /// UEG3 with a unary prefix of at most nine bins, and the sign.
    void cabac_write_mvd_comp(int value, int offset, int first_increment) {
        constexpr int first_escaped = 9;
        const int magnitude = std::abs(value);
        put(offset + first_increment, magnitude > 0);
        if (magnitude == 0) return;
        for (int bin = 1; bin <= std::min(magnitude, first_escaped - 1); ++bin) {
            // Magnitude 3 sends 1, 1, 1, 0, the last three at offsets 3, 4 and 5. From the fifth
            // bin on the offset stays 6.
            put(offset + std::min(bin + 2, 6), magnitude > bin);
        }
        // From 9 on the prefix is nine ones without a closing 0. The escape carries the rest and
        // also the sign, so the sign bin below must be skipped.
        if (magnitude >= first_escaped) return cabac_put_escape(sink_, magnitude - first_escaped, 3, value < 0);
        sink_.cabac_encode_bypass(value < 0, 1);
    }

    /// An 8x8 block sends no coded_block_flag: its bit of coded_block_pattern stands for it.
    template <block_kind Kind>
    void put_block(bool coded, int flag_increment) {
        const block_contexts& contexts = contexts_of_block<Kind>[ctx_.mb.is_field()];
        // The table gives 8x8 blocks 0 as their flag context, so without this test the bin would
        // disturb context 0, which belongs to no flag.
        if (Kind != block_kind::luma_8x8) put(contexts.coded_block_flag + flag_increment, coded);
        // An uncoded block reads nothing from the cursor, so the stored blocks must be the coded
        // ones, in coding order.
        if (coded) cabac_write_block(sink_, states_, contexts, read_packed_block<Kind>(ctx_.cursor));
    }

    Sink& sink_;
    cabac_state* const states_;
    entropy_mb_ctx& ctx_;
};

}  // namespace

int cabac_write_mb(entropy_mb_ctx& ctx, cabac_engine& engine, cabac_contexts& contexts) {
    cabac_elements out(engine, contexts, ctx);
    return put_macroblock(out, ctx);
}

// Writes no bytes, but moves `contexts` on just as coding would. A caller that still wants to code
// from the same states must pass a copy.
int cabac_est_mb(entropy_mb_ctx& ctx, cabac_contexts& contexts) {
    cabac_estimator estimator;
    cabac_elements out(estimator, contexts, ctx);
    put_macroblock(out, ctx);
    return estimator.position();
}

}  // namespace quarnel
