// The scaling-matrix and rounding-offset text files: groups of a list name, "=" and 16 or 64 integers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/scaling_lists.h"

namespace quarnel {

/// In 1/1024 of the quantisation step, in raster order, as the file gave them: not yet clamped.
struct rounding_offset_sets {
    /// Index 3 * component (Y, Cb, Cr) + situation (intra in I slices, intra in P and B slices, inter).
    std::array<std::array<int32_t, 16>, 9> offsets4x4{};
    /// Luma, by situation.
    std::array<std::array<int32_t, 64>, 3> offsets8x8{};
};

// Both readers return result_ok, or result_failed for a missing, empty or malformed file. What was stored before a
// failure stays stored, and a list that the file does not name keeps its values.

/// Marks the lists that it stores as present. Fails at once when a list is present already.
int qm_read_scaling_file(const std::string& file_name, scaling_lists& lists);
int qm_read_offsets_file(const std::string& file_name, rounding_offset_sets& offsets);

}  // namespace quarnel
