// Synthetic pictures for whole encodings, and the layouts in which a host would hand them over.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/sample.h"

namespace quarnel::test {

struct picture_format {
    int width = 0;
    int height = 0;
    chroma_format chroma = chroma_format::yuv420;
    int bit_depth = 8;

    int plane_count() const { return chroma == chroma_format::monochrome ? 1 : 3; }
    int plane_width(int plane) const { return plane ? (width + 1) / 2 : width; }
    int plane_height(int plane) const { return plane && chroma == chroma_format::yuv420 ? (height + 1) / 2 : height; }
};

/// Planar, without padding, whatever the depth.
struct yuv_picture {
    yuv_picture() = default;
    explicit yuv_picture(const picture_format& layout);

    uint16_t& at(int plane, int x, int y) { return planes[plane][y * format.plane_width(plane) + x]; }
    uint16_t at(int plane, int x, int y) const { return planes[plane][y * format.plane_width(plane) + x]; }

    picture_format format;
    std::array<std::vector<uint16_t>, 3> planes;
};

enum class content {
    black,
    still,      ///< a texture with edges in every direction
    moving,     ///< that texture panning by fractions of a sample, under objects that move, flicker and appear
    fade,       ///< a slow pan that darkens and changes hue
    cuts,       ///< `moving`, with another scene every `frames_per_scene` frames
    woven,      ///< still areas beside areas whose two fields were taken at different times
    noise,      ///< of the full range, new in every frame
    saturated,  ///< blocks of many sizes at the lowest and the highest value
    patchwork,  ///< tiles of `moving`, `woven`, `noise` and `saturated`
};

inline constexpr int frames_per_scene = 5;

/// The same on every machine.
yuv_picture make_picture(content kind, const picture_format& format, int frame);

struct host_picture {
    std::vector<uint8_t> bytes;
    int stride = 0;
    int width = 0;
    int height = 0;
    uint32_t fourcc = 0;
};

/// 8-bit 4:2:0 and monochrome as I420, 8-bit 4:2:2 as UYVY, deeper pictures as v210.
host_picture pack_for_host(const yuv_picture& picture);

}  // namespace quarnel::test
