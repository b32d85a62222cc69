// The lambdas, vector costs and coarse grid with which the motion search prices and places its probes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "base/h264_tables.h"
#include "picture/mb_record.h"
#include "settings/internal_settings.h"

namespace quarnel {

/// The lambdas stay at their first value up to this QP.
inline constexpr int first_lambda_qp = 12;

/// Four QPs in a row share a search lambda, and so their vector costs.
constexpr int me_lambda_index(int qp) {
    return std::max(qp - first_lambda_qp, 0) / 4;
}

/// The lambda of the integer search, and of sub-sample costs measured by SAD.
int me_lambda(int qp);

/// The lambda of sub-sample costs measured by transformed differences.
int mv_lambda_had(int qp);

/// Length of the ue(v) code of `x - 1`; 0 for 0.
constexpr int se_len(uint32_t x) {
    return x ? 2 * static_cast<int>(std::bit_width(x)) - 1 : 0;
}

/// Length of the se(v) code of a vector difference.
constexpr int len_se(int difference) {
    return se_len(2 * static_cast<uint32_t>(difference < 0 ? -difference : difference) + 1);
}

/// Estimated bits of a vector difference together with its reference index.
constexpr int motion_bits(motion_vector vector, motion_vector predictor, int ref) {
    return len_se(vector.x - predictor.x) + len_se(vector.y - predictor.y) + 2 * se_len(ref);
}

/// Built once per engine start and only read afterwards.
class me_tables {
public:
    /// A search that already has a high cost to beat weighs vector bits less: index 0 is the heaviest, 3 is free.
    static constexpr int weight_count = 4;

    /// `luma_width` is that of the coded frame, in samples.
    explicit me_tables(int luma_width);

    /// The cost of one component of a full-sample vector, indexed by its signed distance from the predictor.
    const uint8_t* mv_cost_row(int qp, int weight_index) const {
        return &costs_[static_cast<size_t>(me_lambda_index(qp) * weight_count + weight_index) * row_size +
                       max_difference];
    }

    /// Full-sample vectors of the coarse search, nearest rows first.
    const std::vector<motion_vector>& grid() const { return grid_; }

private:
    static constexpr int max_difference = 2 * max_search_range;
    static constexpr size_t row_size = 2 * max_difference + 1;

    std::vector<uint8_t> costs_;
    std::vector<motion_vector> grid_;
};

}  // namespace quarnel
