// NAL unit framing, emulation prevention and padding.
#include "bitstream/nal.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace quarnel {
namespace {

constexpr uint8_t emulation_prevention_byte = 0x03;
constexpr uint8_t filler_byte = 0xFF;
constexpr uint8_t rbsp_stop_byte = 0x80;
constexpr size_t zero_word_size = 3;  // a cabac_zero_word with its emulation prevention: 00 00 03

/// How many bytes of `bytes` come before the first place that needs an emulation prevention byte; all when none does.
size_t safe_run_length(std::span<const uint8_t> bytes) {
    // Two zeros in a row put one of them on an odd index, so every second byte is enough to look at.
    for (size_t i = 1; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] != 0) continue;
        if (bytes[i - 1] == 0 && bytes[i + 1] <= emulation_prevention_byte) return i + 1;
        if (bytes[i + 1] == 0 && i + 2 < bytes.size() && bytes[i + 2] <= emulation_prevention_byte) return i + 2;
    }
    return bytes.size();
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
