// Settings on their way from the host's thread to the encode step.
#include <algorithm>
#include <utility>

#include "settings/core_settings.h"

namespace quarnel {
namespace {

/// Holds the tools to what the parameter sets in force announce. The rest arrives with the next IDR picture.
void keep_within_parameter_sets(motion_settings& motion, const core_settings& core) {
    const vui_parameters& vui = core.sps.vui;
    // The reference count was announced in the sequence parameter set, so a light change keeps the
    // one in force.
    motion.NumRefFrames = core.settings.NumRefFrames;
    motion.SearchRange = std::min(motion.SearchRange, core.sps.level().max_vertical_mv);
    if (vui.bitstream_restriction_flag) {
        // The VUI gives the length as a power of two in quarter samples, while SearchRange counts
        // full ones: 9 allows (512 - 1) / 4 = 127, and 0 to 2 allow none.
        motion.SearchRange = std::min(motion.SearchRange, ((1 << vui.log2_max_mv_length_vertical) - 1) / 4);
        if (!vui.motion_vectors_over_pic_boundaries_flag) motion.OutOfPicMVs = 0;
    }
    // Without a range there is nothing to search, so the refinements that build on the search go
    // off with it.
    if (motion.SearchRange == 0) motion.EnableME = motion.SubPelMode = motion.SubBlockMode = 0;
    if (!core.pps.weighted_pred_flag) motion.WeightedPred = 0;
}

// Compares with the description in force, so it has to run before that one is overwritten. A new
// description of the same size does not count.
bool size_changes(const pending_update& update, const core_settings& core) {
    return update.description && (update.description->width != core.description.width ||
                                  update.description->height != core.description.height);
}

/// An AVC-Intra stream carries its parameter sets only once, so they have to stay.
bool keeps_parameter_sets(const internal_settings& updated, bool size_changed) {
    return updated.is_avc_intra() && !size_changed;
}

}  // namespace

// Either pointer may be null. The copies show what is in force; an update that still waits is not
// visible here.
void seq_get_settings(const core_settings& core, internal_settings* settings, input_description* description) {
    const scoped_lock guard(core.lock);
    if (settings) *settings = core.settings;
    if (description) *description = core.description;
}

void seq_put_settings(core_settings& core, const internal_settings* settings, const input_description* description) {
    const scoped_lock guard(core.lock);
    if (settings) core.settings = internal_settings(*settings);  // a copy that throws leaves the old record whole
    if (description) core.description = *description;
    // An older update left waiting would otherwise replace the values just put.
    core.pending = {};
}

void seq_update_settings(core_settings& core, const internal_settings* settings, const input_description* description) {
    const scoped_lock guard(core.lock);
    if (settings) {
        core.pending.settings = internal_settings(*settings);
        // Measured against the settings in force, not against an earlier update: going back to the
        // current light settings before the encode step clears the flag again.
        core.pending.light_change = settings->light() != core.settings.light();
    }
    if (description) core.pending.description = *description;
}

bool seq_apply_pending_light(core_settings& core) {
    const scoped_lock guard(core.lock);
    // The flag is only set together with pending.settings, so the optional holds a value below.
    if (!std::exchange(core.pending.light_change, false)) return false;
    // Works on a copy: the pending record keeps the unrestricted values, which the full update
    // then brings in.
    light_settings light = core.pending.settings->light();
    keep_within_parameter_sets(light, core);
    core.settings.light() = light;
    return true;
}

// Works out the coming parameter sets in a second record and leaves core and its pending update
// alone. On false, updated may already hold the new settings, but no parameter sets were derived
// for them.
bool seq_derive_pending(const core_settings& core, core_settings& updated) {
    const scoped_lock guard(core.lock);
    const pending_update& update = core.pending;
    if (!update.settings) return false;
    updated.settings = *update.settings;
    updated.description = update.description.value_or(core.description);
    if (keeps_parameter_sets(updated.settings, size_changes(update, core))) return false;
    seq_derive_parameter_sets(updated);
    return true;
}

applied_update seq_apply_pending(core_settings& core) {
    const scoped_lock guard(core.lock);
    pending_update update = std::exchange(core.pending, {});
    applied_update applied;
    // Has to come before core.description is replaced, or the sizes would compare equal.
    applied.size_changed = size_changes(update, core);
    if (!update.settings && !applied.size_changed) return applied;

    if (applied.size_changed) core.description = *update.description;
    // The swap leaves the previous settings in update.settings, where the comparison below finds
    // them.
    if (update.settings) std::swap(core.settings, *update.settings);
    const int previous_level = core.sps.level_row;
    if (!keeps_parameter_sets(core.settings, applied.size_changed)) seq_derive_parameter_sets(core);
    // The level row is compared too, because a derived level can move while the settings stay
    // equal, for instance with a new picture size.
    applied.settings_changed =
        update.settings && (*update.settings != core.settings || core.sps.level_row != previous_level);
    return applied;
}

}  // namespace quarnel
