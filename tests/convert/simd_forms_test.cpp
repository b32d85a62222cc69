// Every SIMD form of a converter writes exactly what the portable one writes, and nothing more.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>

#include "convert/test_picture.h"

namespace quarnel {
namespace {

using enum chroma_format;

struct size {
    int width;
    int height;
};

// The defaults cover the whole picture. INT_MAX lies beyond any height here, so a converter has to
// stop at the last row by itself.
struct form_case {
    size picture;
    size source;
    bool bottom_up = false;
    int first_row = 0;
    int end_row = INT_MAX;
};

// The v210 kernels take blocks of 96 and 48 pixels, those of YUY2 and UYVY blocks of 32, 16 and 8, those of RGB and
// VUYA 16, those of the float formats 8;
// what is left of a row, whole groups and a partial one, is the portable code's.
constexpr form_case form_cases[] = {
    {{1, 3}, {1, 3}},
    {{5, 2}, {5, 2}},
    {{6, 4}, {6, 4}},
    {{7, 3}, {7, 3}},
    {{11, 5}, {11, 5}},
    {{48, 4}, {48, 4}},
    {{101, 3}, {101, 3}},
    {{150, 2}, {150, 2}},
    {{1920, 4}, {1920, 4}},
    {{1918, 5}, {1918, 5}, true},
    {{96, 4}, {100, 6}},
    {{112, 8}, {101, 5}, true},
    {{200, 24}, {200, 24}, false, 8, 16},
    {{290, 13}, {290, 13}, true, 4},
};

/// Random rows, the two spare bits of every v210 word included, in a buffer that ends with the last of them.
struct packed_source {
    // Rows lie 12 bytes apart, except that nothing follows the last one, so a kernel that loads
    // past its end leaves the buffer.
    packed_source(colour_code code, size source, bool bottom_up) {
        const auto row_bytes = static_cast<int>(cvt_source_row(code, source.width));
        stride = row_bytes + 12;
        bytes.resize(size_t(source.height - 1) * stride + row_bytes);
        // The seed depends on the size alone, so a failing case gets the same bytes on each run.
        std::minstd_rand random(source.width * 31 + source.height);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() >> 7);
        // Random bytes read as floats would mostly be huge or tiny, so they are replaced by useful
        // values.
        if (code == colour_code::y32f || code == colour_code::b32f) {
            // Mostly values a little beyond the range, and now and then one that no sample can hold.
            constexpr float odd_values[] = {NAN, INFINITY, -INFINITY, -0.0f, 0x1p31f, -0x1p40f, 1e-40f, 0.5f};
            // The 12 spare bytes are three whole floats, so a row of whole floats leaves the next
            // row on the same grid of four bytes.
            for (size_t at = 0; at + sizeof(float) <= bytes.size(); at += sizeof(float)) {
                const uint32_t draw = random();
                // One draw in 13 takes an odd value; the others spread from -0.25 to just under
                // 1.25.
                const float value = draw % 13 == 0 ? odd_values[draw / 13 % std::size(odd_values)]
                                                   : static_cast<float>(draw % 100000) / 66666.0f - 0.25f;
                std::memcpy(&bytes[at], &value, sizeof value);
            }
        }
        // This must use the stride while it is still positive; the sign changes only afterwards.
        top = bytes.data() + (bottom_up ? (source.height - 1) * stride : 0);
        if (bottom_up) stride = -stride;
    }

