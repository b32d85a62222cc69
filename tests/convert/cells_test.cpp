// Holds every cell of the conversion table to a sample-by-sample statement of what it should give.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>

#include "convert/test_picture.h"

namespace quarnel {
namespace {

using enum colour_code;
using enum chroma_format;

struct source_kind {
    const char* name;
    colour_code code;
    int pixel_bytes;          ///< 0: v210
    std::string_view narrow;  ///< the chroma_format_idc values that it converts to at 8 bits
    std::string_view deep;    ///< and at 9 and 10
    bool centred = false;
};

constexpr source_kind source_kinds[] = {
    {"yv12", yv12, 1, "01", "", true},
    {"i420", i420, 1, "01", "", true},
    {"yuy2", yuy2, 2, "012", "12", true},
    {"uyvy", uyvy, 2, "012", "12", true},
    {"vuya", vuya, 4, "12", "12", true},
    {"bgr3", bgr3, 3, "12", "", true},
    {"bgr4", bgr4, 4, "12", "12", true},
    {"r24c", r24c, 3, "12", "", true},
    {"r32c", r32c, 4, "12", "", true},
    {"v210", v210, 0, "012", "012"},
    {"y32f", y32f, 16, "123", "123"},
    {"b32f", b32f, 16, "123", "123"},
    {"i422", i422, 1, "", ""},
    {"i444", i444, 1, "3", "3"},
};

struct point {
    int x;
    int y;
};

/// Random pixels in a buffer that ends with the last of them, and the samples that they should become.
class source_model {
public:
    source_model(const source_kind& kind, point size, int depth, bool bottom_up)
        : kind_(kind), size_(size), depth_(depth), shift_(depth - 8) {
        const int unit = kind.code == i444 && depth > 8 ? 2 : 1;
        const int row_bytes = kind.code == v210 ? (size.x + 5) / 6 * 16 : size.x * kind.pixel_bytes;
        stride = row_bytes + 4;
        int bytes = (size.y - 1) * stride + row_bytes;
        if (kind.code == i444) bytes += 2 * size.y * stride;
        if (is_420_source()) bytes = size.y * stride + 2 * (size.y / 2) * (stride / 2);
        data_.resize(bytes * unit);
        fill();
        top = data_.data() + (bottom_up ? (size.y - 1) * stride : 0);
        if (bottom_up) stride = -stride;
    }

    int luma(point p) const {
        switch (kind_.code) {
            case yv12:
            case i420: return byte(p, 0);
            case i444: return planar_444(0, p);
            case yuy2: return byte(p, 0) << shift_;
            case uyvy: return byte(p, 1) << shift_;
            case vuya: return byte(p, 2) << shift_;
            case v210: return reduce(2 * v210_code(p.y, 2 * p.x + 1));
            case y32f: return from_float(219 * real(p, 2) + 16);
            case b32f: return from_float(256 * weigh_floats(0, p) + 16);
            default: return depth_ == 8 ? table_sum(0, p) >> 8 : fixed_point(0, 1 << (depth_ + 4), p, p, false);
        }
    }

    /// Component 1 or 2 of the pixels from `a` (top left) to `d` (bottom right), which may coincide.
    int chroma(int c, point a, point d) const {
        const point b{d.x, a.y};
        const point lower{a.x, d.y};
        const bool two_rows = a.y != d.y;
        const auto sum_of_four = [&](auto value) { return value(a) + value(b) + value(lower) + value(d); };
        switch (kind_.code) {
            case i444: return planar_444(c, a);
            case yuy2:
            case uyvy: return ((shared_byte(c, a) + shared_byte(c, lower) + (depth_ > 8)) >> 1) << shift_;
            case vuya: {
                const int sum = sum_of_four([&](point p) { return byte(p, 2 - c); });
                return two_rows ? ((sum << shift_) + 2) >> 2 : ((sum + 2) >> 2) << shift_;
            }
            case v210: return reduce(v210_code(a.y, 2 * a.x + 2 * c - 2) + v210_code(d.y, 2 * a.x + 2 * c - 2));
            case y32f: {
                const double mean = sum_of_four([&](point p) { return real(p, 2 - c); }) / 4;
                return from_float(224 * (two_rows ? mean : real(a, 2 - c)) + 128);
            }
            case b32f: return from_float(128 * (weigh_floats(c, a) + weigh_floats(c, lower)) + 128);
            default:
                if (depth_ > 8) return fixed_point(c, 1 << (depth_ + 4 - two_rows), a, lower, two_rows);
                return sum_of_four([&](point p) { return table_sum(c, p); }) >> (c == 1 ? 7 : 10);
        }
    }

