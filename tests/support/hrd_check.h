// The NAL HRD of H.264 Annex C, run on nothing but what FFmpeg reads from the stream. It shares no code with the
// encoder.
#pragma once

#include <string>
#include <vector>

#include "support/ffmpeg.h"

namespace quarnel::test {

/// An access unit's way through the coded picture buffer. Times in seconds, sizes in bits.
struct hrd_unit {
    int packet = 0;
    double bits = 0;
    double bit_rate = 0;
    double cpb_size = 0;
    double initial_arrival = 0;
    double final_arrival = 0;
    double removal = 0;
    double output = 0;

    bool is_late() const { return final_arrival > removal + 1e-9; }
};

struct hrd_run {
    std::vector<hrd_unit> units;  ///< those for which a NAL HRD is announced, in decoding order
    std::string faults;           ///< a line for each broken rule, but for late units, which may have an excuse
};

hrd_run simulate_hrd(const header_trace& trace);

struct encoding;

/// Empty when the stream announces no NAL HRD, or keeps it and outputs its pictures in order. A picture may be late
/// only at the highest QP or in live mode, and only if its buffer record says so.
std::string hrd_violation(const encoding& coded, const header_trace& trace, bool live_mode = false);

}  // namespace quarnel::test
