// What comes before the slices of an access unit: delimiter, parameter sets and SEI, in their order.
#pragma once

#include "bitstream/bit_writer.h"
#include "picture/picture_record.h"
#include "pipeline/input_frame.h"
#include "settings/core_settings.h"

namespace quarnel {

/// Appends the units to `out`, notes in `picture` which parameter sets they hold, and marks the user data that goes out
/// as written. The disc formats that repeat the PPS with every picture have core.pps take the picture's reference
/// counts. `rbsp` is scratch. Returns whether `sequence_user_data`, which may be null, had its turn.
bool pic_write_headers(bit_writer& rbsp, bit_writer& out, core_settings& core, picture_record& picture,
                       const frame_options& options, sei_user_data* sequence_user_data);

/// The PPS of the first access unit, an IDR picture without references. Where the PPS goes out with every picture, it
/// has one active reference in each list; elsewhere it is core.pps.
picture_parameters pic_first_pps(const core_settings& core);

}  // namespace quarnel
