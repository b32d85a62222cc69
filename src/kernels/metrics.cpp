// Portable distortion metrics: SAD, SSD and transform SATD of blocks, and the macroblock SAD of the motion search.
#include <algorithm>
#include <cstdlib>

#include "kernels/forward_transform.h"
#include "kernels/metric_forms.h"

namespace quarnel {
namespace {

// Portable reference arithmetic for comparing a block with its prediction: differences are summed
// as they are, squared, or after a 4x4 transform. The metrics read samples through sample_at, so
// one loop serves plain, packed and averaged blocks. The macroblock SADs build on the same sum:
// the 16x16 form leaves the costs of its quarters behind, and sad_part_min combines those into the
// costs of larger partitions without reading samples again. dsp_init_metrics enters all of it into
// the kernel tables for both sample types.
int sample_at(auto block, int x, int y) {
    return block.samples[y * block.stride + x];
}

// Overload resolution prefers this form for an averaged_block because it is the more specialised
// template. The mean rounds up at a half: 3 and 4 give 4.
template <typename Sample>
int sample_at(averaged_block<Sample> block, int x, int y) {
    return (block.first[y * block.stride + x] + block.second[y * block.stride + x] + 1) >> 1;
}

template <bool Squared>
struct difference_sum {
    template <int Width>
    static uint32_t measure(auto cur, auto prediction, int rows) {
        uint32_t sum = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < Width; ++x) {
                const int difference = sample_at(cur, x, y) - sample_at(prediction, x, y);
                sum += Squared ? difference * difference : std::abs(difference);
            }
        }
        return sum;
    }
};

using sad_wxh = difference_sum<false>;
using ssd_wxh = difference_sum<true>;

// The sum of the magnitudes of the transformed differences, with no scaling afterwards. `rows` has
// to be a multiple of 4, since whole tiles are read: 6 rows would read 8.
struct satd_wxh {
    static uint32_t tile(auto cur, auto prediction, int left, int top) {
        std::array<int, 4> columns[4];
        for (int x = 0; x < 4; ++x) {
            const auto at = [&](int y) {
                return sample_at(cur, left + x, top + y) - sample_at(prediction, left + x, top + y);
            };
            // Columns are transformed in place first, then rows gathered across them; the second
            // pass needs all four columns finished.
            columns[x] = {at(0), at(1), at(2), at(3)};
            forward_transform(columns[x]);
        }
        uint32_t sum = 0;
        for (int y = 0; y < 4; ++y) {
            std::array row = {columns[0][y], columns[1][y], columns[2][y], columns[3][y]};
            forward_transform(row);
            for (const int value : row) sum += std::abs(value);
        }
        return sum;
    }

    template <int Width>
    static uint32_t measure(auto cur, auto prediction, int rows) {
        uint32_t sum = 0;
        for (int y = 0; y < rows; y += 4) {
            for (int x = 0; x < Width; x += 4) sum += tile(cur, prediction, x, y);
        }
        return sum;
    }
};

// Leaves the quarter costs untouched; the parameter is there so that the signature fits
// bind_sad_mb.
template <typename Sample, int Width, int Height>
uint32_t sad_mb(const Sample* mb, const Sample* ref, int ref_stride, quarter_costs&) {
    return sad_wxh::measure<Width>(plain_block<Sample>{mb, 16}, plain_block<Sample>{ref, ref_stride}, Height);
}

template <typename Sample>
uint32_t sad_mb_16x16(const Sample* mb, const Sample* ref, int ref_stride, quarter_costs& quarters) {
    uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        // Quarters go in raster order: i = 1 is at (8, 0), i = 2 at (0, 8). sad_part_min relies on
        // that order.
        const ptrdiff_t x = 8 * (i % 2), y = 8 * (i / 2);
        const uint32_t cost = sad_mb<Sample, 8, 8>(mb + 16 * y + x, ref + y * ref_stride + x, ref_stride, quarters);
        // A quarter has 64 samples, so differences up to 1023 give at most 65472, which fits 16
        // bits. The returned sum uses the uncut cost.
        quarters[i] = static_cast<uint16_t>(cost);
        sum += cost;
    }
    return sum;
}

void sad_part_min(const quarter_costs& quarters, partition_minima& minima) {
    const int q0 = quarters[0], q1 = quarters[1], q2 = quarters[2], q3 = quarters[3];
    // The four quarters, then the left and right halves, then the top and bottom ones. `minima`
    // can have no more entries than this list. The sums are ints so that they cannot wrap: 40000 +
    // 30000 stays 70000 and loses to a stored 65535, where 16 bits would make it 4464 and let it
    // win.
    const int costs[] = {q0, q1, q2, q3, q0 + q2, q1 + q3, q0 + q1, q2 + q3};
    for (size_t i = 0; i < minima.size(); ++i) minima[i] = static_cast<uint16_t>(std::min<int>(minima[i], costs[i]));
}

// Returns the SAD of the whole macroblock, which is not among the minima. These are only ever
// lowered, so the caller has to set them before the first candidate.
template <typename Sample>
uint32_t sad_mb_min(const Sample* mb, const Sample* ref, int ref_stride, partition_minima& minima) {
    quarter_costs quarters;
    const uint32_t sad = sad_mb_16x16(mb, ref, ref_stride, quarters);
    sad_part_min(quarters, minima);
    return sad;
}

template <typename Sample>
void sad_mb_min_at(const Sample* mb, const Sample* ref, int ref_stride, const ptrdiff_t* offsets, int count,
                   partition_minima& minima, int* sads) {
    // The same minima pass through all candidates, so they end as the lowest costs over the whole
    // list, while `sads` keeps one total per candidate.
    for (int i = 0; i < count; ++i) sads[i] = static_cast<int>(sad_mb_min(mb, ref + offsets[i], ref_stride, minima));
}

int level_cost_16(const int16_t* levels, int first) {
    return first ? level_lengths<16, 1>(levels) : level_lengths<16>(levels);
}

template <typename Sample>
void bind(kernel_set<Sample>& set) {
    bind_metric<sad_wxh>(set.kp_sad);
    bind_ring<sad_wxh>(set.kp_sad_ring);
    bind_metric<ssd_wxh>(set.kp_ssd);
    bind_metric<satd_wxh>(set.kp_satd);
    // The template arguments are width, then height, and their order is the order of the table.
    bind_sad_mb<Sample, sad_mb<Sample, 8, 8>, sad_mb<Sample, 8, 16>, sad_mb<Sample, 16, 8>, sad_mb_16x16<Sample>>(set);
    set.kp_sad_part_min = sad_part_min;
    set.kp_sad_mb_min = sad_mb_min<Sample>;
    set.kp_sad_mb_min_at = sad_mb_min_at<Sample>;
    set.kp_level_cost = {level_cost_16, level_lengths<64>};
}

}  // namespace

void dsp_init_metrics(kernel_pointers& kernels) {
    bind(kernels.narrow);
    bind(kernels.wide);
}

}  // namespace quarnel
