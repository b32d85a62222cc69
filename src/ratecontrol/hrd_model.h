// The coded picture buffer of the hypothetical reference decoder (H.264 Annex C), followed picture by picture.
//
// The model computes with what the stream announces: the rounded rate and size of the SPS, and the rounded delays of
// the SEI messages. So it sees the arrival and removal times that a decoder sees.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>

#include "ratecontrol/frame_record.h"
#include "ratecontrol/qscale.h"
#include "ratecontrol/rate_control.h"

namespace quarnel {

/// Sizes in bits. Without an HRD only the tick rate is filled.
struct hrd_config {
    bool enabled = false;
    bool cbr = false;
    double bit_rate = 0;
    double cpb_size = 0;
    double tick_rate = 0;
    bool double_tick = false;  ///< the stream counts delays in pairs of ticks
    double initial_fullness = 0;
    double target_fullness = 0;  ///< at the end of the stream
    int fullness_units = 0;
    per_type<double> max_picture_bits;  ///< 0: no limit
    int min_cr = 0;                     ///< 0: no limit
    double max_mbps = 0;

    bool operator==(const hrd_config&) const = default;
};

/// Times in seconds, sizes in bits. "The picture" is the last one given to rc_hrd_update. Copy it to try a picture out.
struct hrd_model {
    hrd_config config;
    bool started = false;

    double base_time = 0;      ///< from which the removal delays count
    double initial_delay = 0;  ///< of the current buffering period
    double final_arrival = 0;
    double removal_time = 0;
    double next_removal_time = 0;
    double removal_interval = 0;  ///< since the picture before
    double delay_before = 0;      ///< from the final arrival of the picture before to this one's removal
    /// Of the buffering period that new parameters start.
    double max_initial_delay = std::numeric_limits<double>::infinity();

    double fullness = 0;        ///< once the picture is removed
    double filler_bits = 0;     ///< that must follow the picture; whole bytes
    double underflow_bits = 0;  ///< by which the picture is too large
};

struct waiting_picture {
    double removal_time = 0;
    double bits = 0;
};

/// The pictures that are still in the buffer when the last one has arrived, that one included. They are kept beside
/// the model, which is copied often and does not need them until its parameters change.
using waiting_pictures = std::deque<waiting_picture>;

hrd_config rc_hrd_configure(const core_settings& core);

/// The model before the first picture.
hrd_model rc_hrd_init(const hrd_config& config);

/// New parameters from the next picture on, which starts a buffering period. A running buffer keeps its times, as far
/// as the new one has room for what arrives in them. filler_bits then tells by how much the last picture must grow, and
/// the last of the waiting pictures has grown by as much; a buffer begun afresh has none waiting.
void rc_hrd_reconfigure(hrd_model& hrd, waiting_pictures& waiting, const hrd_config& config);

/// By how many bits the buffer would overflow before the waiting pictures are removed, if `config` took over from
/// the next picture on as rc_hrd_reconfigure makes it. A constant rate that rises cannot wait for room, and the filler
/// that ends the last picture comes in whole bytes, so a buffer that is full at that picture's removal has none.
double rc_hrd_switch_overflow(hrd_model hrd, waiting_pictures waiting, const hrd_config& config);

/// By how many ticks, at most `most_ticks`, the removal of the next picture comes later than the model expects, so
/// that a constant rate does not overflow the buffer in the wait of `wait_ticks` after it: that wait is shared with
/// the one before. The model then expects it there, and filler_bits tells by how much more the last picture must grow.
uint32_t rc_hrd_defer_removal(hrd_model& hrd, uint32_t wait_ticks, uint32_t most_ticks);

/// initial_cpb_removal_delay, in 90 kHz units, if the next picture starts a buffering period.
uint32_t rc_hrd_initial_delay(const hrd_model& hrd, uint32_t cpb_removal_delay);

/// Advances by a picture of `bits`, which should leave `min_fullness` in the buffer.
void rc_hrd_update(hrd_model& hrd, double bits, double min_fullness, const rc_frame_record& record);

/// Adds the picture, of `bits` with its filler, and drops those that have been removed.
void rc_hrd_note_waiting(waiting_pictures& waiting, const hrd_model& hrd, double bits);

/// Makes the picture longer.
void rc_hrd_append(hrd_model& hrd, double bits);

/// The fullness that leads to the target when `pictures_left` remain: none until the end is near.
double rc_hrd_closing_fullness(const hrd_model& hrd, int64_t pictures_left);

/// Steers the scale of a picture that is expected to take `predicted_bits` away from the buffer's limits.
double rc_hrd_correct_qscale(const hrd_model& hrd, double qscale, double predicted_bits, picture_type type);

/// The bits by which the next picture, of `mb_count` macroblocks, would break the buffer or a size limit; else 0.
double rc_hrd_excess_bits(hrd_model hrd, double bits, double min_fullness, const rc_frame_record& record, int mb_count);

cpb_fullness rc_hrd_report(const hrd_model& hrd);

}  // namespace quarnel
