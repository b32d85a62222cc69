// The reconstruction on its way into the host's preview frame.
#pragma once

#include "api/engine_interface.h"
#include "kernels/kernels.h"

namespace quarnel {

/// Fills all of the record but its `frame`. `reconstruction` is null when no frame has been completed.
void enc_build_preview(preview_record& record, const core_settings& core, const kernel_pointers& kernels,
                       const picture_view* reconstruction);

/// Whether the frame has a known format and the planes that go with it.
bool api_check_preview_frame(const preview_frame& frame);

/// A plane of a preview frame whose rows are shorter than those that a preview writes into it.
struct short_pitch {
    int plane;
    int32_t pitch;
    int64_t row;  ///< bytes
};

/// The first such plane of a frame that passed the check. A pitch may be negative, for a frame stored bottom-up.
std::optional<short_pitch> api_find_short_pitch(const preview_frame& frame);

/// Centres the record's top-left part in a frame that passed the check. False when its format cannot be made.
bool api_copy_preview_frame(const preview_frame& frame, const preview_record& record);

}  // namespace quarnel
