// Turns the frames of the look-ahead ring into pictures: their types, their order, their numbers and their timing.
#pragma once

#include <array>
#include <optional>

#include "pipeline/lookahead_ring.h"
#include "pipeline/picture_timing.h"
#include "ratecontrol/rate_control.h"

namespace quarnel {

/// A picture as it is handed out. The record's source planes and `frame` are valid until it is released, the rest
/// until the next picture is asked for.
struct queued_picture {
    picture_record record;
    const la_record* frame = nullptr;
    /// The frame's. The user-data items are given only to the picture that has to take them on.
    frame_options options;

    // For rate control, which may spend its reserve towards the end of the stream.
    bool not_holding_back = false;
    int frames_in_flight = 0;  ///< not handed out yet; 0 until a flush, before which it would depend on timing
};

/// A frame that has left the ring.
struct gop_frame {
    const la_record* record = nullptr;
    lookahead_class la_class = lookahead_class::plain;
    picture_type hint = picture_type::b;  ///< the first pass's type; B leaves the choice open
    uint32_t pic_struct = 0;
    uint32_t display_time = 0;
    uint32_t ticks = 0;

    picture_type type = picture_type::b;
    bool idr = false;
    int32_t poc_base = 0;
};

/// gop_put_frame may run beside the encode step, and touches only the ring. Every other function belongs to the
/// encode step, or is called while none runs.
struct gop_manager {
    /// Every argument must outlive the manager.
    gop_manager(const core_settings& settings, const rc_facade& rate_control, const kernel_pointers& kernels,
                const convert_table& converters, const me_tables& tables, thread_pool& pool);

    const core_settings& core;
    const rc_facade& rc;
    la_ring ring;

    /// What an abort forgets.
    struct counters {
        /// Up to three B frames and their anchor, in display order.
        std::array<gop_frame, 4> minigop;
        int frames_in_minigop = 0;
        bool open = false;  ///< the mini-GOP has its anchor and is being handed out
        int coding_position = 0;
        std::optional<gop_frame> postponed;  ///< an IDR frame that had to let the mini-GOP before it end

        bool idr_wanted = true;
        int32_t i_count = 0;  ///< I frames since the last IDR frame, that one included
        uint32_t last_i = 0;  ///< frame numbers
        uint32_t last_anchor = 0;
        uint32_t frames_coded = 0;
        std::optional<uint32_t> flushed_at;  ///< the frames put when the last flush began
    } state;

    int32_t poc_base = 0;
    uint32_t frame_num = 0;
    uint32_t idr_pic_id;
    uint32_t display_clock = 0;
    removal_clock cpb_clock;
    queued_picture current;
};

/// When the ring is full there is room again as soon as the encode step has released a frame.
inline put_result gop_put_frame(gop_manager& gop, const input_frame& input, bool beside_coding) {
    return la_put_frame(gop.ring, input, beside_coding);
}

/// The next picture in coding order. Null only when nothing can be coded until another frame is put or a flush begins:
/// the mini-GOP lacks its anchor, or fewer frames wait than encoding_buffering asks for.
queued_picture* gop_get_next_picture(gop_manager& gop);

/// Returns the frame to the ring, unless its second field is still to come.
void gop_release_picture(gop_manager& gop, const queued_picture& picture);

/// From now until another frame is put nothing is held back, and a mini-GOP that lacks its anchor ends with a P frame.
/// Code all that can be coded before calling this, or the pictures that count as flushed will depend on timing.
void gop_flush_begin(gop_manager& gop);

/// The next frame is an IDR frame, as it must be after an end-of-sequence unit.
void gop_request_idr(gop_manager& gop);

/// Drops every waiting frame. The next one is an IDR frame with the number 0; the clocks run on.
void gop_reset(gop_manager& gop);

}  // namespace quarnel
