// Time codes: hours, minutes, seconds and frames from a count of frames.
#include "bitstream/time_code.h"

namespace quarnel {

// Splits counts of seconds or frames into clock fields that wrap after 24 hours; drop-frame codes
// first add the skipped numbers to the count, then take the ordinary split at 30.
time_code sei_tc_of_seconds(uint64_t seconds) {
    return {static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)};
}

time_code sei_tc_nondrop(uint64_t frame_count, uint64_t frames_per_second) {
    time_code code = sei_tc_of_seconds(frame_count / frames_per_second);
    code.frames = static_cast<int>(frame_count % frames_per_second);
    return code;
}

time_code sei_tc_drop_frame(uint64_t frame_count) {
    constexpr int nominal_rate = 30;
    constexpr int dropped = 2;
    constexpr int short_minute = 60 * nominal_rate - dropped;
    constexpr int ten_minutes = 10 * short_minute + dropped;

    const uint64_t rest = frame_count % ten_minutes;
    // Frame 1800 gives 1798 / 1798 = 1 drop, so it is numbered 1802, or 00:01:00 frame 2. The test
    // for a small rest keeps the unsigned subtraction from wrapping.
    const uint64_t drops = 9 * (frame_count / ten_minutes) + (rest < dropped ? 0 : (rest - dropped) / short_minute);
    time_code code = sei_tc_nondrop(frame_count + dropped * drops, nominal_rate);
    code.drop_frame = true;
    return code;
}

}  // namespace quarnel
