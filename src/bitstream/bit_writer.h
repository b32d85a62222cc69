// The bit writer that every emitted byte goes through. Writing never checks the room that is left: callers size the
// buffer for the worst case, or call bs_ensure_room first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/aligned_memory.h"
#include "bitstream/exp_golomb.h"

namespace quarnel {

/// Every store is a whole word, so a buffer needs this many bytes beyond its last meaningful one. bs_alloc and
/// bs_ensure_room add them by themselves.
inline constexpr size_t bs_store_slack = 4;

inline constexpr uint32_t bs_fill_zeros = 0;
inline constexpr uint32_t bs_fill_ones = 0xFFFFFFFF;  ///< cabac_alignment_one_bit

/// Packs bits, most significant first. Movable; frees the buffer that it allocated.
struct bit_writer {
    uint8_t* buffer = nullptr;
    uint8_t* next = nullptr;         ///< where the next word is stored; at any alignment
    uint64_t accumulator = 0;        ///< its low `pending_bits` bits are not stored yet
    int pending_bits = 0;            ///< 0..31
    size_t capacity = 0;             ///< bytes at `buffer`, the slack included
    aligned_array<uint8_t> storage;  ///< null when attached to the caller's bytes
};

/// Gives the writer an empty buffer of its own with room for `size` bytes. Throws std::bad_alloc.
void bs_alloc(bit_writer& writer, size_t size);

/// Points the writer at the caller's bytes, which must include bs_store_slack, and empties it.
void bs_attach(bit_writer& writer, std::span<uint8_t> bytes);

/// Moves the contents to a larger buffer of the writer's own, with room for at least `size` more bytes.
void bs_grow(bit_writer& writer, size_t size);

inline void store_big_endian32(uint8_t* bytes, uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
}

/// What a writer has stored and holds, apart from it. Held in a local for a run of puts, it stays in registers: a
/// store through the writer's bytes could change the writer itself, for all that the compiler knows.
struct bit_cursor {
    uint8_t* next;
    uint64_t accumulator;
    int pending_bits;

    /// Appends `count` bits, 0 to 32. `value` has no bits above them. Whether a word is full is close to chance, so
    /// a word is stored at `next` every time, and `next` moves on only past a full one: a partial word there is
    /// stored again once it fills.
    void put(uint32_t value, int count) {
        const uint64_t bits = accumulator << count | value;
        const int pending = pending_bits + count;
        const int full = pending >> 5;
        accumulator = bits;
        pending_bits = pending % 32u;
        store_big_endian32(next, static_cast<uint32_t>(bits >> ((pending - 32) & -full)));
        next += 4 * full;
    }

    /// The bits put since `buffer`, where the writer's bytes start.
    size_t bit_position(const uint8_t* buffer) const { return 8 * static_cast<size_t>(next - buffer) + pending_bits; }
};

inline bit_cursor bs_cursor(const bit_writer& writer) {
    return {writer.next, writer.accumulator, writer.pending_bits};
}

/// Gives the writer what was put through a cursor taken from it.
inline void bs_take_cursor(bit_writer& writer, const bit_cursor& cursor) {
    writer.next = cursor.next;
    writer.accumulator = cursor.accumulator;
    writer.pending_bits = cursor.pending_bits;
}

inline void bs_reset(bit_writer& writer) {
    writer.next = writer.buffer;
    writer.accumulator = 0;
    writer.pending_bits = 0;
}

inline size_t bs_bit_position(const bit_writer& writer) {
    return bs_cursor(writer).bit_position(writer.buffer);
}

/// The bytes stored so far: everything written, after bs_trailing_bits or bs_flush.
inline std::span<uint8_t> bs_bytes(const bit_writer& writer) {
    return {writer.buffer, writer.next};
}

/// Makes sure that `size` more bytes can be written, keeping the contents; pointers into the buffer do not survive.
/// Works on a writer that has no buffer yet. Throws std::bad_alloc and then leaves the writer as it was.
inline void bs_ensure_room(bit_writer& writer, size_t size) {
    if (writer.capacity < (bs_bit_position(writer) + 7) / 8 + size + bs_store_slack) bs_grow(writer, size);
}

/// Appends `count` bits, 0 to 32. `value` has no bits above them.
inline void bs_put_bits(bit_writer& writer, uint32_t value, int count) {
    bit_cursor cursor = bs_cursor(writer);
    cursor.put(value, count);
    bs_take_cursor(writer, cursor);
}

/// Appends `value` modulo 2^count, for the syntax elements that wrap.
inline void bs_put_low_bits(bit_writer& writer, uint32_t value, int count) {
    bs_put_bits(writer, value & static_cast<uint32_t>((uint64_t{1} << count) - 1), count);
}

inline void bs_put_flag(bit_writer& writer, bool flag) {
    bs_put_bits(writer, flag, 1);
}

inline void bs_put_byte(bit_writer& writer, uint8_t value) {
    bs_put_bits(writer, value, 8);
}

/// ue(v), for code numbers up to 2^32 - 2.
inline void bs_put_ue(bit_writer& writer, uint32_t code_number) {
    int length = ue_length(code_number);
    if (length > 32) {
        bs_put_bits(writer, 0, length - 32);
        length = 32;
    }
    bs_put_bits(writer, code_number + 1, length);
}

inline void bs_put_se(bit_writer& writer, int32_t value) {
    bs_put_ue(writer, se_code_number(value));
}

/// Completes the last byte with the top bits of `fill` and stores what is pending.
void bs_flush(bit_writer& writer, uint32_t fill = bs_fill_zeros);

/// rbsp_trailing_bits, then a flush. With `only_if_unaligned` it is the alignment that ends an SEI payload.
void bs_trailing_bits(bit_writer& writer, bool only_if_unaligned = false);

}  // namespace quarnel
