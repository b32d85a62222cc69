// Frame rates and time bases: making the two agree, and the codes that stand for the usual rates.
#include "settings/frame_rate.h"

#include <cmath>
#include <limits>

#include "base/saturate.h"

namespace quarnel {
namespace {

// Each row serves two searches: hundredths finds the exact rate that a rounded value stands for,
// and clock_period finds the codes of a rate that is already exact.
struct usual_rate {
    int32_t hundredths;
    double fps;
    int32_t clock_period;  ///< of a frame, on the 27 MHz clock
    int code;
    int32_t video_format;
};

// 24000/1001 has two rows: the exact fraction gives 2397 hundredths and a period of 1126125, while
// the decimal 23.976 gives a period of 1126126 and a rate of 23.985 gives 2398 hundredths.
constexpr usual_rate usual_rates[] = {
    {2397, fps_23_976, 1126125, H264Q_FPS_23_976, H264Q_VIDEO_FORMAT_NTSC},
    {2398, fps_23_976, 1126126, H264Q_FPS_23_976, H264Q_VIDEO_FORMAT_NTSC},
    {2400, 24.0, 1125000, H264Q_FPS_24, H264Q_VIDEO_FORMAT_AUTO},
    {2500, 25.0, 1080000, H264Q_FPS_25, H264Q_VIDEO_FORMAT_PAL},
    {2997, fps_29_97, 900900, H264Q_FPS_29_97, H264Q_VIDEO_FORMAT_NTSC},
    {3000, 30.0, 900000, H264Q_FPS_30, H264Q_VIDEO_FORMAT_NTSC},
    {5000, 50.0, 540000, H264Q_FPS_50, H264Q_VIDEO_FORMAT_PAL},
    {5994, fps_59_94, 450450, H264Q_FPS_59_94, H264Q_VIDEO_FORMAT_NTSC},
    {6000, 60.0, 450000, H264Q_FPS_60, H264Q_VIDEO_FORMAT_NTSC},
};

const usual_rate* find_by_period(double fps) {
    // Written as a negation so that NaN is turned away too. Above 1 fps the period stays within
    // 27000000.
    if (!(fps > 1.0)) return nullptr;
    const int32_t period = saturating_trunc(H264Q_CLOCK_RATE / fps + 0.5);
    for (const usual_rate& rate : usual_rates)
        if (rate.clock_period == period) return &rate;
    return nullptr;
}

/// 1seg receivers know only whole fractions of 14.985 and 11.988 frames per second.
void snap_to_1seg_rate(enc_settings& settings) {
    constexpr int max_divisor = 10;
    constexpr double lowest_rate = 1.43;
    constexpr double near_enough = 0.01;
    double best_distance = std::numeric_limits<double>::infinity();
    // These two values stand only where no candidate has a finite distance, as for a NaN rate.
    settings.time_scale = 15000;
    settings.num_units_in_tick = 1001;
    for (int divisor = 1; divisor <= max_divisor; ++divisor) {
        for (const int32_t time_scale : {15000, 12000}) {
            const double rate = time_scale / (1001.0 * divisor);
            const double distance = std::abs(rate - settings.frame_rate);
            // The lowest rate rules out 12000 with divisors 9 and 10. Once a candidate lies within
            // near_enough, nothing replaces it: 7.5 passes through 15000/1001 and 12000/1001 to
            // 15000/2002 = 7.4925, which is 0.0075 away and final.
            if (rate > lowest_rate && distance < best_distance && best_distance >= near_enough) {
                best_distance = distance;
                settings.time_scale = time_scale;
                settings.num_units_in_tick = 1001 * divisor;
            }
        }
    }
    settings.frame_rate = time_base_rate(settings);
}

void set_time_base(enc_settings& settings, int32_t time_scale) {
    settings.time_scale = time_scale;
    // Divides by frame_rate, which therefore has to be positive. 30000/1001 on the 27 MHz clock
    // gives 900900.
    settings.num_units_in_tick = saturating_trunc(time_scale / settings.frame_rate + 0.5);
}

struct intra_format {
    int32_t height;
    int32_t interlace_mode;  ///< counts only at 1080 lines
    int32_t hundredths;
    int32_t index;
};

constexpr intra_format intra_formats[] = {
    {1080, H264Q_INTERLACE_MBAFF, 2997, 0},       {1080, H264Q_INTERLACE_MBAFF, 2500, 1},
    {1080, H264Q_INTERLACE_PROGRESSIVE, 2997, 2}, {1080, H264Q_INTERLACE_PROGRESSIVE, 2500, 3},
    {1080, H264Q_INTERLACE_PROGRESSIVE, 2397, 4}, {1080, H264Q_INTERLACE_PROGRESSIVE, 2398, 4},
    {720, H264Q_INTERLACE_PROGRESSIVE, 5994, 5},  {720, H264Q_INTERLACE_PROGRESSIVE, 5000, 6},
    {720, H264Q_INTERLACE_PROGRESSIVE, 2997, 7},  {720, H264Q_INTERLACE_PROGRESSIVE, 2500, 8},
    {720, H264Q_INTERLACE_PROGRESSIVE, 2397, 9},  {720, H264Q_INTERLACE_PROGRESSIVE, 2398, 9},
};

}  // namespace

int32_t rate_hundredths(double fps) {
    // Truncates instead of rounding: 24000/1001 makes 2397.6 hundredths and becomes 2397, a key of
    // the tables above.
    return saturating_trunc(100 * fps);
}

double time_base_rate(const enc_settings& settings) {
    return settings.num_units_in_tick > 0 ? static_cast<double>(settings.time_scale) / settings.num_units_in_tick : 0;
}

void set_clock_time_base(enc_settings& settings) {
    set_time_base(settings, H264Q_CLOCK_RATE);
}

bool time_base_disagrees(const enc_settings& settings) {
    // Comparing hundredths lets small differences pass: 29.975 agrees with a time base of
    // 30000/1001, as both give 2997, but 30 does not.
    return settings.frame_rate > 0 && rate_hundredths(settings.frame_rate) != rate_hundredths(time_base_rate(settings));
}

void fill_missing_frame_rate(enc_settings& settings) {
    if (settings.frame_rate > 0) return;
    if (settings.num_units_in_tick > 0) {
        settings.frame_rate = time_base_rate(settings);
    } else {
        settings.frame_rate = 25.0;
        set_clock_time_base(settings);
    }
}

void api_normalize_frame_rate(enc_settings& settings) {
    // Comes first because it sets both the rate and the time base. Its rates are at most 14.985,
    // so no usual rate matches them afterwards.
    if (settings.video_type == H264Q_TYPE_1SEG) snap_to_1seg_rate(settings);
    const int32_t hundredths = rate_hundredths(settings.frame_rate);
    for (const usual_rate& rate : usual_rates)
        if (rate.hundredths == hundredths) settings.frame_rate = rate.fps;
    // A time base that already agrees stays as the host gave it.
    if (time_base_disagrees(settings)) {
        // Slow rates get a coarser clock, so that a frame stays at 2700000 ticks.
        constexpr double slow_rate = 5.0;
        constexpr double slow_frame_ticks = 2700000;
        const double fps = settings.frame_rate;
        // At 2 fps the time scale becomes 5400000 and the tick 2700000. On the 27 MHz clock a rate
        // of 0.01 would need a tick of 2700000000, more than int32_t holds.
        set_time_base(settings, fps > slow_rate ? H264Q_CLOCK_RATE : saturating_trunc(slow_frame_ticks * fps + 0.5));
    }
    // Outside 1seg, a rate that is not positive passes the steps above untouched and is filled in
    // here.
    fill_missing_frame_rate(settings);
}

int api_frame_rate_code(double fps) {
    // The period has to match to the tick, which is stricter than hundredths: 29.975 gives
    // H264Q_FPS_OTHER unless api_normalize_frame_rate has snapped it first.
    const usual_rate* rate = find_by_period(fps);
    return rate ? rate->code : H264Q_FPS_OTHER;
}

int32_t api_default_video_format(int32_t video_format, double fps, int32_t height) {
    if (video_format != H264Q_VIDEO_FORMAT_AUTO) return video_format;
    const usual_rate* rate = find_by_period(fps);
    // 24 fps is in the table without a format of its own, so the height decides: 576 lines make it
    // PAL.
    if (rate && rate->video_format != H264Q_VIDEO_FORMAT_AUTO) return rate->video_format;
    if (height == 288 || height == 576) return H264Q_VIDEO_FORMAT_PAL;
    if (height == 240 || height == 480) return H264Q_VIDEO_FORMAT_NTSC;
    return H264Q_VIDEO_FORMAT_UNSPECIFIED;
}

int32_t api_intra_format_code(const enc_settings& settings) {
    const int32_t width = settings.def_horizontal_size;
    const int32_t height = settings.def_vertical_size;
    const bool is_1080 = height == 1080 && (width == 1440 || width == 1920);
    const bool is_720 = height == 720 && (width == 960 || width == 1280);
    if (!is_1080 && !is_720) return 0;
    // At 1080 lines the scan has to match as well. A mode other than MBAFF or progressive ends in
    // the 0 below, which is also the index of the first row.
    for (const intra_format& format : intra_formats)
        if (format.height == height && format.hundredths == rate_hundredths(settings.frame_rate) &&
            (is_720 || format.interlace_mode == settings.interlace_mode))
            return format.index;
    return 0;
}

}  // namespace quarnel
