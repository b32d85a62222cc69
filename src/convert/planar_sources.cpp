// Planar sources, which are copied row by row.
#include <cstring>

#include "convert/cells.h"

namespace quarnel {
namespace {

/// `src_stride` counts samples.
template <SampleType Sample>
void copy_window(const plane& dst, const uint8_t* src, ptrdiff_t src_stride, const crop_window& window) {
    for (int y = 0; y < window.height; ++y) {
        const ptrdiff_t first = (window.y + y) * src_stride + window.x;
        std::memcpy(dst.at<Sample>(0, y), src + first * ptrdiff_t{sizeof(Sample)}, window.width * sizeof(Sample));
    }
}

/// The source has no chroma for an odd last column or row of `luma`: those repeat their neighbour.
void copy_420_chroma(const plane& dst, const uint8_t* src, int src_stride, const crop_window& luma) {
    const crop_window window{luma.x / 2, luma.y / 2, luma.width / 2, luma.height / 2};
    const int width = (luma.width + 1) / 2;
    const int height = (luma.height + 1) / 2;
    if (window.width == 0 || window.height == 0) {
        for (int y = 0; y < height; ++y) std::memset(dst.at<uint8_t>(0, y), neutral_chroma, width);
        return;
    }
    copy_window<uint8_t>(dst, src, src_stride, window);
    if (width > window.width) {
        for (int y = 0; y < window.height; ++y) *dst.at<uint8_t>(width - 1, y) = *dst.at<uint8_t>(width - 2, y);
    }
    if (height > window.height) std::memcpy(dst.at<uint8_t>(0, height - 1), dst.at<uint8_t>(0, height - 2), width);
}

void copy_luma(const convert_job& job) {
    if (job.bit_depth != 8) return cvt_paint_unsupported(job);
    copy_window<uint8_t>(job.planes[0], job.src, job.src_stride, cvt_crop_window(job));
}

/// `first` and `second` receive the source's chroma planes in their order.
void copy_420(const convert_job& job, const plane& first, const plane& second) {
    if (job.bit_depth != 8) return cvt_paint_unsupported(job);
    const crop_window window = cvt_crop_window(job);
    const int chroma_stride = job.src_stride / 2;
    const uint8_t* chroma = job.src + ptrdiff_t{job.src_height} * job.src_stride;
    copy_window<uint8_t>(job.planes[0], job.src, job.src_stride, window);
    copy_420_chroma(first, chroma, chroma_stride, window);
    copy_420_chroma(second, chroma + ptrdiff_t{job.src_height / 2} * chroma_stride, chroma_stride, window);
    if (job.src_aux && job.alpha) copy_window<uint8_t>(job.alpha, job.src_aux, job.src_stride, window);
}

/// Here alone the source stride counts samples, which have the picture's depth.
template <SampleType Sample>
void copy_444(const convert_job& job) {
    const ptrdiff_t plane_bytes = ptrdiff_t{job.src_height} * job.src_stride * ptrdiff_t{sizeof(Sample)};
    for (int i = 0; i < 3; ++i) {
        copy_window<Sample>(job.planes[i], job.src + i * plane_bytes, job.src_stride, cvt_corner_window(job));
    }
}

}  // namespace

// clang-format off
void cvt_yv12_to_400(const convert_job& job) { copy_luma(job); }
void cvt_i420_to_400(const convert_job& job) { copy_luma(job); }
void cvt_yv12_to_420(const convert_job& job) { copy_420(job, job.planes[2], job.planes[1]); }
void cvt_i420_to_420(const convert_job& job) { copy_420(job, job.planes[1], job.planes[2]); }
void cvt_i444_to_444(const convert_job& job) { (job.bit_depth == 8 ? copy_444<uint8_t> : copy_444<uint16_t>)(job); }
// clang-format on

}  // namespace quarnel
