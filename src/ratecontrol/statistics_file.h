// The statistics of a two-pass encoding, on their way through a file or the host's statistics object.
//
// The data is "AVCS", a 16-bit version and the 16-bit record size, then one rc_frame_record per picture in coding
// order.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "ratecontrol/frame_record.h"
#include "ratecontrol/rate_control.h"
#include "settings/internal_settings.h"

namespace quarnel {

/// A record a picture: more than a day at 48 frames per second, or 46 hours at 25, in at most 286 MB, which the second
/// pass holds whole.
inline constexpr uint32_t rc_stats_max_pictures = uint32_t{1} << 22;
/// The data of the longest first pass, with its header of 8 bytes.
inline constexpr uint64_t rc_stats_max_size = 8 + uint64_t{rc_stats_max_pictures} * sizeof(rc_frame_record);

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct rc_stats_writer {
    explicit rc_stats_writer(const two_pass_settings& two_pass);

    two_pass_settings destination;
    bool active;
    std::unique_ptr<std::FILE, file_closer> file;
};

/// Adds the record to the file, and leaves it in the host's record buffer. The first picture's comes with the header.
void rc_stats_write(rc_stats_writer& writer, const rc_frame_record& record, const rc_warning_sink& warn);

/// Ends the writing for good.
void rc_stats_stop(rc_stats_writer& writer);

/// The records of the first pass, as far as TwoPassSkip and TwoPassLimit select them. Their frame numbers count from
/// the first one selected, so that of a reordered picture near either end may be out of range; all else is checked.
/// Data that is not that of a whole first pass with the same picture structure gives a warning and no records.
std::vector<rc_frame_record> rc_stats_read(const two_pass_settings& source, bool fields, const rc_warning_sink& warn);

}  // namespace quarnel