    /// Chroma sample `p` of a planar 4:2:0 source, of which `last` is the last that may be used.
    int planar_chroma(int c, point p, point last) const {
        const bool second = (c == 2) == (kind_.code == i420);
        const uint8_t* origin = top + size_.y * stride + second * (size_.y / 2) * (stride / 2);
        return last.x < 0 || last.y < 0 ? 128 : origin[std::min(p.y, last.y) * (stride / 2) + std::min(p.x, last.x)];
    }

    bool is_420_source() const { return kind_.code == yv12 || kind_.code == i420; }
    bool is_float() const { return kind_.pixel_bytes == 16; }

    const uint8_t* top;
    int stride;

private:
    void fill() {
        std::minstd_rand random(size_.x * 31 + size_.y);
        if (!is_float()) {
            for (uint8_t& b : data_) b = random() % 4 == 0 ? 0xFF : static_cast<uint8_t>(random() >> 8);
            return;
        }
        for (size_t i = 0; i < data_.size(); i += 4) {
            const float value = static_cast<float>(random() % 2048) / 1024 - 0.75f;
            std::memcpy(&data_[i], &value, 4);
        }
    }

    template <typename T>
    T load(int offset) const {
        T value;
        std::memcpy(&value, top + offset, sizeof value);
        return value;
    }

    int byte(point p, int index) const { return top[p.y * stride + p.x * kind_.pixel_bytes + index]; }
    double real(point p, int index) const { return load<float>(p.y * stride + p.x * 16 + index * 4); }
    int v210_code(int y, int n) const { return load<uint32_t>(y * stride + n / 3 * 4) >> (n % 3 * 10) & 1023; }
    int reduce(int two_codes) const { return std::min((two_codes + (4 >> shift_)) >> (3 - shift_), (1 << depth_) - 1); }
    int from_float(double code) const { return std::clamp(int(code * (1 << shift_) + 0.5), 0, (1 << depth_) - 1); }

    int planar_444(int c, point p) const {
        const int index = (c * size_.y + p.y) * stride + p.x;
        return depth_ == 8 ? top[index] : load<uint16_t>(2 * index);
    }

    /// Cb comes with the even pixel of a pair and Cr with the odd one, or else with the pixel before.
    int shared_byte(int c, point p) const {
        if (c == 2) p.x += p.x + 1 < size_.x ? 1 : -1;
        return p.x < 0 ? 128 : byte(p, kind_.code == yuy2);
    }

    /// Row `c` of the BT.601 matrix, column B, G or R, from a range of 1 to a range of 1.
    static double weight(int c, int bgr) {
        constexpr double k[] = {0.114, 0.587, 0.299};
        const int axis = c == 1 ? 0 : 2;
        return c == 0 ? k[bgr] : ((bgr == axis) - k[bgr]) / (2 * (1 - k[axis]));
    }
    static double studio_weight(int c, int bgr) { return weight(c, bgr) * (c == 0 ? 219 : 224) / 255; }

    double weigh_floats(int c, point p) const {
        return studio_weight(c, 0) * real(p, 0) + studio_weight(c, 1) * real(p, 1) + studio_weight(c, 2) * real(p, 2);
    }

    int fixed_point(int c, int scale, point a, point b, bool both) const {
        int sum = ((c == 0 ? 16 : 128) << (depth_ + 4)) + 2048;
        for (int i = 0; i < 3; ++i) sum += int(scale * studio_weight(c, i)) * (byte(a, i) + both * byte(b, i));
        return sum >> 12;
    }

