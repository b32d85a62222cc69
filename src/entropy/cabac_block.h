// residual_block_cabac (H.264 7.3.5.3.3), over a sink of bins: cabac_engine or cabac_estimator. Most bins of a stream
// come through here.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>

#include "entropy/cabac_tables.h"
#include "entropy/residual_blocks.h"

namespace quarnel {

/// The contexts of one kind of block in frame or in field macroblocks (Tables 9-34 and 9-40), as ctxIdx.
struct block_contexts {
    uint16_t coded_block_flag;
    uint16_t level;
    uint8_t max_larger_levels;             ///< where the count of levels above 1 stops selecting further contexts
    uint8_t final_position;                ///< of the scan; a level there needs no flags
    std::array<uint16_t, 64> significant;  ///< per position
    std::array<uint16_t, 64> last;
};

constexpr block_contexts make_block_contexts(block_kind kind, bool field) {
    struct category {
        uint16_t coded_block_flag, significant[2], last[2], level;
    };
    constexpr category categories[] = {{85, {105, 277}, {166, 338}, 227},  {89, {120, 292}, {181, 353}, 237},
                                       {93, {134, 306}, {195, 367}, 247},  {97, {149, 321}, {210, 382}, 257},
                                       {101, {152, 324}, {213, 385}, 266}, {0, {402, 436}, {417, 451}, 426}};
    constexpr int chroma_dc_category = 3;
    constexpr int category_of_kind[] = {0, 1, 5, 2, 3, 4, 3, 4, 3, 4};  // ctxBlockCat
    const category& first = categories[category_of_kind[static_cast<int>(kind)]];
    const bool chroma_dc = category_of_kind[static_cast<int>(kind)] == chroma_dc_category;
    const bool is_8x8 = kind == block_kind::luma_8x8;
    const int size = shape_of(kind).max_levels;

    block_contexts contexts{first.coded_block_flag, first.level, 0, static_cast<uint8_t>(size - 1), {}, {}};
    contexts.max_larger_levels = chroma_dc ? 3 : 4;
    for (int i = 0; i < contexts.final_position; ++i) {
        const int increment = chroma_dc ? std::min(i / (size / 4), 2) : i;
        contexts.significant[i] =
            first.significant[field] + (is_8x8 ? significance_increment_8x8[field][i] : increment);
        contexts.last[i] = first.last[field] + (is_8x8 ? last_increment_8x8[i] : increment);
    }
    return contexts;
}

/// For frame and for field macroblocks.
template <block_kind Kind>
inline constexpr block_contexts contexts_of_block[2] = {make_block_contexts(Kind, false),
                                                        make_block_contexts(Kind, true)};

/// The Exp-Golomb suffix of order `order` of a UEGk binarisation (9.3.2.3), and the sign that always follows it.
template <typename Sink>
[[gnu::always_inline]] inline void cabac_put_escape(Sink& sink, uint32_t value, int order, bool negative) {
    const uint32_t biased = value + (1u << order);
    const int suffix_bits = last_position(biased);
    const int ones = suffix_bits - order;
    sink.cabac_encode_bypass((2u << ones) - 2, ones + 1);
    sink.cabac_encode_bypass((biased - (1u << suffix_bits)) << 1 | negative, suffix_bits + 1);
}

/// significant_coeff_flag and last_significant_coeff_flag. Whether a position has a last flag is as good as random, so
/// the bins are first listed without a branch and then coded in one loop. Returns the number of levels, and leaves them
/// in `levels` without the zeros.
template <typename Sink>
[[gnu::always_inline]] inline int cabac_write_sig_map(Sink& sink, cabac_state* states, const block_contexts& contexts,
                                                      packed_block block, int16_t* levels) {
    uint32_t bins[128];  // 2 * ctxIdx + value
    uint32_t* end = bins;
    int count = 0;
    const int last = last_position(block.significant);
    for (int i = 0; i < last; ++i) {
        const unsigned significant = block.significant >> i & 1;
        end[0] = 2 * contexts.significant[i] + significant;
        end[1] = 2 * contexts.last[i];
        end += 1 + significant;
        levels[count] = block.levels[i];
        count += significant;
    }
    end[0] = 2 * contexts.significant[last] + 1;
    end[1] = 2 * contexts.last[last] + 1;
    end += last < contexts.final_position ? 2 : 0;
    levels[count] = block.levels[last];
    for (const uint32_t* bin = bins; bin != end; ++bin) sink.cabac_encode_decision(states[*bin / 2], *bin % 2);
    return count + 1;
}

/// coeff_abs_level_minus1 and coeff_sign_flag, from the last level to the first (9.3.3.1.3).
template <typename Sink>
[[gnu::always_inline]] inline void cabac_write_levels(Sink& sink, cabac_state* states, const block_contexts& contexts,
                                                      const int16_t* levels, int count) {
    constexpr int first_escaped = 15;
    constexpr int later_bins = 5;
    static constexpr uint8_t increment_after_one[later_bins] = {0, 2, 3, 4, 4};
    states += contexts.level;
    int first_increment = 1;
    int larger_levels = 0;
    do {
        const int level = levels[--count];
        const int magnitude = std::abs(level);
        if (magnitude == 1) {
            sink.cabac_encode_decision(states[first_increment], 0);
            first_increment = increment_after_one[first_increment];
        } else {
            sink.cabac_encode_decision(states[first_increment], 1);
            first_increment = 0;
            cabac_state& later = states[later_bins + larger_levels];
            larger_levels += larger_levels < contexts.max_larger_levels;
            for (int ones = std::min(magnitude, first_escaped) - 2; ones > 0; --ones)
                sink.cabac_encode_decision(later, 1);
            if (magnitude >= first_escaped) [[unlikely]] {
                cabac_put_escape(sink, magnitude - first_escaped, 0, level < 0);
                continue;
            }
            sink.cabac_encode_decision(later, 0);
        }
        sink.cabac_encode_bypass(level < 0, 1);
    } while (count > 0);
}

/// What follows a coded_block_flag of 1.
template <typename Sink>
[[gnu::noinline]] void cabac_write_block(Sink& sink, cabac_state* states, const block_contexts& contexts,
                                         packed_block block) {
    Sink in_registers = sink;
    int16_t levels[64];
    const int count = cabac_write_sig_map(in_registers, states, contexts, block, levels);
    cabac_write_levels(in_registers, states, contexts, levels, count);
    sink = in_registers;
}

}  // namespace quarnel
