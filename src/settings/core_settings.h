// The engine's settings container: the current settings, all that follows from them, and a pending update.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/h264_tables.h"
#include "base/platform.h"
#include "settings/internal_settings.h"
#include "settings/stream_parameters.h"

namespace quarnel {

/// In samples. All zero for the chroma of a monochrome stream.
struct plane_geometry {
    int width = 0;
    int height = 0;
    int pad = 0;
    int stride = 0;  ///< width + 2 * pad
    int area = 0;    ///< width * height
    int size = 0;    ///< of the buffer, which has 2 * pad rows above and below: pad for either field

    bool operator==(const plane_geometry&) const = default;
};

plane_geometry seq_plane_geometry(int width, int height, int pad);

/// CropUnitX and CropUnitY (H.264 7-19, 7-20), in luma samples: a stream can show only sizes that are their multiples.
struct crop_unit {
    int x;
    int y;
};

crop_unit seq_crop_unit(const internal_settings& settings);

/// Written by the host's thread, taken by the encode step.
struct pending_update {
    std::optional<internal_settings> settings;
    std::optional<input_description> description;
    bool light_change = false;
};

/// Once the engine runs, only the encode step writes the records, between pictures. The threads that code a picture
/// read them directly; any other thread goes through seq_get_settings().
struct core_settings {
    internal_settings settings;
    input_description description;

    sequence_parameters sps;
    picture_parameters pps;
    sps_extension_parameters sps_ext;
    plane_geometry luma;
    plane_geometry chroma;
    plane_geometry mb_geometry;                ///< of a frame, in macroblocks
    std::array<int32_t, max_qp + 1> lambda{};  ///< of mode decision, per QP, in 1/16; an update leaves it alone

    mutable critical_section lock;  ///< guards `pending`, and `settings` and `description` while they are replaced
    pending_update pending;
};

// Either pointer may be null.
void seq_get_settings(const core_settings& core, internal_settings* settings, input_description* description);
/// Drops a pending update.
void seq_put_settings(core_settings& core, const internal_settings* settings, const input_description* description);

// The derivations need settings that seq_check_settings() passed, and run in this order.
void seq_frame_geometry(core_settings& core);
/// Also adds picture timing to SeiMask when the VUI calls for it. Leaves the scaling lists alone.
void seq_derive_sps(core_settings& core);
void seq_derive_sps_ext(core_settings& core);
void seq_derive_pps(core_settings& core);
/// The four above.
void seq_derive_parameter_sets(core_settings& core);
/// What a start needs: the parameter sets, the scaling lists and the lambdas.
void seq_derive_all(core_settings& core);

/// Stores an update that seq_check_settings() passed; it replaces one that is still pending. Either may be null.
void seq_update_settings(core_settings& core, const internal_settings* settings, const input_description* description);

/// Before every picture: takes the light groups of a pending update, but for NumRefFrames, as far as the parameter
/// sets in force allow them. Returns whether it took any.
bool seq_apply_pending_light(core_settings& core);

struct applied_update {
    bool settings_changed = false;
    bool size_changed = false;

    /// Whether rate control and the decoded picture buffer have to be built again.
    explicit operator bool() const { return settings_changed || size_changed; }
};

/// Fills `updated` with the settings of a pending update and the parameter sets that seq_apply_pending would derive
/// for them; the update stays pending. False where there are no new settings, or where the parameter sets in force
/// would stay.
bool seq_derive_pending(const core_settings& core, core_settings& updated);

/// Before an IDR picture: takes all of a pending update and derives the parameter sets again. The scaling lists
/// stay, as the quantiser's tables do.
applied_update seq_apply_pending(core_settings& core);

}  // namespace quarnel
