// The three operand forms of a distortion metric, derived from one function for every instruction set.
#pragma once

#include "kernels/binders.h"

namespace quarnel {

// The kinds of block that a metric reads.

template <typename Sample>
struct plain_block {
    const Sample* samples;
    ptrdiff_t stride;
};

/// Starts at a multiple of 16 bytes.
template <typename Sample, int Stride>
struct packed_block {
    const Sample* samples;
    static constexpr ptrdiff_t stride = Stride;
};

template <typename Sample>
struct averaged_block {
    const Sample* first;
    const Sample* second;
    ptrdiff_t stride;
};

/// `Metric::measure<Width>(cur, prediction, rows)` takes any kind of block. `Metric` must have internal linkage: that
/// keeps the functions made here apart from those of other instruction sets. Widths below `FirstCode` keep their forms.
template <typename Metric, typename Sample, int FirstCode = width_4>
void bind_metric(metric_group<Sample>& group) {
    using block = plain_block<Sample>;
    for_each_index<3>([&]<int Code>() {
        if constexpr (Code >= FirstCode) {
            group.packed[Code] = [](const Sample* cur, const Sample* ref) {
                constexpr int width = width_of<Code>;
                using packed = packed_block<Sample, width>;
                return Metric::template measure<width>(packed{cur}, packed{ref}, width);
            };
            group.strided[Code] = [](const Sample* cur, const Sample* ref, int cur_stride, int ref_stride, int rows) {
                return Metric::template measure<width_of<Code>>(block{cur, cur_stride}, block{ref, ref_stride}, rows);
            };
            group.average[Code] = [](const Sample* cur, const Sample* ref0, const Sample* ref1, int cur_stride,
                                     int ref_stride, int rows) {
                return Metric::template measure<width_of<Code>>(block{cur, cur_stride},
                                                                averaged_block<Sample>{ref0, ref1, ref_stride}, rows);
            };
        }
    });
}

/// The form of kp_sad_mb_at that calls `Sad`, a form of kp_sad_mb, inline.
template <typename Sample, uint32_t (*Sad)(const Sample*, const Sample*, int, quarter_costs&)>
[[gnu::flatten]] void sad_mb_at(const Sample* mb, const Sample* ref, int ref_stride, const ptrdiff_t* offsets,
                                int count, int* sads) {
    quarter_costs quarters;
    for (int i = 0; i < count; ++i) sads[i] = static_cast<int>(Sad(mb, ref + offsets[i], ref_stride, quarters));
}

/// kp_sad_mb, by partition_shape_of, and the forms of kp_sad_mb_at that call it.
template <typename Sample, uint32_t (*... Sads)(const Sample*, const Sample*, int, quarter_costs&)>
void bind_sad_mb(kernel_set<Sample>& set) {
    set.kp_sad_mb = {Sads...};
    set.kp_sad_mb_at = {sad_mb_at<Sample, Sads>...};
}

/// The forms of ring_group, one block after another, from the same `Metric`.
template <typename Metric, typename Sample>
void bind_ring(ring_group<Sample>& group) {
    using block = plain_block<Sample>;
    for_each_index<3>([&]<int Code>() {
        group.plain[Code] = [](const Sample* mb, const Sample* planes, const ring_offsets& first, int rows,
                               ring_sads& sads) {
            for (size_t i = 0; i < sads.size(); ++i) {
                sads[i] = Metric::template measure<width_of<Code>>(block{mb, 16}, block{planes + first[i], hpel_stride},
                                                                   rows);
            }
        };
        group.average[Code] = [](const Sample* mb, const Sample* planes, const ring_offsets& first,
                                 const ring_offsets& second, int rows, ring_sads& sads) {
            for (size_t i = 0; i < sads.size(); ++i) {
                const averaged_block<Sample> average{planes + first[i], planes + second[i], hpel_stride};
                sads[i] = Metric::template measure<width_of<Code>>(block{mb, 16}, average, rows);
            }
        };
    });
}

}  // namespace quarnel
