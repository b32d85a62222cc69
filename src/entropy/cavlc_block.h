// residual_block_cavlc (H.264 7.3.5.3.2 and 9.2), over a sink that takes put(value, bit count).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "entropy/cavlc_tables.h"
#include "entropy/residual_blocks.h"

namespace quarnel {

inline constexpr int max_trailing_ones = 3;

template <typename Sink>
void put_code(Sink& sink, vlc_code code) {
    sink.put(code.value, code.length);
}

/// level_prefix and level_suffix: 9.2.2.1 in reverse. Where the profile forbids a prefix above 15, the residual coders
/// have kept the levels small enough.
template <typename Sink>
[[gnu::always_inline]] inline void cavlc_put_level(Sink& sink, uint32_t level_code, int suffix_length) {
    constexpr uint32_t escape_prefix = 15;
    constexpr uint32_t short_escape_prefix = 14;  // with a suffix length of 0 only
    constexpr int short_escape_bits = 4;
    constexpr int escape_bits = 12;
    const uint32_t prefix = level_code >> suffix_length;
    const uint32_t first_escaped = escape_prefix << std::max(suffix_length, 1);
    if (prefix < (suffix_length == 0 ? short_escape_prefix : escape_prefix)) [[likely]] {
        const uint32_t stop_bit = 1u << suffix_length;
        sink.put(stop_bit | (level_code & (stop_bit - 1)), prefix + 1 + suffix_length);
    } else if (level_code < first_escaped) {
        sink.put(1 << short_escape_bits | (level_code - short_escape_prefix),
                 short_escape_prefix + 1 + short_escape_bits);
    } else {
        // Each further prefix bit doubles the range, so the leading one of this number is the prefix's stop bit.
        const uint32_t escaped = level_code - first_escaped + (1 << escape_bits);
        const int suffix_bits = last_position(escaped);
        sink.put(0, escape_prefix + suffix_bits - escape_bits);
        sink.put(escaped, suffix_bits + 1);
    }
}

/// The positions of a block's levels that are not zero, of at most 16, highest first. The mask is reversed once, so
/// that each step clears its lowest bit: a step then waits one instruction for the one before, where finding the
/// highest bit and clearing it took several.
class positions_from_highest {
public:
    static constexpr int bits = 16;

    explicit positions_from_highest(uint64_t significant) : reversed_(reversed(static_cast<uint32_t>(significant))) {}

    bool empty() const { return reversed_ == 0; }
    int peek() const { return bits - 1 - std::countr_zero(reversed_); }

    int take() {
        const int position = peek();
        reversed_ &= reversed_ - 1;
        return position;
    }

private:
    static uint32_t reversed(uint32_t mask) {
        mask = (mask >> 1 & 0x5555) | (mask & 0x5555) << 1;
        mask = (mask >> 2 & 0x3333) | (mask & 0x3333) << 2;
        mask = (mask >> 4 & 0x0F0F) | (mask & 0x0F0F) << 4;
        return (mask >> 8 | mask << 8) & 0xFFFF;
    }

    uint32_t reversed_;
};

/// coeff_token, the signs of the trailing ones and the other levels.
template <typename Sink>
[[gnu::always_inline]] inline void cavlc_put_levels(Sink& sink, const coeff_token_table& tokens, packed_block block,
                                                    int total_coeff) {
    constexpr int max_suffix_length = 6;
    positions_from_highest remaining(block.significant);
    int trailing_ones = 0;
    uint32_t signs = 0;
    for (; trailing_ones < std::min(total_coeff, max_trailing_ones); ++trailing_ones) {
        const int level = block.levels[remaining.peek()];
        if (std::abs(level) != 1) break;
        signs = signs << 1 | (level < 0);
        remaining.take();
    }
    const vlc_code token = tokens[total_coeff][trailing_ones];
    sink.put(token.value << trailing_ones | signs, token.length + trailing_ones);

    // After fewer than three trailing ones the next level cannot be 1 or -1, which frees two codes.
    int unused_codes = trailing_ones < max_trailing_ones ? 2 : 0;
    int suffix_length = total_coeff > 10 && trailing_ones < max_trailing_ones;
    while (!remaining.empty()) {
        const int level = block.levels[remaining.take()];
        const int magnitude = std::abs(level);
        cavlc_put_level(sink, 2 * (magnitude - 1) + (level < 0) - unused_codes, suffix_length);
        unused_codes = 0;
        suffix_length = std::max(suffix_length, 1);
        suffix_length += (magnitude > 3 << (suffix_length - 1)) & (suffix_length < max_suffix_length);
    }
}

/// total_zeros and the run_before of each level.
template <block_kind Kind, typename Sink>
[[gnu::always_inline]] inline void cavlc_put_zeros(Sink& sink, uint64_t significant, int total_coeff) {
    if (total_coeff == shape_of(Kind).max_levels) return;
    positions_from_highest remaining(significant);
    int position = remaining.take();
    int zeros_left = position + 1 - total_coeff;
    if constexpr (Kind == block_kind::chroma_dc_420) {
        put_code(sink, total_zeros_chroma_dc_420[total_coeff - 1][zeros_left]);
    } else if constexpr (Kind == block_kind::chroma_dc_422) {
        put_code(sink, total_zeros_chroma_dc_422[total_coeff - 1][zeros_left]);
    } else {
        put_code(sink, total_zeros_4x4[total_coeff - 1][zeros_left]);
    }
    while (zeros_left > 0 && !remaining.empty()) {
        const int next = remaining.take();
        const int run = position - next - 1;
        put_code(sink, run_before_codes[std::min(zeros_left, run_before_rows) - 1][run]);
        zeros_left -= run;
        position = next;
    }
}

/// One block; advances `cursor` over its levels. The block's puts go to a copy of the sink, which nothing else can
/// reach, so that its state stays in registers between them.
template <block_kind Kind, typename Sink>
void cavlc_write_block(Sink& sink, const coeff_token_table& tokens, int total_coeff, const int16_t*& cursor) {
    static_assert(shape_of(Kind).max_levels <= positions_from_highest::bits);
    if (total_coeff == 0) return put_code(sink, tokens[0][0]);
    const packed_block block = read_packed_block<Kind>(cursor);
    Sink own = sink;
    cavlc_put_levels(own, tokens, block, total_coeff);
    cavlc_put_zeros<Kind>(own, block.significant, total_coeff);
    sink = own;
}

}  // namespace quarnel
