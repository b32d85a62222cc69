// Complete settings for the named formats and devices, and the levels that trade speed against quality.
#pragma once

#include <cstdint>

#include "h264quarnel.h"

namespace quarnel {

/// Fills the whole record and returns the preset's name. The AVC-Intra classes keep the record's size and frame rate
/// when none of them is 0.
const char* preset_defaults(enc_settings& settings, int32_t preset, bool pal);

/// The same, but an AVC-Intra class is set up for this size and rate.
const char* preset_defaults_ext(enc_settings& settings, int32_t preset, bool pal, int32_t width, int32_t height,
                                double frame_rate);

/// Sets the coding tools for a level of 0 to 15, then has the validator correct the record and raise level_id.
/// Does nothing for a higher level or an AVC-Intra class.
void preset_performance_level(enc_settings& settings, uint32_t level);

}  // namespace quarnel
