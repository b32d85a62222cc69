// The engine never trusts a settings record: the clamp brings every field into its range and into the rules of the
// profile, the level and the AVC-Intra formats.
#pragma once

#include "settings/internal_settings.h"

namespace quarnel {

/// Works in place on any record. Returns result_ok, result_changed or result_unattainable.
int seq_clamp_settings(internal_settings& settings, const input_description& description);

/// result_ok when the clamp would leave the record alone, else result_unattainable.
int seq_verify_settings(const internal_settings& settings, const input_description& description);

/// Clamps, then verifies: a record passes only when one clamp makes it stable.
int seq_check_settings(internal_settings& settings, const input_description& description);

/// Sets the coding tools for PerformanceLevel, then clamps. Returns false, and changes nothing, when
/// PerformanceLevelLock is set or the level is not 0 to 15.
bool seq_set_performance_level(internal_settings& settings, const input_description& description);

}  // namespace quarnel