    /// In 1/256 of a step; Cb in 1/32.
    int table_sum(int c, point p) const {
        constexpr double offsets[2][3][3] = {{{0, 4224, 0}, {-0.01, 1360.13, 1391.36}, {5376, 27520, 0}},
                                             {{0.03, 128.01, 0.01}, {-0.09, 1360.15, 1392}, {5376, 27520, 0}}};
        const bool studio = kind_.code == r24c || kind_.code == r32c;
        int sum = 0;
        for (int i = 0; i < 3; ++i) {
            const double factor = (c == 1 ? 8 << i : 256) * studio_weight(c, i) * (studio ? 255.0 / 219 : 1);
            const int limit = c == 1 && i == 0 ? 1019 : c == 2 ? 32637 : 65535;
            const int share = std::clamp(int(std::floor(offsets[studio][c][i] + factor * byte(p, i) + 0.5)), 0, limit);
            sum += c == 1 ? share * (4 >> i) : share;
        }
        return sum;
    }

    source_kind kind_;
    point size_;
    int depth_;
    int shift_;
    std::vector<uint8_t> data_;
};

struct layout_case {
    point picture;
    point source;
    point centred_offset;
};

constexpr layout_case layouts[] = {
    {{48, 8}, {48, 8}, {0, 0}},   {{80, 16}, {70, 6}, {0, 0}}, {{48, 16}, {35, 7}, {0, 0}}, {{16, 16}, {9, 9}, {0, 0}},
    {{16, 16}, {1, 1}, {0, 0}},   {{16, 16}, {2, 2}, {0, 0}},  {{32, 8}, {33, 10}, {0, 2}}, {{32, 8}, {38, 11}, {4, 2}},
    {{16, 16}, {20, 13}, {2, 0}}, {{16, 4}, {7, 12}, {0, 4}},
};

void check_cell(const source_kind& kind, chroma_format format, int depth, const layout_case& layout, bool progressive,
                bool bottom_up) {
    const source_model source(kind, layout.source, depth, bottom_up);
    test_picture picture(layout.picture.x, layout.picture.y, format, depth);
    picture.set_source(source.top, layout.source.x, layout.source.y, source.stride);
    picture.job.progressive = progressive;
    ASSERT_TRUE(dsp_convert_input(portable_converters, picture.job, kind.code, format));

    const point area{std::min(layout.picture.x, layout.source.x), std::min(layout.picture.y, layout.source.y)};
    const point offset = kind.centred && format <= yuv420 ? layout.centred_offset : point{0, 0};
    const bool by_field = !progressive && depth == 8 && kind.centred;
    const auto in_source = [&](int x, int y) { return point{offset.x + x, offset.y + y}; };

    const auto expected = [&](int c, int x, int y) {
        const int columns = c > 0 && format != yuv444 ? 2 : 1;
        const int rows = c > 0 && format == yuv420 ? 2 : 1;
        if (x * columns >= area.x || y * rows >= area.y) return picture.untouched();
        if (c == 0) return source.luma(in_source(x, y));
        if (source.is_420_source()) {
            const point last{(offset.x + area.x) / 2 - 1, (offset.y + area.y) / 2 - 1};
            return source.planar_chroma(c, {offset.x / 2 + x, offset.y / 2 + y}, last);
        }
        const int upper = rows == 2 && by_field ? y / 2 * 4 + y % 2 : y * rows;
        const int lower = upper + (rows - 1) * (by_field ? 2 : 1);
        return source.chroma(c, in_source(x * columns, upper),
                             in_source(std::min(x * columns + columns, area.x) - 1, lower < area.y ? lower : upper));
    };

    // The model computes B32F in double precision, so a value on the brink may fall the other way.
    int on_the_brink = 0;
    for (int c = 0; c < 3; ++c) {
        const plane& p = picture.job.planes[c];
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < (y + 1 < p.height ? p.stride : p.width); ++x) {
                const int error = std::abs(picture.at(c, x, y) - expected(c, x, y));
                ASSERT_LE(error, kind.code == b32f) << "component " << c << " at " << x << "," << y;
                on_the_brink += error;
            }
        }
    }
    EXPECT_LE(on_the_brink, 2);
}

