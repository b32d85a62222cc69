// Frame rates and time bases: making the two agree, and the codes that stand for the usual rates.
#pragma once

#include <cstdint>

#include "h264quarnel.h"

namespace quarnel {

/// The rates of film and television, as frames per second.
inline constexpr double fps_23_976 = 24000.0 / 1001;
inline constexpr double fps_29_97 = 30000.0 / 1001;
inline constexpr double fps_59_94 = 60000.0 / 1001;

/// A rate in whole hundredths, by which rates are told apart: 2997 for 30000/1001.
int32_t rate_hundredths(double fps);

/// time_scale / num_units_in_tick; 0 when the tick is not positive.
double time_base_rate(const enc_settings& settings);

/// Sets the time base to frame_rate, counted on the 27 MHz clock.
void set_clock_time_base(enc_settings& settings);

/// Whether frame_rate is positive and is not the rate of the time base.
bool time_base_disagrees(const enc_settings& settings);

/// Gives a record whose frame_rate is not positive the rate of its time base, or 25 when that has no tick.
void fill_missing_frame_rate(enc_settings& settings);

/// Snaps frame_rate to the usual rate that it stands for, and makes it and the time base agree.
void api_normalize_frame_rate(enc_settings& settings);

/// The H264Q_FPS_* code of a rate.
int api_frame_rate_code(double fps);

/// `video_format`, or for H264Q_VIDEO_FORMAT_AUTO the one that the rate, or failing that the height, suggests.
int32_t api_default_video_format(int32_t video_format, double fps, int32_t height);

/// The AVC-Intra format index (0 to 9) of the record's size, scan and rate; 0 when they make no such format.
/// It has a meaning only for the two AVC-Intra video types.
int32_t api_intra_format_code(const enc_settings& settings);

}  // namespace quarnel
