// From the host's settings record to the engine's.
#pragma once

#include "h264quarnel.h"
#include "settings/internal_settings.h"

namespace quarnel {

/// Fields without a public counterpart keep what `destination` held. Safe on any record; nothing is clamped.
void api_convert_settings(const enc_settings& source, internal_settings& destination);

input_description api_input_description(const enc_settings& source);

/// `current` with the groups that a running encoder can change taken from `source`. The two-pass state stays.
internal_settings api_convert_update(const enc_settings& source, const internal_settings& current);

}  // namespace quarnel
