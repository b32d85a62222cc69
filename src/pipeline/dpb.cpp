/*
 * Reconstructed pictures live in a fixed set of stores, and `references` tells which of them may
 * still be predicted from; a store that no entry names is free. dpb_get_store picks the store and
 * leaves it in `current` and `target`, where the later calls for the same picture find it.
 * dpb_prepare_picture turns the references into lists of pointers to the stores' views and, in a
 * fade, redirects the plane that the motion search reads. dpb_store_picture comes last, because it
 * may drop the oldest reference and so free a store that the picture's lists still point into.
 */
#include "pipeline/dpb.h"

#include <algorithm>

#include "pipeline/picture_timing.h"
#include "pipeline/plane_weighting.h"

namespace quarnel {
namespace {

// Gives 0 for a frame as well as for a top field, so a frame's motion starts at the beginning of
// its array.
int parity_of(uint32_t flags) {
    return flags & picture_bottom_field ? 1 : 0;
}

// The views only point into `planes`, whose buffer must outlive them; the motion array is all that
// the result owns. An absent plane, as in a stream without alpha, gets none.
stored_picture make_stored_picture(const core_settings& core, const picture_planes& planes) {
    stored_picture stored;
    stored.frame.planes = planes;
    for (const int parity : {0, 1}) stored.fields[parity].planes = field_planes(planes, parity);
    if (planes[0] && core.settings.BFramesCount > 0) {
        stored.motion = make_aligned_array<mb_motion_export>(core.mb_geometry.area);
    }
    return stored;
}

// ---- Taking a store ----

int dpb_find_free_store(const dpb& buffer) {
    // The search needs no bound: the references are kept at least one fewer than the stores, so
    // some index is unused. With stores 0 and 2 referenced it stops at 1.
    int store = 0;
    const auto holds_it = [&](const reference_frame& frame) { return frame.store == store; };
    while (std::any_of(buffer.references.begin(), buffer.references.end(), holds_it)) ++store;
    return store;
}

/// TopFieldOrderCnt and BottomFieldOrderCnt. Without pic_order_present_flag a frame cannot tell them apart.
std::array<int32_t, 2> field_order_counts(const core_settings& core, const picture_record& picture) {
    // A second field's poc_base is one above its first field's, so this is the count of whichever
    // field comes first.
    const int32_t first = picture.poc_base - picture.is_second_field();
    if (!picture.is_field() && !core.pps.pic_order_present_flag) return {first, first};
    // The comparison gives both fields of a pair the same answer. A top field with poc_base 8
    // yields {8, 9}, and so does the bottom field that follows with 9. If the bottom field leads,
    // both yield {9, 8}.
    const bool bottom_first = picture.is_field() ? parity_of(picture.flags) == picture.is_first_field()
                                                 : shows_bottom_field_first(core.settings, picture.pic_struct);
    return {first + bottom_first, first + !bottom_first};
}

void dpb_view_set_ids(picture_view& view, const core_settings& core, const picture_record& picture) {
    view.type = picture.type;
    view.flags = picture.flags;
    view.poc = picture.poc_base;
    view.field_poc = field_order_counts(core, picture);
    view.frame_num = picture.frame_num;
    // The view may still name a weighted copy from the picture that used the store before.
    view.search_luma = view.planes[0];
}

void dpb_copy_ids_to_fields(stored_picture& stored, const core_settings& core, const picture_record& picture) {
    for (const int parity : {0, 1}) {
        picture_view& field = stored.fields[parity];
        dpb_view_set_ids(field, core, picture);
        // The copied flags describe the whole frame, but each of these views has to pass for a
        // single field, with the order count of its own parity.
        field.flags = (field.flags & ~picture_frame) | (parity ? picture_bottom_field : picture_top_field);
        field.poc = field.field_poc[parity];
    }
}

picture_view* begin_view(stored_picture& stored, const core_settings& core, const picture_record& picture) {
    const int parity = parity_of(picture.flags);
    picture_view& view = picture.is_field() ? stored.fields[parity] : stored.frame;
    dpb_view_set_ids(view, core, picture);
    const bool keeps_motion = stored.motion && picture.is_reference();
    // The bottom field's motion fills the second half: with an area of 3600 it starts at 1800. The
    // pointer is set for each picture, so a picture that is not a reference does not inherit an
    // older one.
    view.motion = keeps_motion ? &stored.motion[parity * (core.mb_geometry.area / 2)] : nullptr;
    if (core.sps.mb_adaptive_frame_field_flag) dpb_copy_ids_to_fields(stored, core, picture);
    return &view;
}

// ---- Reference lists ----

picture_view& view_of(stored_picture& stored, list_entry entry, const picture_record& picture) {
    return picture.is_field() ? stored.fields[entry.parity] : stored.frame;
}

/// `layer` selects the primary or the alpha pictures.
reference_list_sets dpb_set_references(dpb& buffer, const std::array<entry_list, 2>& lists,
                                       stored_picture picture_store::*layer, const picture_record& picture) {
    // Set 0 follows the structure of the picture itself. Sets 1 and 2 serve the top and bottom
    // field macroblocks of an MBAFF frame and hold two fields per frame, so 3 frames become 6
    // entries.
    reference_list_sets sets{};
    const auto append = [&](int set, int list, picture_view& view) {
        // Successive pictures share these views, so this undoes the weighting done for an earlier
        // one. Weights must therefore be estimated after the lists are set.
        view.search_luma = view.planes[0];
        sets[set].entries[list][sets[set].count[list]++] = &view;
    };
    for (const int list : {0, 1}) {
        for (const list_entry entry : std::span(lists[list].entries).first(lists[list].count)) {
            stored_picture& stored = buffer.stores[entry.store].*layer;
            append(0, list, view_of(stored, entry, picture));
            if (!buffer.core.sps.mb_adaptive_frame_field_flag) continue;
            // A field macroblock sees each frame as the field of its own parity, then the other (8.4.2.1).
            for (const int parity : {0, 1}) {
                append(1 + parity, list, stored.fields[parity]);
                append(1 + parity, list, stored.fields[1 - parity]);
            }
        }
    }
    return sets;
}

// ---- Weighted prediction ----

picture_statistics dpb_view_statistics(dpb& buffer, const picture_planes& planes) {
    // Luma needs its deviation too, because it is given a scale as well as an offset; chroma gets
    // only an offset.
    const kernel_pointers& kernels = buffer.kernels;
    return {dpb_plane_mean_deviation(kernels, planes[0], luma_statistics_row_step, &buffer.bands),
            {dpb_plane_mean(kernels, planes[1], chroma_statistics_row_step, &buffer.bands),
             dpb_plane_mean(kernels, planes[2], chroma_statistics_row_step, &buffer.bands)}};
}

/// Only the motion search reads the weighted copy: prediction weights after interpolating, as a decoder does.
prediction_weight weigh_reference(dpb& buffer, const picture_record& picture, const picture_statistics& wanted,
                                  list_entry entry) {
    const int bit_depth = buffer.core.settings.BitDepthLuma;
    picture_store& store = buffer.stores[entry.store];
    picture_view& view = view_of(store.primary, entry, picture);
    // The pictures of a fade refer to the same references one after another.
    std::optional<picture_statistics>& measured = store.statistics[picture.is_field() ? 1 + entry.parity : 0];
    // The result is kept until dpb_get_store hands the store to a new picture and clears it.
    if (!measured) measured = dpb_view_statistics(buffer, view.planes);
    const picture_statistics found = *measured;
    const sample_weighting luma = wp_estimate_luma(wanted.luma, found.luma, bit_depth - 8, 1);
    if (wp_changes_samples(luma)) {
        // When the weighting would change nothing, the search goes on reading the reconstructed
        // plane. Otherwise one buffer per store is enough for the frame and both fields, since the
        // fields' copies lie on alternate rows.
        if (!store.weighted_luma.window) store.weighted_luma = plane_buffer(buffer.core.luma, bit_depth);
        const plane& copy = store.weighted_luma.window;
        view.search_luma = picture.is_field() ? copy.field(entry.parity) : copy;
        dpb_weight_plane(buffer.kernels, view.planes[0], view.search_luma, copy.border, luma, bit_depth, &buffer.bands);
    }
    // H.264 codes luma offsets in 8-bit units, whatever the bit depth: at 10 bits, an offset of 12
    // samples steps becomes 3.
    return {luma.weight,
            luma.offset >> (bit_depth - 8),
            {wp_chroma_offset(wanted.chroma_mean[0], found.chroma_mean[0], bit_depth),
             wp_chroma_offset(wanted.chroma_mean[1], found.chroma_mean[1], bit_depth)}};
}

/// The planes are measured here rather than when they are stored, because only fades need it.
void dpb_estimate_wp(dpb& buffer, picture_record& picture, const entry_list& list) {
    // The picture is not coded yet, so its source is compared with the reconstructed references.
    const picture_statistics wanted = dpb_view_statistics(buffer, picture.source);
    for (int i = 0; i < list.count; ++i) {
        const prediction_weight weight = weigh_reference(buffer, picture, wanted, list.entries[i]);
        picture.weights[i] = weight;
        // A single reference with an effective weight makes the whole picture weighted.
        picture.weighted |= weight.changes_luma() || weight.chroma_offset != std::array{0, 0};
    }
}

// ---- Storing ----

/// The fields of an MBAFF frame share its border, and each needs the full number of rows.
void dpb_pad_view(const picture_view& view, bool mbaff) {
    // With a border of 32, an MBAFF frame gets 64 rows above and below, 32 for each field, but
    // still 32 columns at each side.
    for (const plane& window : view.planes) {
        plane_extend_edges(window, window.width, window.height, {window.border, window.border << mbaff});
    }
}

void dpb_sliding_window(dpb& buffer) {
    // With 4 reference frames there are 5 stores, so the oldest entry goes once 4 are held. This
    // must happen before the new entry is added, or no store would be left free for the next
    // picture.
    if (buffer.references.size() + 1 == buffer.stores.size()) buffer.references.erase(buffer.references.begin());
}

}  // namespace

// The views are built from `samples`, which is therefore declared, and so constructed, before
// them. The alpha picture has only one plane.
picture_store::picture_store(const core_settings& core)
    : samples(frame_format_of(core)),
      primary(make_stored_picture(core, samples.planes())),
      alpha(make_stored_picture(core, {samples.alpha.window})) {}

// The stores are all created here and their number stays fixed, which keeps the view pointers in
// the target and the reference lists valid.
dpb::dpb(const core_settings& settings, const kernel_pointers& kernel_table, thread_pool& pool)
    : core(settings), kernels(kernel_table), bands(pool, pool.thread_count() - 1) {
    references.reserve(core.sps.num_ref_frames);
    stores.reserve(core.sps.num_ref_frames + 1);
    for (int i = 0; i <= core.sps.num_ref_frames; ++i) stores.emplace_back(core);
}

reconstruction_target dpb_get_store(dpb& buffer, const picture_record& picture) {
    if (picture.is_idr()) buffer.references.clear();
    // A second field stays in the store of its first field, which may already be a reference and
    // would then be passed over by the search.
    if (!picture.is_second_field()) buffer.current = dpb_find_free_store(buffer);
    picture_store& store = buffer.stores[buffer.current];
    store.statistics = {};
    // Assigning a whole new target also clears the alpha pointers of the picture before.
    buffer.target = {begin_view(store.primary, buffer.core, picture)};
    if (store.samples.alpha.window) {
        buffer.target.alpha_view = begin_view(store.alpha, buffer.core, picture);
        // Only the address is handed out here; dpb_prepare_picture fills in the lists.
        buffer.target.alpha_references = &buffer.alpha_references;
    }
    return buffer.target;
}

void dpb_prepare_picture(dpb& buffer, picture_record& picture) {
    const core_settings& core = buffer.core;
    const auto lists = dpb_build_lists(buffer.references, picture, core.settings.ConstrainedME != 0);
    picture.references = dpb_set_references(buffer, lists, &picture_store::primary, picture);
    if (buffer.target.alpha_view) {
        buffer.alpha_references = dpb_set_references(buffer, lists, &picture_store::alpha, picture);
    }
    const bool may_weigh = core.pps.weighted_pred_flag && !core.sps.mb_adaptive_frame_field_flag;
    if (may_weigh && picture.type == picture_type::p && picture.la_class == lookahead_class::fade) {
        // A P picture predicts from list 0 alone.
        dpb_estimate_wp(buffer, picture, lists[0]);
    }
}

// Fields are reconstructed in the frame's own planes, so the frame view shows both once the second
// is done. Before the first picture there is no target, and the result is null too.
const picture_view* dpb_get_recon_picture(const dpb& buffer) {
    const bool complete = buffer.target.view && !(buffer.target.view->flags & picture_first_field);
    return complete ? &buffer.stores[buffer.current].primary.frame : nullptr;
}

void dpb_store_picture(dpb& buffer) {
    const picture_view& view = *buffer.target.view;
    // With a single store there can be no references, and the sliding window would have nothing to
    // erase.
    if (!(view.flags & picture_reference) || buffer.stores.size() == 1) return;

    const bool is_frame = view.flags & picture_frame;
    if (is_frame || view.flags & picture_first_field) {
        dpb_sliding_window(buffer);
        // A first field enters with neither parity marked, and the line below marks its own, so
        // the second field can already refer to it. The second field then adds its parity to the
        // same entry, which must still be the last.
        buffer.references.push_back({buffer.current, view.poc, {is_frame, is_frame}});
    }
    buffer.references.back().has_field[parity_of(view.flags)] = true;

    // Borders are filled only for references, since prediction may reach beyond the picture's
    // edges. Each field is extended from its own rows.
    for (const picture_view* coded : {buffer.target.view, buffer.target.alpha_view}) {
        if (coded) dpb_pad_view(*coded, buffer.core.sps.mb_adaptive_frame_field_flag);
    }
}

}  // namespace quarnel
