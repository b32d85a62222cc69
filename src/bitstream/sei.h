// The SEI messages of an access unit (H.264 Annex D).
#pragma once

#include <cstdint>
#include <span>

#include "bitstream/bit_writer.h"
#include "picture/picture_record.h"
#include "settings/internal_settings.h"

namespace quarnel {

struct core_settings;

/// The bits of sei_request::messages and of the setting SeiMask.
enum sei_message_bits : uint32_t {
    sei_buffering_period = sei_mask_buffering_period,
    sei_picture_timing = sei_mask_picture_timing,
    sei_pan_scan = sei_mask_pan_scan,
    sei_registered_data = sei_mask_registered_user_data,
    sei_unregistered_data = sei_mask_unregistered_user_data,
};

/// The bytes of one of the host's user-data items.
using sei_item = std::span<const uint8_t>;

/// One group of messages.
struct sei_request {
    uint32_t messages = 0;            ///< sei_message_bits; those that SeiMask lacks are not written
    bool period_with_timing = false;  ///< a picture timing brings a buffering period with it
    uint32_t field_adjustment = 0;    ///< the host's, recorded with the frame; moves the time stamps
    /// User data is the first item, and is left out when that is too short for its kind. AVC-Intra looks through all
    /// of them for its UMID and VANC data, and needs none.
    std::span<const sei_item> items;
};

/// The sei_message_bits that sei_write_nals would write, so that the caller knows whether a buffering period goes out.
uint32_t sei_messages_due(const core_settings& core, const sei_request& request);

/// Appends the group to `out` as finished NAL units: one, or one per message with WriteSingleSEI, or none. In an
/// AVC-Intra stream the unregistered user data is the UMID and VANC units, zero-filled to their fixed size.
/// `rbsp` is scratch. Both writers grow as needed.
void sei_write_nals(bit_writer& rbsp, bit_writer& out, const core_settings& core, const picture_record& picture,
                    const sei_request& request);

}  // namespace quarnel
