// H.264 8.7 as the text has it, one line of samples at a time, finding neighbours by geometry alone.
#pragma once

#include <vector>

#include "picture/slice_desc.h"

namespace quarnel {

/// Filters one component of the macroblock `mb` of `slice` in `samples`, a plane without a border.
void naive_deblock(const slice_desc& slice, const mb_record& mb, int component, std::vector<int>& samples);

}  // namespace quarnel
