// One picture to code, a frame or a field, from the coding-order decision to the output.
#pragma once

#include <array>
#include <cstdint>

#include "picture/picture_view.h"

namespace quarnel {

/// The cost sums of the look-ahead's low-resolution search.
struct lookahead_costs {
    uint32_t intra = 0;
    uint32_t inter = 0;
    uint32_t weighted_inter = 0;
    uint32_t mixed = 0;
    uint32_t weighted_mixed = 0;
};

struct picture_record {
    picture_type type = picture_type::i;
    lookahead_class la_class = lookahead_class::plain;
    uint32_t flags = 0;  ///< picture_flags

    int32_t poc_base = 0;  ///< 2 per frame since the last IDR picture, plus 1 for a second field
    uint32_t frame_num = 0;
    uint32_t idr_pic_id = 0;
    uint32_t display_number = 0;  ///< display order, in fields
    uint32_t decode_number = 0;   ///< coding order, in fields

    picture_planes source;  ///< the frame or field to code
    plane source_alpha;

    reference_list_sets references;
    weight_table weights;
    bool weighted = false;  ///< at least one entry of `weights` changes its reference

    // Timing, in clock ticks unless stated.
    uint32_t pic_struct = 0;
    uint32_t ticks = 0;
    uint32_t display_time = 0;
    uint32_t cpb_time = 0;
    uint32_t cpb_removal_delay = 0;
    uint32_t next_removal_delay = 0;  ///< of the picture that follows in coding order
    uint32_t dpb_output_delay = 0;
    uint32_t initial_cpb_delay = 0;  ///< 90 kHz; only with a buffering period

    lookahead_costs analysis;
    uint32_t detail = 0;

    // Results of coding.
    bool spliced = false;  ///< an access unit from the host went out instead: there is no reconstruction
    bool sps_written = false;
    bool pps_written = false;
    int32_t fullness_before = 0;
    int32_t fullness_after = 0;
    uint32_t largest_slice_bits = 0;
    int qp_min = 0;
    int qp_max = 0;
    double qp_avg = 0;

    bool is_idr() const { return flags & picture_idr; }
    bool is_reference() const { return flags & picture_reference; }
    bool is_field() const { return !(flags & picture_frame); }
    bool is_first_field() const { return flags & picture_first_field; }
    bool is_second_field() const { return is_field() && !is_first_field(); }
};

}  // namespace quarnel
