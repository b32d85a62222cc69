// What an AVC-Intra access unit carries in front of its slices: parameter sets and user data, both of a fixed size.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bitstream/bit_writer.h"
#include "bitstream/sei.h"
#include "bitstream/sei_message.h"
#include "bitstream/time_code.h"
#include "settings/core_settings.h"

namespace quarnel {

/// The tag of both user-data messages.
inline constexpr std::array<uint8_t, sei_uuid_size> avc_intra_uuid = {0xF7, 0x49, 0x3E, 0xB3, 0xD4, 0x00, 0x47, 0x96,
                                                                      0x86, 0x86, 0xC9, 0x70, 0x7B, 0x64, 0x37, 0x2A};

/// The UMID block is its name, then packs of eight bytes that each begin with their kind.
namespace umid {

inline constexpr size_t block_size = 481;
inline constexpr std::array<uint8_t, 4> name = {'U', 'M', 'I', 'D'};
inline constexpr size_t pack_size = 8;
inline constexpr uint8_t unused = 0xFF;

inline constexpr size_t time_pack = 4;  ///< places in the block
inline constexpr size_t binary_pack = 12;
inline constexpr size_t source_pack = 20;
inline constexpr uint8_t time_kind = 19;
inline constexpr uint8_t binary_kind = 20;
inline constexpr uint8_t source_kind = 0x60;

/// The places of a pack's four values; of a time code: frames, seconds, minutes, hours.
inline constexpr std::array<size_t, 4> value_places = {2, 3, 5, 6};

}  // namespace umid

/// 25, 50 or 100 frames per second, whose time codes place their flags differently.
bool avc_intra_is_50hz_family(const internal_settings& settings);

/// The time code of the picture with this display number. From 50 frames per second on it counts pairs of frames.
time_code avc_intra_time_code(const internal_settings& settings, uint32_t display_number);

/// Frames, seconds, minutes and hours in BCD, without flags.
std::array<uint8_t, 4> avc_intra_time_digits(const time_code& code);

/// For the first access unit, of which `out` holds at most the delimiter: the SPS, zero-filled up to byte 256, the PPS,
/// filled to 256 bytes, and a filler unit as long as the delimiter that the later access units begin with.
void avc_intra_write_parameter_sets(bit_writer& rbsp, bit_writer& out, const core_settings& core);

/// The UMID and VANC units, zero-filled to their fixed size. VANC data that would not fit is left out.
void sei_write_avc_intra(bit_writer& rbsp, bit_writer& out, const internal_settings& settings, uint32_t display_number,
                         std::span<const sei_item> items);

}  // namespace quarnel
