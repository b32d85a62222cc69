// The portable filters of one line of samples across an edge (H.264 8.7.2.3 and 8.7.2.4).
#pragma once

#include <algorithm>
#include <cstdlib>

#include "deblock/edge_filters.h"

namespace quarnel {

/// Chroma style changes only p0 and q0. The chroma of 4:4:4 is filtered in the luma style.
enum class filter_style { luma, chroma };

/// filterSamplesFlag. `step` leads from q0 to q1.
template <SampleType Sample>
inline bool dbf_line_is_filtered(const Sample* q, ptrdiff_t step, const edge_limits& limits) {
    return std::abs(q[-step] - q[0]) < limits.alpha && std::abs(q[-2 * step] - q[-step]) < limits.beta &&
           std::abs(q[step] - q[0]) < limits.beta;
}

template <filter_style Style, SampleType Sample>
inline void dbf_normal_line(Sample* q, ptrdiff_t step, const edge_limits& limits, int tc0) {
    if (!dbf_line_is_filtered(q, step, limits)) return;
    const int p1 = q[-2 * step], p0 = q[-step], q0 = q[0], q1 = q[step];
    int tc = tc0;
    if constexpr (Style == filter_style::luma) {
        const int middle = (p0 + q0 + 1) >> 1;
        const auto filter_second = [&](Sample& second, int first, int third) {
            if (std::abs(third - first) >= limits.beta) return;
            second = static_cast<Sample>(second + std::clamp((third + middle - 2 * second) >> 1, -tc0, tc0));
            ++tc;
        };
        filter_second(q[-2 * step], p0, q[-3 * step]);
        filter_second(q[step], q0, q[2 * step]);
    } else {
        ++tc;
    }
    const int delta = std::clamp((4 * (q0 - p0) + p1 - q1 + 4) >> 3, -tc, tc);
    q[-step] = static_cast<Sample>(std::clamp<int>(p0 + delta, 0, limits.max_sample));
    q[0] = static_cast<Sample>(std::clamp<int>(q0 - delta, 0, limits.max_sample));
}

/// One side of the strong filter: `a` is its first sample, `step` leads away from the edge, and b0 and b1 are the
/// unfiltered samples of the other side.
template <filter_style Style, SampleType Sample>
inline void dbf_strong_side(Sample* a, ptrdiff_t step, int b0, int b1, const edge_limits& limits) {
    const int a0 = a[0], a1 = a[step];
    if constexpr (Style == filter_style::luma) {
        const int a2 = a[2 * step];
        if (std::abs(a2 - a0) < limits.beta && std::abs(a0 - b0) < (limits.alpha >> 2) + 2) {
            const int inner = a1 + a0 + b0;
            a[0] = static_cast<Sample>((a2 + 2 * inner + b1 + 4) >> 3);
            a[step] = static_cast<Sample>((a2 + inner + 2) >> 2);
            a[2 * step] = static_cast<Sample>((2 * a[3 * step] + 3 * a2 + inner + 4) >> 3);
            return;
        }
    }
    a[0] = static_cast<Sample>((2 * a1 + a0 + b1 + 2) >> 2);
}

template <filter_style Style, SampleType Sample>
inline void dbf_strong_line(Sample* q, ptrdiff_t step, const edge_limits& limits) {
    if (!dbf_line_is_filtered(q, step, limits)) return;
    const int p1 = q[-2 * step], p0 = q[-step];
    dbf_strong_side<Style>(q - step, -step, q[0], q[step], limits);
    dbf_strong_side<Style>(q, step, p0, p1, limits);
}

}  // namespace quarnel
