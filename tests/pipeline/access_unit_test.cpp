// Where the slices of a picture lie, and which units come before them.
#include <gmock/gmock.h>

#include "pipeline/access_unit_headers.h"
#include "pipeline/front_end.h"
#include "pipeline/slice_set.h"

namespace quarnel {
namespace {

using S = internal_settings;

// The counts follow the smallest unit a slice may end on. 32x160 is 2 macroblocks by 10 rows, so
// four slices take 2, 3, 2 and 3 rows. A field has only 5 rows, which gives 4 and 6 macroblocks,
// and MBAFF splits 5 rows of pairs into 8 and 12. The class 50 cases may cut within a row, and 10
// slices asked of 2 macroblocks become 2.
TEST(SliceLayout, CoversThePictureWithoutEmptySlices) {
    const struct {
        settings_change change;
        test_size size;
        std::vector<int> mb_counts;
    } cases[] = {
        {[](S&) {}, {32, 160}, {20}},
        {[](S& s) { s.SliceArgument = 4; }, {32, 160}, {4, 6, 4, 6}},
        {[](S& s) { s.SliceArgument = 2, s.InterlaceMode = interlace_fields; }, {32, 160}, {4, 6}},
        {[](S& s) { s.SliceArgument = 2, s.InterlaceMode = interlace_mbaff; }, {32, 160}, {8, 12}},
        {[](S& s) { s.SliceArgument = 3, s.VideoType = video_type_intra_class50; }, {64, 32}, {2, 2, 4}},
        {[](S& s) { s.SliceArgument = 10, s.VideoType = video_type_intra_class50; }, {32, 16}, {1, 1}},
    };
    for (const auto& test : cases) {
        std::vector<slice_extent> expected;
        int address = 0;
        // The exchange yields the slice's first address and moves on to the next, so 4, 6, 4
        // becomes {0, 4}, {4, 6}, {10, 4}.
        for (const int count : test.mb_counts) expected.push_back({std::exchange(address, address + count), count});
        EXPECT_EQ(pic_slice_layout(derived_settings(test.change, test.size)), expected) << "case " << &test - cases;
    }
}

/// The nal_unit_type of each unit; an SEI unit is followed by the type of its first message.
std::string unit_types(std::span<const uint8_t> bytes) {
    std::string text;
    // The bound keeps the byte behind the unit header readable, which the SEI branch needs.
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        // A four-byte start code is found by its last three bytes, so either length counts once.
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
        const int type = bytes[i + 3] & 31;
        text += std::to_string(type) + (type == 6 ? '.' + std::to_string(bytes[i + 4]) : "") + ' ';
    }
    return text;
}

TEST(AccessUnitHeaders, FollowTheStreamTypeAndTheRepetitionRules) {
    const struct {
        settings_change change;
        const char* units;  ///< of an IDR, a P and an I frame
    } cases[] = {
        {[](S& s) { s.WriteAUD = 1; }, "9 7 8 6.0 | 9 6.1 | 9 6.1 | "},
        {[](S& s) { s.WritePPS = write_at_intra; }, "7 8 6.0 | 6.1 | 8 6.0 | "},
        {[](S& s) { s.WriteSPS = s.WritePPS = write_never; }, "6.0 | 6.1 | 6.1 | "},
        {[](S& s) { s.WriteSPS = write_at_intra, s.video_pulldown_flag = 1; }, "7 8 6.0 | 6.1 | 7 6.0 | "},
        {[](S& s) { s.VideoType = video_type_hd_dvd; }, "7 6.0 8 6.1 | 8 6.1 | 8 6.1 | "},
        {[](S& s) { s.StreamType = 1; }, "6.0 | 6.1 | 6.1 | "},
        {[](S& s) { s.StreamType = 3, s.AuxFormatIdc = 0; }, "7 13 8 | | | "},
    };
    for (const auto& test : cases) {
        // The case's change runs last, so it can override the common settings.
        front_end stages([&](S& s) {
            s.MaxIntraPeriod = s.IDRPeriod = 2;
            s.UseNalHRD = 1, s.SeiMask = sei_mask_buffering_period | sei_mask_picture_timing;
            test.change(s);
        });
        stages.put_still(3);
        std::string units;
        for (picture_record& picture : stages.coded) {
            // Fresh writers for each picture keep its units apart from those of the one before.
            bit_writer rbsp, out;
            pic_write_headers(rbsp, out, stages.core, picture, {}, nullptr);
            units += unit_types(bs_bytes(out)) + "| ";
        }
        EXPECT_EQ(units, test.units) << "case " << &test - cases;
    }
}

}  // namespace
}  // namespace quarnel