    std::vector<uint8_t> bytes;
    // Points into bytes, so a copied object would still refer to the buffer of the first.
    const uint8_t* top;
    int stride;
};

struct form {
    const char* name;
    int cpu_opt;  ///< the setting that admits this form and nothing newer
    cpu_flags needs;
};

// Ordered from old to new, because the test compares each set with the one before it.
constexpr form instruction_sets[] = {{"ssse3", 6, cpu_ssse3}, {"avx2", 0, cpu_avx2}};

class simd_forms : public testing::TestWithParam<colour_code> {};

TEST_P(simd_forms, convert_as_the_portable_form) {
    const colour_code code = GetParam();
    // Starts as the portable row of the table and then follows the last set compared, so that each
    // set must bring functions of its own.
    auto previous = portable_converters.cells[int(code)];
    int compared = 0;
    for (const form& f : instruction_sets) {
        const cpu_flags cpu = cpu_detect_for_option(f.cpu_opt);
        // A set that this processor lacks is passed over, not failed.
        if (!cpu_has(cpu, f.needs)) continue;
        const convert_table converters = cvt_init_dispatch(cpu);
        const auto cells = converters.cells[int(code)];
        const bool avx2_only = code == colour_code::bgr3 || code == colour_code::bgr4 || code == colour_code::r24c ||
                               code == colour_code::r32c || code == colour_code::vuya || code == colour_code::y32f ||
                               code == colour_code::b32f;
        // These codes gain nothing from SSSE3. Leaving before previous is updated makes AVX2
        // compare against the portable functions.
        if (avx2_only && f.needs != cpu_avx2) continue;
        for (const chroma_format format : {yuv420, yuv422}) {
            // Without this check a table that fell back to the earlier function would pass every
            // comparison below.
            ASSERT_NE(cells[int(format)], previous[int(format)]) << f.name << " binds no form of its own";
        }
        previous = cells;
        ++compared;
        for (const form_case& c : form_cases) {
            const packed_source source(code, c.source, c.bottom_up);
            // By field is tried for 4:2:0 alone, since only there is chroma reduced vertically and
            // depends on which rows are paired.
            for (const auto& [format, progressive] :
                 {std::pair{monochrome, true}, {yuv420, true}, {yuv420, false}, {yuv422, true}}) {
                for (const int depth : {8, 9, 10}) {
                    SCOPED_TRACE(testing::Message() << f.name << ", picture " << c.picture.width << "x"
                                                    << c.picture.height << ", chroma format " << int(format)
                                                    << (progressive ? "" : " by field") << ", depth " << depth);
                    // Both pictures start with the same fill, so a sample written by only one of
                    // them shows as a difference, even outside the rows asked for.
                    test_picture expected(c.picture.width, c.picture.height, format, depth);
                    test_picture result(c.picture.width, c.picture.height, format, depth);
                    for (auto [picture, table] : {std::pair{&expected, &portable_converters}, {&result, &converters}}) {
                        picture->set_source(source.top, c.source.width, c.source.height, source.stride);
                        picture->job.first_row = c.first_row;
                        picture->job.end_row = c.end_row;
                        picture->job.progressive = progressive;
                        ASSERT_TRUE(dsp_convert_input(*table, picture->job, code, format));
                    }
                    // A monochrome picture has no chroma planes allocated.
                    for (int component = 0; component < (format == monochrome ? 1 : 3); ++component) {
                        const plane& p = expected.job.planes[component];
                        for (int y = 0; y < p.height; ++y) {
                            // Rows are compared across the spare samples too, which catches writes
                            // past the width. The last row ends at the width because its
                            // allocation does: at width 101 the others have 104 samples.
                            for (int x = 0; x < (y + 1 < p.height ? p.stride : p.width); ++x) {
                                ASSERT_EQ(result.at(component, x, y), expected.at(component, x, y))
                                    << "component " << component << " at " << x << "," << y;
                            }
                        }
                    }
                }
            }
        }
    }
    // A processor with only SSSE3 ends here for the codes that need AVX2, so the result reads as
    // skipped rather than passed.
    if (compared == 0) GTEST_SKIP() << "no SIMD form for this processor";
}

// GoogleTest needs a distinct name for each parameter, so a code added to the suite below needs an
// entry here; two that fell through to "unnamed" would clash.
std::string name_of_code(const testing::TestParamInfo<colour_code>& row) {
    constexpr std::pair<colour_code, const char*> names[] = {{colour_code::v210, "v210"}, {colour_code::yuy2, "yuy2"},
                                                             {colour_code::uyvy, "uyvy"}, {colour_code::vuya, "vuya"},
                                                             {colour_code::bgr3, "bgr3"}, {colour_code::bgr4, "bgr4"},
                                                             {colour_code::r24c, "r24c"}, {colour_code::r32c, "r32c"},
                                                             {colour_code::y32f, "y32f"}, {colour_code::b32f, "b32f"}};
    for (const auto& [code, name] : names) {
        if (code == row.param) return name;
    }
    return "unnamed";
}

INSTANTIATE_TEST_SUITE_P(packed, simd_forms,
                         testing::Values(colour_code::v210, colour_code::yuy2, colour_code::uyvy, colour_code::vuya,
                                         colour_code::bgr3, colour_code::bgr4, colour_code::r24c, colour_code::r32c,
                                         colour_code::y32f, colour_code::b32f),
                         name_of_code);

}  // namespace
}  // namespace quarnel
