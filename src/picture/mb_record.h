// What mode decision leaves behind for each macroblock: read by its neighbours, the entropy coders and the
// deblocking filter.
#pragma once

#include <array>
#include <cstdint>

namespace quarnel {

/// A motion vector or vector difference; quarter samples unless stated.
struct motion_vector {
    int16_t x = 0;
    int16_t y = 0;

    bool operator==(const motion_vector&) const = default;
};

constexpr motion_vector make_vector(int x, int y) {
    return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

/// The motion of one 8x8 quadrant in one list. A list that is not used has reference -1 and the vector (0, 0).
struct mv_entry {
    motion_vector mv;
    int16_t ref = -1;

    bool operator==(const mv_entry&) const = default;
};

/// One list's motion of a macroblock, per quadrant x8 + 2 * y8. There are no partitions below 8x8.
using quadrant_motion = std::array<mv_entry, 4>;
/// List 0 and list 1.
using mb_motion = std::array<quadrant_motion, 2>;

enum mb_mode_flags : uint32_t {
    mb_intra_nxn = 0x1,  ///< Intra_4x4, or Intra_8x8 together with mb_transform_8x8
    mb_intra_16x16 = 0x2,
    mb_inter_large = 0x8,  ///< 16x16, 16x8 or 8x16 with vectors of its own
    mb_inter_8x8 = 0x10,   ///< P_8x8 or B_8x8; no sub-macroblock is direct
    mb_skip = 0x20,        ///< P_Skip or B_Skip
    mb_direct = 0x40,      ///< B_Direct_16x16
    mb_field = 0x100,      ///< of a field pair or of a field picture
    mb_transform_8x8 = 0x200,

    mb_any_intra = mb_intra_nxn | mb_intra_16x16,
    mb_any_inter = mb_inter_large | mb_inter_8x8 | mb_skip | mb_direct,
};

enum class partition_kind : uint8_t { p16x16, p16x8, p8x16, p8x8 };

inline constexpr uint8_t intra_nxn_dc_mode = 2;

struct intra_mode_pair {
    uint8_t mode = intra_nxn_dc_mode;
    uint8_t predicted = intra_nxn_dc_mode;
};

/// Per 4x4 block x + 4 * y; the four blocks of an Intra_8x8 block carry the same pair.
using intra_mode_pairs = std::array<intra_mode_pair, 16>;

inline constexpr int cbp_luma_mask = 15;
inline constexpr int cbp_chroma_dc = 16;
inline constexpr int cbp_chroma_ac = 32;

/// Which blocks of a macroblock hold levels. Cleared by the record fill and written by packing.
struct mb_coded_blocks {
    /// Y, Cb, Cr. Bit 0: the DC block; bit 1 + x + columns * y: the 4x4 block, with 4 columns for luma and 4:4:4 chroma
    /// and 2 otherwise. A coded 8x8 transform block sets the bits of all its four 4x4 blocks.
    std::array<uint32_t, 3> mask;
    /// Non-zero levels per 4x4 block x + 4 * y of Y, Cb, Cr.
    std::array<std::array<uint8_t, 16>, 3> count;
    std::array<uint8_t, 3> dc_count;
};

/// One per macroblock address. In an MBAFF frame the macroblocks of a pair have consecutive addresses, top first.
struct mb_record {
    int32_t address;
    int16_t column;  ///< in macroblocks
    int16_t row;     ///< in macroblocks of the frame or field; MBAFF: 2 * pair row, + 1 for the bottom macroblock
    uint32_t flags;  ///< mb_mode_flags

    uint8_t cbp;
    uint8_t mb_type;           ///< H.264's mb_type, plus 1 in P slices; 0 for skipped macroblocks
    partition_kind partition;  ///< p16x16 for intra, skipped and direct macroblocks
    uint8_t intra_chroma_mode;

    /// QPY, and QPC of Cb and Cr. The macroblock writers replace them when no mb_qp_delta is sent.
    std::array<int8_t, 3> qp;

    /// The macroblocks that hold the luma samples (-1, 0) and (0, -1); null outside the picture or the slice.
    const mb_record* left;
    const mb_record* above;

    mb_motion motion;
    std::array<std::array<motion_vector, 4>, 2> mvd;  ///< per list and quadrant; zero where none is sent
    intra_mode_pairs intra_modes;                     ///< all DC unless the macroblock is mb_intra_nxn
    mb_coded_blocks coded;

    /// Where the 16x16 search ended, per list, and the best inter search cost: hints for the neighbours' searches.
    std::array<motion_vector, 2> search_vector;
    int32_t search_cost;

    bool is_intra() const { return flags & mb_any_intra; }
    bool is_skipped() const { return flags & mb_skip; }
    bool is_field() const { return flags & mb_field; }
};

/// What a reference picture keeps of each macroblock, as co-located motion for direct prediction.
struct mb_motion_export {
    uint32_t flags;  ///< mb_mode_flags
    mb_motion motion;
};

}  // namespace quarnel
