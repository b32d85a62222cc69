// Portable copying, averaging and weighting.
#include <cstring>

#include "kernels/binders.h"
#include "kernels/clip.h"

namespace quarnel {
namespace {

// Copies, averages and weights blocks of samples whose width is fixed at compile time. The row
// count comes at run time, except for packed copies, which are square and have no gaps between
// rows. Strides count samples, not bytes, and the binder fills the tables for both sample widths.
template <typename Sample, int Width>
void copy_packed(Sample* dst, const Sample* src) {
    std::memcpy(dst, src, Width * Width * sizeof(Sample));
}

template <typename Sample, int Width>
void copy_strided(Sample* dst, const Sample* src, int dst_stride, int src_stride, int rows) {
    for (ptrdiff_t y = 0; y < rows; ++y) {
        std::memcpy(dst + y * dst_stride, src + y * src_stride, Width * sizeof(Sample));
    }
}

template <typename Sample, int Width>
void copy_wxh_avg(Sample* dst, const Sample* src0, const Sample* src1, int dst_stride, int src_stride, int rows) {
    for (ptrdiff_t y = 0; y < rows; ++y) {
        for (int x = 0; x < Width; ++x) {
            const ptrdiff_t at = y * src_stride + x;
            // Halves round up: 1 and 2 give (1 + 2 + 1) >> 1 = 2. The sum is formed in int, so it
            // does not wrap at the sample's width.
            dst[y * dst_stride + x] = static_cast<Sample>((src0[at] + src1[at] + 1) >> 1);
        }
    }
}

template <typename Sample>
void wp_row(const Sample* src, Sample* dst, int count, const sample_weighting& weighting, int max) {
    const auto [weight, offset, rounding, shift] = weighting;
    // The offset joins after the shift, so it counts whole sample steps: sample 100 with weight 3,
    // rounding 2, shift 2 and offset 5 gives (302 >> 2) + 5 = 80, before clipping.
    for (int i = 0; i < count; ++i) dst[i] = clip_sample<Sample>(((src[i] * weight + rounding) >> shift) + offset, max);
}

template <typename Sample, int Width>
void wp_block_wxh(Sample* block, int rows, int stride, const sample_weighting& weighting, int max) {
    // Source and destination are the same row; this works because a sample is read before its own
    // position is written and no other sample depends on it.
    for (ptrdiff_t y = 0; y < rows; ++y) wp_row(block + y * stride, block + y * stride, Width, weighting, max);
}

void copy_mem(void* dst, const void* src, size_t size) {
    std::memcpy(dst, src, size);
}

template <typename Sample>
void bind(kernel_set<Sample>& set) {
    // Codes 0, 1 and 2 give widths 4, 8 and 16.
    for_each_index<3>([&]<int Code>() {
        set.kp_copy.packed[Code] = copy_packed<Sample, width_of<Code>>;
        set.kp_copy.strided[Code] = copy_strided<Sample, width_of<Code>>;
        set.kp_copy.average[Code] = copy_wxh_avg<Sample, width_of<Code>>;
        set.kp_wp_block[Code] = wp_block_wxh<Sample, width_of<Code>>;
    });
    set.kp_wp_row = wp_row<Sample>;
}

}  // namespace

void dsp_init_blockcopy(kernel_pointers& kernels) {
    bind(kernels.narrow);
    bind(kernels.wide);
    kernels.kp_copy_mem = copy_mem;
}

}  // namespace quarnel
