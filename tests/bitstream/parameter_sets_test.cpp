// The parameter sets as FFmpeg reads them.
#include "bitstream/parameter_sets.h"

#include <gtest/gtest.h>

#include "bitstream/nal.h"
#include "settings/engine_fixtures.h"
#include "support/ffmpeg.h"

namespace quarnel::test {
namespace {

using expected_fields = std::vector<std::pair<const char*, int64_t>>;

void expect_fields(const traced_unit& unit, const expected_fields& expected) {
    // The name is printed with a mismatch, and the remaining fields are still compared.
    for (const auto& [name, value] : expected) EXPECT_EQ(unit[name], value) << name;
}

/// FFmpeg traces an SPS extension only as part of an access unit, so that needs the header of a slice.
void put_idr_slice_header(bit_writer& rbsp, bit_writer& out, const core_settings& core) {
    bs_reset(rbsp);
    for (const int value : {0, 7, 0}) bs_put_ue(rbsp, value);  // first_mb_in_slice, slice_type, pic_parameter_set_id
    // The extra bit is `field_pic_flag`, which follows `frame_num` only when the SPS allows
    // fields. Both are 0, so one put serves for them. The width of each field has to follow
    // `core`, or the reader would lose its place in the header.
    bs_put_bits(rbsp, 0, core.settings.Log2MaxFrameNum + !core.sps.frame_mbs_only_flag);
    bs_put_ue(rbsp, 0);  // idr_pic_id
    if (core.sps.pic_order_cnt_type == 0) bs_put_bits(rbsp, 0, core.settings.Log2MaxPOC);
    if (core.pps.pic_order_present_flag) bs_put_se(rbsp, 0);
    bs_put_bits(rbsp, 0b00'1'010, 6);  // no marking, slice_qp_delta 0, no deblocking
    bs_put_bits(rbsp, 0xFFFF, 16);     // alignment bits, and bytes in place of macroblocks
    bs_trailing_bits(rbsp);
    nal_write_unit(rbsp, out, {.nal_ref_idc = nal_ref_highest, .nal_unit_type = nal_type_idr_slice});
}

// Writes the SPS with its extension, the PPS and the slice into one buffer, so that they form a
// single access unit, and has FFmpeg trace it.
header_trace trace_of(const core_settings& core) {
    bit_writer rbsp;
    bit_writer out;
    ps_write_sps_units(rbsp, out, core.sps, core.sps_ext, true);
    ps_write_pps_unit(rbsp, out, core.sps, core.pps, true);
    put_idr_slice_header(rbsp, out, core);
    header_trace trace = trace_headers(bs_bytes(out));
    // One packet as long as the whole output shows that FFmpeg took all the units for one access
    // unit and left nothing over.
    EXPECT_EQ(trace.packet_sizes, std::vector<int>(1, static_cast<int>(bs_bytes(out).size())));
    EXPECT_EQ(trace.complaints, "");
    return trace;
}

// For fields that the syntax leaves out in some streams, where their absence means 0.
int64_t value_or_zero(const traced_unit& unit, const char* name) {
    return unit.has(name) ? unit[name] : 0;
}

void expect_picture_format(const traced_unit& sps, const enc_settings& host) {
    // A map unit is one macroblock row in a stream of frames only and two otherwise, so the coded
    // height and the cropping both scale with this. With 4:2:0, 1080 interlaced lines are 34 map
    // units: 2 * (16 * 34 - 2 * 2) = 1080.
    const int64_t map_unit_rows = 2 - sps["frame_mbs_only_flag"];
    const int crop_rows = host.chroma_format == H264Q_CHROMA_420 ? 2 : 1;
    // The horizontal cropping counts in steps of two luma samples, the width of one chroma sample.
    EXPECT_EQ(16 * (sps["pic_width_in_mbs_minus1"] + 1) - 2 * value_or_zero(sps, "frame_crop_right_offset"),
              host.def_horizontal_size);
    EXPECT_EQ(map_unit_rows * (16 * (sps["pic_height_in_map_units_minus1"] + 1) -
                               crop_rows * value_or_zero(sps, "frame_crop_bottom_offset")),
              host.def_vertical_size);
    EXPECT_EQ(map_unit_rows == 2, host.interlace_mode != H264Q_INTERLACE_PROGRESSIVE);
    EXPECT_EQ(8 + value_or_zero(sps, "bit_depth_chroma_minus8"), host.bit_depth_chroma);
    // A tick is a field's time, so two make a frame: a `time_scale` of 50 with one unit in a tick
    // is 25 frames a second.
    EXPECT_NEAR(sps["time_scale"] / 2.0 / sps["num_units_in_tick"], host.frame_rate, 0.001);
}

void expect_hrd(const traced_unit& sps, const internal_settings& s) {
    ASSERT_EQ(sps["nal_hrd_parameters_present_flag"], s.UseNalHRD);
    if (!s.UseNalHRD) return;
    // The syntax holds a mantissa and a shift: 15625 << 6 is 1000000. Exact equality therefore
    // also requires the settings to hold a rate the syntax can express, rounded before it is used.
    EXPECT_EQ((sps["bit_rate_value_minus1[0]"] + 1) << (6 + sps["bit_rate_scale"]), s.HssRate);
    EXPECT_EQ((sps["cpb_size_value_minus1[0]"] + 1) << (4 + sps["cpb_size_scale"]), s.CpbSize);
    EXPECT_EQ(sps["cbr_flag[0]"], s.RCMode == rc_mode_cbr);
}

/// Rebuilds the transmitted lists from their deltas (7.3.2.1.1.1) and holds them against the quantiser's.
void expect_scaling_lists(const traced_unit& sps, const scaling_lists& lists) {
    ASSERT_EQ(value_or_zero(sps, "seq_scaling_matrix_present_flag"), lists.seq_scaling_matrix_present_flag);
    // The traced fields come in stream order, so three variables suffice: which list is being
    // read, the place in its scan, and the last scale, from which the next delta counts. Every
    // flag moves to the next list and starts it at 8.
    int list = -1;
    size_t position = 0;
    int scale = 0;
    for (const traced_field& field : sps.fields) {
        if (field.name.starts_with("seq_scaling_list_present_flag")) {
            EXPECT_EQ(field.value, lists.present.at(++list));
            position = 0;
            scale = 8;
        } else if (field.name.starts_with("delta_scale")) {
            // Adding 256 keeps the sum from being negative, as the remainder would then be
            // negative too. Deltas wrap: from 250, a delta of 10 leads to 4.
            scale = static_cast<int>(scale + field.value + 256) % 256;
            // The first six lists are 4x4 and the rest 8x8. The lists are sent in zigzag order but
            // stored in raster order.
            const int raster = list < 6 ? zigzag_scan_4x4.at(position++) : zigzag_scan_8x8.at(position++);
            // A list that uses the default is sent as a single delta of -8, which brings the first
            // scale from 8 to 0.
            EXPECT_EQ(scale, lists.use_default[list] ? 0 : lists.list(list)[raster]) << "list " << list;
        }
    }
}

TEST(ParameterSets, DescribeEveryPreset) {
    for_each_preset([](const enc_settings& host) {
        const auto core = started(converted(host));
        // No slice is added here, so FFmpeg sees just the parameter sets; the extension is left to
        // the tests that go through `trace_of`.
        const header_trace trace = trace_headers(ps_parameter_set_units(core->sps, core->pps));
        EXPECT_EQ(trace.complaints, "");
        const traced_unit& sps = trace[sps_title];
        // Indexed by the host's profile number, so the order must stay that of the H264Q_PROFILE
        // constants. The comparison with H264Q_PROFILE_HIGH below rests on the same order.
        constexpr int profile_idc[] = {66, 77, 88, 100, 110, 122};
        expect_fields(sps, {{"profile_idc", profile_idc[host.profile_id]},
                            {"level_idc", host.level_id},
                            {"max_num_ref_frames", core->settings.NumRefFrames},
                            {"rbsp_stop_one_bit", 1}});
        expect_picture_format(sps, host);
        expect_hrd(sps, core->settings);
        expect_scaling_lists(sps, core->sps.scaling);
        expect_fields(trace[pps_title],
                      {{"entropy_coding_mode_flag", host.entropy_coding_mode}, {"rbsp_stop_one_bit", 1}});
        EXPECT_EQ(value_or_zero(trace[pps_title], "transform_8x8_mode_flag"), host.profile_id >= H264Q_PROFILE_HIGH);
    });
}

TEST(ParameterSets, CarryThePeculiaritiesOfEachFormat) {
    // Each case lists only the fields worth checking for its format; those not named are not
    // compared.
    const struct {
        int video_type;
        expected_fields sps;
        expected_fields pps;
    } cases[] = {
        {H264Q_TYPE_HIGH_DVD,
         {{"gaps_in_frame_num_allowed_flag", 1},
          {"aspect_ratio_idc", 2},
          {"colour_primaries", 5},
          {"num_units_in_tick", 1},
          {"time_scale", 50},
          {"max_num_reorder_frames", 1}},
         {{"bottom_field_pic_order_in_frame_present_flag", 1}, {"num_ref_idx_l0_default_active_minus1", 5}}},
        {H264Q_TYPE_1SEG,
         {{"constraint_set2_flag", 1},
          {"pic_order_cnt_type", 2},
          {"time_scale", 30000},
          {"time_offset_length", 0},
          {"vcl_hrd_parameters_present_flag", 0},
          {"bitstream_restriction_flag", 0}},
         {{"num_ref_idx_l1_default_active_minus1", 0}}},
        {H264Q_TYPE_INTRA_CLASS_100,
         {{"constraint_set3_flag", 1},
          {"overscan_appropriate_flag", 1},
          {"seq_scaling_list_present_flag[6]", 1},
          {"mb_adaptive_frame_field_flag", 1},
          {"pic_struct_present_flag", 0}},
         {{"chroma_qp_index_offset", 3}, {"second_chroma_qp_index_offset", 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video_type);
        const header_trace trace = trace_of(*started(converted(host_preset(c.video_type))));
        expect_fields(trace[sps_title], c.sps);
        expect_fields(trace[pps_title], c.pps);
    }
}

TEST(ParameterSets, ExtremeValuesStayWithinTheSyntax) {
    // Asks for more than the syntax can carry in many places. The expected fields show what
    // becomes of it: 99 references are cut to 32, sent as 31, the bit rate scale of 40 to 15, the
    // auxiliary format of 9 to 3 and the opaque alpha value of 9999 to 511.
    enc_settings host = host_preset(H264Q_TYPE_MAIN);
    host.profile_id = H264Q_PROFILE_HIGH;
    host.level_id = H264Q_LEVEL_AUTO;
    host.num_reference_frames = 16;
    host.max_l0_active = 99;
    host.hrd_maintain = host.double_tick = host.fixed_frame_rate = host.pic_order_present = 7;
    host.hrd_bit_rate_scale = 40;
    // The two numbers have no common divisor and do not fit into 16 bits, so the ratio can only be
    // approximated, here by a width of 3.
    host.sar_width = 300001;
    host.sar_height = 100000;
    host.aux_format_idc = host.alpha_incr_flag = 9;
    host.alpha_opaque_value = 9999;
    host.use_scaling_matrix = 1;
    h264q_scaling_matrix& matrix = host.scaling_matrix_data;
    for (uint32_t& present : matrix.list_present) present = 2;
    // The jumps between 220 and 0 are wider than a delta from -128 to 127, so they must wrap. The
    // 4x4 list is written four times over; as 48 is a multiple of 3, the last round leaves the
    // same pattern as the first.
    for (int i = 0; i < 64; ++i) matrix.list_8x8[1][i] = matrix.list_4x4[3][i % 16] = i % 3 ? 0 : 220;

    const auto core = started(converted(host));
    const header_trace trace = trace_of(*core);
    expect_fields(
        trace[sps_title],
        {{"max_dec_frame_buffering", 16}, {"bit_rate_scale", 15}, {"sar_width", 3}, {"num_units_in_tick", 2}});
    // The limits have been applied to the settings by now, so the traced values are held against
    // those and not against what the host asked for.
    expect_hrd(trace[sps_title], core->settings);
    expect_scaling_lists(trace[sps_title], core->sps.scaling);
    expect_fields(trace["Sequence Parameter Set Extension"], {{"aux_format_idc", 3}, {"alpha_opaque_value", 511}});
    expect_fields(trace[pps_title], {{"num_ref_idx_l0_default_active_minus1", 31}});
}

TEST(ParameterSets, Level1bHasTwoSpellings) {
    // Builds the engine's records directly, without converting host settings, and changes only the
    // profile between the two traces. Level 1b is sent as 11 with `constraint_set3_flag` set in
    // the first, and as 9 without the flag in High.
    engine_records records{{}, {176, 144}};
    records.settings.Level = level_1b;
    records.settings.NumUnitsInTick = 1800000;
    expect_fields(trace_of(*started(records))[sps_title], {{"level_idc", 11}, {"constraint_set3_flag", 1}});
    records.settings.Profile = profile_idc_high;
    expect_fields(trace_of(*started(records))[sps_title], {{"level_idc", 9}, {"constraint_set3_flag", 0}});
}

}  // namespace
}  // namespace quarnel::test