void check_notice(const source_kind& kind, chroma_format format, int depth) {
    const uint8_t never_read = 0;
    test_picture picture(80, 48, format, depth);
    picture.set_source(&never_read, 80, 48, 1280);
    ASSERT_TRUE(dsp_convert_input(portable_converters, picture.job, kind.code, format));
    EXPECT_EQ(picture.at(0, 16, 16), max_sample_value(depth));
    EXPECT_EQ(picture.at(0, 71, 40), 0);
    for (const point p : {point{15, 16}, {16, 15}, {72, 40}, {71, 41}}) {
        EXPECT_EQ(picture.at(0, p.x, p.y), picture.untouched());
    }
    for (int c = 1; c < 3 && format != monochrome; ++c) EXPECT_EQ(picture.at(c, 16, 16), picture.untouched());
}

/// Converted band by band, from the last, a picture is the same as converted whole; one band alone writes its own rows,
/// or nothing at all when the converter cannot split its work. A source of odd height leaves a last band that holds
/// only the chroma row which repeats the one before.
void check_bands(const source_kind& kind, chroma_format format, int depth, bool progressive, point source_size) {
    const point size{32, 24};
    const source_model source(kind, source_size, depth, false);
    const auto converted = [&](test_picture& picture, int first_row, int end_row) {
        picture.set_source(source.top, source_size.x, source_size.y, source.stride);
        picture.job.progressive = progressive;
        picture.job.first_row = first_row;
        picture.job.end_row = end_row;
        ASSERT_TRUE(dsp_convert_input(portable_converters, picture.job, kind.code, format));
    };
    test_picture whole(size.x, size.y, format, depth), banded(size.x, size.y, format, depth);
    test_picture alone(size.x, size.y, format, depth);
    converted(whole, 0, INT_MAX);
    for (int first = size.y - band_row_unit; first >= 0; first -= band_row_unit) {
        converted(banded, first, first + band_row_unit);
    }
    const int band = 2 * band_row_unit;
    converted(alone, band, band + band_row_unit);

    for (int c = 0; c < 3 && (c == 0 || format != monochrome); ++c) {
        const plane& p = whole.job.planes[c];
        const int rows_per_row = p.height < size.y ? 2 : 1;
        for (int y = 0; y < p.height; ++y) {
            const bool in_band = dsp_converts_in_bands(kind.code, format) && y * rows_per_row >= band &&
                                 y * rows_per_row < band + band_row_unit;
            for (int x = 0; x < (y + 1 < p.height ? p.stride : p.width); ++x) {
                ASSERT_EQ(banded.at(c, x, y), whole.at(c, x, y)) << "component " << c << " at " << x << "," << y;
                ASSERT_EQ(alone.at(c, x, y), in_band ? whole.at(c, x, y) : alone.untouched())
                    << "component " << c << " at " << x << "," << y;
            }
        }
    }
}

class cells : public testing::TestWithParam<source_kind> {};

TEST_P(cells, convert_in_bands_as_whole) {
    const source_kind& kind = GetParam();
    for (const chroma_format format : {monochrome, yuv420, yuv422, yuv444}) {
        for (const int depth : {8, 10}) {
            for (const bool progressive : {true, false}) {
                for (const point source_size : {point{36, 26}, point{31, 21}}) {
                    SCOPED_TRACE(testing::Message() << "chroma format " << int(format) << ", depth " << depth
                                                    << (progressive ? ", progressive" : ", interlaced") << ", source "
                                                    << source_size.x << "x" << source_size.y);
                    check_bands(kind, format, depth, progressive, source_size);
                }
            }
        }
    }
}

TEST_P(cells, write_exactly_the_converted_area_or_the_notice) {
    const source_kind& kind = GetParam();
    for (const chroma_format format : {monochrome, yuv420, yuv422, yuv444}) {
        for (const int depth : {8, 9, 10}) {
            SCOPED_TRACE(testing::Message() << "chroma format " << int(format) << ", depth " << depth);
            if ((depth == 8 ? kind.narrow : kind.deep).find(char('0' + int(format))) == std::string_view::npos) {
                check_notice(kind, format, depth);
                continue;
            }
            for (const layout_case& layout : layouts) {
                SCOPED_TRACE(testing::Message() << "source " << layout.source.x << "x" << layout.source.y);
                check_cell(kind, format, depth, layout, true, false);
                check_cell(kind, format, depth, layout, false, kind.pixel_bytes != 1);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(convert, cells, testing::ValuesIn(source_kinds),
                         [](const auto& kind) { return kind.param.name; });

}  // namespace
}  // namespace quarnel
