// The public validator: checks a host's record against profile, level, HRD and device rules, and can correct it.
#pragma once

#include <cstdint>

#include "h264quarnel.h"

namespace quarnel {

/// Prints one coded message per broken rule; `options` are H264Q_CHECK_*. Both pointers may be null.
/// Returns H264Q_OK, H264Q_FAILED or H264Q_ADJUSTED. The picture size is always brought into range, and the time base
/// always made to agree with the frame rate.
int chk_validate_settings(resource_callback get, enc_settings* settings, uint32_t options);

}  // namespace quarnel
