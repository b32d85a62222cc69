/*
 * Allocates planes with a border around them and fills, clears or copies their samples through
 * `window`, which points at the first sample inside the border. An absent plane keeps an empty
 * window, which edge filling and copying test for. Edges are extended sideways first and then up
 * and down, so that the corners are filled as well.
 */
#include "pipeline/frame_buffer.h"

#include <algorithm>
#include <cstring>

namespace quarnel {
namespace {

/// Vector kernels may read this far past the last sample of the last border row.
constexpr size_t overread_bytes = 64;

template <SampleType Sample>
void extend_rows(const plane& window, int width, int height, int margin) {
    for (int y = 0; y < height; ++y) {
        Sample* const row = window.at<Sample>(0, y);
        std::fill(row - margin, row, Sample{row[0]});
        // Covers the unused part of the window as well as the margin: with 1912 samples in a
        // window of 1920 and a margin of 32, it writes 40.
        std::fill(row + width, row + window.width + margin, Sample{row[width - 1]});
    }
}

}  // namespace

frame_format frame_format_of(const core_settings& core) {
    return {core.luma, core.chroma, core.settings.format(), core.settings.BitDepthLuma, core.sps_ext.has_alpha()};
}

plane_buffer::plane_buffer(const plane_geometry& geometry, int bit_depth) {
    if (geometry.area == 0) return;
    const int sample_bytes = bit_depth > 8 ? 2 : 1;
    // Skips twice `pad` rows, because two fields with interleaved rows each need `pad` of them,
    // and then `pad` columns. At 8 bits, a stride of 1984 and a pad of 32 give 3969 * 32 = 127008
    // bytes.
    const size_t origin = (2 * static_cast<size_t>(geometry.stride) + 1) * geometry.pad * sample_bytes;
    storage = make_aligned_array<uint8_t>(static_cast<size_t>(geometry.size) * sample_bytes + overread_bytes);
    window = {&storage[origin], geometry.stride, geometry.width, geometry.height, geometry.pad, sample_bytes};
}

// Alpha has the size of luma but is held at 8 bits whatever the depth of the other planes.
frame_buffer::frame_buffer(const frame_format& format)
    : components{plane_buffer(format.luma, format.bit_depth), plane_buffer(format.chroma, format.bit_depth),
                 plane_buffer(format.chroma, format.bit_depth)},
      alpha(format.has_alpha ? format.luma : plane_geometry{}, 8) {}

void plane_extend_edges(const plane& window, int width, int height, plane_margin margin) {
    if (!window) return;
    // `width` and `height` must be at least 1, as the last sample and the last row are what gets
    // repeated.
    if (margin.columns > 0 || width < window.width) {
        (window.sample_bytes == 1 ? extend_rows<uint8_t> : extend_rows<uint16_t>)(window, width, height,
                                                                                  margin.columns);
    }
    // The rows are copied with their side margins, so this has to follow the sideways filling.
    const size_t row_bytes = static_cast<size_t>(window.width + 2 * margin.columns) * window.sample_bytes;
    const auto row = [&](int y) { return plane_bytes_at(window, -margin.columns, y); };
    for (int y = -margin.rows; y < 0; ++y) std::memcpy(row(y), row(0), row_bytes);
    // With 1080 rows in a window of 1088 and a margin of 32, row 1079 is repeated 40 times.
    for (int y = height; y < window.height + margin.rows; ++y) std::memcpy(row(y), row(height - 1), row_bytes);
}

void plane_clear(const plane& window) {
    // Goes row by row, because the border lies between the end of one row and the start of the
    // next.
    for (int y = 0; y < window.height; ++y) {
        std::memset(plane_bytes_at(window, 0, y), 0, static_cast<size_t>(window.width) * window.sample_bytes);
    }
}

void plane_copy(const plane& to, const plane& from) {
    if (!to || !from) return;
    // The size comes from `to` alone, while each plane steps by its own stride.
    for (int y = 0; y < to.height; ++y) {
        std::memcpy(plane_bytes_at(to, 0, y), plane_bytes_at(from, 0, y),
                    static_cast<size_t>(to.width) * to.sample_bytes);
    }
}

}  // namespace quarnel
