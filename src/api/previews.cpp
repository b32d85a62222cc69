/*
 * Carries a reconstructed picture into the host's preview frame in two stages. enc_build_preview
 * copies the planes into the record's samples, one plane after another without padding between
 * rows, and api_copy_preview_frame later copies or converts those samples to the host's format and
 * pitch. A table of formats decides whether a frame takes plain plane copies, goes through a
 * packed-pixel converter or cannot be filled. api_check_preview_frame must succeed first, because
 * the pitch check and the copy dereference the table lookup without testing it.
 */
#include "api/previews.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "convert/preview/preview.h"

namespace quarnel {
namespace {

// The neutral chroma value at 8 bits: a chroma plane filled with it shows no colour.
constexpr uint8_t mid_grey = 128;

/// A format with neither `planar` nor `packed` is valid, but never filled.
struct preview_format {
    uint32_t fourcc;
    // How many of the frame's plane pointers must be non-null; the ones after that are not
    // examined.
    int plane_count;
    std::optional<chroma_format> planar = {};
    std::optional<preview_layout> packed = {};
};

constexpr preview_format preview_formats[] = {
    {H264Q_FOURCC_I420, 3, chroma_format::yuv420},
    {H264Q_FOURCC_YV12, 3, chroma_format::yuv420},
    {H264Q_FOURCC_I422, 3, chroma_format::yuv422},
    {H264Q_FOURCC_I444, 3, chroma_format::yuv444},
    {H264Q_FOURCC_YV16, 3},
    {H264Q_FOURCC_YUY2, 1, {}, preview_layout::yuy2},
    {H264Q_FOURCC_YUYV, 1, {}, preview_layout::yuy2},
    {H264Q_FOURCC_UYVY, 1, {}, preview_layout::uyvy},
    {H264Q_FOURCC_BGR3, 1, {}, preview_layout::bgr3},
    {H264Q_FOURCC_BGR4, 1, {}, preview_layout::bgr4},
    {H264Q_FOURCC_BGRA, 1, {}, preview_layout::bgr4},
    {H264Q_FOURCC_VUYA, 1},
    {H264Q_FOURCC_V210, 1},
    {H264Q_FOURCC_Y32F, 1},
    {H264Q_FOURCC_B32F, 1},
};

const preview_format* find_format(uint32_t fourcc) {
    for (const preview_format& format : preview_formats) {
        if (format.fourcc == fourcc) return &format;
    }
    return nullptr;
}

struct area {
    ptrdiff_t x = 0;
    ptrdiff_t y = 0;
    int width = 0;
    int height = 0;
};

/// What an area of luma is in a component. Halves round down.
area area_in(int component, chroma_format format, const area& luma) {
    // A shift of one halves a dimension. For 1920x1080 luma, chroma is 960x540 in 4:2:0, 960x1080
    // in 4:2:2 and 1920x1080 in 4:4:4. Component 0 is never shifted.
    const int x_shift = component > 0 && format != chroma_format::yuv444;
    const int y_shift = component > 0 && format == chroma_format::yuv420;
    return {luma.x >> x_shift, luma.y >> y_shift, luma.width >> x_shift, luma.height >> y_shift};
}

area plane_area(const preview_record& record, int component) {
    return area_in(component, record.format, {0, 0, record.width, record.height});
}

// Adds up the sizes of the planes before this one. For 1920x1080 in 4:2:0, component 1 starts at
// 2,073,600 and component 2 at 2,592,000.
size_t plane_offset(const preview_record& record, int component) {
    size_t offset = 0;
    for (int i = 0; i < component; ++i) {
        const area earlier = plane_area(record, i);
        offset += static_cast<size_t>(earlier.width) * earlier.height;
    }
    return offset;
}

/// Rows in a band of a preview's copies and conversions: even, so that no band starts inside a pair of 4:2:0 rows.
constexpr int preview_band_rows = 32;

template <typename Copy>
void copy_rows(Copy copy, uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride,
               const area& size, row_bands* bands) {
    // Row addresses come from y alone, so the bands do not depend on the order they run in, and a
    // negative stride walks upwards through a bottom-up frame.
    in_row_bands(bands, 0, size.height, preview_band_rows, [&](int first_row, int end_row) {
        for (int y = first_row; y < end_row; ++y) copy(dst + y * dst_stride, src + y * src_stride, size.width);
    });
}

// Taking the smaller size first keeps the subtractions from going below zero. A 1280x720 record in
// a 1920x1080 frame lands at x 320, y 180; a record larger than the frame is cropped on the right
// and bottom, with offset 0.
area centred_area(const preview_frame& frame, const preview_record& record) {
    const int width = static_cast<int>(std::min<uint32_t>(record.width, frame.width));
    const int height = static_cast<int>(std::min<uint32_t>(record.height, frame.height));
    return {(frame.width - width) / 2, (frame.height - height) / 2, width, height};
}

void copy_planar(const preview_frame& frame, const preview_record& record) {
    for (int component = 0; component < 3; ++component) {
        // YV12 stores V before U, so component 1 goes to plane 2 and component 2 to plane 1.
        const int index = frame.fourcc == H264Q_FOURCC_YV12 && component > 0 ? 3 - component : component;
        const area to = area_in(component, record.format, centred_area(frame, record));
        // The source stride is the width of the record's whole plane, not of the visible part, so
        // that a cropped row still steps to the start of the next one.
        copy_rows(std::memcpy, frame.planes[index] + to.y * frame.pitches[index] + to.x, frame.pitches[index],
                  &record.samples[plane_offset(record, component)], plane_area(record, component).width, to,
                  record.bands);
    }
}

bool copy_packed(const preview_frame& frame, const preview_record& record, preview_layout layout) {
    const preview_converter convert = preview_find_converter(record.format, layout, record.cpu);
    if (!convert) return false;
    const uint8_t* const samples = record.samples.data();
    const area to = centred_area(frame, record);
    uint8_t* const first_pixel = frame.planes[0] + to.y * frame.pitches[0] + to.x * preview_bytes_per_pixel(layout);
    const int rows_per_chroma_row = record.format == chroma_format::yuv420 ? 2 : 1;
    in_row_bands(record.bands, 0, to.height, preview_band_rows, [&](int first_row, int end_row) {
        // Finds the chroma row that belongs to the band's first luma row. In 4:2:0 at width 1920,
        // the band from row 32 starts at chroma row 16, which is 16 * 960 = 15,360 samples into
        // the plane.
        const ptrdiff_t chroma_offset = ptrdiff_t{first_row / rows_per_chroma_row} * (record.width / 2);
        const preview_plane_set planes{samples + ptrdiff_t{first_row} * record.width,
                                       samples + plane_offset(record, 1) + chroma_offset,
                                       samples + plane_offset(record, 2) + chroma_offset};
        convert(first_pixel + ptrdiff_t{first_row} * frame.pitches[0], frame.pitches[0], record.width, planes, to.width,
                end_row - first_row);
    });
    return true;
}

}  // namespace

void enc_build_preview(preview_record& record, const core_settings& core, const kernel_pointers& kernels,
                       const picture_view* reconstruction) {
    // Set before the early return: a picture deeper than 8 bits is ready but gets no samples here,
    // which fill_preview tells apart from no picture at all.
    record.ready = reconstruction != nullptr;
    if (!reconstruction || core.settings.BitDepthLuma > 8) return;
    const chroma_format format = core.settings.format();
    // Monochrome is presented as 4:2:0. Its missing chroma planes are skipped in the loop below,
    // which leaves them at the grey that resize put there.
    record.format = format == chroma_format::monochrome ? chroma_format::yuv420 : format;
    record.width = core.description.width;
    record.height = core.description.height;
    // Three full planes are enough for 4:4:4, so the smaller formats fit as well.
    record.samples.resize(size_t{3} * record.width * record.height, mid_grey);

    for (int component = 0; component < 3; ++component) {
        const plane& source = reconstruction->planes[component];
        if (!source) continue;
        const area size = plane_area(record, component);
        copy_rows(kernels.kp_copy_mem, &record.samples[plane_offset(record, component)], size.width, source.origin,
                  source.stride, size, record.bands);
    }
}

bool api_check_preview_frame(const preview_frame& frame) {
    const preview_format* const format = find_format(frame.fourcc);
    return format && std::count(frame.planes, frame.planes + format->plane_count, nullptr) == 0;
}

std::optional<short_pitch> api_find_short_pitch(const preview_frame& frame) {
    const preview_format& format = *find_format(frame.fourcc);
    // Clamped so that the conversion to int cannot turn a huge width negative.
    const int width = static_cast<int>(std::min<uint32_t>(frame.width, INT32_MAX));
    std::array<int64_t, 3> rows{};
    if (format.packed) rows[0] = int64_t{width} * preview_bytes_per_pixel(*format.packed);
    // For I420 at width 1280 the rows needed are 1280, 640 and 640 bytes. Formats that cannot be
    // filled keep zeros, so no pitch is too short for them.
    for (int component = 0; component < 3 && format.planar; ++component) {
        rows[component] = area_in(component, *format.planar, {0, 0, width, 0}).width;
    }
    for (int plane = 0; plane < 3; ++plane) {
        // Widened before std::abs, because the magnitude of the lowest 32-bit value does not fit
        // in 32 bits.
        const int64_t pitch = frame.pitches[plane];
        if (std::abs(pitch) < rows[plane]) return short_pitch{plane, frame.pitches[plane], rows[plane]};
    }
    return std::nullopt;
}

bool api_copy_preview_frame(const preview_frame& frame, const preview_record& record) {
    const preview_format& format = *find_format(frame.fourcc);
    if (format.packed) return copy_packed(frame, record, *format.packed);
    // Planar copies do not resample chroma, so the formats must match exactly. An empty `planar`
    // equals no format, which also turns away the entries that are never filled.
    if (format.planar != record.format) return false;
    copy_planar(frame, record);
    return true;
}

}  // namespace quarnel
