/*
 * Works out how long each frame is shown and when its picture leaves the decoder's buffer. A
 * pic_struct chosen from the pulldown mode gives the ticks of a picture, and gop_time_picture() is
 * then called once for each picture in coding order, advancing the removal_clock by those ticks.
 * Delays count from the clock's base, which moves to each picture that starts a buffering period.
 * The functions that retime or defer adjust the picture timed last together with the clock, so
 * they must run before the next picture is timed.
 */
#include "pipeline/picture_timing.h"

#include <algorithm>
#include <array>

namespace quarnel {
namespace {

// H.264 Table D-1.
enum pic_struct_value : uint32_t {
    whole_frame = 0,
    top_bottom = 3,
    bottom_top = 4,
    top_bottom_top = 5,
    bottom_top_bottom = 6,
    frame_doubled = 7,
    frame_tripled = 8,
};

/// [TopFieldFirst][frame number modulo 4]
using field_cadence = std::array<std::array<pic_struct_value, 4>, 2>;
// Four frames fill ten fields, 2 + 3 + 2 + 3. A frame of three fields ends on the parity it began
// with, so the next one starts with the other; every row keeps the fields alternating, also where
// it wraps around.
constexpr field_cadence cadence_23 = {{{bottom_top, bottom_top_bottom, top_bottom, top_bottom_top},
                                       {top_bottom, top_bottom_top, bottom_top, bottom_top_bottom}}};
constexpr field_cadence cadence_32 = {{{bottom_top_bottom, top_bottom, top_bottom_top, bottom_top},
                                       {top_bottom_top, bottom_top, bottom_top_bottom, top_bottom}}};

constexpr int max_blu_ray_output_delay = 4;
constexpr int max_frames_per_second = 172;  // the reciprocal of fR in H.264 A.3.1

/// How long after its removal a picture that is not reordered is shown.
int reordering_delay(const internal_settings& settings) {
    // In ticks, two to a frame. With a pyramid, 1 B frame gives 2 and 2 or 3 give 4; without one,
    // any number of B frames gives 2.
    int delay = settings.PyramidCoding ? (settings.BFramesCount + 2) & ~1 : settings.BFramesCount > 0 ? 2 : 0;
    switch (settings.video_pulldown_flag) {
        case pulldown_23:
        // A frame may last 3 ticks instead of 2, so the delay grows by half, rounded up: 2 becomes
        // 3 and 4 becomes 6.
        case pulldown_32: delay = (3 * delay + 1) / 2; break;
        case pulldown_23_frames:
        case pulldown_32_frames:
        case pulldown_by_host:
        // In these modes a frame can be shown three times, or the host may ask for that, so the
        // longest case of 6 ticks for 2 is allowed for.
        case pulldown_tripling: delay *= 3; break;
        case pulldown_doubling: delay *= 2; break;
        default: break;
    }
    const bool blu_ray = settings.VideoType == video_type_blu_ray_sd || settings.VideoType == video_type_blu_ray;
    return blu_ray ? std::min(delay, max_blu_ray_output_delay) : delay;
}

int32_t min_removal_interval(const core_settings& core) {
    const int pictures_per_frame = core.sps.field_pictures ? 2 : 1;
    const int64_t time_scale = core.sps.vui.time_scale;
    const int64_t tick = core.sps.vui.num_units_in_tick;
    // The ticks that the level's macroblock rate needs for one picture, rounded down. For 8160
    // macroblocks, a time scale of 60000, a tick of 1001 and 245760 macroblocks a second this is
    // 1. The product is formed before the division so as not to lose the fraction earlier.
    const int64_t by_size =
        core.mb_geometry.area / pictures_per_frame * time_scale / (tick * core.sps.level().max_mbps);
    const int64_t by_rate = time_scale / (tick * max_frames_per_second * pictures_per_frame);
    return static_cast<int32_t>(std::max(by_size, by_rate));
}

/// The clocks wrap; their differences do not.
int64_t ticks_between(uint32_t from, uint32_t to) {
    // The unsigned difference is read as signed: from 0xFFFFFFFE to 3 is 5, and the reverse is -5.
    // This holds while the two times are less than 2^31 ticks apart.
    return static_cast<int32_t>(to - from);
}

}  // namespace

uint32_t gop_pic_struct(const internal_settings& settings, uint32_t frame_number, uint32_t host_pic_struct) {
    // An offset of 2 starts the cadence at its second entry. A negative one wraps, which does no
    // harm because 2^32 is a multiple of 4: an offset of -2 gives phase 3 for frame 0.
    const uint32_t phase = static_cast<uint32_t>(settings.PicNumOffset / 2) + frame_number;
    const bool top_first = settings.TopFieldFirst > 0;
    switch (settings.video_pulldown_flag) {
        case pulldown_23: return cadence_23[top_first][phase % 4];
        case pulldown_32: return cadence_32[top_first][phase % 4];
        case pulldown_23_frames: return phase % 2 ? frame_tripled : frame_doubled;
        case pulldown_32_frames: return phase % 2 ? frame_doubled : frame_tripled;
        case pulldown_by_host: return host_pic_struct;
        case pulldown_doubling: return frame_doubled;
        case pulldown_tripling: return frame_tripled;
        default: return settings.FrameMBsMode == 0 ? whole_frame : top_first ? top_bottom : bottom_top;
    }
}

// The value indexes the table, so it must not exceed 8. Single fields last 1 tick, and a doubled
// or tripled frame 4 or 6.
uint32_t pic_struct_ticks(uint32_t pic_struct) {
    constexpr std::array<uint32_t, 9> ticks = {2, 1, 1, 2, 2, 3, 3, 4, 6};
    return ticks[pic_struct];
}

uint32_t gop_shortest_picture_ticks(const core_settings& core) {
    const internal_settings& settings = core.settings;
    // A host may give single fields.
    if (core.sps.field_pictures || settings.video_pulldown_flag == pulldown_by_host) return 1;
    // Every cadence repeats after as many frames as 2:3 pulldown.
    uint32_t shortest = UINT32_MAX;
    // The host's pic_struct is not used, as that mode has returned above. Alternating doubled and
    // tripled frames give the smaller of 4 and 6.
    for (uint32_t frame = 0; frame < cadence_23[0].size(); ++frame)
        shortest = std::min(shortest, pic_struct_ticks(gop_pic_struct(settings, frame, 0)));
    return shortest;
}

bool shows_bottom_field_first(const internal_settings& settings, uint32_t pic_struct) {
    if (pic_struct == bottom_top || pic_struct == bottom_top_bottom) return true;
    if (pic_struct == top_bottom || pic_struct == top_bottom_top) return false;
    // The remaining values do not tell the field order, so the settings decide.
    return !settings.frame_mbs_only() && settings.TopFieldFirst <= 0;
}

// The base starts before zero, so that the first picture, at time 0, is due CpbRemovalDelay ticks
// after it.
removal_clock::removal_clock(const core_settings& core)
    : base(0 - static_cast<uint32_t>(core.settings.CpbRemovalDelay)),
      min_interval(min_removal_interval(core)),
      output_delay(reordering_delay(core.settings)) {}

void gop_time_picture(removal_clock& clock, picture_record& picture, std::optional<uint32_t> next_display_time) {
    const int delay = clock.output_delay;
    picture.cpb_time = clock.now;
    // The clock advances by the full duration even if the picture is removed early below, so a
    // shift does not add up over later pictures.
    clock.now += picture.ticks;

    // A picture that is to be shown before it is due is removed earlier, but never too close to the next one.
    const int64_t due = ticks_between(clock.base, picture.cpb_time);
    const int64_t shown = ticks_between(clock.base, picture.display_time) + delay;
    int64_t next_removal = due + picture.ticks;
    if (next_display_time) next_removal = std::min(next_removal, ticks_between(clock.base, *next_display_time) + delay);
    // Say a picture is due at 10 and lasts 2 ticks, but the next must be shown at 10. Then
    // next_removal falls from 12 to 10, and with an interval of 1 this picture leaves at 9. The
    // lower bound keeps the delay from going before the base.
    const int64_t removal = std::max<int64_t>(std::min({due, shown, next_removal - clock.min_interval}), 0);

    picture.cpb_removal_delay = static_cast<uint32_t>(removal);
    picture.next_removal_delay = static_cast<uint32_t>(std::max(next_removal, removal));
    picture.dpb_output_delay = static_cast<uint32_t>(std::max<int64_t>(shown - removal, 0));
    // Must come last, since all the delays above count from the old base.
    if (picture.flags & picture_buffering_period) clock.base += picture.cpb_removal_delay;
}

uint32_t gop_retime_after_update(removal_clock& clock, const core_settings& core, picture_record& idr) {
    const int32_t growth = reordering_delay(core.settings) - clock.output_delay;
    // gop_postponement_by_update() foretells what this does.
    clock.output_delay += growth;
    clock.min_interval = min_removal_interval(core);
    // A longer delay only shows pictures later, from this one on; removals stay where they are.
    if (growth >= 0) {
        idr.dpb_output_delay += growth;
        return 0;
    }
    // The earlier pictures are still to be shown, so the later ones cannot be shown sooner: they are removed later.
    clock.base += growth;
    // If the delay falls from 4 to 2, growth is -2: the base moves back by 2, so later removal
    // delays grow by 2, which cancels the shorter output delay and keeps the display times.
    idr.next_removal_delay -= growth;
    return static_cast<uint32_t>(-growth);
}

// What is added to one delay is taken from the other, so the time of output stays. The ticks must
// not exceed dpb_output_delay, which is unsigned. next_removal_delay needs no change, as it counts
// from the earlier base.
void gop_defer_removal(removal_clock& clock, picture_record& idr, uint32_t ticks) {
    idr.cpb_removal_delay += ticks;
    idr.dpb_output_delay -= ticks;
    clock.base += ticks;  // which counts from the removal of the IDR picture
}

// Gives what gop_retime_after_update() would return, without touching a clock: 2 when the delay
// falls from 4 to 2, and 0 when it grows.
uint32_t gop_postponement_by_update(const internal_settings& running, const internal_settings& updated) {
    return static_cast<uint32_t>(std::max(reordering_delay(running) - reordering_delay(updated), 0));
}

}  // namespace quarnel
