// The second pass: a scale for every picture, planned from the first pass's records and corrected on the way.
#pragma once

#include <vector>

#include "ratecontrol/frame_record.h"

namespace quarnel {

struct rc_model;

struct planned_picture {
    rc_frame_record record;
    double first_qscale = 0;
    double complexity = 0;  ///< bits at the scale 1, averaged over the pictures that predict from this one
    double boost = 1;       ///< by which an I picture is finer than the P pictures after it
    double qscale = 0;
    double predicted_bits = 0;  ///< at `qscale`
    double bits_before = 0;     ///< planned for the pictures from the plan's start to this one
};

/// Empty outside a second pass.
struct pass2_plan {
    pass2_plan() = default;
    explicit pass2_plan(const std::vector<rc_frame_record>& records);

    std::vector<planned_picture> pictures;  ///< in coding order
    std::vector<size_t> by_frame;           ///< frame number to index in `pictures`; out of range where there is none
    size_t next = 0;                        ///< the first picture that has not been begun

    int64_t pictures_left() const { return static_cast<int64_t>(pictures.size() - next); }
};

/// The size that the picture would have at `qscale`.
double rc_bits_model(const planned_picture& picture, double qscale);

/// Plans the pictures that are left so that they meet the average bit rate, from the buffer's present state.
void rc_pass2_plan(rc_model& model);

/// The scale of the next picture. Bits spent beyond the plan are to be won back within `window_bits`.
double rc_pass2_qscale(rc_model& model, double window_bits);

}  // namespace quarnel
