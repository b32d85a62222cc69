// Time codes: hours, minutes, seconds and frames from a count of frames.
#pragma once

#include <cstdint>

namespace quarnel {

struct time_code {
    int hours = 0;  ///< 0..23
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    bool drop_frame = false;

    /// The first frame after two dropped numbers.
    bool follows_drop() const { return drop_frame && minutes % 10 != 0 && seconds == 0 && frames == 2; }
    bool operator==(const time_code&) const = default;
};

time_code sei_tc_of_seconds(uint64_t seconds);

/// `frames_per_second` is at least 1.
time_code sei_tc_nondrop(uint64_t frame_count, uint64_t frames_per_second);

/// At 30000/1001 frames per second: the numbers 0 and 1 are left out at the start of every minute but each tenth.
time_code sei_tc_drop_frame(uint64_t frame_count);

}  // namespace quarnel
