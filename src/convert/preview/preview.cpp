// The preview converters by chroma format, layout and instruction set.
#include "convert/preview/preview.h"

#include "convert/preview/preview_pack.h"

namespace quarnel {
namespace {

// The last argument is the number of luma rows that share one chroma row, 2 for 4:2:0 and 1 for
// 4:2:2. That of yuv_layout is the byte luma takes in a two-byte pixel: 0 gives Y0 Cb Y1 Cr, 1
// gives Cb Y0 Cr Y1.
constexpr preview_converter preview_420_to_bgr4 = pack_picture<rgb_layout<4>, 2>;
constexpr preview_converter preview_422_to_bgr4 = pack_picture<rgb_layout<4>, 1>;
constexpr preview_converter preview_420_to_bgr3 = pack_picture<rgb_layout<3>, 2>;
constexpr preview_converter preview_422_to_bgr3 = pack_picture<rgb_layout<3>, 1>;
constexpr preview_converter preview_420_to_yuy2 = pack_picture<yuv_layout<0>, 2>;
constexpr preview_converter preview_422_to_yuy2 = pack_picture<yuv_layout<0>, 1>;
constexpr preview_converter preview_420_to_uyvy = pack_picture<yuv_layout<1>, 2>;
constexpr preview_converter preview_422_to_uyvy = pack_picture<yuv_layout<1>, 1>;

/// By preview_layout.
constexpr std::array from_420 = {preview_420_to_bgr4, preview_420_to_bgr3, preview_420_to_yuy2, preview_420_to_uyvy};
constexpr std::array from_422 = {preview_422_to_bgr4, preview_422_to_bgr3, preview_422_to_yuy2, preview_422_to_uyvy};

}  // namespace

preview_converter preview_find_converter(chroma_format format, preview_layout layout, cpu_flags cpu) {
    if (cpu_has(cpu, cpu_avx2)) {
        // Null for yuy2 and uyvy even with AVX2, so those layouts go on to the portable forms
        // below.
        if (const preview_converter simd = preview_find_converter_avx2(format, layout)) return simd;
    }
    // The enumerator's value is the index, so both arrays must keep the order of preview_layout.
    if (format == chroma_format::yuv420) return from_420[static_cast<int>(layout)];
    if (format == chroma_format::yuv422) return from_422[static_cast<int>(layout)];
    return nullptr;
}

}  // namespace quarnel
