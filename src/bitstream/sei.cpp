// The SEI messages of an access unit (H.264 Annex D).
#include "bitstream/sei.h"

#include <cmath>
#include <numeric>

#include "bitstream/avc_intra.h"
#include "bitstream/nal.h"
#include "bitstream/sei_message.h"
#include "bitstream/time_code.h"
#include "settings/core_settings.h"

namespace quarnel {
namespace {

// Chooses the SEI messages of an access unit and writes them as NAL units. sei_messages_due cuts
// the request down to what the settings, the VUI and the first item allow; sei_write_nals then
// takes the message types in a fixed order, gathers messages in `rbsp` and closes them into units
// on `out`. Payload field widths come from the HRD records that the SPS writer sends, so both must
// see the same values.
constexpr uint8_t t35_extended_country = 0xFF;

enum counting_type { count_without_drops = 1, count_with_drop_frames = 4 };  // Table D-3
enum field_pic_struct { pic_struct_top = 1, pic_struct_bottom = 2 };

void put_buffering_period(bit_writer& payload, const sequence_parameters& sps, const picture_record& picture) {
    const auto put_delays = [&](const hrd_parameters& hrd) {
        const int length = hrd.initial_cpb_removal_delay_length_minus1 + 1;
        // The width must be the one the SPS announced for this HRD; both HRDs get the same delay,
        // cut to their own widths.
        bs_put_low_bits(payload, picture.initial_cpb_delay, length);
        bs_put_bits(payload, 0, length);  // initial_cpb_removal_delay_offset
    };
    bs_put_ue(payload, sps.seq_parameter_set_id);
    if (sps.vui.nal_hrd_parameters_present_flag) put_delays(sps.vui.nal_hrd);
    if (sps.vui.vcl_hrd_parameters_present_flag) put_delays(sps.vui.vcl_hrd);
}

/// The HRD parameters that a decoder takes its field lengths from. Absent ones hold the lengths that it infers.
const hrd_parameters& announced_hrd(const vui_parameters& vui) {
    return vui.vcl_hrd_parameters_present_flag && !vui.nal_hrd_parameters_present_flag ? vui.vcl_hrd : vui.nal_hrd;
}

/// Whether there are 60000/1001 ticks per second. A large odd tick may have been rounded up from such a rate.
bool has_ntsc_tick(const vui_parameters& vui) {
    // Clearing the low bit undoes the rounding: 2003 at a time scale of 120000 becomes 2002, the
    // divisor is 2, and 2003 / 2 truncates to 1001. 1001 itself is odd and has to be left alone.
    const uint32_t tick = vui.num_units_in_tick > 1001 ? vui.num_units_in_tick & ~1u : vui.num_units_in_tick;
    const uint32_t divisor = std::gcd(vui.time_scale, tick);
    return vui.num_units_in_tick / divisor == 1001 && vui.time_scale / divisor == 60000;
}

time_code time_code_at(const core_settings& core, uint32_t ticks) {
    const vui_parameters& vui = core.sps.vui;
    if (core.settings.drop_frame_timecode && has_ntsc_tick(vui)) return sei_tc_drop_frame(ticks / 2);
    const double ticks_per_second = static_cast<double>(vui.time_scale) / vui.num_units_in_tick;
    // A rate below about one tick a second could round to 0 ticks, so time is counted in seconds
    // instead.
    if (ticks_per_second <= 0.99) return sei_tc_of_seconds(std::llround(ticks / ticks_per_second));
    time_code code = sei_tc_nondrop(ticks, std::llround(ticks_per_second));
    // The count above was in ticks, two to a frame: tick 49 of a second at 50 ticks lies in frame
    // 24.
    code.frames /= 2;
    return code;
}

/// Seconds, minutes and hours, each behind its flag; leading zeros are left out.
void put_flagged_time(bit_writer& payload, const time_code& code) {
    bs_put_flag(payload, true);
    bs_put_bits(payload, code.seconds, 6);
    bs_put_flag(payload, code.minutes || code.hours);
    // Hours can only follow minutes, so 1:00:05 sends its zero minutes, while 0:00:05 ends after
    // eight bits.
    if (!code.minutes && !code.hours) return;
    bs_put_bits(payload, code.minutes, 6);
    bs_put_flag(payload, code.hours != 0);
    if (code.hours) bs_put_bits(payload, code.hours, 5);
}

void put_clock_timestamp(bit_writer& payload, const core_settings& core, uint32_t ticks) {
    const vui_parameters& vui = core.sps.vui;
    const time_code code = time_code_at(core, ticks);
    bs_put_bits(payload, core.settings.InterlaceMode != interlace_none, 2);  // ct_type
    // Each counted frame lasts two ticks, which is why time_code_at halves its counts.
    bs_put_flag(payload, true);                                              // nuit_field_based_flag
    bs_put_bits(payload, code.drop_frame ? count_with_drop_frames : count_without_drops, 5);
    bs_put_flag(payload, false);  // full_timestamp_flag
    bs_put_flag(payload, false);  // discontinuity_flag
    bs_put_flag(payload, code.follows_drop());
    bs_put_low_bits(payload, code.frames, 8);
    put_flagged_time(payload, code);
    // The odd tick that halving drops comes back here: tick 7 is frame 3 plus one
    // num_units_in_tick. A length of 0 writes nothing.
    bs_put_low_bits(payload, ticks % 2 * vui.num_units_in_tick, announced_hrd(vui).time_offset_length);
}

void put_picture_timing(bit_writer& payload, const core_settings& core, const picture_record& picture,
                        uint32_t field_adjustment) {
    const vui_parameters& vui = core.sps.vui;
    if (vui.has_hrd()) {
        const hrd_parameters& hrd = announced_hrd(vui);
        // The shift turns the delays into the doubled ticks that ps_write_vui announces.
        bs_put_low_bits(payload, picture.cpb_removal_delay >> vui.double_tick, hrd.cpb_removal_delay_length_minus1 + 1);
        bs_put_low_bits(payload, picture.dpb_output_delay >> vui.double_tick, hrd.dpb_output_delay_length_minus1 + 1);
    }
    if (!vui.pic_struct_present_flag) return;
    uint32_t pic_struct = picture.pic_struct;
    if (picture.is_field()) pic_struct = picture.flags & picture_bottom_field ? pic_struct_bottom : pic_struct_top;
    bs_put_bits(payload, pic_struct, 4);
    const uint32_t ticks = picture.display_time + field_adjustment + core.settings.PulldownTimestampOffset;
    // A decoder reads one flag for each timestamp that pic_struct implies, so the flags are sent
    // even when WriteTS is off.
    for (int i = 0; i < clock_timestamps_of_pic_struct[pic_struct]; ++i) {
        bs_put_flag(payload, core.settings.WriteTS != 0);
        if (core.settings.WriteTS) put_clock_timestamp(payload, core, ticks);
    }
}

void put_pan_scan(bit_writer& payload, const core_settings& core) {
    constexpr uint32_t disc_rect_id = 0x44564432;  // "2DVD", the first character lowest
    constexpr int narrow_width = 544;
    constexpr int narrow_margin = 32;
    const int type = core.settings.VideoType;
    const bool disc = type == video_type_high_dvd || type == video_type_hd_dvd;
    const int margin = disc && core.luma.width == narrow_width ? narrow_margin : 0;

    bs_put_ue(payload, disc ? disc_rect_id : 0);
    bs_put_flag(payload, false);  // pan_scan_rect_cancel_flag
    bs_put_ue(payload, 0);        // pan_scan_cnt_minus1
    // Left, right, top, bottom, in sixteenths of a luma sample: 32 trims two samples from each
    // side, 544 to 540.
    for (const int offset : {margin, -margin, 0, 0}) bs_put_se(payload, offset);
    bs_put_ue(payload, 0);  // pan_scan_rect_repetition_period
}

/// The country code, perhaps its extension, and one byte at least.
bool is_registered_data(sei_item item) {
    return item.size() >= 2 && (item[0] != t35_extended_country || item.size() >= 3);
}

}  // namespace

uint32_t sei_messages_due(const core_settings& core, const sei_request& request) {
    uint32_t due = request.messages & core.settings.SeiMask;
    // Added after the mask, so SeiMask cannot hold this message back; the HRD test below still
    // can.
    if (request.period_with_timing && (due & sei_picture_timing)) due |= sei_buffering_period;
    // Without an HRD a buffering period has nothing to say, and D.2.2 allows none.
    if (!core.sps.vui.has_hrd()) due &= ~sei_buffering_period;
    if (!core.sps.vui.has_hrd() && !core.sps.vui.pic_struct_present_flag) due &= ~sei_picture_timing;
    const sei_item item = request.items.empty() ? sei_item{} : request.items.front();
    if (!is_registered_data(item)) due &= ~sei_registered_data;
    // For AVC-Intra the item's size is not tested here, as sei_write_nals hands all items to
    // sei_write_avc_intra instead of writing the first.
    if (item.size() < sei_uuid_size && !core.settings.is_avc_intra()) due &= ~sei_unregistered_data;
    return due;
}

void sei_write_nals(bit_writer& rbsp, bit_writer& out, const core_settings& core, const picture_record& picture,
                    const sei_request& request) {
    const uint32_t due = sei_messages_due(core, request);
    const auto close_unit = [&] {
        // Nothing gathered means no unit, so closing twice does no harm.
        if (bs_bit_position(rbsp) == 0) return;
        bs_trailing_bits(rbsp);
        nal_write_unit(rbsp, out, {nal_ref_none, nal_type_sei, 0, core.settings.AnnexB != 0});
        bs_reset(rbsp);
    };
    // Whether to write the message; it gets a unit of its own if the settings ask for that.
    const auto begin = [&](sei_message_bits message) {
        // Closing comes before the test, so what was gathered ends up in its own unit even if this
        // message is not due.
        if (core.settings.WriteSingleSEI) close_unit();
        return (due & message) != 0;
    };

    // Old scratch contents would otherwise be framed with the first unit.
    bs_reset(rbsp);
    // The standard wants a buffering period ahead of the access unit's other messages, so this
    // block stays first.
    if (begin(sei_buffering_period)) {
        sei_put_syntax(rbsp, sei_payload_type::buffering_period,
                       [&](bit_writer& payload) { put_buffering_period(payload, core.sps, picture); });
    }
    if (begin(sei_picture_timing)) {
        sei_put_syntax(rbsp, sei_payload_type::picture_timing, [&](bit_writer& payload) {
            put_picture_timing(payload, core, picture, request.field_adjustment);
        });
    }
    if (begin(sei_pan_scan)) {
        sei_put_syntax(rbsp, sei_payload_type::pan_scan, [&](bit_writer& payload) { put_pan_scan(payload, core); });
    }
    if (begin(sei_registered_data)) sei_put_message(rbsp, sei_payload_type::registered, request.items.front());
    if (begin(sei_unregistered_data)) {
        if (core.settings.is_avc_intra()) {
            // The gathered messages go out first to keep the order; the return skips only a
            // close_unit with nothing left to close.
            close_unit();
            return sei_write_avc_intra(rbsp, out, core.settings, picture.display_number, request.items);
        }
        sei_put_message(rbsp, sei_payload_type::unregistered, request.items.front());
    }
    close_unit();
}

}  // namespace quarnel
