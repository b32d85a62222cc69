// The fields of enc_settings that bear on speed or bits, by name.
#pragma once

#include <string_view>

#include "h264quarnel.h"

// Pairs the name of a setting, as text, with a pointer to the member it stands for, so that a
// program can set or read a field whose name arrives at run time. A caller walks `named_settings`,
// compares names and applies the pointer to its own `enc_settings` object. The table holds no
// values and is constant, so it can be shared freely.
struct named_setting {
    // Views a string literal, which lives as long as the program, so entries can be copied without
    // care for ownership.
    std::string_view name;
    // Applied as `settings.*entry.field`. The type admits `int32_t` members alone; a field of
    // another type does not compile here.
    int32_t enc_settings::*field;
};

// The array takes its length from its rows, so a new setting needs one more line and nothing else.
// The rows run alphabetically for the reader; `setting` in the encoding benchmark searches from
// the start and stops at the first match, so names must be unique. That program removes its own
// options, such as `qp` or `level`, before it searches, and a row with one of those names would
// not be reached.
inline constexpr named_setting named_settings[] = {
    {"adaptive_b_frames", &enc_settings::adaptive_b_frames},
    {"b_slice_pyramid", &enc_settings::b_slice_pyramid},
    {"b_slice_reference", &enc_settings::b_slice_reference},
    {"bit_depth_chroma", &enc_settings::bit_depth_chroma},
    {"bit_depth_luma", &enc_settings::bit_depth_luma},
    {"bit_rate", &enc_settings::bit_rate},
    {"bit_rate_buffer_size", &enc_settings::bit_rate_buffer_size},
    {"bit_rate_mode", &enc_settings::bit_rate_mode},
    {"buffering", &enc_settings::buffering},
    {"calc_quality", &enc_settings::calc_quality},
    {"chroma_format", &enc_settings::chroma_format},
    {"cpu_opt", &enc_settings::cpu_opt},
    {"enable_fast_inter_decisions", &enc_settings::enable_fast_inter_decisions},
    {"enable_fast_intra_decisions", &enc_settings::enable_fast_intra_decisions},
    {"enable_inter_16x16", &enc_settings::enable_inter_16x16},
    {"enable_inter_4x4", &enc_settings::enable_inter_4x4},
    {"enable_inter_8x8", &enc_settings::enable_inter_8x8},
    {"enable_intra_16x16", &enc_settings::enable_intra_16x16},
    {"enable_intra_4x4", &enc_settings::enable_intra_4x4},
    {"enable_intra_8x8", &enc_settings::enable_intra_8x8},
    {"encoding_buffering", &enc_settings::encoding_buffering},
    {"entropy_coding_mode", &enc_settings::entropy_coding_mode},
    {"fast_multi_ref_me", &enc_settings::fast_multi_ref_me},
    {"fast_rd_optimization", &enc_settings::fast_rd_optimization},
    {"fast_sub_block_me", &enc_settings::fast_sub_block_me},
    {"fgo_strength", &enc_settings::fgo_strength},
    {"field_order", &enc_settings::field_order},
    {"hrd_maintain", &enc_settings::hrd_maintain},
    {"idr_interval", &enc_settings::idr_interval},
    {"inter_search_shape", &enc_settings::inter_search_shape},
    {"interlace_mode", &enc_settings::interlace_mode},
    {"masking_strength_complexity", &enc_settings::masking_strength_complexity},
    {"masking_strength_contrast", &enc_settings::masking_strength_contrast},
    {"masking_strength_luma", &enc_settings::masking_strength_luma},
    {"max_bit_rate", &enc_settings::max_bit_rate},
    {"me_subpel_mode", &enc_settings::me_subpel_mode},
    {"me_weighted_p_mode", &enc_settings::me_weighted_p_mode},
    {"num_reference_frames", &enc_settings::num_reference_frames},
    {"profile_id", &enc_settings::profile_id},
    {"quant_optimization", &enc_settings::quant_optimization},
    {"quant_pB", &enc_settings::quant_pB},
    {"quant_pI", &enc_settings::quant_pI},
    {"quant_pP", &enc_settings::quant_pP},
    {"rd_optimization", &enc_settings::rd_optimization},
    {"reordering_delay", &enc_settings::reordering_delay},
    {"search_range", &enc_settings::search_range},
    {"slice_arg", &enc_settings::slice_arg},
    {"use_b_slices", &enc_settings::use_b_slices},
    {"use_deblocking_filter", &enc_settings::use_deblocking_filter},
    {"use_hadamard_transform", &enc_settings::use_hadamard_transform},
    {"use_scene_detection", &enc_settings::use_scene_detection},
    {"use_worker_thread", &enc_settings::use_worker_thread},
    {"vbv_buffer_fullness", &enc_settings::vbv_buffer_fullness},
    {"vbv_buffer_fullness_trg", &enc_settings::vbv_buffer_fullness_trg},
};
