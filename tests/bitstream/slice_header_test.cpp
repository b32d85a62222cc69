// Slice headers, from the slice's description to their bits.
#include "bitstream/slice_header.h"

#include <gtest/gtest.h>

#include "bitstream/bit_string.h"
#include "settings/core_settings.h"

namespace quarnel {
namespace {

using namespace bits;

class SliceHeader : public testing::Test {
protected:
    SliceHeader() {
        slice.view = &view;
        slice.references = &picture.references;
        slice.qp = 30;
        slice.deblocking = deblock_mode::off;
    }

    void add_reference(int list, uint32_t frame_num) {
        reference_lists& lists = picture.references[0];
        picture_view& reference = references[list][lists.count[list]];
        reference.frame_num = frame_num;
        lists.entries[list][lists.count[list]++] = &reference;
    }

    std::string written() {
        bit_writer rbsp;
        bs_alloc(rbsp, max_slice_header_bytes);
        slice_write_header(rbsp, row_fill_slice_header(core, picture, slice), core);
        const size_t length = bs_bit_position(rbsp);
        bs_flush(rbsp);
        return of(bs_bytes(rbsp)).substr(0, length);
    }

    const std::string qp_and_no_filter = se(4) + ue(1);
    core_settings core;
    picture_record picture;
    picture_view view;
    std::array<std::array<picture_view, max_list_entries>, 2> references;
    slice_desc slice;
};

TEST_F(SliceHeader, IdrFrameWithBottomFieldFirst) {
    core.sps.frame_mbs_only_flag = false;
    core.pps.pic_order_present_flag = true;
    picture.flags = picture_frame | picture_idr | picture_reference;
    picture.idr_pic_id = 1024 + 7;
    view.field_poc = {1, 0};
    slice.grid = {nullptr, 10, true, 40};
    slice.deblocking = deblock_mode::inside_slices;
    slice.filter_offset_a = -6;
    slice.filter_offset_b = 4;
    EXPECT_EQ(written(), ue(20) + ue(7) + ue(0) + u(4, 0) + "0" + ue(7) + u(4, 1) + se(-1) + "00" + se(4) + ue(2) +
                             se(-3) + se(2));
}

TEST_F(SliceHeader, NonReferenceBFieldWrapsItsCountersAndAlignsForCabac) {
    core.sps.frame_mbs_only_flag = false;
    core.pps.pic_order_present_flag = core.pps.entropy_coding_mode_flag = core.pps.weighted_pred_flag = true;
    picture.flags = picture_bottom_field;
    picture.frame_num = 19;
    view.poc = 37;
    slice.kind = slice_kind::b;
    for (const int list : {0, 1, 1}) add_reference(list, 0);
    std::string expected =
        ue(0) + ue(6) + ue(0) + u(4, 3) + "11" + u(4, 5) + "1" + "1" + ue(0) + ue(1) + "00" + ue(0) + qp_and_no_filter;
    expected.resize((expected.size() + 7) / 8 * 8, '1');
    EXPECT_EQ(written(), expected);
}

TEST_F(SliceHeader, PSliceReordersAndWeights) {
    core.sps.pic_order_cnt_type = 2;
    core.settings.BFramesReference = 1;
    core.pps.weighted_pred_flag = true;
    core.pps.num_ref_idx_l0_active_minus1 = 1;
    picture.flags = picture_frame | picture_reference;
    picture.frame_num = 17;
    slice.kind = slice_kind::p;
    for (const int frame_num : {14, 16}) add_reference(0, frame_num);
    const std::string head = ue(0) + ue(5) + ue(0) + u(4, 1) + "0" + "1" + ue(0) + ue(2) + ue(1) + ue(1) + ue(3);
    const std::string tail = "0" + qp_and_no_filter;
    EXPECT_EQ(written(), head + ue(0) + ue(0) + "00" + "00" + tail);

    picture.weights[0] = {40, -3, {2, -1}};
    slice.weights = &picture.weights;
    const std::string luma[] = {"1" + se(40) + se(-3), "1" + se(32) + se(0)};
    EXPECT_EQ(written(), head + ue(5) + ue(0) + luma[0] + "1" + se(1) + se(2) + se(1) + se(-1) + luma[1] + "1" + se(1) +
                             se(0) + se(1) + se(0) + tail);

    slice.format = chroma_format::monochrome;
    EXPECT_EQ(written(), head + ue(5) + luma[0] + luma[1] + tail);
}

TEST_F(SliceHeader, TheLongestFitsItsBound) {
    core.settings.BFramesReference = 1;
    core.pps.weighted_pred_flag = true;
    picture.flags = picture_frame | picture_reference;
    picture.weights.fill({-128, -128, {-128, -128}});
    slice.kind = slice_kind::p;
    slice.weights = &picture.weights;
    for (int i = 0; i < max_list_entries; ++i) add_reference(0, i % 2 ? 1 : 65535);
    EXPECT_LE(written().size(), 8 * max_slice_header_bytes);
}

TEST(FilterOffset, FollowsTheQpWhenAdaptive) {
    const std::array<int, 3> cases[] = {{0, 24, -6}, {0, 25, -5}, {0, 28, -4}, {0, 30, -3},  {0, 32, -2},
                                        {0, 39, -1}, {0, 49, 0},  {0, 50, 1},  {-5, 20, -6}, {6, 51, 6}};
    for (const auto& [configured, qp, div2] : cases)
        EXPECT_EQ(slice_filter_offset(configured, true, qp), 2 * div2) << qp;
    EXPECT_EQ(slice_filter_offset(-2, false, 20), -4);
}

}  // namespace
}  // namespace quarnel
