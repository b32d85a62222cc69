// The notice that stands in for a picture whose format has no converter.
#include <array>
#include <string_view>

#include "convert/cells.h"

namespace quarnel {
namespace {

// clang-format off
constexpr std::array<std::string_view, 25> unsupported_bitmap = {
    "#####....................###...###......................",
    "#.......................#...#.#...#.....................",
    "#......###..#...#.#.##..#.....#.........................",
    "####..#...#.#...#.##..#.#.....#.........................",
    "#.....#...#.#...#.#.....#.....#.........................",
    "#.....#...#.#..##.#.....#...#.#...#.....................",
    "#......###...##.#.#......###...###......................",
    "........................................................",
    "..#............................#........................",
    "...............................#........................",
    ".##....####.......#.##...###..###.......................",
    "..#...#...........##..#.#...#..#........................",
    "..#....###........#...#.#...#..#........................",
    "..#.......#.......#...#.#...#..#..#.....................",
    ".###..####........#...#..###....##......................",
    "........................................................",
    ".....................................#..............#...",
    ".....................................#..............#...",
    ".####.#...#.####..####...###..#.##..###....###...####...",
    "#.....#...#.#...#.#...#.#...#.##..#..#....#...#.#...#...",
    ".###..#...#.#...#.#...#.#...#.#......#....#####.#...#...",
    "....#.#..##.#...#.#...#.#...#.#......#..#.#.....#...#...",
    "####...##.#.####..####...###..#.......##...###...####...",
    "............#.....#.....................................",
    "............#.....#.....................................",
};
// clang-format on

constexpr int notice_margin = 16;
// Taken from the first string, so the others must be as long: paint indexes them without a check.
constexpr int notice_width = static_cast<int>(unsupported_bitmap[0].size());
constexpr int notice_height = static_cast<int>(unsupported_bitmap.size());

// Dots that are not '#' are written as 0, so the text stands on a black box and does not blend
// with the picture. `Sample` must be the type in which the plane stores its samples.
template <SampleType Sample>
void paint(const plane& luma, int white) {
    for (int y = 0; y < notice_height; ++y) {
        // The pointer already includes the left margin, so x counts from the bitmap's own left
        // edge.
        Sample* row = luma.at<Sample>(notice_margin, notice_margin + y);
        for (int x = 0; x < notice_width; ++x)
            row[x] = static_cast<Sample>(unsupported_bitmap[y][x] == '#' ? white : 0);
    }
}

}  // namespace

// Writes luma alone, and only inside the notice's rectangle: chroma and the rest of the frame keep
// what they held. The source is not read.
void cvt_paint_unsupported(const convert_job& job) {
    // The band's end_row is ignored, so the notice may reach below the band. The other bands write
    // nothing here, and no two of them touch the same row.
    if (job.first_row > 0) return;  // the band that starts at row 0 paints it all
    const plane& luma = job.planes[0];
    // The notice is painted whole or not at all. At 16 + 25 = 41 rows a picture is still refused;
    // it needs at least 42.
    if (luma.width <= notice_margin + notice_width || luma.height <= notice_margin + notice_height) return;
    (job.bit_depth == 8 ? paint<uint8_t> : paint<uint16_t>)(luma, max_sample_value(job.bit_depth));
}

}  // namespace quarnel
