// Packs an 8-bit reconstruction into the layouts in which a host can ask for a preview.
#pragma once

#include <cstdint>

#include "base/sample.h"
#include "kernels/cpu.h"

namespace quarnel {

enum class preview_layout : uint8_t {
    bgr4,  ///< B G R 255, full range
    bgr3,  ///< B G R, full range
    yuy2,  ///< Y0 Cb Y1 Cr
    uyvy,  ///< Cb Y0 Cr Y1
};

constexpr int preview_bytes_per_pixel(preview_layout layout) {
    return layout == preview_layout::bgr4 ? 4 : layout == preview_layout::bgr3 ? 3 : 2;
}

struct preview_plane_set {
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
};

/// Writes width * bytes per pixel bytes to each of `height` rows, `pitch` bytes apart (negative: upwards). Luma rows
/// lie `src_stride` samples apart, chroma rows half as far. From 4:2:0 an odd last row is left out.
using preview_converter = void (*)(uint8_t* dst, int pitch, int src_stride, const preview_plane_set& planes, int width,
                                   int height);

/// Null unless `format` is 4:2:0 or 4:2:2. The forms that `cpu` has the instructions for write the same bytes.
preview_converter preview_find_converter(chroma_format format, preview_layout layout, cpu_flags cpu);

}  // namespace quarnel
