// The table that picks a converter by source format and chroma format.
#include "convert/convert.h"

#include <array>

#include "convert/cells.h"

namespace quarnel {
namespace {

// Picks the function that converts an input picture, by source format and chroma format. The
// constant table holds a portable converter or the painted notice for each pair; cvt_init_dispatch
// copies it and replaces entries with faster ones that the CPU can run. The caller keeps the
// resulting table and hands it to dsp_convert_input for each job, while the questions about bands
// and row sizes are answered from constants alone.
struct source_cells {
    colour_code code;
    // Indexed by the number of the chroma_format, so the columns must keep the order of that
    // enumeration.
    std::array<convert_cell*, 4> by_chroma_format;
};

// Besides being callable, its address marks the pairs that have no converter, which
// dsp_converts_in_bands tests for.
constexpr convert_cell* notice = cvt_paint_unsupported;

// clang-format off
constexpr source_cells portable_cells[] = {
    //                   4:0:0            4:2:0            4:2:2            4:4:4
    {colour_code::yv12, {cvt_yv12_to_400, cvt_yv12_to_420, notice,          notice}},
    {colour_code::i420, {cvt_i420_to_400, cvt_i420_to_420, notice,          notice}},
    {colour_code::yuy2, {cvt_yuy2_to_400, cvt_yuy2_to_420, cvt_yuy2_to_422, notice}},
    {colour_code::uyvy, {cvt_uyvy_to_400, cvt_uyvy_to_420, cvt_uyvy_to_422, notice}},
    {colour_code::vuya, {notice,          cvt_vuya_to_420, cvt_vuya_to_422, notice}},
    {colour_code::bgr3, {notice,          cvt_bgr3_to_420, cvt_bgr3_to_422, notice}},
    {colour_code::bgr4, {notice,          cvt_bgr4_to_420, cvt_bgr4_to_422, notice}},
    {colour_code::r24c, {notice,          cvt_r24c_to_420, cvt_r24c_to_422, notice}},
    {colour_code::r32c, {notice,          cvt_r32c_to_420, cvt_r32c_to_422, notice}},
    {colour_code::v210, {cvt_v210_to_400, cvt_v210_to_420, cvt_v210_to_422, notice}},
    {colour_code::y32f, {notice,          cvt_y32f_to_420, cvt_y32f_to_422, cvt_y32f_to_444}},
    {colour_code::b32f, {notice,          cvt_b32f_to_420, cvt_b32f_to_422, cvt_b32f_to_444}},
    {colour_code::i422, {notice,          notice,          notice,          notice}},
    {colour_code::i444, {notice,          notice,          notice,          cvt_i444_to_444}},
};
// clang-format on

/// What one source pixel takes of a row; v210 is counted in its groups.
struct source_pixel {
    colour_code code;
    // For planar formats this covers the luma plane's row only.
    int bytes;
};

constexpr source_pixel source_pixels[] = {
    {colour_code::yv12, 1},  {colour_code::i420, 1}, {colour_code::i422, 1}, {colour_code::i444, 1},
    {colour_code::yuy2, 2},  {colour_code::uyvy, 2}, {colour_code::vuya, 4}, {colour_code::bgr3, 3},
    {colour_code::bgr4, 4},  {colour_code::r24c, 3}, {colour_code::r32c, 4}, {colour_code::y32f, 16},
    {colour_code::b32f, 16},
};

constexpr int v210_group_pixels = 6;
constexpr int v210_group_bytes = 16;

convert_cell* cell_of(colour_code code, chroma_format format) {
    // Both values are checked before they serve as an index. The unsigned cast also turns a
    // negative code into a large one, which fails the test.
    if (static_cast<uint32_t>(code) >= colour_code_count || format > chroma_format::yuv444) return nullptr;
    for (const source_cells& source : portable_cells) {
        if (source.code == code) return source.by_chroma_format[static_cast<int>(format)];
    }
    return nullptr;
}

}  // namespace

bool dsp_converts_in_bands(colour_code code, chroma_format format) {
    convert_cell* const cell = cell_of(code, format);
    // The portable table can answer for every CPU, because the faster cells only replace real
    // converters and never the notice.
    return cell && cell != notice;
}

convert_table cvt_init_dispatch(cpu_flags cpu) {
    convert_table table;
    for (const source_cells& source : portable_cells) {
        // A code without a row in the portable table keeps what convert_table starts with.
        table.cells[static_cast<uint32_t>(source.code)] = source.by_chroma_format;
    }
    const auto bind = [&](colour_code code, chroma_format format, convert_cell* cell) {
        table.cells[static_cast<uint32_t>(code)][static_cast<int>(format)] = cell;
    };
    using enum chroma_format;
    // Later bindings overwrite earlier ones, so the AVX2 block has to come after this one. Pairs
    // that neither block names, such as all of 4:0:0 and 4:4:4, stay portable.
    if (cpu_has(cpu, cpu_ssse3)) {
        bind(colour_code::v210, yuv420, cvt_v210_to_420_ssse3);
        bind(colour_code::v210, yuv422, cvt_v210_to_422_ssse3);
        bind(colour_code::yuy2, yuv420, cvt_yuy2_to_420_ssse3);
        bind(colour_code::yuy2, yuv422, cvt_yuy2_to_422_ssse3);
        bind(colour_code::uyvy, yuv420, cvt_uyvy_to_420_ssse3);
        bind(colour_code::uyvy, yuv422, cvt_uyvy_to_422_ssse3);
    }
    // Whatever admits AVX2 admits SSSE3, which the AVX2 cells use for what is left of a row.
    if (cpu_has(cpu, cpu_ssse3) && cpu_has(cpu, cpu_avx2)) {
        bind(colour_code::v210, yuv420, cvt_v210_to_420_avx2);
        bind(colour_code::v210, yuv422, cvt_v210_to_422_avx2);
        bind(colour_code::yuy2, yuv420, cvt_yuy2_to_420_avx2);
        bind(colour_code::yuy2, yuv422, cvt_yuy2_to_422_avx2);
        bind(colour_code::uyvy, yuv420, cvt_uyvy_to_420_avx2);
        bind(colour_code::uyvy, yuv422, cvt_uyvy_to_422_avx2);
        bind(colour_code::vuya, yuv420, cvt_vuya_to_420_avx2);
        bind(colour_code::vuya, yuv422, cvt_vuya_to_422_avx2);
        bind(colour_code::y32f, yuv420, cvt_y32f_to_420_avx2);
        bind(colour_code::y32f, yuv422, cvt_y32f_to_422_avx2);
        bind(colour_code::b32f, yuv420, cvt_b32f_to_420_avx2);
        bind(colour_code::b32f, yuv422, cvt_b32f_to_422_avx2);
        bind(colour_code::bgr3, yuv420, cvt_bgr3_to_420_avx2);
        bind(colour_code::bgr3, yuv422, cvt_bgr3_to_422_avx2);
        bind(colour_code::bgr4, yuv420, cvt_bgr4_to_420_avx2);
        bind(colour_code::bgr4, yuv422, cvt_bgr4_to_422_avx2);
        bind(colour_code::r24c, yuv420, cvt_r24c_to_420_avx2);
        bind(colour_code::r24c, yuv422, cvt_r24c_to_422_avx2);
        bind(colour_code::r32c, yuv420, cvt_r32c_to_420_avx2);
        bind(colour_code::r32c, yuv422, cvt_r32c_to_422_avx2);
    }
    return table;
}

// False means that the pair is out of range or has no cell. True does not promise converted
// pixels: a job without a source, an empty one and a painted notice also return it.
bool dsp_convert_input(const convert_table& table, const convert_job& job, colour_code code, chroma_format format) {
    if (static_cast<uint32_t>(code) >= colour_code_count || format > chroma_format::yuv444) return false;
    if (!job.src) return true;
    convert_cell* const cell = table.cells[static_cast<uint32_t>(code)][static_cast<int>(format)];
    if (!cell) return false;
    // The notice is painted whole by the job that starts at row 0. Later bands of the same picture
    // skip it, so that it is not painted again by each.
    if (job.first_row > 0 && !dsp_converts_in_bands(code, format)) return true;
    if (job.src_width > 0 && job.src_height > 0) cell(job);
    return true;
}

// Gives the bytes that the pixels of one row occupy, without padding up to a stride, and 0 for an
// empty row or an unlisted code.
int64_t cvt_source_row(colour_code code, int width) {
    if (width <= 0) return 0;
    if (code == colour_code::v210) {
        const int64_t tail_words = v210_words_holding_pixels[width % v210_group_pixels];
        // A width of 1280 is 213 groups and 2 pixels: 213 * 16 = 3408 bytes, plus 2 words, makes
        // 3416. A partial group counts only the words that hold its pixels.
        return int64_t{width / v210_group_pixels} * v210_group_bytes + tail_words * int64_t{sizeof(uint32_t)};
    }
    for (const source_pixel& pixel : source_pixels) {
        // Widened before multiplying, since 16 bytes per pixel could overflow an int at extreme
        // widths.
        if (pixel.code == code) return int64_t{width} * pixel.bytes;
    }
    return 0;
}

}  // namespace quarnel
