// When pictures are shown and when they leave the decoder's buffer (H.264 Annex C). Times count field periods.
#pragma once

#include <cstdint>
#include <optional>

#include "picture/picture_record.h"
#include "settings/core_settings.h"

namespace quarnel {

/// The pic_struct of a frame by the stream's pulldown mode.
uint32_t gop_pic_struct(const internal_settings& settings, uint32_t frame_number, uint32_t host_pic_struct);

/// For how long a picture with this pic_struct, 0 to 8, is shown.
uint32_t pic_struct_ticks(uint32_t pic_struct);

/// The fewest ticks that a picture of a stream with these settings lasts.
uint32_t gop_shortest_picture_ticks(const core_settings& core);

/// Whether the bottom field of a frame with this pic_struct is shown first.
bool shows_bottom_field_first(const internal_settings& settings, uint32_t pic_struct);

/// Runs on across flushes and settings updates, as the decoder's does.
struct removal_clock {
    explicit removal_clock(const core_settings& core);

    uint32_t now = 0;      ///< when the next picture is due for removal
    uint32_t base;         ///< when the last picture with a buffering period was removed
    int32_t min_interval;  ///< between two removals, by the level
    int32_t output_delay;  ///< from the removal of a picture that is not reordered to its output
};

/// Gives the next picture in coding order, which has its ticks, display time and flags, its CPB time and delays.
/// `next_display_time` is that of the picture coded after it, where that is known.
void gop_time_picture(removal_clock& clock, picture_record& picture, std::optional<uint32_t> next_display_time);

/// Follows a settings update that came into force at `idr`, the picture timed last. Pictures go on being shown in
/// order. Returns by how many ticks that postpones the next removal.
uint32_t gop_retime_after_update(removal_clock& clock, const core_settings& core, picture_record& idr);

/// Removes `idr`, the picture timed last, which starts a buffering period, `ticks` later and shows it as before. The
/// removal after it stays where it was.
void gop_defer_removal(removal_clock& clock, picture_record& idr, uint32_t ticks);

/// How many ticks later than it would have been the next removal comes, when an update from `running` to `updated`
/// comes into force: the pictures coded before it are still to be shown.
uint32_t gop_postponement_by_update(const internal_settings& running, const internal_settings& updated);

}  // namespace quarnel
