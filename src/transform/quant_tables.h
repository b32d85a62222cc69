// The quantisers of a sequence, built once for every QP, and the view of them that one macroblock is coded with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/aligned_memory.h"
#include "picture/slice_desc.h"
#include "settings/core_settings.h"
#include "settings/matrix_files.h"
#include "transform/quantiser.h"

namespace quarnel {

/// What the tables are built from.
struct quant_config {
    int bit_depth = 8;
    scaling_lists scaling;
    std::optional<rounding_offset_sets> offsets;  ///< none: the built-in fractions
    bool position_dependent_rounding = false;
};

/// The configuration of an engine whose parameter sets are derived. Reads the rounding-offset file if there is one.
quant_config qm_config_of(const core_settings& core);

/// The situations that have quantisers of their own. The last two serve slice_desc::kept.
enum class quant_situation : uint8_t { intra_in_i, intra_in_pb, inter_p, inter_b, intra_dc_only, intra_nothing };

/// Every block kind's quantiser in one situation at one QP'.
struct quantiser_set {
    quantiser<8> luma8;
    std::array<quantiser<4>, 3> block4;  ///< Y, Cb, Cr
};

/// Constant once built; all row workers read it at the same time.
struct quant_tables {
    explicit quant_tables(const quant_config& config);

    /// `qp_prime` includes the bit-depth offset and may exceed the largest QP' by 3, for the 4:2:2 chroma DC.
    const quantiser_set& at(quant_situation situation, int qp_prime) const {
        return sets_[static_cast<int>(situation) * qp_count_ + qp_prime];
    }

private:
    int qp_count_;
    aligned_array<quantiser_set> sets_;
};

/// Selects the scaling list and the rounding.
enum quant_list : uint8_t { intra_list = 0, inter_list = 1 };

/// The largest magnitude that a level_prefix of 15 can express at every suffixLength (H.264 9.2.2.1).
inline constexpr int max_short_escape_level = 2063;

/// All that a residual coder needs to know besides the samples.
template <int Size>
struct quant_ctx {
    std::array<const quantiser<Size>*, 2> list{};     ///< per quant_list
    std::array<const quantiser<Size>*, 2> dc_list{};  ///< for the DC transform: at QP' + 3 in 4:2:2 chroma, else `list`
    int bit_depth = 8;
    int max_sample = 0;
    int max_dc_level = 0;  ///< DC levels are clamped to this magnitude: max_short_escape_level, or that of 16 bits
    bool cabac = false;
    bool field_scan = false;
};

/// The four quantiser contexts of a macroblock.
struct mb_quant {
    quant_ctx<4> luma4;
    quant_ctx<8> luma8;
    std::array<quant_ctx<4>, 2> chroma;  ///< Cb, Cr

    void set_field_scan(bool field) {
        luma4.field_scan = luma8.field_scan = chroma[0].field_scan = chroma[1].field_scan = field;
    }
};

/// Points `quant` at the quantisers of the luma QP `qp`, 0 to 51, in `slice`. Leaves the field-scan flags alone.
void qm_fill_contexts(mb_quant& quant, const quant_tables& tables, const slice_desc& slice, int qp);

}  // namespace quarnel
