/*
 * Computes test pictures from integer arithmetic on position, plane and frame number, so the same
 * arguments give the same samples without any state between frames. make_picture asks scene_value
 * for each sample in 10 bits, then clamps it and shifts it down to the depth of the format. The
 * scenes are built in layers: hash gives random bits, clouds smooths them, and texture combines
 * clouds with stripes for the moving scenes. pack_for_host then lays a finished picture out as
 * I420, UYVY or V210.
 */
#include "support/pictures.h"

#include <algorithm>
#include <cstdlib>

#include "h264quarnel.h"

namespace quarnel::test {
namespace {

// Scenes are functions of a luma position, with values of 10 bits.
constexpr int peak = 1023;
// The middle of the range, which is neutral for chroma: 512 becomes 128 in 8 bits.
constexpr int grey = 512;

// Unsigned arithmetic wraps by definition, so negative coordinates are fine. Other constants would
// change the scenes that are built on it.
uint32_t hash(int a, int b, int c) {
    uint32_t value = static_cast<uint32_t>(a) * 0x9E3779B1u ^ static_cast<uint32_t>(b) * 0x85EBCA77u ^
                     static_cast<uint32_t>(c) * 0xC2B2AE3Du;
    value = (value ^ value >> 15) * 0x2C1B3C6Du;
    value = (value ^ value >> 12) * 0x297A2D39u;
    return value ^ value >> 15;
}

/// Random values -128..127 on a lattice of 2^shift, interpolated.
int clouds(int x, int y, int shift, int seed) {
    const int size = 1 << shift;
    // The mask and the shift round towards minus infinity together: with a shift of 4, x = -1 is
    // offset 15 in cell -1. The pattern therefore runs on across zero without a seam.
    const int fx = x & (size - 1);
    const int fy = y & (size - 1);
    const auto corner = [&](int dx, int dy) {
        return static_cast<int>(hash((x >> shift) + dx, (y >> shift) + dy, seed) & 255) - 128;
    };
    const int upper = corner(0, 0) * (size - fx) + corner(1, 0) * fx;
    const int lower = corner(0, 1) * (size - fx) + corner(1, 1) * fx;
    // The four weights add up to size * size, which is 1 << 2 * shift, so the final shift brings
    // the sum back to the range of the corners.
    return (upper * (size - fy) + lower * fy) >> 2 * shift;
}

/// (x, y) in quarter samples. Cells of 32 samples are smooth, grainy, or striped in some direction.
int texture(int plane, int x, int y, int scene) {
    // The planes use seeds 0 to 2 above a multiple of 8 and their grain uses 4 to 6, so planes and
    // neighbouring scenes do not share a pattern.
    const int seed = 8 * scene + plane;
    // A shift of 7 makes cells of 128 quarter samples, which are 32 samples. A remainder of 0
    // stays smooth, 1 adds grain, and 2 and 3 add both grain and stripes.
    const uint32_t cell = hash(x >> 7, y >> 7, scene);
    int value = grey + (plane ? 1 : 2) * clouds(x, y, 7, seed);
    if (cell % 4 >= 1) value += clouds(x, y, 4, seed + 4) / (plane ? 3 : 1);
    if (cell % 4 >= 2) {
        // The two factors, each from -3 to 4, set the direction and width of the stripes. The next
        // line makes a triangle wave of them that repeats every 128 and swings from -32 to 32, or
        // four times that in luma.
        const int across = x * (static_cast<int>(cell >> 8 & 7) - 3) + y * (static_cast<int>(cell >> 12 & 7) - 3);
        value += (std::abs((across & 127) - 64) - 32) * (plane ? 1 : 4);
    }
    return value;
}

int moving(int plane, int x, int y, int frame, int scene) {
    // Objects of 24x24 samples, so that their edges cut macroblocks in halves and quarters.
    const uint32_t object = hash((x + 8) / 24, (y + 8) / 24, scene + 100);
    // The object moves by -16 to 15 quarter samples a frame sideways and by -8 to 7 vertically.
    // Its outline stays in place while the texture moves inside it.
    const int dx = static_cast<int>(object >> 8 & 31) - 16;
    const int dy = static_cast<int>(object >> 16 & 15) - 8;
    // Of twelve objects, on average three move on their own, one alternates between two textures
    // and one gets a new texture in each frame. The other seven follow a common pan with faint
    // noise on top, so prediction finds a near match but not an exact one.
    switch (object % 12) {
        case 0:
        case 1:
        case 2: return texture(plane, 4 * x + dx * frame, 4 * y + dy * frame, scene + 1);
        case 3: return texture(plane, 4 * x, 4 * y, scene + 2 + frame % 2);
        case 4: return texture(plane, 4 * x, 4 * y, scene + 4 + frame);
        default: return texture(plane, 4 * x + 5 * frame, 4 * y - 3 * frame, scene) + clouds(x, y, 1, frame) / 24;
    }
}

int woven(int plane, int x, int y, int line, int frame) {
    if (hash(x / 32, y / 32, 7) % 2) return texture(plane, 8 * x, 16 * y, 0);
    // The two fields of a frame are one time step apart: odd lines lie 22 quarter samples, or 5.5
    // samples, further along than even ones. The other tiles stand still and show finer detail.
    const int time = 2 * frame + line % 2;
    return texture(plane, 4 * x + 22 * time, 4 * y + 3 * time, 1);
}

/// `line` is the sample's row in its own plane.
int scene_value(content kind, int plane, int x, int y, int line, int frame) {
    switch (kind) {
        case content::black: return plane ? grey : 64;
        case content::still: return texture(plane, 4 * x, 4 * y, 0);
        case content::moving: return moving(plane, x, y, frame, 0);
        case content::fade: {
            // Luma loses a sixteenth of its strength in each frame: full in frame 0, half in frame
            // 8, and full again in frame 16. The chroma planes drift in opposite directions until
            // make_picture clamps them.
            const int value = texture(plane, 4 * x + frame, 4 * y, 0);
            return plane ? value + (plane == 1 ? 8 : -12) * frame : 64 + value * (32 - frame % 16 * 2) / 32;
        }
        case content::cuts:
            // Steps of 1000 keep the small offsets that moving adds to its scene number from
            // reaching the next scene. Every second scene is also 400 brighter, so a cut changes
            // the brightness too.
            return moving(plane, x, y, frame, 1000 * (frame / frames_per_scene)) / 2 +
                   frame / frames_per_scene % 2 * 400;
        case content::woven: return woven(plane, x, y, line, frame);
        case content::noise: return static_cast<int>(hash(x, y, 3 * frame + plane) & peak);
        case content::saturated: {
            // Each block of 16x16 picks squares of 1 to 32 samples, cut off at its edges. The
            // choice holds for two frames, while the black and white pattern changes in each.
            const uint32_t shift = hash(x / 16, y / 16, frame / 2) % 6;
            return hash(x >> shift, y >> shift, 3 * frame + plane) & 1 ? peak : 0;
        }
        case content::patchwork: break;
    }
    // The tile list leaves out patchwork itself, so the call below recurses only once. A tile's
    // kind depends on its position and not on the frame, so it stays the same over time.
    constexpr content tiles[] = {content::moving, content::woven,  content::moving,    content::noise,
                                 content::woven,  content::moving, content::saturated, content::still};
    return scene_value(tiles[hash(x / 40, y / 24, 11) % 8], plane, x, y, line, frame);
}

/// The samples of one row in the order Cb, Y, Cr, Y, filled up to whole groups of `group` pixels.
std::vector<int> interleaved_row(const yuv_picture& picture, int y, int group) {
    const picture_format& format = picture.format;
    const int chroma_y = format.chroma == chroma_format::yuv420 ? y / 2 : y;
    std::vector<int> row;
    // A width of 50 in groups of 48 is filled up to 96 pixels, which gives 192 values. The padding
    // repeats the last column.
    for (int x = 0; x < (format.width + group - 1) / group * group; ++x) {
        const int inside = std::min(x, format.width - 1);
        // Even pixels bring Cb and odd ones Cr, both from the same chroma column. Monochrome has
        // no such planes and gets the middle value.
        row.push_back(format.plane_count() == 1 ? 1 << (format.bit_depth - 1)
                                                : picture.at(1 + x % 2, inside / 2, chroma_y));
        row.push_back(picture.at(0, inside, y));
    }
    return row;
}

void append_v210_row(std::vector<uint8_t>& bytes, const std::vector<int>& row, int bit_depth) {
    for (size_t i = 0; i < row.size(); i += 3) {
        // Three samples share a 32-bit word at a spacing of 10 bits, so the row must hold a
        // multiple of three. A 9-bit sample leaves its top bit clear, so one shift of the whole
        // word scales all three without a carry into a neighbour.
        const auto word = static_cast<uint32_t>((row[i] | row[i + 1] << 10 | row[i + 2] << 20) << (10 - bit_depth));
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
}

}  // namespace

yuv_picture::yuv_picture(const picture_format& layout) : format(layout) {
    // Planes that the format lacks stay empty, so a loop over all planes does nothing for them.
    for (int plane = 0; plane < format.plane_count(); ++plane) {
        planes[plane].resize(static_cast<size_t>(format.plane_width(plane)) * format.plane_height(plane));
    }
}

yuv_picture make_picture(content kind, const picture_format& format, int frame) {
    yuv_picture picture(format);
    for (int plane = 0; plane < format.plane_count(); ++plane) {
        const int step_x = plane ? 2 : 1;
        const int step_y = plane && format.chroma == chroma_format::yuv420 ? 2 : 1;
        for (int y = 0; y < format.plane_height(plane); ++y) {
            for (int x = 0; x < format.plane_width(plane); ++x) {
                // Layers of a scene can add up to less than 0 or more than 1023, and without the
                // clamp the conversion to 16 bits would wrap. At 8 bits the shift then turns 1023
                // into 255.
                const int value = std::clamp(scene_value(kind, plane, step_x * x, step_y * y, y, frame), 0, peak);
                picture.at(plane, x, y) = static_cast<uint16_t>(value >> (10 - format.bit_depth));
            }
        }
    }
    return picture;
}

host_picture pack_for_host(const yuv_picture& picture) {
    const picture_format& format = picture.format;
    host_picture host{{}, format.width, format.width, format.height, H264Q_FOURCC_I420};
    if (format.bit_depth == 8 && format.chroma != chroma_format::yuv422) {
        for (const auto& plane : picture.planes) host.bytes.insert(host.bytes.end(), plane.begin(), plane.end());
        // Monochrome leaves the two chroma planes to be added here as neutral 128: a picture of
        // 16x16 grows from 256 to 384 bytes.
        host.bytes.resize(
            picture.planes[0].size() + 2 * static_cast<size_t>((format.width + 1) / 2 * ((format.height + 1) / 2)),
            128);
        return host;
    }

    // Both remaining layouts carry chroma on each line, so a 4:2:0 picture of more than 8 bits has
    // each chroma row sent twice.
    host.fourcc = format.bit_depth == 8 ? H264Q_FOURCC_UYVY : H264Q_FOURCC_V210;
    for (int y = 0; y < format.height; ++y) {
        if (format.bit_depth == 8) {
            const std::vector<int> row = interleaved_row(picture, y, 2);
            host.bytes.insert(host.bytes.end(), row.begin(), row.end());
        } else {
            // 48 pixels are 96 values, or 32 words of 4 bytes. A width of 1280 therefore takes 27
            // groups and 3456 bytes.
            append_v210_row(host.bytes, interleaved_row(picture, y, 48), format.bit_depth);
        }
    }
    // The rows are equally long, so the division is exact; the height must not be 0.
    host.stride = static_cast<int>(host.bytes.size()) / format.height;
    return host;
}

}  // namespace quarnel::test
