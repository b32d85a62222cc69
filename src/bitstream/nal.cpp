// NAL unit framing, emulation prevention and padding.
#include "bitstream/nal.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace quarnel {
namespace {

constexpr uint8_t emulation_prevention_byte = 0x03;
constexpr uint8_t filler_byte = 0xFF;
constexpr uint8_t rbsp_stop_byte = 0x80;
constexpr size_t zero_word_size = 3;  // a cabac_zero_word with its emulation prevention: 00 00 03

static_assert(std::endian::native == std::endian::little, "the scan reads eight bytes as one word");

/// Eight bytes read as one word give the pairs of zeros that start at their first seven bytes.
constexpr size_t pair_starts_per_word = 7;

/// The pairs of zeros that start at the first seven of the eight bytes at `at`, each marked by the top bit of its
/// first.
uint64_t zero_pairs(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    constexpr uint64_t low_bits = 0x7F7F7F7F7F7F7F7F;
    const uint64_t zeros = ~(((word & low_bits) + low_bits) | word | low_bits);  // the top bit of each zero byte
    return zeros & zeros >> 8;
}

/// How many bytes of `bytes` come before the first place that needs an emulation prevention byte; all when none does.
/// A picture's slices are written by one thread while the others wait, and AVC-Intra writes half a megabyte a picture:
/// the scan looks for two zeros in a row in words of eight bytes, four at a time, and at single bytes only where it
/// finds them.
size_t safe_run_length(std::span<const uint8_t> bytes) {
    constexpr size_t step = 4 * pair_starts_per_word;
    const size_t size = bytes.size();
    const uint8_t* const data = bytes.data();
    for (size_t first = 0; first + 2 < size;) {  // the first byte of a possible 00 00 0x
        if (first + step + 1 <= size && (zero_pairs(data + first) | zero_pairs(data + first + pair_starts_per_word) |
                                         zero_pairs(data + first + 2 * pair_starts_per_word) |
                                         zero_pairs(data + first + 3 * pair_starts_per_word)) == 0) {
            first += step;
            continue;
        }
        if (first + pair_starts_per_word + 1 <= size && zero_pairs(data + first) == 0) {
            first += pair_starts_per_word;
            continue;
        }
        for (const size_t end = std::min(first + pair_starts_per_word, size - 2); first < end; ++first) {
            if (data[first] == 0 && data[first + 1] == 0 && data[first + 2] <= emulation_prevention_byte) {
                return first + 2;
            }
        }
    }
    return size;
}

/// Hands `put` the escaped form of `bytes`, piece by piece.
template <typename Put>
void escape(std::span<const uint8_t> bytes, Put put) {
    while (!bytes.empty()) {
        const size_t run = safe_run_length(bytes);
        put(bytes.first(run));
        bytes = bytes.subspan(run);
        if (!bytes.empty()) put(std::span(&emulation_prevention_byte, 1));
    }
}

/// Appends `count` bytes, which the caller fills.
std::span<uint8_t> extend(bit_writer& writer, size_t count) {
    bs_ensure_room(writer, count);
    bs_flush(writer);
    writer.next += count;
    return {writer.next - count, count};
}

void append(bit_writer& writer, std::span<const uint8_t> bytes) {
    std::memcpy(extend(writer, bytes.size()).data(), bytes.data(), bytes.size());
}

/// Returns the size of the payload.
size_t put_header_and_rbsp(const bit_writer& rbsp, bit_writer& out, const nal_header_args& args) {
    const uint8_t prefix[] = {0, 0, 0, 1,
                              static_cast<uint8_t>((args.nal_ref_idc & 3) << 5 | (args.nal_unit_type & 31))};
    append(out, std::span(prefix).last(nal_prefix_size(args.start_code)));
    const size_t start = bs_bytes(out).size();
    escape(bs_bytes(rbsp), [&](std::span<const uint8_t> piece) { append(out, piece); });
    return bs_bytes(out).size() - start;
}

size_t shortfall(size_t size, int wanted) {
    return std::max<size_t>(size, std::max(wanted, 0)) - size;
}

/// The bytes of whole zero words that bring a payload to its minimum.
size_t zero_word_bytes(size_t payload, const nal_header_args& args) {
    return (shortfall(payload, args.minimum_payload) + zero_word_size - 1) / zero_word_size * zero_word_size;
}

/// 00 00 03 00 00 03 ..., cut off after `count` bytes.
std::span<uint8_t> put_zero_words(bit_writer& out, size_t count) {
    const std::span<uint8_t> padding = extend(out, count);
    for (size_t i = 0; i < count; ++i) padding[i] = (i + 1) % zero_word_size ? 0 : emulation_prevention_byte;
    return padding;
}

}  // namespace

void nal_write_unit(const bit_writer& rbsp, bit_writer& out, const nal_header_args& args) {
    const size_t payload = put_header_and_rbsp(rbsp, out, args);
    put_zero_words(out, zero_word_bytes(payload, args));
}

size_t nal_unit_size(const bit_writer& rbsp, const nal_header_args& args) {
    size_t payload = 0;
    escape(bs_bytes(rbsp), [&](std::span<const uint8_t> piece) { payload += piece.size(); });
    return nal_prefix_size(args.start_code) + payload + zero_word_bytes(payload, args);
}

void nal_write_unit_fixed_size(const bit_writer& rbsp, bit_writer& out, const nal_header_args& args, int payload_size) {
    if (payload_size < args.minimum_payload) return nal_write_unit(rbsp, out, args);
    const size_t payload = put_header_and_rbsp(rbsp, out, args);
    const std::span<uint8_t> padding = put_zero_words(out, shortfall(payload, payload_size));
    if (!padding.empty()) padding.back() = 0;
}

void nal_put_zero_bytes(bit_writer& out, int count) {
    if (count > 0) std::memset(extend(out, count).data(), 0, count);
}

int nal_write_filler_rbsp(bit_writer& rbsp, int unit_size, bool start_code) {
    bs_reset(rbsp);
    if (unit_size <= nal_prefix_size(start_code)) return 0;
    const int length = unit_size - nal_prefix_size(start_code);
    const std::span<uint8_t> bytes = extend(rbsp, length);
    std::fill(bytes.begin(), bytes.end(), filler_byte);
    bytes.back() = rbsp_stop_byte;
    return length;
}

int nal_write_filler(bit_writer& rbsp, bit_writer& out, int unit_size, bool start_code) {
    if (nal_write_filler_rbsp(rbsp, unit_size, start_code) == 0) return 0;
    nal_write_unit(rbsp, out, {.nal_unit_type = nal_type_filler, .start_code = start_code});
    return unit_size;
}

void nal_write_delimiter(bit_writer& rbsp, bit_writer& out, int primary_pic_type, bool start_code) {
    bs_reset(rbsp);
    bs_ensure_room(rbsp, 1);
    bs_put_bits(rbsp, primary_pic_type, 3);
    bs_trailing_bits(rbsp);
    nal_write_unit(rbsp, out, {.nal_unit_type = nal_type_delimiter, .start_code = start_code});
}

void nal_write_end_of_sequence(bit_writer& out, bool start_code) {
    nal_write_unit(bit_writer{}, out, {.nal_unit_type = nal_type_end_of_sequence, .start_code = start_code});
}

}  // namespace quarnel
