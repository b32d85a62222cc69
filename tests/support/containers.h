// The containers that docs/hosting.md tells hosts to put the stream into, with the tools that it names.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quarnel::test {

/// Empty when mkvmerge puts the stream into Matroska at `time_scale` / `num_units_in_tick` frames per second, FFmpeg
/// puts that into MP4, and both decode to the frames of the stream itself; else what went wrong. Empty too where
/// mkvmerge is missing: scripts/test installs it.
std::string container_mismatch(std::span<const uint8_t> stream, int32_t time_scale, int32_t num_units_in_tick);

}  // namespace quarnel::test
