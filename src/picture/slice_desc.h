// What a slice is: everything that mode decision, entropy coding and deblocking need to know of it.
#pragma once

#include <array>
#include <cstdint>

#include "base/h264_tables.h"
#include "picture/mb_neighbours.h"
#include "picture/picture_view.h"

namespace quarnel {

/// The values are slice_type.
enum class slice_kind : uint8_t { p = 0, b = 1, i = 2 };

/// The values are disable_deblocking_filter_idc.
enum class deblock_mode : uint8_t { all_edges = 0, off = 1, inside_slices = 2 };

/// Which coefficients of intra blocks are coded. Dropping them is the last resort of a slice of fixed size.
enum class kept_coefficients : uint8_t { all, dc_only, none };

/// Filled by the picture encoder before each coding pass; constant while the slice is coded. The slices of a picture
/// differ only in grid.first_mb and mb_count.
struct slice_desc {
    slice_kind kind = slice_kind::i;
    int qp = 0;
    mb_grid grid;  ///< grid.first_mb is the slice's first macroblock address
    int mb_count = 0;

    // From the parameter sets.
    chroma_format format = chroma_format::yuv420;  ///< monochrome for an auxiliary picture
    int bit_depth = 8;                             ///< of luma and chroma alike
    bool cabac = false;
    bool transform_8x8_mode = false;
    bool constrained_intra_pred = false;
    bool long_level_escapes = false;  ///< the profile allows a CAVLC level_prefix above 15
    std::array<int, 2> chroma_qp_offset{};

    deblock_mode deblocking = deblock_mode::all_edges;
    int filter_offset_a = 0;  ///< FilterOffsetA: twice slice_alpha_c0_offset_div2
    int filter_offset_b = 0;

    bool auxiliary = false;  ///< of the alpha picture
    lookahead_class la_class = lookahead_class::plain;
    bool forced = false;  ///< rate control's last resort: skip every macroblock, or take the first intra kind
    kept_coefficients kept = kept_coefficients::all;
    /// Macroblock rows, as mb_record counts them, that must be coded intra; empty when first == end.
    int refresh_first_row = 0;
    int refresh_end_row = 0;

    picture_planes source;
    picture_view* view = nullptr;  ///< receives the reconstruction and the co-located motion
    bool keeps_samples = true;     ///< false: nothing will read the reconstructed samples, which are then not stored
    const reference_list_sets* references = nullptr;
    const weight_table* weights = nullptr;  ///< null when no reference is weighted

    bool is_field_picture() const { return !(view->flags & picture_frame); }
    bool is_reference() const { return view->flags & picture_reference; }

    /// The lists that the reference indices of `mb` point into.
    const reference_lists& references_of(const mb_record& mb) const {
        return (*references)[grid.mbaff && mb.is_field() ? 1 + (mb.address & 1) : 0];
    }

    /// The value of mb_record::qp for a macroblock with this luma QP.
    std::array<int8_t, 3> mb_qps(int luma_qp) const {
        return {static_cast<int8_t>(luma_qp), static_cast<int8_t>(chroma_qp(luma_qp, chroma_qp_offset[0], bit_depth)),
                static_cast<int8_t>(chroma_qp(luma_qp, chroma_qp_offset[1], bit_depth))};
    }
};

/// Kept by the macroblock writers, read by rate control. A value-initialised record is the state at a slice's start.
struct slice_coder_stats {
    uint32_t residual_bits = 0;
    uint32_t header_bits = 0;
    uint32_t intra_mbs = 0;
    uint32_t coded_mbs = 0;  ///< not intra, with a non-zero coded_block_pattern
    uint32_t other_mbs = 0;
    int qp_min = max_qp;
    int qp_max = 0;
    int qp_sum = 0;
};

}  // namespace quarnel
