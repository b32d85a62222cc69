// A picture as the host hands it in, with everything that travels with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "convert/convert.h"
#include "h264quarnel.h"

namespace quarnel {

/// What stays with a frame until its pictures have been delivered.
struct frame_options {
    bool starts_chapter = false;
    int32_t chapter_distance = -1;  ///< frames to the next announced chapter; -1 when there is none
    uint32_t pic_struct = 0;        ///< 0..8; counts only in the pulldown mode that leaves it to the host
    uint32_t field_adjustment = 0;  ///< fields, added to every time stamp
    std::optional<picture_user_data> user_record;

    // These belong to the host.
    preview_frame* preview = nullptr;
    sei_user_data* sequence_user_data = nullptr;  ///< goes out with the next SPS
    sei_user_data* picture_user_items = nullptr;  ///< a list
};

/// The samples and the packet need to be valid only during the call that queues the frame.
struct input_frame {
    const uint8_t* data = nullptr;
    const uint8_t* alpha = nullptr;  ///< the plane of the host's auxiliary picture, given with this call
    int width = 0;                   ///< at least 1, like the height
    int height = 0;
    int stride = 0;  ///< bytes
    colour_code code = colour_code::i420;
    std::span<const uint8_t> splice_packet;  ///< a coded AVC-Intra access unit to send in the picture's place
    frame_options options;
    const input_message* message = nullptr;  ///< for the engine, in place of a picture
    bool repeats_alpha = false;              ///< without a plane of its own, the frame takes that of the last one given
};

inline bool has_data(const sei_user_data* item) {
    return item && item->data && item->size > 0;
}

/// The state is only ever written: the host may attach an item to one frame while another is coded with it, and what
/// goes into the stream must not depend on that race.
inline void set_user_data_state(sei_user_data& item, uint32_t state) {
    std::atomic_ref(item.state).store(state, std::memory_order_release);
}

}  // namespace quarnel
