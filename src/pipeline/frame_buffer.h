// The memory behind the planes of a frame, and the filling of their borders.
#pragma once

#include "base/aligned_memory.h"
#include "picture/plane.h"
#include "settings/core_settings.h"

namespace quarnel {

/// The shape of every frame of a stream.
struct frame_format {
    plane_geometry luma;
    plane_geometry chroma;
    chroma_format sampling = chroma_format::yuv420;
    int bit_depth = 8;
    bool has_alpha = false;
};

frame_format frame_format_of(const core_settings& core);

/// Owns one plane, zeroed at first, with room for the borders of both its fields.
struct plane_buffer {
    plane_buffer() = default;
    /// An empty geometry gives an absent plane.
    plane_buffer(const plane_geometry& geometry, int bit_depth);

    aligned_array<uint8_t> storage;
    plane window;
};

struct frame_buffer {
    explicit frame_buffer(const frame_format& format);

    picture_planes planes() const { return {components[0].window, components[1].window, components[2].window}; }

    std::array<plane_buffer, 3> components;
    plane_buffer alpha;
};

/// The first byte of the sample (x, y), whatever the sample's width.
inline uint8_t* plane_bytes_at(const plane& window, int x, int y) {
    return window.origin + (static_cast<ptrdiff_t>(y) * window.stride + x) * window.sample_bytes;
}

/// How far to fill beyond the edges of a plane.
struct plane_margin {
    int columns = 0;
    int rows = 0;
};

/// Repeats the edges of the top-left `width` x `height` samples over the rest of the plane and the margin around it.
/// Ignores an absent plane.
void plane_extend_edges(const plane& window, int width, int height, plane_margin margin);

/// Zeroes the samples, but not the border.
void plane_clear(const plane& window);

/// Copies the samples, but not the border, between planes of one geometry. Ignores absent planes.
void plane_copy(const plane& to, const plane& from);

}  // namespace quarnel
