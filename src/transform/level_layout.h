// Where the levels of a block go in luma_levels and chroma_levels, and how the block is marked there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/h264_tables.h"
#include "transform/quant_tables.h"

namespace quarnel {

/// The coefficient_index of each entry of a block's levels.
template <int Size>
using level_order = std::array<uint8_t, Size * Size>;

inline constexpr int cavlc_runs = 4;  ///< of an 8x8 block
inline constexpr int cavlc_run_length = 16;

/// `scan` is dealt out into Runs runs, one position to each in turn.
template <int Size, int Runs>
constexpr level_order<Size> make_level_order(const level_order<Size>& scan) {
    level_order<Size> order{};
    for (size_t i = 0; i < scan.size(); ++i) {
        const int index = coefficient_index<Size>(scan[i] % Size, scan[i] / Size);
        order[i % Runs * (scan.size() / Runs) + i / Runs] = static_cast<uint8_t>(index);
    }
    return order;
}

template <int Size, bool FieldScan, int Runs>
inline constexpr level_order<Size> level_order_of = [] {
    if constexpr (Size == 4) {
        return make_level_order<4, Runs>(FieldScan ? field_scan_4x4 : zigzag_scan_4x4);
    } else {
        return make_level_order<8, Runs>(FieldScan ? field_scan_8x8 : zigzag_scan_8x8);
    }
}();

/// Plain moves at fixed offsets: they run beside the vector work, and measure faster than SSE2 shuffles. Not inlined,
/// because the compiler would load all levels ahead of the choice of order and spill them.
template <const auto& Order>
[[gnu::noinline]] void gather_levels(const int16_t* levels, int16_t* out) {
    [&]<size_t... Entry>(std::index_sequence<Entry...>) {
        ((out[Entry] = levels[Order[Entry]]), ...);
    }
    (std::make_index_sequence<Order.size()>{});
}

/// Writes `levels` (by coefficient_index) to `out` in the order that `quant` asks for.
template <int Size>
void xq_layout(const int16_t* levels, int16_t* out, const quant_ctx<Size>& quant) {
    if constexpr (Size == 8) {
        if (!quant.cabac) {
            return quant.field_scan ? gather_levels<level_order_of<8, true, cavlc_runs>>(levels, out)
                                    : gather_levels<level_order_of<8, false, cavlc_runs>>(levels, out);
        }
    }
    return quant.field_scan ? gather_levels<level_order_of<Size, true, 1>>(levels, out)
                            : gather_levels<level_order_of<Size, false, 1>>(levels, out);
}

/// The bit of luma_levels::coded_mask for the 4x4 block in column x and row y.
constexpr uint32_t coded_mark(int x, int y) {
    return 0x8000u >> (x + 4 * y);
}

/// The coded_block_pattern bits of the 8x8 blocks in which `coded_mask` has marks.
constexpr uint32_t cbp_of_coded_mask(uint32_t coded_mask) {
    constexpr uint32_t first_quadrant = coded_mark(0, 0) | coded_mark(1, 0) | coded_mark(0, 1) | coded_mark(1, 1);
    uint32_t cbp = 0;
    for (int block = 0; block < 4; ++block) {
        cbp |= uint32_t{(coded_mask & first_quadrant >> (2 * (block % 2) + 8 * (block / 2))) != 0} << block;
    }
    return cbp;
}

/// The marks of the 8x8 block `block`, which holds the laid-out `levels`, not all 0.
inline uint32_t coded_marks_8x8(const int16_t* levels, int block, bool cabac) {
    const int x = 2 * (block % 2), y = 2 * (block / 2);
    if (cabac) return coded_mark(x, y);
    uint32_t marks = 0;
    for (int run = 0; run < cavlc_runs; ++run) {
        int16_t any = 0;
        for (int i = 0; i < cavlc_run_length; ++i) any |= levels[run * cavlc_run_length + i];
        marks |= any ? coded_mark(x + run % 2, y + run / 2) : 0;
    }
    return marks;
}

}  // namespace quarnel
