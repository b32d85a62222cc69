// The rate controller of the VBR, CBR and QP-ratio modes: it predicts a picture's cost and learns from the outcome.
#pragma once

#include "ratecontrol/hrd_model.h"
#include "ratecontrol/pass2_planner.h"
#include "ratecontrol/statistics_file.h"

namespace quarnel {

/// Below this, complexity says nothing about a picture.
inline constexpr double min_complexity = 10;

/// The factor on a scale that wins `overspent_bits` back within `window_bits`.
inline double overspend_correction(double overspent_bits, double window_bits) {
    return std::clamp(overspent_bits / window_bits + 1, 0.5, 2.0);
}

/// An average in which the past weighs at most twice as much as a new value.
struct recent_average {
    double value = 0;
    double weight = 0;

    void add(double sample) {
        value = (weight * value + sample) / (weight + 1);
        weight = std::min(weight + 1, 2.0);
    }
};

/// A sum whose terms fade by `decay` whenever one is added.
struct decayed_sum {
    double sum = 0;
    double weight = 0;

    void add(double sample, double decay) {
        sum = decay * sum + sample;
        weight = decay * weight + 1;
    }
    double average() const { return sum / weight; }
};

/// What the model needs of the settings.
struct rc_config {
    hrd_config hrd;
    bool qp_ratio_mode = false;
    double average_bit_rate = 0;
    int intra_period = 0;  ///< frames
    int frame_mbs = 0;
    int64_t max_frame_bytes = 0;  ///< that max_bytes_per_pic_denom announces
    int qp_min = 0;
    int qp_max = 0;
    int p_qp = 0;         ///< QuantP
    double ratio_ip = 0;  ///< the scale of P pictures over that of I pictures
    double ratio_pb = 0;  ///< that of B pictures over that of P pictures

    double bits_per_tick() const { return average_bit_rate / hrd.tick_rate; }

    /// How the scale grows with complexity: slowly, so that hard pictures get more bits, but not in proportion.
    double complexity_scale(double complexity) const {
        return std::pow(std::max(complexity, min_complexity), qp_ratio_mode ? 0.4 : 0.2);
    }

    bool operator==(const rc_config&) const = default;
};

/// What the model has learnt since it last started afresh.
struct rc_history {
    per_type<double> qscale;  ///< of the last picture of each type
    per_type<double> min_qscale;
    per_type<double> max_qscale;
    per_type<recent_average> predictor;  ///< bits * scale / complexity
    recent_average average_p_qp;
    recent_average average_complexity;  ///< of I and P pictures
    decayed_sum recent_qp;              ///< of all pictures, as if they were P pictures

    int64_t first_display_time = -1;  ///< -1 until an I or P picture came
    double bits_so_far = 0;           ///< with filler
    double target_bits = 0;
    double normalised_bits = 0;  ///< that the pictures would have taken at the rate factor 1

    // The QP-ratio mode.
    decayed_sum recent_complexity;
    double chosen_p_qscale = 0;  ///< before any re-quantisation

    double rate_factor() const { return (target_bits + 1) / (normalised_bits + 1); }
    double within_bounds(picture_type type, double q) const { return bounded(q, min_qscale[type], max_qscale[type]); }
};

struct rc_model : rc_history {
    /// In a second pass this reads the statistics and plans; without usable ones it runs a first pass.
    rc_model(const core_settings& core, const two_pass_settings& two_pass, const rc_warning_sink& warn);

    rc_config config;
    hrd_model hrd;
    waiting_pictures waiting;
    int pass;
    pass2_plan plan;
    rc_stats_writer statistics;

    // The picture being coded.
    rc_frame_record record;
    slice_coder_stats picture_stats;
    double complexity = 1;
    int planned_qp = 0;  ///< that rc_frame_begin chose
    int64_t decode_number = -1;

    bool told_out_of_reach = false;  ///< the host hears it once
};

/// Takes over changed settings. The buffer runs on, and a second pass plans its remaining pictures anew.
void rc_model_update(rc_model& model, const core_settings& core);

/// By how many bits the buffer would overflow if rc_model_update took `updated` now (rc_hrd_switch_overflow).
double rc_model_switch_overflow(const rc_model& model, const core_settings& updated);

/// Returns the picture's QP.
int rc_frame_begin(rc_model& model, const picture_record& picture);

void rc_add_slice_stats(slice_coder_stats& picture, const slice_coder_stats& slice);

/// The bits to shed if the picture took `bits`, or 0.
int64_t rc_overflow_check(const rc_model& model, int64_t bits, bool not_holding_back, int frames_in_flight);

/// `final_qp` is the QP of the picture's last coding pass.
void rc_frame_end(rc_model& model, int64_t bits, int final_qp, const rc_warning_sink& warn);

}  // namespace quarnel
