// An AVC-Intra access unit that was coded earlier takes the place of a picture. Every change to its units is made in
// place, in a copy, so that the frame keeps its fixed size.
#include "pipeline/splice.h"

#include <algorithm>
#include <array>
#include <vector>

#include "bitstream/avc_intra.h"
#include "bitstream/bit_reader.h"
#include "bitstream/nal.h"
#include "bitstream/nal_reader.h"
#include "settings/core_settings.h"

namespace quarnel {
namespace {

constexpr std::array<uint8_t, 4> start_code = {0, 0, 0, 1};
constexpr size_t delimiter_size = 6;
constexpr uint32_t largest_idr_pic_id = 65535;

/// A place in the packet, stepping from unit to unit.
struct unit_cursor {
    std::span<uint8_t> packet;
    size_t code = 0;  ///< where the unit's 00 00 01 begins

    explicit unit_cursor(std::span<uint8_t> bytes) : packet(bytes), code(nal_find_start_code(bytes, 0)) {}

    bool at_end() const { return code + short_start_code_size >= packet.size(); }
    uint8_t header() const { return packet[code + short_start_code_size]; }
    bool is(int type) const { return !at_end() && nal_type_of(header()) == type; }
    /// Where the unit begins, with the leading zero of a four-byte start code.
    size_t begin() const { return code > 0 && packet[code - 1] == 0 ? code - 1 : code; }

    /// Moves to the next unit, and returns the payload of this one with the zero fill that follows it.
    std::span<uint8_t> take() {
        const size_t payload = code + short_start_code_size + 1;
        code = nal_find_start_code(packet, payload);
        return packet.subspan(payload, code - payload);
    }
};

/// Whether the first `size` bytes of a payload are its RBSP as they stand, needing no emulation prevention and having
/// none. Only such bytes can be changed without moving what follows.
bool is_plain(std::span<const uint8_t> payload, size_t size) {
    for (size_t i = 0; i < size && i + 2 < payload.size(); ++i) {
        if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] <= 3) return false;
    }
    return true;
}

