// Planar sources, which are copied row by row.
#include <algorithm>
#include <cstring>

#include "convert/cells.h"

namespace quarnel {
namespace {

/// Rows of a destination plane, from `first` to `end`.
struct row_range {
    int first;
    int end;
};

/// The band's rows of a plane with 1 << `shift` luma rows to each of its `height` rows. Chroma bands start at even
/// rows, because bands start at multiples of band_row_unit.
row_range band_rows(const convert_job& job, int height, int shift) {
    const int luma_height = job.planes[0].height;
    return {job.first_row >> shift, job.end_row >= luma_height ? height : std::min(job.end_row >> shift, height)};
}

/// `src_stride` counts samples; `rows` lie within the window.
template <SampleType Sample>
void copy_window(const plane& dst, const uint8_t* src, ptrdiff_t src_stride, const crop_window& window,
                 row_range rows) {
    for (int y = rows.first; y < rows.end; ++y) {
        const ptrdiff_t first = (window.y + y) * src_stride + window.x;
        std::memcpy(dst.at<Sample>(0, y), src + first * ptrdiff_t{sizeof(Sample)}, window.width * sizeof(Sample));
    }
}

/// The source has no chroma for an odd last column or row of `luma`: those repeat their neighbour. The last row is
/// taken from the source again, so that a band never reads what another writes.
void copy_420_chroma(const plane& dst, const uint8_t* src, int src_stride, const crop_window& luma,
                     const convert_job& job) {
    const crop_window window{luma.x / 2, luma.y / 2, luma.width / 2, luma.height / 2};
    const int width = (luma.width + 1) / 2;
    const row_range rows = band_rows(job, (luma.height + 1) / 2, 1);
    if (window.width == 0 || window.height == 0) {
        for (int y = rows.first; y < rows.end; ++y) std::memset(dst.at<uint8_t>(0, y), neutral_chroma, width);
        return;
    }
    for (int y = rows.first; y < rows.end; ++y) {
        const int from = std::min(y, window.height - 1);
        uint8_t* const row = dst.at<uint8_t>(0, y);
        std::memcpy(row, src + ptrdiff_t{window.y + from} * src_stride + window.x, window.width);
        if (width > window.width) row[width - 1] = row[width - 2];
    }
}

void copy_luma(const convert_job& job) {
    if (job.bit_depth != 8) return cvt_paint_unsupported(job);
    const crop_window window = cvt_crop_window(job);
    copy_window<uint8_t>(job.planes[0], job.src, job.src_stride, window, band_rows(job, window.height, 0));
}

/// `first` and `second` receive the source's chroma planes in their order.
void copy_420(const convert_job& job, const plane& first, const plane& second) {
    if (job.bit_depth != 8) return cvt_paint_unsupported(job);
    const crop_window window = cvt_crop_window(job);
    const row_range rows = band_rows(job, window.height, 0);
    const int chroma_stride = job.src_stride / 2;
    const uint8_t* chroma = job.src + ptrdiff_t{job.src_height} * job.src_stride;
    copy_window<uint8_t>(job.planes[0], job.src, job.src_stride, window, rows);
    copy_420_chroma(first, chroma, chroma_stride, window, job);
    copy_420_chroma(second, chroma + ptrdiff_t{job.src_height / 2} * chroma_stride, chroma_stride, window, job);
    if (job.src_aux && job.alpha) copy_window<uint8_t>(job.alpha, job.src_aux, job.src_stride, window, rows);
}

/// Here alone the source stride counts samples, which have the picture's depth.
template <SampleType Sample>
void copy_444(const convert_job& job) {
    const ptrdiff_t plane_bytes = ptrdiff_t{job.src_height} * job.src_stride * ptrdiff_t{sizeof(Sample)};
    const crop_window window = cvt_corner_window(job);
    const row_range rows = band_rows(job, window.height, 0);
    for (int i = 0; i < 3; ++i)
        copy_window<Sample>(job.planes[i], job.src + i * plane_bytes, job.src_stride, window, rows);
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
