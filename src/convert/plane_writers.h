// The loops of every packed converter: they take pixel pairs from a reader and write them to the planes.
//
// A reader is constructed from the bit depth and knows one source format. It has
//   sample           the type of the planes' samples
//   format           a packed_format
//   read(group)      the pixel pairs of one group, as std::array<pixel_pair<C>, N>; C is its own form of their chroma
//   chroma(c)        the 4:2:2 samples of one pair
//   chroma(c0, c1)   the 4:2:0 samples of two pairs, one above the other
// and may have stage_tail (see read_tail). For 4:4:4 it has luma(pixel) and pixel_chroma(pixel). A reader may also have
//   write_run(groups, src, lower_src, luma, lower_luma, cb, cr)
// which converts the leading whole groups of a 4:2:2 row, or of two 4:2:0 rows, faster, and returns how many; the
// lower pointers are null for one row. read() does the rest.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "convert/cells.h"

namespace quarnel {

struct packed_format {
    int group_bytes;  ///< a group is the smallest run of pixel pairs that can be read alone
    int group_pixels = 2;
    bool centred = false;      ///< 4:0:0 and 4:2:0 show the middle of a source that is too large, not its corner
    bool by_field = false;     ///< interlaced 4:2:0 takes its chroma from two rows of the same field
    int stride_alignment = 1;  ///< the source stride is cut to a multiple of this
};

template <typename Chroma>
struct pixel_pair {
    int left;  ///< luma
    int right;
    Chroma chroma;
};

template <typename T>
struct cb_cr {
    T cb;
    T cr;
};

/// Reads the `pixels` that are left at the end of a row, fewer than a group, and touches no byte beyond them. Unless
/// the reader completes the group itself, one pixel is left and counts twice.
template <typename Reader>
auto read_tail(const Reader& reader, const uint8_t* tail, int pixels, bool starts_row) {
    std::array<uint8_t, Reader::format.group_bytes> group{};
    if constexpr (requires { &Reader::stage_tail; }) {
        Reader::stage_tail(group.data(), tail, pixels, starts_row);
    } else {
        constexpr int pixel_bytes = Reader::format.group_bytes / 2;
        std::memcpy(group.data(), tail, pixel_bytes);
        std::memcpy(group.data() + pixel_bytes, tail, pixel_bytes);
    }
    return reader.read(group.data());
}

/// Converts one row to 4:0:0 or 4:2:2, or two rows to 4:2:0. The pointers that `Format` has no use for may be null.
template <chroma_format Format, typename Reader, SampleType Sample = typename Reader::sample>
void write_rows(const Reader reader, int width, const uint8_t* __restrict src, const uint8_t* __restrict lower_src,
                Sample* __restrict luma, Sample* __restrict lower_luma, Sample* __restrict cb, Sample* __restrict cr) {
    constexpr ptrdiff_t group_bytes = Reader::format.group_bytes;
    constexpr ptrdiff_t group_pairs = Reader::format.group_pixels / 2;
    constexpr bool two_rows = Format == chroma_format::yuv420;

    const auto write_pair = [&](ptrdiff_t pair, const auto& upper, [[maybe_unused]] const auto& lower, bool has_right) {
        luma[2 * pair] = static_cast<Sample>(upper.left);
        if (has_right) luma[2 * pair + 1] = static_cast<Sample>(upper.right);
        if constexpr (two_rows) {
            lower_luma[2 * pair] = static_cast<Sample>(lower.left);
            if (has_right) lower_luma[2 * pair + 1] = static_cast<Sample>(lower.right);
        }
        if constexpr (Format != chroma_format::monochrome) {
            const cb_cr<int> colour =
                two_rows ? reader.chroma(upper.chroma, lower.chroma) : reader.chroma(upper.chroma);
            cb[pair] = static_cast<Sample>(colour.cb);
            cr[pair] = static_cast<Sample>(colour.cr);
        }
    };

    const ptrdiff_t groups = width / Reader::format.group_pixels;
    ptrdiff_t first_group = 0;
    if constexpr (Format != chroma_format::monochrome && requires { &Reader::write_run; }) {
        first_group = Reader::write_run(groups, src, lower_src, luma, lower_luma, cb, cr);
    }
    for (ptrdiff_t group = first_group; group < groups; ++group) {
        const auto upper = reader.read(src + group * group_bytes);
        const auto lower = two_rows ? reader.read(lower_src + group * group_bytes) : upper;
        for (int i = 0; i < group_pairs; ++i) write_pair(group * group_pairs + i, upper[i], lower[i], true);
    }

    if (const int pixels = width % Reader::format.group_pixels; pixels > 0) {
        const auto upper = read_tail(reader, src + groups * group_bytes, pixels, groups == 0);
        const auto lower = two_rows ? read_tail(reader, lower_src + groups * group_bytes, pixels, groups == 0) : upper;
        for (int i = 0; 2 * i < pixels; ++i)
            write_pair(groups * group_pairs + i, upper[i], lower[i], 2 * i + 1 < pixels);
    }
}

/// A reader whose rows go through SIMD kernels, each taking what it can of the groups that the one before left.
template <typename Reader, auto... Kernels>
struct with_kernels : Reader {
    using Reader::Reader;
    using sample = typename Reader::sample;
    using Reader::format;