bool begins_with(std::span<const uint8_t> bytes, std::span<const uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

/// The flags in the upper bits of each value stay, though two of them change places.
void pic_splice_rewrite_time_code(std::span<uint8_t> pack, const internal_settings& settings, uint32_t display_number) {
    constexpr int bit6 = 0x40, bit7 = 0x80;
    const auto old = [&](int value) { return pack[umid::value_places[value]]; };
    std::array<int, 4> flags = {old(0) & (bit7 | bit6), old(1) & bit7, old(2) & bit7, old(3) & (bit7 | bit6)};
    if (avc_intra_is_50hz_family(settings)) {
        flags[2] = (old(2) & bit6) << 1;
    } else {
        flags[3] = (old(3) & bit6) << 1 | (old(3) & bit7) >> 1;
    }
    const std::array<uint8_t, 4> digits = avc_intra_time_digits(avc_intra_time_code(settings, display_number));
    for (size_t i = 0; i < digits.size(); ++i) pack[umid::value_places[i]] = static_cast<uint8_t>(digits[i] | flags[i]);
}

/// Blanks the packs that describe the recording which the frame came from.
void blank_recording_packs(std::span<uint8_t> packs) {
    for (; !packs.empty(); packs = packs.subspan(umid::pack_size)) {
        const uint8_t kind = packs.front();
        if (kind == umid::binary_kind || (kind >= 'b' && kind <= 'd')) {
            std::fill_n(packs.begin(), umid::pack_size - 1, umid::unused);
        }
    }
}

/// Accepts the two messages of AVC-Intra, and gives the UMID block the picture's time code.
bool splice_sei(std::span<uint8_t> payload, const internal_settings& settings, uint32_t display_number) {
    const std::vector<uint8_t> rbsp = nal_read_rbsp(payload);
    std::span<const uint8_t> rest = rbsp;
    sei_message_view message;
    if (!sei_take_message(rest, message) || message.type != static_cast<size_t>(sei_payload_type::unregistered) ||
        !begins_with(message.payload, avc_intra_uuid)) {
        return false;
    }
    const std::span<const uint8_t> block = message.payload.subspan(sei_uuid_size);
    const bool is_umid = block.size() == umid::block_size && begins_with(block, umid::name);
    if (!is_umid || block[umid::time_pack] != umid::time_kind) return true;

    // Escapes in the later packs would move the ones behind them, so those are blanked only up to the first.
    constexpr size_t recording_packs = 6;
    const size_t time_pack = block.data() - rbsp.data() + umid::time_pack;
    const size_t first_pack = time_pack + umid::pack_size;
    if (!is_plain(payload, first_pack)) return false;
    size_t packs = recording_packs;
    while (!is_plain(payload, first_pack + packs * umid::pack_size)) --packs;

    pic_splice_rewrite_time_code(payload.subspan(time_pack), settings, display_number);
    blank_recording_packs(payload.subspan(first_pack, packs * umid::pack_size));
    return is_plain(payload, first_pack);
}

/// An idr_pic_id unlike both neighbours' whose code is as long as that of `found`. The pictures' own ids cycle through
/// three values of one code length, so among those only the picture's own is safe on both sides.
std::optional<uint32_t> choose_idr_pic_id(uint32_t found, uint32_t own, const splice_state& state) {
    if (ue_length(found) == ue_length(own)) return own;
    if (found != state.last_idr_pic_id) return found;
    const uint32_t other = ((found + 1) ^ 1) - 1;
    return other <= largest_idr_pic_id ? std::optional(other) : std::nullopt;
}

/// Gives one slice the idr_pic_id `chosen`, which the picture's first slice decides.
bool splice_slice(std::span<uint8_t> payload, const sequence_parameters& sps, uint32_t own_id,
                  const splice_state& state, std::optional<uint32_t>& chosen) {
    bit_reader reader = bs_reader_init(payload);
    for (int i = 0; i < 3; ++i) bs_reader_read_ue(reader);  // first_mb_in_slice, slice_type, pic_parameter_set_id
    bs_reader_skip(reader, sps.log2_max_frame_num_minus4 + 4);
    if (!sps.frame_mbs_only_flag && bs_reader_read(reader, 1)) bs_reader_skip(reader, 1);  // the two field flags
    bit_patcher patcher{payload, reader.position};
    const uint32_t found = bs_reader_read_ue(reader);
    const size_t bytes_read = (reader.position + 7) / 8;
    if (reader.error || found > largest_idr_pic_id || !is_plain(payload, bytes_read)) return false;

    if (!chosen) chosen = choose_idr_pic_id(found, own_id, state);
    if (!chosen || ue_length(*chosen) != ue_length(found)) return false;
    return bs_patcher_write(patcher, *chosen + 1, ue_length(found)) && is_plain(payload, bytes_read);
}

/// Rewrites the units from the cursor on. Returns the slices' idr_pic_id, or nothing when the packet is rejected.
std::optional<uint32_t> splice_units(unit_cursor cursor, const splice_state& state, const core_settings& core,
                                     const picture_record& picture) {
    std::optional<uint32_t> idr_pic_id;
    while (!cursor.at_end()) {
        const uint8_t header = cursor.header();
        const std::span<uint8_t> payload = cursor.take();
        bool accepted = !(header & nal_forbidden_bit);
        switch (nal_type_of(header)) {
            case nal_type_idr_slice:
                accepted = accepted && splice_slice(payload, core.sps, picture.idr_pic_id, state, idr_pic_id);
                break;
            case nal_type_sei: accepted = accepted && splice_sei(payload, core.settings, picture.display_number); break;
            case nal_type_sps:  // out of its place, it belongs to a further access unit
            case nal_type_delimiter: accepted = false; break;
            default: break;
        }
        if (!accepted) return std::nullopt;
    }
    return idr_pic_id;
}

/// Moves past an SPS, its extension, a PPS and the filler unit that follows them.
bool pic_splice_skip_parameter_sets(unit_cursor& cursor) {
    cursor.take();
    if (cursor.is(nal_type_sps_extension)) cursor.take();
    if (!cursor.is(nal_type_pps)) return false;
    cursor.take();
    if (cursor.is(nal_type_filler)) cursor.take();
    return true;
}

void append(bit_writer& out, std::span<const uint8_t> bytes) {
    bs_ensure_room(out, bytes.size());
    out.next = std::copy(bytes.begin(), bytes.end(), out.next);
}

}  // namespace

bool pic_splice_access_unit(splice_state& state, const core_settings& core, picture_record& picture,
                            std::span<const uint8_t> packet, bit_writer& rbsp, bit_writer& out) {
    bs_reset(out);
    if (!begins_with(packet, start_code)) return false;
    std::vector<uint8_t> bytes(packet.begin(), packet.end());
    unit_cursor cursor(bytes);

    const bool has_delimiter = cursor.is(nal_type_delimiter);
    if (has_delimiter) cursor.take();
    if (cursor.at_end() || (has_delimiter && cursor.begin() != delimiter_size)) return false;
    const size_t behind_delimiter = cursor.begin();
    const bool has_parameter_sets = cursor.is(nal_type_sps);
    if (has_parameter_sets && !pic_splice_skip_parameter_sets(cursor)) return false;

    const std::optional<uint32_t> idr_pic_id = splice_units(cursor, state, core, picture);
    if (!idr_pic_id) return false;

    const bool first_picture = picture.decode_number == 0;
    if (has_delimiter) {
        append(out, packet.first(delimiter_size));
    } else {
        nal_write_delimiter(rbsp, out, 0, true);
    }
    if (first_picture && !has_parameter_sets) avc_intra_write_parameter_sets(rbsp, out, core);
    append(out, std::span(bytes).subspan(first_picture ? behind_delimiter : cursor.begin()));

    picture.sps_written = picture.pps_written = first_picture;
    state.last_idr_pic_id = idr_pic_id;
    return true;
}

}  // namespace quarnel
