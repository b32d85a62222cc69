// An AVC-Intra access unit that was coded earlier takes the place of a picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bitstream/bit_writer.h"
#include "picture/picture_record.h"

namespace quarnel {

struct core_settings;

/// Reset it (`state = {}`) whenever a picture is coded in the ordinary way.
struct splice_state {
    std::optional<uint32_t> last_idr_pic_id;  ///< of the previous picture, when that was spliced
};

/// Makes `out` the access unit `packet` (Annex B bytes, not trusted and not changed), brought in line with the stream:
/// a delimiter, parameter sets in the first picture only, the picture's time code, an idr_pic_id unlike its
/// neighbours'. Sets picture.sps_written and pps_written. `rbsp` is scratch; both writers grow as needed.
/// False when the packet is rejected: `out` is then empty, and the picture is to be coded in the ordinary way.
[[nodiscard]] bool pic_splice_access_unit(splice_state& state, const core_settings& core, picture_record& picture,
                                          std::span<const uint8_t> packet, bit_writer& rbsp, bit_writer& out);

}  // namespace quarnel
