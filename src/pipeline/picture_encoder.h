// Codes one picture into one access unit, again at a higher QP for as long as it is too large.
#pragma once

#include <functional>
#include <optional>

#include "pipeline/coding_order.h"
#include "pipeline/dpb.h"
#include "pipeline/slice_set.h"
#include "pipeline/splice.h"
#include "ratecontrol/adaptive_quant.h"
#include "ratecontrol/rate_control.h"
#include "transform/quant_tables.h"

namespace quarnel {

/// One per encoding, used by the encode step alone. The look-ahead borrows its pool, and so must be destroyed first.
struct picture_encoder {
    /// The arguments, and what `borrowed` points to, must outlive the encoder. It supplies borrowed.core and .quant.
    picture_encoder(core_settings& settings, rc_facade& rate_control, const analysis_tools& borrowed,
                    const edge_filter_pointers& filters);

    bit_writer access_unit;  ///< the NAL units of the last picture
    bit_writer scratch;      ///< the RBSP of one unit

    core_settings& core;
    rc_facade& rc;
    const quant_tables quant;
    analysis_tools tools;
    aq_area adaptive_qps;

    // What one picture leaves to the next.
    std::function<void(const char* message)> note;  ///< tells of each picture coded again; may be empty

    bool forced = false;                          ///< the last resort of a reference also serves the B picture after it
    int refresh_row = 0;                          ///< where the intra refresh band starts
    sei_user_data* sequence_user_data = nullptr;  ///< waits for an SPS
    splice_state splice;

    // Jobs that linger in the pool's queue name the slices, which therefore outlive it.
    std::optional<slice_set> primary;
    std::optional<slice_set> alpha;
    thread_pool pool;
    job_group slice_jobs;
    band_jobs bands;  ///< for the passes over the whole source before the slices
};

/// Leaves the access unit in encoder.access_unit and the results in picture.record. The picture has been through
/// dpb_prepare_picture. Throws std::bad_alloc.
void pic_encode_picture(picture_encoder& encoder, queued_picture& picture, const reconstruction_target& target);

}  // namespace quarnel
