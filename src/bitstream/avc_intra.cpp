// What an AVC-Intra access unit carries in front of its slices: parameter sets and user data, both of a fixed size.
#include "bitstream/avc_intra.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "bitstream/nal.h"
#include "bitstream/parameter_sets.h"

namespace quarnel {
namespace {

using umid_block = std::array<uint8_t, umid::block_size>;

constexpr int last_1080_line_format = 4;
constexpr std::string_view vanc_name = "VANC";

struct user_data_sizes {
    size_t area;          ///< of both units with their fill
    size_t default_vanc;  ///< bytes behind the name
};
constexpr user_data_sizes sizes_1080_lines = {9210, 5760};
constexpr user_data_sizes sizes_720_lines = {5114, 2880};

/// Per IntraFormatIndex, for class 50.
constexpr std::array<uint8_t, 10> class_codes = {1, 2, 3, 4, 3, 8, 9, 8, 9, 8};
constexpr uint8_t class_100_bit = 32;
// Byte 5 of the source pack, thus byte 25 of the block.
constexpr size_t class_code_place = umid::source_pack + 5;
constexpr uint8_t drop_frame_bit = 0x40;

// Both limits guard the callers' arithmetic: a tick of 0 units does not divide by zero, and the
// rate never falls below 1.
double frame_rate(const internal_settings& settings) {
    return std::max(1.0, static_cast<double>(settings.TimeScale) / std::max(settings.NumUnitsInTick, 1));
}

bool has_text(sei_item item, size_t place, std::string_view text) {
    return item.size() >= place + text.size() && std::equal(text.begin(), text.end(), item.begin() + place);
}

// A negative index would wrap to a huge size_t, so the one comparison catches both ends and yields
// 0. Index 3 gives 4, or 4 | 32 = 36 for class 100.
uint8_t class_code(const internal_settings& settings) {
    const auto index = static_cast<size_t>(settings.IntraFormatIndex);
    if (index >= class_codes.size()) return 0;
    return class_codes[index] | (settings.VideoType == video_type_intra_class100 ? class_100_bit : 0);
}

// Writes places 2, 3, 5 and 6 of the pack and leaves its kind and the other bytes alone. `values`
// must hold at least four bytes.
void set_pack_values(umid_block& block, size_t pack, std::span<const uint8_t> values) {
    for (size_t i = 0; i < umid::value_places.size(); ++i) block[pack + umid::value_places[i]] = values[i];
}

/// An item of the host is "UMID", one byte, the name of a pack, and that pack's values.
void apply_umid_item(umid_block& block, sei_item item) {
    constexpr size_t pack_name = 5;
    constexpr size_t values = 9;
    // The shortest usable item has 13 bytes: 4 of "UMID", 1 skipped, 4 of the pack's name and 4
    // values. Anything shorter is ignored, which keeps subspan() and the copy inside the item.
    if (!has_text(item, 0, "UMID") || item.size() < values + umid::value_places.size()) return;
    if (has_text(item, pack_name, "TIME")) set_pack_values(block, umid::time_pack, item.subspan(values));
    if (has_text(item, pack_name, "BINA")) set_pack_values(block, umid::binary_pack, item.subspan(values));
}

umid_block make_umid_block(const internal_settings& settings, uint32_t display_number,
                           std::span<const sei_item> items) {
    umid_block block;
    block.fill(umid::unused);
    std::copy(umid::name.begin(), umid::name.end(), block.begin());
    block[umid::time_pack] = umid::time_kind;
    block[umid::binary_pack] = umid::binary_kind;
    block[umid::source_pack] = umid::source_kind;
    block[class_code_place] = class_code(settings);

    const time_code code = avc_intra_time_code(settings, display_number);
    std::array<uint8_t, 4> digits = avc_intra_time_digits(code);
    // Drop-frame counting runs at 30 frames per second, so the BCD frames byte ends at 0x29 and
    // bit 6 is free for the flag.
    if (code.drop_frame) digits[0] |= drop_frame_bit;
    set_pack_values(block, umid::time_pack, digits);
    // Comes after the computed time code, so that a TIME item of the host replaces it, flag
    // included. Among items for the same pack the last one wins.
    for (const sei_item item : items) apply_umid_item(block, item);
    return block;
}

// Starts `rbsp` afresh, so a payload made earlier must have been written out as a unit before this
// is called again.
void make_user_data_rbsp(bit_writer& rbsp, sei_item data) {
    bs_reset(rbsp);
    sei_put_message(rbsp, sei_payload_type::unregistered, avc_intra_uuid, data);
    bs_trailing_bits(rbsp);
}

/// False when the host's data is plainly too long.
bool make_vanc_rbsp(bit_writer& rbsp, const user_data_sizes& sizes, std::span<const sei_item> items) {
    // Without data from the host the unit still goes out, with the name and 0xFF bytes: 4 + 5760
    // for 1080 lines.
    if (items.empty()) {
        std::vector<uint8_t> blank(vanc_name.size() + sizes.default_vanc, 0xFF);
        std::copy(vanc_name.begin(), vanc_name.end(), blank.begin());
        make_user_data_rbsp(rbsp, blank);
        return true;
    }
    // The first item that begins with "VANC" is taken, or else the first item whatever it begins
    // with.
    const auto named = std::find_if(items.begin(), items.end(), [](sei_item i) { return has_text(i, 0, vanc_name); });
    const sei_item data = named != items.end() ? *named : items.front();
    if (std::max(data.size(), items.front().size()) > sizes.area) return false;
    make_user_data_rbsp(rbsp, data);
    return true;
}

}  // namespace

bool avc_intra_is_50hz_family(const internal_settings& settings) {
    const double rate = frame_rate(settings);
    // Exact comparison works because a whole-number ratio such as 50 / 2 divides without rounding.
    return rate == 25 || rate == 50 || rate == 100;
}

time_code avc_intra_time_code(const internal_settings& settings, uint32_t display_number) {
    const double rate = frame_rate(settings);
    const int frames_per_count = rate >= 50 ? 2 : 1;
    // Halving the display number gives frames, and from 50 per second on a second halving gives
    // pairs: at 59.94, number 100 with no offset becomes count 25.
    const uint32_t count = (settings.PicNumOffset + display_number) / 2 / frames_per_count;
    const bool ntsc = (rate > 29 && rate < 30) || (rate > 59 && rate < 60);
    if (settings.drop_frame_timecode && ntsc) return sei_tc_drop_frame(count);
    // Rounding gives the whole number of counts per second: 23.976 becomes 24, and 59.94, counted
    // in pairs, becomes 30.
    return sei_tc_nondrop(count, std::llround(rate / frames_per_count));
}

std::array<uint8_t, 4> avc_intra_time_digits(const time_code& code) {
    // One decimal digit per half byte: 29 becomes 0x29.
    const auto bcd = [](int value) { return static_cast<uint8_t>(value / 10 % 10 << 4 | value % 10); };
    return {bcd(code.frames), bcd(code.seconds), bcd(code.minutes), bcd(code.hours)};
}

void avc_intra_write_parameter_sets(bit_writer& rbsp, bit_writer& out, const core_settings& core) {
    constexpr int parameter_set_area = 256;
    constexpr int filler_size = 6;
    const bool start_code = core.settings.AnnexB != 0;
    // Measured from the start of `out`, so a delimiter already there counts towards the first 256
    // bytes.
    const auto written = [&] { return static_cast<int>(bs_bit_position(out) / 8); };

    ps_write_sps_units(rbsp, out, core.sps, core.sps_ext, start_code);
    nal_put_zero_bytes(out, parameter_set_area - written());
    // Taken after the SPS has been filled up, so the PPS area ends at byte 512. Each parameter set
    // has to fit its area, or the fill count turns negative.
    const int pps_end = written() + parameter_set_area;
    ps_write_pps_unit(rbsp, out, core.sps, core.pps, start_code);
    nal_put_zero_bytes(out, pps_end - written());
    nal_write_filler(rbsp, out, filler_size, start_code);
}

void sei_write_avc_intra(bit_writer& rbsp, bit_writer& out, const internal_settings& settings, uint32_t display_number,
                         std::span<const sei_item> items) {
    const user_data_sizes& sizes =
        settings.IntraFormatIndex <= last_1080_line_format ? sizes_1080_lines : sizes_720_lines;
    const nal_header_args args{nal_ref_none, nal_type_sei, 0, settings.AnnexB != 0};
    // Fixed before the first unit is written, so that whatever the two units take, the fill ends
    // at the same distance from the start.
    const size_t end = bs_bit_position(out) / 8 + sizes.area;
    const auto room = [&] { return end - bs_bit_position(out) / 8; };

    make_user_data_rbsp(rbsp, make_umid_block(settings, display_number, items));
    nal_write_unit(rbsp, out, args);
    // Emulation prevention can add half as much again, so only the finished unit tells whether it fits.
    if (make_vanc_rbsp(rbsp, sizes, items) && nal_unit_size(rbsp, args) <= room()) nal_write_unit(rbsp, out, args);
    nal_put_zero_bytes(out, static_cast<int>(room()));
}

}  // namespace quarnel
