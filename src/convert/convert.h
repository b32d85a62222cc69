// Turns a picture in one of the host's formats into the encoder's planes.
#pragma once

#include <array>
#include <climits>
#include <cstdint>

#include "base/sample.h"
#include "kernels/cpu.h"
#include "picture/plane.h"

namespace quarnel {

/// The layout of a source picture: the column of the conversion table. No FOURCC selects the values left out.
enum class colour_code : uint32_t {
    yv12 = 0,   ///< planar 4:2:0: Y, V, U
    i420 = 1,   ///< planar 4:2:0: Y, U, V
    yuy2 = 2,   ///< Y0 U Y1 V
    uyvy = 4,   ///< U Y0 V Y1
    vuya = 5,   ///< V U Y A
    bgr3 = 8,   ///< B G R, full range
    bgr4 = 9,   ///< B G R X, full range
    r24c = 10,  ///< B G R, studio range
    r32c = 11,  ///< B G R X, studio range
    v210 = 12,  ///< 10-bit 4:2:2, six pixels in 16 bytes
    y32f = 14,  ///< floats V U Y A
    b32f = 15,  ///< floats B G R A
    i422 = 16,  ///< planar 4:2:2; accepted, but has no converter
    i444 = 17,  ///< planar 4:4:4: Y, U, V
    h264 = 18,  ///< not a picture
};

inline constexpr uint32_t colour_code_count = 19;

/// One picture to convert.
struct convert_job {
    picture_planes planes;  ///< the destination frame; planes[0] has the picture's size
    plane alpha;            ///< 8-bit, or absent; written only from the `src_aux` of a planar 4:2:0 source
    int bit_depth = 8;      ///< of luma and chroma alike

    const uint8_t* src = nullptr;      ///< first pixel of the top row
    const uint8_t* src_aux = nullptr;  ///< alpha plane of the shape and stride of the source's luma, or null
    int src_width = 0;
    int src_height = 0;
    int src_stride = 0;       ///< bytes; negative for a packed picture that is stored bottom-up
    bool progressive = true;  ///< else 4:2:0 chroma is taken by field, in the converters that can

    /// The band of rows of planes[0] to write, from a multiple of band_row_unit (see dsp_converts_in_bands).
    int first_row = 0;
    int end_row = INT_MAX;
};

/// Bands start at multiples of this, so that a chroma row, even one taken by field, never spans two.
inline constexpr int band_row_unit = 4;

/// One converter, from a source format into a chroma format.
using convert_cell = void(const convert_job& job);

/// The converter of each source format (by colour code) into each chroma format: null for a code that is not a picture.
struct convert_table {
    std::array<std::array<convert_cell*, 4>, colour_code_count> cells{};
};

/// The portable converters, overlaid with the fastest forms that `cpu` admits. Each engine binds its own.
convert_table cvt_init_dispatch(cpu_flags cpu);

/// Whether the converter writes only the rows of a band, so that bands can be converted side by side. One that cannot
/// writes everything for the band that starts at row 0, and nothing for the others.
bool dsp_converts_in_bands(colour_code code, chroma_format format);

/// Writes the top-left min(picture, source) luma samples in each direction and the chroma samples that cover them
/// (halves round up). A format that has no converter into `format` at the job's depth paints a notice instead, which
/// counts as success, as does a job without a source. False: the code is not that of a picture. Allocates nothing.
bool dsp_convert_input(const convert_table& table, const convert_job& job, colour_code code, chroma_format format);

/// How far into each source row of `width` pixels the converters read, in the unit of the source stride: bytes, but
/// samples for a deeper "I444" picture. For a planar format it is the luma row (and that of an alpha plane, which has
/// its shape); the chroma rows are as long, or half as long at half the stride. 0 for a code that is not a picture.
int64_t cvt_source_row(colour_code code, int width);

}  // namespace quarnel
