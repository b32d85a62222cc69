// The rectangles into which a macroblock is cut for inter prediction.
#pragma once

#include <span>

#include "picture/mb_record.h"

namespace quarnel {

/// In luma samples, relative to the macroblock.
struct partition {
    int x;
    int y;
    int width;
    int height;

    /// The quadrant that holds the top-left sample.
    constexpr int quadrant() const { return x / 8 + y / 4; }
    /// Of the top-left sample in a buffer of stride 16.
    constexpr int offset() const { return x + 16 * y; }
    /// 0 for 16x16, 1 for 16x8 and 8x16, 2 for 8x8.
    constexpr int size_class() const { return (32 - width - height) / 8; }
    constexpr bool is_whole_mb() const { return size_class() == 0; }

    /// Sets the entry of every quadrant that the partition covers.
    template <typename T>
    constexpr void fill(std::array<T, 4>& quadrants, const T& value) const {
        for (int row = y / 8; row < (y + height) / 8; ++row) {
            for (int column = x / 8; column < (x + width) / 8; ++column) quadrants[column + 2 * row] = value;
        }
    }
};

inline constexpr partition all_partitions[] = {{0, 0, 16, 16}, {0, 0, 16, 8}, {0, 8, 16, 8},
                                               {0, 0, 8, 16},  {8, 0, 8, 16}, {0, 0, 8, 8},
                                               {8, 0, 8, 8},   {0, 8, 8, 8},  {8, 8, 8, 8}};
inline constexpr partition whole_mb = all_partitions[0];

/// In raster order.
constexpr std::span<const partition> partitions_of(partition_kind kind) {
    constexpr int first[] = {0, 1, 3, 5, 9};
    const int index = static_cast<int>(kind);
    return {all_partitions + first[index], all_partitions + first[index + 1]};
}

/// The coarsest partitioning in which every partition has one motion.
constexpr partition_kind coarsest_partitioning(const mb_motion& motion) {
    const auto same = [&](int a, int b) { return motion[0][a] == motion[0][b] && motion[1][a] == motion[1][b]; };
    if (same(0, 1) && same(2, 3)) return same(0, 2) ? partition_kind::p16x16 : partition_kind::p16x8;
    return same(0, 2) && same(1, 3) ? partition_kind::p8x16 : partition_kind::p8x8;
}

}  // namespace quarnel
