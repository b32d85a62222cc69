// The second transform, over the DC coefficients of an Intra_16x16 macroblock or of a chroma component.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "base/h264_tables.h"
#include "transform/butterflies.h"
#include "transform/level_range.h"
#include "transform/quant_tables.h"

namespace quarnel {

/// Codes Columns x Rows DC coefficients: 4x4 (luma, 4:4:4 chroma), 2x2 (4:2:0) or 2x4 (4:2:2).
template <int Columns, int Rows>
class dc_coder {
public:
    static constexpr int count = Columns * Rows;
    /// In raster order.
    using values = std::array<int, count>;

    /// Returns whether there are levels. If so it writes them to `out` and replaces `dc` by what a decoder makes of
    /// them; if not, both are undefined.
    [[gnu::always_inline]] static bool code(values& dc, int16_t* out, const quant_ctx<4>& quant, quant_list list) {
        const quantiser<4>& q = *quant.dc_list[list];
        values transformed;
        for (int i = 0; i < count; ++i) transformed[i] = count == 16 ? dc[i] >> 1 : dc[i];
        xq_dc_hadamard(transformed);
        int largest = 0;
        for (const int value : transformed) largest = std::max(largest, std::abs(value));
        return level_of(largest, q) != 0 && xq_quant_dc(transformed, dc, out, q, quant);
    }

private:
    /// The products of deep samples need more than 32 bits.
    static int level_of(uint32_t magnitude, const quantiser<4>& q) {
        return static_cast<int>((uint64_t{magnitude} * q.mf[0] + 2 * uint64_t{q.rounding[0]}) >> (q.shift + 1));
    }

    static bool xq_quant_dc(const values& transformed, values& dc, int16_t* out, const quantiser<4>& q,
                            const quant_ctx<4>& quant) {
        values levels;
        for (int i = 0; i < count; ++i) {
            const int level = std::min(level_of(std::abs(transformed[i]), q), quant.max_dc_level);
            levels[i] = transformed[i] < 0 ? -level : level;
        }
        while (!xq_dequant_dc(levels, dc, q.dc_scale, transform_value_limit(quant.bit_depth))) {
            int& strongest =
                *std::max_element(levels.begin(), levels.end(), [](int a, int b) { return std::abs(a) < std::abs(b); });
            strongest = reduced_level(strongest);
            if (levels == values{}) return false;
        }
        for (int i = 0; i < count; ++i) out[i] = static_cast<int16_t>(levels[raster_position(i, quant.field_scan)]);
        return true;
    }

    [[gnu::always_inline]] static void xq_dc_hadamard(values& block) {
        const auto transform = [](auto& line) { hadamard_transform(line); };
        transform_lines<Columns, 1, Rows, Columns>(block.data(), transform);
        transform_lines<Rows, Columns, Columns, 1>(block.data(), transform);
    }

    /// H.264 8.5.10 and 8.5.11. Returns whether all values, before and after scaling, are within `limit`.
    static bool xq_dequant_dc(const values& levels, values& dc, int scale, int limit) {
        dc = levels;
        xq_dc_hadamard(dc);
        int largest = 0;
        for (int& value : dc) {
            const int scaled = count == 4 ? (value * scale) >> 5 : (value * scale + 32) >> 6;
            largest = std::max({largest, std::abs(value), std::abs(scaled)});
            value = scaled;
        }
        return largest <= limit;
    }

    static int raster_position(int entry, bool field_scan) {
        if constexpr (count == 16) return (field_scan ? field_scan_4x4 : zigzag_scan_4x4)[entry];
        return count == 4 ? entry : entry / Rows + Columns * (entry % Rows);
    }
};

}  // namespace quarnel
