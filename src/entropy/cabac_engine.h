// The arithmetic encoder of CABAC (H.264 9.3.4). In place of the standard's bit-by-bit renormalisation with outstanding
// bits, it lets finished bits queue up above codILow, stores them 32 at a time, and adds a late carry to the bytes
// already stored. The output is the same.
#pragma once

#include <cstdint>

#include "bitstream/bit_writer.h"
#include "entropy/cabac_contexts.h"
#include "entropy/cabac_tables.h"

namespace quarnel {

/// Small and trivially copyable, so that a hot loop can work on a copy that lives in registers. Never checks the room
/// at its output.
class cabac_engine {
public:
    /// Where the next word goes. The bytes stored before must lie in front of it: a carry may still reach them.
    uint8_t* output = nullptr;

    [[gnu::always_inline]] void cabac_encode_decision(cabac_state& context, unsigned bin) {
        const unsigned state = static_cast<unsigned>(context);
        context = cabac_next_state[state][bin];
        const uint32_t lps_range = (cabac_lps_ranges[state] >> ((range_ >> 3) & 24)) & 0xFF;
        // A mask, since no branch predictor can guess well-compressed data. Each bin waits for the range that the one
        // before leaves, so `range - lps_range or lps_range` is arranged to take two steps from lps_range.
        const uint32_t is_mps = ((state ^ bin) & 1) - 1;
        low_ += (range_ - lps_range) & ~is_mps;
        range_ = ((range_ + 1) & is_mps) + (lps_range ^ is_mps);
        ++bins_;
        renormalise();
    }

    /// `count` bypass bins, at most 22, the first in the most significant bit of `bins`.
    [[gnu::always_inline]] void cabac_encode_bypass(uint32_t bins, int count) {
        low_ = (low_ << count) + uint64_t{range_} * bins;
        bins_ += count;
        enqueue(count);
    }

    /// A terminating bin of value 0.
    void cabac_encode_terminate() {
        range_ -= terminating_range;
        ++bins_;
        renormalise();
    }

    /// A terminating bin of value 1 and the flush (9.3.4.5), whose last bit is rbsp_stop_one_bit; then zero bits up to
    /// the byte boundary.
    void cabac_flush_align() {
        ++bins_;
        low_ = ((low_ + range_ - terminating_range) | 1) << range_bits;
        enqueue(range_bits);
        const int padding = word_bits - queued_;
        low_ <<= padding;
        enqueue(padding);
        output -= padding / 8;
    }

    /// In bits, from an arbitrary origin that moves with `output`: only differences have a meaning.
    uint64_t position() const { return 8 * uint64_t{reinterpret_cast<uintptr_t>(output)} + queued_; }
    uint64_t bins() const { return bins_; }

private:
    static constexpr int range_bits = 9;
    static constexpr int word_bits = 32;
    static constexpr uint32_t terminating_range = 2;

    [[gnu::always_inline]] void renormalise() {
        const int top_bit = 31 ^ __builtin_clz(range_);
        const int shift = range_bits - 1 - top_bit;
        range_ = range_ << (range_bits - 1) >> top_bit;  // range_ << shift, without waiting for `shift`
        low_ <<= shift;
        enqueue(shift);
    }

    [[gnu::always_inline]] void enqueue(int count) {
        queued_ += count;
        if (queued_ < word_bits) [[likely]]
            return;
        queued_ -= word_bits;
        const int kept = queued_ + range_bits;
        const uint64_t word = low_ >> kept;
        low_ -= word << kept;
        store_word(output, word);
        output += word_bits / 8;
    }

    /// The first word of a slice has no carry, so the ripple never leaves the slice data.
    [[gnu::noinline]] static void store_word(uint8_t* at, uint64_t word_and_carry) {
        store_big_endian32(at, static_cast<uint32_t>(word_and_carry));
        for (bool carry = word_and_carry >> word_bits; carry;) carry = ++*--at == 0;
    }

    uint64_t low_ = 0;  ///< from the top: a carry, the queued bits, the range_bits that the range still covers
    uint64_t bins_ = 0;
    uint32_t range_ = 510;
    int queued_ = 0;
};

}  // namespace quarnel
