// A window on the samples of one plane. Frames and their fields are windows on the same memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/sample.h"

namespace quarnel {

/// Does not own its samples. An absent plane (the chroma of a monochrome picture) is all zeros.
struct plane {
    uint8_t* origin = nullptr;  ///< row 0, column 0; the border lies around it
    int stride = 0;             ///< samples from one row of this window to the next
    int width = 0;
    int height = 0;
    int border = 0;        ///< samples left and right of each row, and rows above and below a frame or either field
    int sample_bytes = 0;  ///< 1 or 2

    explicit operator bool() const { return origin != nullptr; }

    template <SampleType Sample>
    Sample* at(int x, int y) const {
        return reinterpret_cast<Sample*>(origin) + static_cast<ptrdiff_t>(y) * stride + x;
    }

    /// The top (parity 0) or bottom (parity 1) field of this frame.
    plane field(int parity) const {
        if (!origin) return {};
        return {origin + static_cast<ptrdiff_t>(parity) * stride * sample_bytes,
                2 * stride,
                width,
                height / 2,
                border,
                sample_bytes};
    }
};

/// Y, Cb, Cr.
using picture_planes = std::array<plane, 3>;

inline picture_planes field_planes(const picture_planes& frame, int parity) {
    return {frame[0].field(parity), frame[1].field(parity), frame[2].field(parity)};
}

}  // namespace quarnel
