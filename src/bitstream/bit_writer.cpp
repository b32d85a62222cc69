// The bit writer's buffer and byte alignment.
#include "bitstream/bit_writer.h"

#include <algorithm>
#include <utility>

namespace quarnel {

// Grows a separate writer first, so that a failed allocation throws with `writer` unchanged.
void bs_alloc(bit_writer& writer, size_t size) {
    bit_writer empty;
    bs_grow(empty, size);
    writer = std::move(empty);
}

// The bytes stay the caller's and must outlive their use here, since `storage` does not own them.
void bs_attach(bit_writer& writer, std::span<uint8_t> bytes) {
    writer = {};
    writer.buffer = writer.next = bytes.data();
    writer.capacity = bytes.size();
}

void bs_grow(bit_writer& writer, size_t size) {
    const size_t needed = (bs_bit_position(writer) + 7) / 8 + size + bs_store_slack;
    const size_t capacity = std::max(needed, 2 * writer.capacity);
    aligned_array<uint8_t> larger = make_aligned_array<uint8_t>(capacity);
    // Copies finished bytes only; pending bits stay in the accumulator. The old storage must live
    // until this is done, so it is replaced last.
    writer.next = std::copy(writer.buffer, writer.next, larger.get());
    writer.buffer = larger.get();
    writer.capacity = capacity;
    writer.storage = std::move(larger);
}

void bs_flush(bit_writer& writer, uint32_t fill) {
    const int used = writer.pending_bits;
    if (used == 0) return;
    // The pending bits move to the top of the word, with `fill` below them. Four bytes are stored
    // though `next` may advance by fewer: 5 bits advance it by one. `used` must stay below 32 for
    // the shift of `fill`.
    store_big_endian32(writer.next, static_cast<uint32_t>(writer.accumulator << (32 - used)) | fill >> used);
    writer.next += (used + 7) / 8;
    writer.pending_bits = 0;
}

void bs_trailing_bits(bit_writer& writer, bool only_if_unaligned) {
    // With `only_if_unaligned`, whole pending bytes get no stop bit and are just flushed.
    if (!only_if_unaligned || writer.pending_bits % 8 != 0) bs_put_flag(writer, true);
    bs_flush(writer);
}

}  // namespace quarnel
