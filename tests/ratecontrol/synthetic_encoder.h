// Drives rate control as the pipeline does, with a formula for a picture's size in place of coding it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ratecontrol/rate_control.h"
#include "settings/core_settings.h"

namespace quarnel::test {

/// How hard a frame is to code, by its number: 1 is ordinary, 0 a black picture.
using content = std::function<double(int frame)>;

/// Scenes of changing difficulty.
double ordinary_content(int frame);

/// CIF at 25 frames a second: `bit_rate` on average, twice that at most, and a buffer of one second.
internal_settings synthetic_settings(int rc_mode, int bit_rate = 600'000);

/// What a decoder can know of an access unit, and the QP that it was given.
struct coded_unit {
    picture_type type;
    int qp;
    int64_t bits;  ///< with filler
    int64_t filler_bits;
    uint32_t removal_delay;
    uint32_t initial_delay;  ///< 0 without a buffering period
    hrd_parameters hrd;
};

class synthetic_encoder {
public:
    static constexpr int intra_period = 24;

    explicit synthetic_encoder(const internal_settings& settings);

    /// Codes closed groups of I (P B)... P, `frames` being a multiple of intra_period.
    void encode(int frames, const content& difficulty = ordinary_content);
    void update(const internal_settings& settings);
    void end_sequence();

    double mean_bit_rate(size_t first_unit = 0) const;
    /// Empty if the units keep to H.264 Annex C, else the first violation.
    std::string hrd_violation() const;

    core_settings core;
    std::vector<std::string> warnings;
    rc_facade rc;
    std::vector<coded_unit> units;
    std::function<void()> after_picture;

private:
    const core_settings& derive(internal_settings settings);
    void encode_frame(int frame, picture_type type, double difficulty);
    void encode_picture(picture_record picture, double difficulty);

    int frames_ = 0;
    uint32_t clock_ = 0;  ///< ticks, which are fields
    uint32_t period_start_ = 0;
};

}  // namespace quarnel::test
