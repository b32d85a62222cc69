// What rate control notes of each picture. A first pass hands these records to the second.
#pragma once

#include <cstdint>

#include "picture/picture_view.h"

namespace quarnel {

/// Stored as it stands, in little-endian words.
struct rc_frame_record {
    uint32_t type_code = 0;  ///< picture_type
    uint32_t la_class = 0;   ///< lookahead_class
    uint32_t pic_struct = 0;
    uint32_t flags = 0;         ///< picture_flags
    uint32_t qp = 0;            ///< once the picture is coded, the rounded average of its macroblocks
    uint32_t frame_number = 0;  ///< display order, in frames; in fields when fields are coded
    uint32_t display_time = 0;  ///< this and the next three in clock ticks
    uint32_t ticks = 0;
    uint32_t cpb_removal_delay = 0;
    uint32_t next_removal_delay = 0;
    uint32_t residual_bits = 0;
    uint32_t header_bits = 0;  ///< of the macroblocks
    uint32_t other_bits = 0;
    uint32_t intra_mbs = 0;
    uint32_t coded_mbs = 0;  ///< inter macroblocks with a residual
    uint32_t other_mbs = 0;
    uint32_t detail = 0;  ///< 0..100

    picture_type type() const { return static_cast<picture_type>(type_code); }
    bool is_field() const { return !(flags & picture_frame); }
    int pictures_per_frame() const { return is_field() ? 2 : 1; }
};

static_assert(sizeof(rc_frame_record) == 68);

}  // namespace quarnel
