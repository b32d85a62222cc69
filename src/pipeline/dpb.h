// The decoded picture buffer: where pictures are reconstructed, and which of them later ones are predicted from.
#pragma once

#include <optional>
#include <vector>

#include "kernels/kernels.h"
#include "pipeline/band_jobs.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/plane_weighting.h"
#include "pipeline/reference_lists.h"

namespace quarnel {

/// The primary or the alpha picture of a store.
struct stored_picture {
    picture_view frame;
    std::array<picture_view, 2> fields;      ///< top and bottom
    aligned_array<mb_motion_export> motion;  ///< of the frame, or of one field after the other; null without B pictures
};

/// What a fade measures of a picture's planes.
struct picture_statistics {
    plane_statistics luma;
    std::array<int, 2> chroma_mean;
};

struct picture_store {
    explicit picture_store(const core_settings& core);

    frame_buffer samples;
    plane_buffer weighted_luma;  ///< allocated by the first fade that needs it
    /// Of the frame and of its top and bottom fields, measured by the first fade that refers to each.
    std::array<std::optional<picture_statistics>, 3> statistics;
    stored_picture primary;
    stored_picture alpha;
};

/// Where a picture is reconstructed.
struct reconstruction_target {
    picture_view* view = nullptr;
    picture_view* alpha_view = nullptr;  ///< null in a stream without alpha
    const reference_list_sets* alpha_references = nullptr;
    bool keeps_samples = true;  ///< of both views; false when nothing will read them
};

/// Used by the encode step alone. Build it anew at the IDR picture that applies a settings update.
struct dpb {
    /// The arguments must outlive the buffer.
    dpb(const core_settings& settings, const kernel_pointers& kernel_table, thread_pool& pool);

    const core_settings& core;
    const kernel_pointers& kernels;
    std::vector<picture_store> stores;        ///< one more than there are reference frames
    std::vector<reference_frame> references;  ///< in decoding order
    int current = 0;                          ///< the store of the picture being coded
    reconstruction_target target;
    reference_list_sets alpha_references;
    band_jobs bands;  ///< for the passes over whole planes between pictures, when the pool's threads are free
};

// The calls for one picture, in their order.

/// Finds the picture a store that holds no reference. An IDR picture empties the buffer first.
reconstruction_target dpb_get_store(dpb& buffer, const picture_record& picture);

/// Gives the picture its reference lists and, in a fade, its weights.
void dpb_prepare_picture(dpb& buffer, picture_record& picture);

/// The frame that the picture just coded completes; null after a first field.
const picture_view* dpb_get_recon_picture(const dpb& buffer);

/// Marks a reference picture, by the sliding window (H.264 8.2.5.3), and fills its borders.
void dpb_store_picture(dpb& buffer);

}  // namespace quarnel
