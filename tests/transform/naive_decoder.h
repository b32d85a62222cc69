// The residual of H.264 8.5, formula by formula and in 64 bits, with the range that it demands of every value.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/h264_tables.h"

namespace quarnel {

// Rebuilds residual blocks with plain 64-bit arithmetic and notes whether any checked value left
// the signed range of 8 + bit_depth bits, which is -32768 to 32767 for 8-bit video. Levels pass
// through inverse_scan(), separately coded DC values through dc(), and the caller puts those at
// c[0] before residual() scales, transforms and rounds. The range flag never recovers, so a
// verdict on one block needs a fresh object. The weights are only pointed to and must outlive the
// decoder.
class naive_decoder {
public:
    using values = std::vector<int64_t>;  ///< a matrix in raster order

    /// `weights` is the scaling list in raster order and `qp` includes the bit-depth offset.
    naive_decoder(const uint8_t* weights, int qp, int bit_depth, bool field)
        : weights_(weights), qp_(qp), limit_(int64_t{1} << (7 + bit_depth)), field_(field) {}

    bool stayed_in_range() const { return in_range_; }

    /// 8.5.6 and 8.5.7.
    values inverse_scan(const int16_t* levels, int size) const {
        values c(size * size);
        for (int i = 0; i < size * size; ++i) {
            c[size == 4 ? (field_ ? field_scan_4x4 : zigzag_scan_4x4)[i]
                        : (field_ ? field_scan_8x8 : zigzag_scan_8x8)[i]] = levels[i];
        }
        return c;
    }

    /// 8.5.10 for 4 x 4 values, 8.5.11 for 2 x 2 and 2 x 4.
    values dc(const values& c, int columns, int rows) {
        // Only the 2 x 4 chroma block is not square, and its QP is raised by 3 for both the scale
        // and the shift.
        const int qp = columns == rows ? qp_ : qp_ + 3;
        const int64_t scale = level_scale(qp, 4, 0, 0);
        values out;
        for (int i = 0; i < rows * columns; ++i) {
            int64_t f = 0;
            for (int k = 0; k < rows * columns; ++k) {
                // Each output is the full double sum of rows matrix x values x columns matrix. The
                // matrices are symmetric, so the order of their indices does not matter.
                f += hadamard(rows, i / columns, k / columns) * c[k] * hadamard(columns, k % columns, i % columns);
            }
            checked(f);
            // The 2 x 2 case truncates where the others round. With weight 16, QP 6 and f = 3 the
            // scale is 160, and (480 << 1) >> 5 = 30.
            out.push_back(checked(rows == 2 ? (f * scale << (qp / 6)) >> 5 : shifted(f * scale, qp / 6 - 6)));
        }
        return out;
    }

    /// 8.5.12 and 8.5.13. With `scaled_dc`, c[0] comes from dc().
    values residual(values c, int size, bool scaled_dc) {
        // `scaled_dc` serves as the first index: true skips c[0], which dc() has scaled already.
        for (int i = scaled_dc; i < size * size; ++i) {
            c[i] = checked(shifted(c[i] * level_scale(qp_, size, i / size, i % size), qp_ / 6 - (size == 4 ? 4 : 6)));
        }
        // Rows must come before columns, because the halvings inside transform() drop bits and the
        // other order can give different results.
        for (int row = 0; row < size; ++row) transform(&c[row * size], size, 1);
        for (int column = 0; column < size; ++column) transform(&c[column], size, size);
        // A lone c[0] of 64 spreads to 64 everywhere, and (64 + 32) >> 6 makes every sample 1.
        for (int64_t& value : c) value = (value + 32) >> 6;
        return c;
    }

private:
    static int hadamard(int size, int i, int j) {
        constexpr int matrix[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
        return size == 4 ? matrix[i][j] : i && j ? -1 : 1;
    }

    static int64_t shifted(int64_t value, int left) {
        // Right shifts round halves up: 3 shifted by -1 gives (3 + 1) >> 1 = 2, and -3 gives -1. A
        // shift of 0 takes the first branch, which keeps the rounding term's shift count from
        // going negative.
        return left >= 0 ? value << left : (value + (1 << (-left - 1))) >> -left;
    }

    /// 8.5.9.
    int64_t level_scale(int qp, int size, int i, int j) const {
        constexpr int v4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
        constexpr int v8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                                  {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
        const int weight = weights_[i * size + j];
        if (size == 4) return weight * v4[qp % 6][i % 2 == 0 && j % 2 == 0 ? 0 : i % 2 == 1 && j % 2 == 1 ? 1 : 2];
        const int* v = v8[qp % 6];
        if (i % 4 == 0 && j % 4 == 0) return weight * v[0];
        if (i % 2 == 1 && j % 2 == 1) return weight * v[1];
        if (i % 4 == 2 && j % 4 == 2) return weight * v[2];
        if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return weight * v[3];
        if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return weight * v[4];
        // What remains is one index of 2 modulo 4 with an odd one.
        return weight * v[5];
    }

    int64_t checked(int64_t value) {
        // Only records the violation; the value goes on unclipped.
        in_range_ = in_range_ && value >= -limit_ && value < limit_;
        return value;
    }

    values checked(values stage) {
        for (const int64_t value : stage) checked(value);
        return stage;
    }

    void transform(int64_t* line, int size, int step) {
        values d, g;
        // Copied first, since the results overwrite the line in place. `step` is 1 along a row and
        // `size` down a column.
        for (int k = 0; k < size; ++k) d.push_back(line[k * step]);
        if (size == 4) {
            const values e = checked({d[0] + d[2], d[0] - d[2], (d[1] >> 1) - d[3], d[1] + (d[3] >> 1)});
            g = {e[0] + e[3], e[1] + e[2], e[1] - e[2], e[0] - e[3]};
        } else {
            // Both intermediate stages are checked, not just the result, because a sum may leave
            // the range and come back in the next stage.
            const values e =
                checked({d[0] + d[4], -d[3] + d[5] - d[7] - (d[7] >> 1), d[0] - d[4], d[1] + d[7] - d[3] - (d[3] >> 1),
                         (d[2] >> 1) - d[6], -d[1] + d[7] + d[5] + (d[5] >> 1), d[2] + (d[6] >> 1),
                         d[3] + d[5] + d[1] + (d[1] >> 1)});
            const values f = checked({e[0] + e[6], e[1] + (e[7] >> 2), e[2] + e[4], e[3] + (e[5] >> 2), e[2] - e[4],
                                      (e[3] >> 2) - e[5], e[0] - e[6], e[7] - (e[1] >> 2)});
            g = {f[0] + f[7], f[2] + f[5], f[4] + f[3], f[6] + f[1],
                 f[6] - f[1], f[4] - f[3], f[2] - f[5], f[0] - f[7]};
        }
        for (int k = 0; k < size; ++k) line[k * step] = checked(g[k]);
    }

    const uint8_t* weights_;
    int qp_;
    int64_t limit_;
    bool field_;
    bool in_range_ = true;
};

}  // namespace quarnel