    static ptrdiff_t write_run(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, sample* luma,
                               sample* lower_luma, sample* cb, sample* cr) {
        constexpr int pairs = format.group_pixels / 2;
        ptrdiff_t done = 0;
        const auto run = [&](auto* kernel) {
            const ptrdiff_t bytes = done * format.group_bytes;
            const ptrdiff_t luma_at = done * format.group_pixels;
            done += kernel(groups - done, src + bytes, lower_src ? lower_src + bytes : nullptr, luma + luma_at,
                           lower_luma ? lower_luma + luma_at : nullptr, cb + done * pairs, cr + done * pairs);
        };
        (run(Kernels), ...);
        return done;
    }
};

/// Kernels that a reader takes, one after another.
template <auto... Kernels>
struct kernel_list {
    template <typename Reader>
    using reader = with_kernels<Reader, Kernels...>;
};

/// The rows of the converted area, on both sides.
template <typename Reader>
class row_converter {
public:
    row_converter(const convert_job& job, const crop_window& window)
        : reader_(job.bit_depth),
          planes_(job.planes),
          width_(window.width),
          stride_(job.src_stride - job.src_stride % Reader::format.stride_alignment),
          origin_(job.src + window.y * stride_ + window.x / 2 * ptrdiff_t{Reader::format.group_bytes}) {}

    void luma_only(int y) const {
        write_rows<chroma_format::monochrome, Reader, sample>(reader_, width_, source(y), nullptr, row(0, y), nullptr,
                                                              nullptr, nullptr);
    }

    void one_row(int y, int chroma_y) const {
        write_rows<chroma_format::yuv422, Reader, sample>(reader_, width_, source(y), nullptr, row(0, y), nullptr,
                                                          row(1, chroma_y), row(2, chroma_y));
    }

    void two_rows(int upper, int lower, int chroma_y) const {
        write_rows<chroma_format::yuv420>(reader_, width_, source(upper), source(lower), row(0, upper), row(0, lower),
                                          row(1, chroma_y), row(2, chroma_y));
    }

    void full_chroma(int y) const {
        const uint8_t* pixel = source(y);
        for (int x = 0; x < width_; ++x, pixel += Reader::format.group_bytes / 2) {
            const cb_cr<int> colour = reader_.pixel_chroma(pixel);
            row(0, y)[x] = static_cast<sample>(reader_.luma(pixel));
            row(1, y)[x] = static_cast<sample>(colour.cb);
            row(2, y)[x] = static_cast<sample>(colour.cr);
        }
    }

private:
    using sample = typename Reader::sample;

    const uint8_t* source(int y) const { return origin_ + y * stride_; }
    sample* row(int component, int y) const { return planes_[component].template at<sample>(0, y); }

    Reader reader_;
    picture_planes planes_;
    int width_;
    ptrdiff_t stride_;
    const uint8_t* origin_;
};

/// A chroma row belongs to two consecutive rows of the frame, or of a field. Near the bottom the lower one may be
/// missing, and the last row of a bottom field may have no chroma row.
/// Writes the rows from `first_row`, a multiple of band_row_unit, to `end_row`, of the `height` rows of the picture.
template <typename Reader>
void write_420(const row_converter<Reader>& rows, int height, bool by_field, int first_row, int end_row) {
    const int distance = by_field ? 2 : 1;
    for (int chroma_y = first_row / 2;; ++chroma_y) {
        const int upper = 2 * chroma_y - (by_field ? chroma_y % 2 : 0);
        if (upper >= std::min(height, end_row)) return;
        if (upper + distance < height) {
            rows.two_rows(upper, upper + distance, chroma_y);
        } else if (2 * chroma_y < height) {
            rows.one_row(upper, chroma_y);
        } else {
            rows.luma_only(upper);
        }
    }
}

template <chroma_format Format, typename Reader>
void write_planes(const convert_job& job) {
    constexpr bool centred = Reader::format.centred && Format <= chroma_format::yuv420;
    const crop_window window = centred ? cvt_crop_window(job) : cvt_corner_window(job);
    const row_converter<Reader> rows(job, window);
    if constexpr (Format == chroma_format::yuv420) {
        write_420(rows, window.height, Reader::format.by_field && !job.progressive, job.first_row, job.end_row);
    } else {
        for (int y = job.first_row, end = std::min(window.height, job.end_row); y < end; ++y) {
            if constexpr (Format == chroma_format::monochrome) rows.luma_only(y);
            if constexpr (Format == chroma_format::yuv422) rows.one_row(y, y);
            if constexpr (Format == chroma_format::yuv444) rows.full_chroma(y);
        }
    }
}

/// A cell: one reader for 8-bit pictures and one for deeper ones, which get the notice when there is none.
template <chroma_format Format, typename Reader, typename DeepReader = void>
void convert_packed(const convert_job& job) {
    if (job.bit_depth == 8) {
        write_planes<Format, Reader>(job);
    } else if constexpr (std::is_void_v<DeepReader>) {
        cvt_paint_unsupported(job);
    } else {
        write_planes<Format, DeepReader>(job);
    }
}

/// The same, where 8-bit pictures take `Kernels8` and 10-bit ones `Kernels10`, kernel_lists; 9-bit ones stay portable.
template <chroma_format Format, typename Reader, typename DeepReader, typename Kernels8, typename Kernels10>
void convert_packed_with(const convert_job& job) {
    if (job.bit_depth == 8) return write_planes<Format, typename Kernels8::template reader<Reader>>(job);
    if (job.bit_depth == 10) return write_planes<Format, typename Kernels10::template reader<DeepReader>>(job);
    convert_packed<Format, Reader, DeepReader>(job);
}

}  // namespace quarnel
