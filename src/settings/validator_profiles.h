// The validator's rules per profile: the range of each field, and the fields that depend on others.
#pragma once

#include "settings/validation.h"

namespace quarnel {

/// Checks profile_id and every field that has a range. The picture size is in range afterwards, whatever the options.
void chk_profile_rules(validation& run);

/// Interlacing excludes reference B pictures, and the average bit rate stays within the maximum.
void chk_dependent_rules(validation& run);

/// The lowest and the highest levels are progressive only.
void chk_level_required_value(validation& run);

}  // namespace quarnel
