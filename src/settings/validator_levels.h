// The validator's view of levels and of the HRD. Its limits differ here and there from those that the engine applies.
#pragma once

#include <cstdint>

#include "settings/validation.h"

namespace quarnel {

enum class hrd_kind { nal, vcl };

// Limits of a level for a profile_id; 0 for a level that does not exist.
int32_t chk_level_limit(int32_t profile_id, int32_t level_id, hrd_kind kind);  ///< bit/s
int32_t chk_level_cpb_size(int32_t profile_id, int32_t level_id);              ///< bytes
int32_t chk_level_max_dpb(int32_t level_id);                                   ///< bytes

/// The smallest scale that leaves `value >> (base + scale)` at most 16 bits long. `value` is not negative.
int chk_scale_shift(int64_t value, int base);

/// Rounds down to a multiple of 2^shift, but not to 0.
int64_t chk_round_down(int64_t value, int shift);

/// Macroblock rows of a frame; an even number when it may hold fields.
int32_t chk_height_mbs(int32_t height, bool fields);

// The checks below need a picture size that is in range.

void chk_level_defined(validation& run);

/// Holds the settings to level_id.
void chk_fixed_level(validation& run);

/// Holds level_id to the settings.
void chk_level_search(validation& run);

/// The CPB holds a group of B pictures, and the HRD parameters can carry rate and size exactly.
void chk_hrd_model(validation& run);

void chk_buffer_fullness(validation& run);

}  // namespace quarnel
