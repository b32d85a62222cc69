// Every rule of the validator: a change to a good record, the correction, the code and the text.
#include <gmock/gmock.h>

#include <span>

#include "settings/frame_rate.h"
#include "settings/recording_host.h"

namespace quarnel::test {
namespace {

using S = enc_settings;

// Runs the validator against tables of broken records. Each row starts from an accepted preset,
// applies its changes through assignment, and names the error that must appear and the values that
// the correction must leave. expect_rules validates the record twice, first only to report and
// then to adjust, so the second pass works on what the first left alone. An assignment holds
// either an integer field or the frame rate; a null field pointer means the rate, and both apply
// and read go by that.
struct assignment {
    // Chosen for integer fields by the type of the member pointer. Inside the braces of the tables
    // a floating-point number for such a field does not compile, because that conversion narrows.
    assignment(int32_t S::*member, int32_t number) : field(member), value(number) {}
    // Chosen for a double member. The pointer itself is dropped and the field stays null, so
    // whatever double member a row names, apply and read work on frame_rate. Another double field
    // in the tables would need a pointer of its own here.
    assignment(double S::*, double fps) : value(fps) {}

    void apply(S& s) const {
        if (field) {
            // The cast gives back the number the row was written with, since a double holds all
            // int32_t values exactly.
            s.*field = static_cast<int32_t>(value);
        } else {
            s.frame_rate = value;
            // The time base has to follow the rate. Otherwise the record would carry two timings
            // that contradict each other, and a row meant to break one rule on the frame rate
            // would test that conflict as well.
            set_clock_time_base(s);
        }
    }
    // Returns a double for both kinds, so the caller can compare with value directly. For the rate
    // it looks at frame_rate alone; a row that cares about the time base has to name it, as the
    // one for code 106 does with a tick of 900000, which is 27000000 / 30.
    double read(const S& s) const { return field ? s.*field : s.frame_rate; }

    int32_t S::*field = nullptr;  ///< null for frame_rate
    double value;
};

// One row: a preset, what to break in it, and what the validator should say and do about it.
// Everything not listed keeps the value of the preset, so a change to a preset can shift which
// rules a row meets.
struct rule_case {
    int32_t preset;  ///< in its PAL form
    // Applied in order. Further entries set the scene for the rule under test. For code 104, the
    // PSP row raises the level to 3.0 before widening the picture to 720, because that level has
    // room for 1620 macroblocks and 720x480 takes only 45 x 30 = 1350. Without it the level's own
    // limit on the frame size could step in before the device rule and correct the width first.
    std::vector<assignment> change;
    // Lists the fields to look at after the correction, not all that may change. A field that the
    // validator adjusts along with them goes unnoticed unless it is added here. An entry may also
    // state that a value stays: the row for code 314 expects the width of 704 to be left as it
    // was, although the run still counts as adjusted.
    std::vector<assignment> correction;
    // Not unique to a row: 18 covers several limits of a level and 900 all the DivX Plus rules, so
    // the text has to tell them apart.
    int code;
    // The message after the prefix, with its numbers filled in. It is compared as a whole, so the
    // wording, the number of decimals and even a missing space count.
    const char* text;
    // Extra flags for both validator runs. With H264Q_CHECK_FIND_LEVEL the level gives way instead
    // of the value that exceeds it: a 1920x1080 baseline picture at level 3.0 ends at level 4.0,
    // whereas without the flag 1280x720 at level 3.0 is reduced to 848x480 and the level stays.
    uint32_t options = 0;
};

// Sizes are limited in macroblocks of 16x16. At level 3.0, 1280x720 takes 80 x 45 = 3600 where
// 1620 are allowed, and 848x480 fits with 53 x 30 = 1590. The rate counts too: 720x480 is 1350
// macroblocks, which allows 30 fps, or 40500 a second. So 720x576 at 30 fps, with 1620, is cut to
// 656x512, which is 41 x 32 = 1312.
const rule_case general_cases[] = {
    // clang-format off
    {H264Q_TYPE_MAIN, {{&S::quant_pI, 52}}, {{&S::quant_pI, 51}},
     11, "In 'Main' profile, 'quant_pI' must be in the range [0, 51]."},
    {H264Q_TYPE_HIGH, {{&S::num_reference_frames, 1}}, {{&S::num_reference_frames, 2}},
     11, "In 'High' profile, 'num_reference_frames' must be in the range [2, 16]."},
    {H264Q_TYPE_INTRA_HIGH_10, {{&S::chroma_format, 3}}, {{&S::chroma_format, 2}},
     11, "In 'High10' profile, 'chroma_format' must be in the range [1, 2]."},
    {H264Q_TYPE_INTRA_HIGH_10, {{&S::profile_id, 5}, {&S::chroma_format, 4}}, {{&S::chroma_format, 3}},
     11, "In 'High422' profile, 'chroma_format' must be in the range [1, 3]."},
    {H264Q_TYPE_BASELINE, {{&S::sar_width, 0}}, {{&S::sar_width, 1}},
     11, "In 'Baseline' profile, 'sar_width' must be in the range [1, 1024]."},
    {H264Q_TYPE_BASELINE, {{&S::profile_id, 2}}, {{&S::profile_id, 0}},
     12, "In 'Baseline' profile,'profile_id' must be 0."},
    {H264Q_TYPE_BASELINE, {{&S::entropy_coding_mode, 1}}, {{&S::entropy_coding_mode, 0}},
     12, "In 'Baseline' profile,'entropy_coding_mode' must be 0."},
    {H264Q_TYPE_HIGH, {{&S::b_slice_reference, 1}}, {{&S::b_slice_reference, 0}},
     13, "In 'High' profile, 'b_slice_reference' must be 0 if 'interlace_mode' is 1."},
    {H264Q_TYPE_MAIN, {{&S::interlace_mode, 2}, {&S::frame_mbs_mode, 1}}, {{&S::b_slice_pyramid, 0}},
     13, "In 'Main' profile, 'b_slice_pyramid' must be 0 if 'interlace_mode' is 2."},
    {H264Q_TYPE_PSP, {{&S::bit_rate, 768064}}, {{&S::bit_rate, 768000}},
     14, "In 'Main' profile, 'bit_rate' must be in the range [0,'max_bit_rate']."},
    {H264Q_TYPE_MAIN, {{&S::level_id, 33}}, {{&S::level_id, 31}},
     16, "Level 3.3 is undefined."},
    {H264Q_TYPE_MAIN, {{&S::level_id, 30}, {&S::search_range, 256}}, {{&S::search_range, 255}},
     18, "Level 3.0 does not allow search_range to be greater than 255."},
    {H264Q_TYPE_1SEG, {{&S::bit_rate, 512000}}, {{&S::bit_rate, 460800}},
     18, "Level 1.2 does not allow bit_rate to be greater than 460800."},
    {H264Q_TYPE_1SEG, {{&S::vbv_buffer_units, 1}, {&S::bit_rate_buffer_size, 2048000}},
     {{&S::bit_rate_buffer_size, 1200000}},
     18, "Level 1.2 does not allow bit_rate_buffer_size to be greater than 150000."},
    {H264Q_TYPE_BASELINE,
     {{&S::level_id, 30}, {&S::def_horizontal_size, 1280}, {&S::def_vertical_size, 720}, {&S::frame_rate, 24.0}},
     {{&S::def_horizontal_size, 848}, {&S::def_vertical_size, 480}},
     18, "Level 3.0 does not allow frame_size to be greater than 1620."},
    // A frame that may hold fields has whole macroblock pairs: 193 lines take 14 rows, 112 macroblocks.
    {H264Q_TYPE_HIGH,
     {{&S::level_id, 10}, {&S::def_horizontal_size, 128}, {&S::def_vertical_size, 193}, {&S::frame_mbs_mode, 1}},
     {{&S::def_horizontal_size, 128}, {&S::def_vertical_size, 192}},
     25, "Level 1.0 does not allow frame_size to be greater than 99 for current framerate."},
    {H264Q_TYPE_HIGH, {{&S::level_id, 42}}, {{&S::interlace_mode, 0}},
     20, "interlace_mode must be 0 for High Level 4.2."},
    {H264Q_TYPE_HIGH, {{&S::level_id, 100}, {&S::frame_rate, 50.0}}, {{&S::interlace_mode, 0}, {&S::frame_mbs_mode, 0}},
     68, "Level 4.2 codes frames only: interlace_mode and frame_mbs_mode must be 0."},
    {H264Q_TYPE_HIGH, {{&S::level_id, 42}, {&S::interlace_mode, 0}}, {{&S::frame_mbs_mode, 0}},
     68, "Level 4.2 codes frames only: interlace_mode and frame_mbs_mode must be 0."},
    {H264Q_TYPE_HIGH,
     {{&S::level_id, 20}, {&S::def_horizontal_size, 176}, {&S::def_vertical_size, 144}, {&S::interlace_mode, 0}},
     {{&S::frame_mbs_mode, 0}},
     68, "Level 2.0 codes frames only: interlace_mode and frame_mbs_mode must be 0."},
    {H264Q_TYPE_HIGH, {{&S::profile_id, H264Q_PROFILE_HIGH_422}, {&S::level_id, 42}, {&S::interlace_mode, 2}},
     {{&S::interlace_mode, 0}, {&S::frame_mbs_mode, 0}},
     68, "Level 4.2 codes frames only: interlace_mode and frame_mbs_mode must be 0."},
    {H264Q_TYPE_BASELINE, {{&S::level_id, 13}, {&S::search_range, 128}}, {{&S::level_id, 21}},
     22, "Level 1.3 does not allow given search_range. Level must be 2.1.", H264Q_CHECK_FIND_LEVEL},
    {H264Q_TYPE_1SEG, {{&S::level_id, 10}, {&S::def_horizontal_size, 176}, {&S::def_vertical_size, 144},
     {&S::bit_rate, 128000}, {&S::max_bit_rate, 128000}, {&S::bit_rate_buffer_size, 16000}, {&S::search_range, 8}},
     {{&S::level_id, 16}},
     22, "Level 1.0 does not allow given bit_rate. Level must be 1.6.", H264Q_CHECK_FIND_LEVEL},
    {H264Q_TYPE_BASELINE,
     {{&S::level_id, 30}, {&S::def_horizontal_size, 720}, {&S::def_vertical_size, 480}, {&S::frame_rate, 30.2}},
     {{&S::frame_rate, 30.0}},
     23, "Level 3.0 does not allow frame_rate to be greater than 30.00 for current resolution."},
    {H264Q_TYPE_BASELINE, {{&S::level_id, 30}, {&S::def_horizontal_size, 1920}, {&S::def_vertical_size, 1080}},
     {{&S::level_id, 40}},
     24, "Level 3.0 does not allow given frame_size and frame_rate. Level must be "
     "4.0 at least.", H264Q_CHECK_FIND_LEVEL},
    {H264Q_TYPE_BASELINE,
     {{&S::level_id, 30}, {&S::def_horizontal_size, 720}, {&S::def_vertical_size, 576}, {&S::frame_rate, 30.0}},
     {{&S::def_horizontal_size, 656}, {&S::def_vertical_size, 512}},
     25, "Level 3.0 does not allow frame_size to be greater than 1350 for current framerate."},
    {H264Q_TYPE_HIGH, {{&S::video_pulldown_flag, 1}, {&S::frame_rate, 30.0}}, {{&S::interlace_mode, 2}},
     33, "Invalid interlace/pulldown combination. Must be progressive."},
    {H264Q_TYPE_MAIN, {{&S::reordering_delay, 3}}, {{&S::b_slice_pyramid, 0}},
     34, "Invalid b_slice_pyramid/reordering_delay combination. Must be disabled."},
    {H264Q_TYPE_HIGH, {{&S::num_reference_frames, 5}}, {{&S::num_reference_frames, 4}},
     36, "num_ref_frames must be in range 0..4."},
    {H264Q_TYPE_MAIN, {{&S::num_reference_frames, 2}}, {{&S::b_slice_reference, 0}, {&S::b_slice_pyramid, 0}},
     37, "reference B frames are not allowed for current configuration."},
    {H264Q_TYPE_MAIN, {{&S::num_reference_frames, 2}, {&S::b_slice_reference, 0}}, {{&S::b_slice_pyramid, 0}},
     38, "pyramidical coding is not allowed for current configuration."},
    {H264Q_TYPE_HIGH, {{&S::profile_id, 4}, {&S::num_reference_frames, 1}},
     {{&S::reordering_delay, 1}, {&S::use_b_slices, 0}},
     39, "B frames/slices are not allowed for current configuration."},
    {H264Q_TYPE_HDV_720, {{&S::level_id, 31}, {&S::num_reference_frames, 6}}, {{&S::level_id, 40}},
     40, "Level must be 4.0 to allow this configuration (gop structure, num_ref_frames).", H264Q_CHECK_FIND_LEVEL},
    {H264Q_TYPE_PSP, {{&S::vbv_buffer_fullness, 101}}, {{&S::vbv_buffer_fullness, 100}},
     41, "initial buffer fullness must be between 0 and 100 percent."},
    {H264Q_TYPE_PSP, {{&S::vbv_buffer_units, 2}, {&S::bit_rate_buffer_size, 384000}, {&S::vbv_buffer_fullness, 45001}},
     {{&S::vbv_buffer_fullness, 45000}},
     41, "initial buffer fullness must be between 0 and 45000 (90kHz)."},
    {H264Q_TYPE_PSP, {{&S::vbv_buffer_units, 1}, {&S::vbv_buffer_fullness_trg, -1}}, {{&S::vbv_buffer_fullness_trg, 0}},
     42, "target buffer fullness must be between 0 and 96000 bits."},
    {H264Q_TYPE_IPOD_640X480, {{&S::bit_rate_mode, 0}, {&S::bit_rate, 1000001}},
     {{&S::bit_rate, 1000000}, {&S::max_bit_rate, 1000000}},
     43, "bit rate value does not match HRD model. Should be 1000000."},
    {H264Q_TYPE_PSP, {{&S::bit_rate_buffer_size, 96001}}, {{&S::bit_rate_buffer_size, 96000}},
     44, "bit rate buffer size value does not match HRD model. Should be 96000."},
    {H264Q_TYPE_MAIN, {{&S::video_pulldown_flag, 2}}, {{&S::video_pulldown_flag, 0}},
     45, "Invalid target frame_rate/pulldown combination. Must be 29.97, 30, 59.94 or 60."},
    {H264Q_TYPE_BASELINE, {{&S::me_weighted_p_mode, 1}}, {{&S::me_weighted_p_mode, 0}},
     47, "weighted prediction is not allowed for current configuration."},
    {H264Q_TYPE_BASELINE, {{&S::me_weighted_b_mode, 1}}, {{&S::me_weighted_b_mode, 0}},
     48, "weighted bi-prediction is not allowed for current configuration."},
    {H264Q_TYPE_HIGH, {{&S::me_weighted_b_mode, 1}, {&S::reordering_delay, 1}}, {{&S::me_weighted_b_mode, 0}},
     48, "weighted bi-prediction is not allowed for current configuration."},
    {H264Q_TYPE_MAIN, {{&S::min_idr_interval, 34}}, {{&S::min_idr_interval, 33}},
     50, "min_idr_interval must be less than or equal to idr_interval."},
    {H264Q_TYPE_MAIN, {{&S::log2_max_poc, 4}, {&S::reordering_delay, 5}}, {{&S::log2_max_poc, 5}},
     50, "log2_max_poc should be in the range of [5..16] for reordering delay 5."},
    {H264Q_TYPE_MAIN, {{&S::min_quant, 30}, {&S::max_quant, 20}}, {{&S::min_quant, 20}},
     51, "min_quant must be less than or equal to max_quant."},
    {H264Q_TYPE_MAIN, {{&S::log2_max_frame_num, 5}}, {{&S::log2_max_frame_num, 6}},
     51, "log2_max_frame_num should be in the range of [6..16] for IDR frequency/interval 1/33."},
    {H264Q_TYPE_MAIN, {{&S::idr_frequency, 0}}, {{&S::log2_max_frame_num, 16}},
     51, "log2_max_frame_num should be in the range of [16..16] for IDR frequency/interval 0/33."},
    {H264Q_TYPE_HIGH, {{&S::slice_arg, 69}}, {{&S::slice_arg, 68}},
     52, "number of slices must be less or equal than 68."},
    {H264Q_TYPE_MAIN, {{&S::enable_inter_8x8, 1}}, {{&S::enable_inter_8x8, 0}},
     52, "8x8 intra prediction is only allowed for high profile."},
    {H264Q_TYPE_MAIN, {{&S::enable_intra_16x16, 0}, {&S::enable_intra_4x4, 0}}, {{&S::enable_intra_16x16, 1}},
     53, "all intra prediction modes are disabled."},
    {H264Q_TYPE_MAIN, {{&S::pic_order_cnt_type, 2}}, {{&S::pic_order_cnt_type, 0}},
     54, "pic_order_cnt_type 2 is not allowed for video streams with B frames."},
    {H264Q_TYPE_HD_DVD, {{&S::bit_rate_mode, 0}, {&S::bit_rate, 4000000}, {&S::max_bit_rate, 4000000},
     {&S::vbv_buffer_units, 1}, {&S::bit_rate_buffer_size, 400000}}, {{&S::bit_rate_buffer_size, 480000}},
     56, "Illegal bit rate, frame rate and CPB size combination. CPB should be able "
     "to hold at least 3 frames (480000 bits)."},
    {H264Q_TYPE_HIGH, {{&S::frame_mbs_mode, 0}}, {{&S::frame_mbs_mode, 1}},
     57, "Invalid interlace_mode/frame_mbs_mode combination."},
    {H264Q_TYPE_INTRA_HIGH_10, {{&S::idr_interval, 2}, {&S::num_reference_frames, 0}}, {{&S::idr_interval, 1}},
     59, "GOP length greater than 1 is not allowed for current configuration."},
    {H264Q_TYPE_MAIN, {{&S::encoding_buffering, 1}}, {{&S::encoding_buffering, 0}},
     60, "encoding_buffering must be less than or equal to buffering."},
    {H264Q_TYPE_MAIN, {{&S::bit_rate_mode, 0}}, {{&S::hrd_maintain, 1}},
     62, "hrd_maintain must be 1 for CBR encoding."},
    {H264Q_TYPE_MAIN, {{&S::bit_rate, -1}}, {{&S::bit_rate, 0}},
     63, "bit_rate must not be negative."},
    {H264Q_TYPE_INTRA_HIGH_10, {{&S::bit_depth_luma, 9}}, {{&S::bit_depth_chroma, 9}},
     64, "bit_depth_chroma must be equal to bit_depth_luma."},
    {H264Q_TYPE_INTRA_HIGH_10, {{&S::aux_format_idc, 1}}, {{&S::aux_format_idc, -1}},
     65, "auxiliary pictures are only allowed for 8-bit video."},
    {H264Q_TYPE_HIGH, {{&S::aux_format_idc, 1}, {&S::bit_depth_aux, 10}}, {{&S::bit_depth_aux, 8}},
     66, "bit_depth_aux must be 8."},
    {H264Q_TYPE_HIGH, {{&S::profile_id, 7}}, {{&S::profile_id, 5}},
     99, "maximum profile id for this version is 5."},
    // The frame cropping shows multiples of CropUnitX by CropUnitY: 2x2 for 4:2:0 frames, 2x4 for 4:2:0 that may
    // have fields, 2x2 for 4:2:2 that may, 1x2 for monochrome that may. A tie goes to the smaller size.
    {H264Q_TYPE_HIGH, {{&S::interlace_mode, 0}, {&S::frame_mbs_mode, 0}, {&S::def_horizontal_size, 33},
     {&S::def_vertical_size, 31}}, {{&S::def_horizontal_size, 32}, {&S::def_vertical_size, 30}},
     67, "a stream cannot show 33x31 pixels; its width must be a multiple of 2 and its height of 2, as in 32x30."},
    {H264Q_TYPE_HIGH, {{&S::interlace_mode, 0}, {&S::frame_mbs_mode, 0}, {&S::def_horizontal_size, 17},
     {&S::def_vertical_size, 16}}, {{&S::def_horizontal_size, 16}, {&S::def_vertical_size, 16}},
     67, "a stream cannot show 17x16 pixels; its width must be a multiple of 2 and its height of 2, as in 16x16."},
    {H264Q_TYPE_HIGH, {{&S::def_horizontal_size, 18}, {&S::def_vertical_size, 18}},
     {{&S::def_horizontal_size, 18}, {&S::def_vertical_size, 16}},
     67, "a stream cannot show 18x18 pixels; its width must be a multiple of 2 and its height of 4, as in 18x16."},
    {H264Q_TYPE_HIGH, {{&S::def_horizontal_size, 130}, {&S::def_vertical_size, 98}},
     {{&S::def_horizontal_size, 130}, {&S::def_vertical_size, 96}},
     67, "a stream cannot show 130x98 pixels; its width must be a multiple of 2 and its height of 4, as in 130x96."},
    {H264Q_TYPE_HIGH, {{&S::def_horizontal_size, 130}, {&S::def_vertical_size, 99}},
     {{&S::def_horizontal_size, 130}, {&S::def_vertical_size, 100}},
     67, "a stream cannot show 130x99 pixels; its width must be a multiple of 2 and its height of 4, as in 130x100."},
    {H264Q_TYPE_HIGH, {{&S::profile_id, H264Q_PROFILE_HIGH_422}, {&S::chroma_format, H264Q_CHROMA_422},
     {&S::def_horizontal_size, 131}, {&S::def_vertical_size, 99}},
     {{&S::def_horizontal_size, 130}, {&S::def_vertical_size, 98}},
     67, "a stream cannot show 131x99 pixels; its width must be a multiple of 2 and its height of 2, as in 130x98."},
    {H264Q_TYPE_HIGH, {{&S::chroma_format, H264Q_CHROMA_400}, {&S::def_horizontal_size, 33},
     {&S::def_vertical_size, 31}}, {{&S::def_horizontal_size, 33}, {&S::def_vertical_size, 30}},
     67, "a stream cannot show 33x31 pixels; its width must be a multiple of 1 and its height of 2, as in 33x30."},
    // clang-format on
};

// Rules that depend on the video type, applied on top of the general ones. The value 2 of
// chroma_format stands for 4:2:0 and 3 for 4:2:2, which is why the class 50 and DivX Plus rows
// correct 1 to 2 and the class 100 row corrects 2 to 3. The iPod texts cut the rate to whole
// kilobits: a limit of 921600 is printed as 921.
const rule_case device_cases[] = {
    // clang-format off
    {H264Q_TYPE_PSP, {{&S::profile_id, 3}}, {{&S::profile_id, 1}},
     100, "Sony PSP only allows baseline or main profile."},
    {H264Q_TYPE_PSP, {{&S::level_id, 40}}, {{&S::level_id, 32}},
     101, "Sony PSP only allows level up to 3.2."},
    {H264Q_TYPE_PSP, {{&S::reordering_delay, 11}}, {{&S::reordering_delay, 10}},
     102, "Sony PSP only allows B-frames up to 9."},
    {H264Q_TYPE_PSP, {{&S::level_id, 30}, {&S::interlace_mode, 1}}, {{&S::interlace_mode, 0}},
     103, "Sony PSP only allows progressive mode."},
    {H264Q_TYPE_PSP, {{&S::level_id, 30}, {&S::def_horizontal_size, 720}}, {{&S::def_horizontal_size, 480}},
     104, "Sony PSP only allows horizontal resolution up to 480 pixel (v3.30 also "
     "includes support for 720x480 and 352x480)."},
    {H264Q_TYPE_PSP, {{&S::level_id, 30}, {&S::def_vertical_size, 480}}, {{&S::def_vertical_size, 272}},
     105, "Sony PSP only allows vertical resolution up to 272 pixel (v3.30 also "
     "includes support for 720x480 and 352x480)."},
    {H264Q_TYPE_PSP, {{&S::frame_rate, 31.0}}, {{&S::frame_rate, 30.0}, {&S::num_units_in_tick, 900000}},
     106, "Sony PSP only allows framerate up to 30."},
    {H264Q_TYPE_PSP, {{&S::num_reference_frames, 5}}, {{&S::num_reference_frames, 4}},
     107, "Sony PSP only allows reference frames up to 4."},
    {H264Q_TYPE_PSP, {{&S::bit_rate_mode, 1}}, {{&S::bit_rate_mode, 2}},
     108, "Sony PSP only allows CBR or VBR."},
    {H264Q_TYPE_PSP, {{&S::bit_rate, 800000}, {&S::max_bit_rate, 800000}}, {{&S::bit_rate, 768000}},
     109, "Sony PSP only allows avg. bit_rate up to 768 kBits."},
    {H264Q_TYPE_PSP, {{&S::level_id, 100}, {&S::hrd_maintain, 0}, {&S::max_bit_rate, 20000001}},
     {{&S::max_bit_rate, 20000000}},
     110, "Sony PSP only allows max. bit_rate up to 20000 kBits."},
    {H264Q_TYPE_PSP, {{&S::b_slice_reference, 1}, {&S::num_reference_frames, 3}}, {{&S::b_slice_reference, 0}},
     111, "Sony PSP does not allow B-frames as reference."},
    {H264Q_TYPE_PSP, {{&S::b_slice_pyramid, 1}, {&S::reordering_delay, 4}, {&S::num_reference_frames, 3}},
     {{&S::b_slice_pyramid, 0}},
     112, "Sony PSP does not allow pyramidical B-frame encoding."},
    {H264Q_TYPE_PSP, {{&S::video_pulldown_flag, 7}}, {{&S::video_pulldown_flag, 0}},
     113, "Sony PSP does not allow pulldown mode."},
    {H264Q_TYPE_IPOD, {{&S::profile_id, 1}}, {{&S::profile_id, 0}},
     200, "Apple iPod only allows baseline profile."},
    {H264Q_TYPE_IPOD, {{&S::level_id, 20}}, {{&S::level_id, 13}},
     201, "Apple iPod only allows level up to 1.3."},
    {H264Q_TYPE_IPOD, {{&S::use_b_slices, 1}}, {{&S::use_b_slices, 0}},
     202, "Apple iPod does not allow B-frames."},
    {H264Q_TYPE_IPOD, {{&S::interlace_mode, 1}}, {{&S::interlace_mode, 0}},
     203, "Apple iPod only allows progressive mode."},
    {H264Q_TYPE_IPOD, {{&S::def_horizontal_size, 304}}, {{&S::def_horizontal_size, 320}},
     204, "Apple iPod only allows framesize of 320x240 pixel."},
    {H264Q_TYPE_IPOD, {{&S::frame_rate, 31.0}}, {{&S::frame_rate, 30.0}},
     205, "Apple iPod only allows framerate up to 30."},
    {H264Q_TYPE_IPOD, {{&S::profile_id, 1}, {&S::entropy_coding_mode, 1}}, {{&S::entropy_coding_mode, 0}},
     206, "Apple iPod only allows CAVLC."},
    {H264Q_TYPE_IPOD, {{&S::bit_rate_mode, 3}}, {{&S::bit_rate_mode, 2}},
     207, "Apple iPod only allows CBR or VBR."},
    {H264Q_TYPE_IPOD, {{&S::hrd_maintain, 0}, {&S::bit_rate, 921601}}, {{&S::bit_rate, 921600}},
     208, "Apple iPod only allows avg. bit_rate up to 921 kBits."},
    {H264Q_TYPE_IPOD, {{&S::level_id, 100}, {&S::max_bit_rate, 1024000}}, {{&S::max_bit_rate, 921600}},
     209, "Apple iPod only allows max. bit_rate up to 921 kBits."},
    {H264Q_TYPE_IPOD, {{&S::video_pulldown_flag, 7}}, {{&S::video_pulldown_flag, 0}},
     210, "Apple iPod does not allow pulldown mode."},
    {H264Q_TYPE_IPOD_640X480, {{&S::def_horizontal_size, 656}, {&S::def_vertical_size, 240}},
     {{&S::def_horizontal_size, 640}, {&S::def_vertical_size, 480}},
     220, "Apple iPod only allows framesize of up to 640x480."},
    {H264Q_TYPE_IPOD_640X480, {{&S::profile_id, 1}}, {{&S::profile_id, 0}},
     221, "Apple iPod only allows baseline profile."},
    {H264Q_TYPE_IPOD_640X480, {{&S::level_id, 31}}, {{&S::level_id, 30}},
     222, "Apple iPod (640x480) only allows level up to 3.0."},
    {H264Q_TYPE_IPOD_640X480, {{&S::profile_id, 1}, {&S::reordering_delay, 2}}, {{&S::reordering_delay, 1}},
     223, "Apple iPod does not allow B frames."},
    {H264Q_TYPE_IPOD_640X480, {{&S::profile_id, 1}, {&S::interlace_mode, 2}}, {{&S::interlace_mode, 0}},
     224, "Apple iPod only allows progressive mode."},
    {H264Q_TYPE_IPOD_640X480, {{&S::frame_rate, 31.0}}, {{&S::frame_rate, 30.0}},
     225, "Apple iPod only allows frame rate up to 30 fps."},
    {H264Q_TYPE_IPOD_640X480, {{&S::profile_id, 1}, {&S::entropy_coding_mode, 1}}, {{&S::entropy_coding_mode, 0}},
     226, "Apple iPod only allows CAVLC."},
    {H264Q_TYPE_IPOD_640X480, {{&S::bit_rate_mode, 1}}, {{&S::bit_rate_mode, 2}},
     227, "Apple iPod only allows CBR or VBR."},
    {H264Q_TYPE_IPOD_640X480, {{&S::hrd_maintain, 0}, {&S::bit_rate, 2500001}}, {{&S::bit_rate, 2500000}},
     228, "Apple iPod (640x480) only allows average bit rate up to 2.5 Mbps."},
    {H264Q_TYPE_IPOD_640X480, {{&S::max_bit_rate, 2560000}}, {{&S::max_bit_rate, 2500000}},
     229, "Apple iPod (640x480) only allows max bit rate up to 2.5 Mbps."},
    {H264Q_TYPE_IPOD_640X480, {{&S::video_pulldown_flag, 8}}, {{&S::video_pulldown_flag, 0}},
     230, "Apple iPod does not allow pulldown mode."},
    {H264Q_TYPE_BLU_RAY_SD, {{&S::def_vertical_size, 480}, {&S::interlace_mode, 0}, {&S::frame_mbs_mode, 0}},
     {{&S::frame_mbs_mode, 1}},
     300, "Blu-ray / AVCHD video requires frame_mbs_only_flag to be 0 for "
     "this resolution (frame_mbs_mode = H264_FRAME_MBS_OFF)."},
    {H264Q_TYPE_BLU_RAY_SD, {{&S::def_vertical_size, 480}, {&S::frame_rate, 30.0}}, {{&S::frame_rate, fps_29_97}},
     301, "this resolution can only be encoded as 29.97 fps Blu-ray / AVCHD video."},
    {H264Q_TYPE_BLU_RAY_SD, {{&S::def_vertical_size, 480}}, {{&S::sar_width, 10}, {&S::sar_height, 11}},
     302, "Blu-ray / AVCHD video does not allow this aspect ratio (shall be 10:11 or 40:33)."},
    {H264Q_TYPE_BLU_RAY_SD, {{&S::interlace_mode, 0}, {&S::frame_mbs_mode, 0}}, {{&S::frame_mbs_mode, 1}},
     303, "Blu-ray / AVCHD video requires frame_mbs_only_flag to be 0 for "
     "this resolution (frame_mbs_mode = H264_FRAME_MBS_OFF)."},
    {H264Q_TYPE_BLU_RAY_SD, {{&S::frame_rate, 24.0}}, {{&S::frame_rate, 25.0}},
     304, "this resolution can only be encoded as 25 fps Blu-ray / AVCHD video."},
    {H264Q_TYPE_BLU_RAY_SD, {{&S::sar_width, 10}}, {{&S::sar_width, 12}},
     305, "Blu-ray / AVCHD video does not allow this aspect ratio (shall be 12:11 or 16:11)."},
    {H264Q_TYPE_BLU_RAY_HD, {{&S::def_horizontal_size, 1280}, {&S::def_vertical_size, 720}},
     {{&S::interlace_mode, 0}, {&S::frame_mbs_mode, 0}},
     306, "Blu-ray / AVCHD video requires frame_mbs_only_flag to be 1 for "
     "this resolution (frame_mbs_mode = H264_FRAME_MBS_ON)."},
    {H264Q_TYPE_BLU_RAY_HD, {{&S::def_horizontal_size, 1280}, {&S::def_vertical_size, 720}, {&S::sar_width, 0},
     {&S::pic_ar_x, 4}, {&S::pic_ar_y, 3}}, {{&S::sar_width, 1}},
     307, "Blu-ray / AVCHD video does not allow this aspect ratio (shall be 1:1)."},
    {H264Q_TYPE_BLU_RAY_HD, {{&S::def_horizontal_size, 1280}, {&S::def_vertical_size, 720}, {&S::frame_rate, 30.0}},
     {{&S::frame_rate, 24.0}},
     308, "this resolution can only be encoded as 23.976, 24, 50 or 59.94 fps progressive Blu-ray / AVCHD video."},
    {H264Q_TYPE_BLU_RAY_HD, {{&S::frame_rate, 30.0}}, {{&S::frame_rate, fps_29_97}},
     309, "this resolution can only be encoded as 23.976, 24, 25 or 29.97 fps Blu-ray / AVCHD video."},
    {H264Q_TYPE_BLU_RAY_HD, {{&S::frame_rate, 24.0}}, {{&S::interlace_mode, 0}, {&S::frame_mbs_mode, 0}},
     310, "1920/1440x1080 at 24/23.976 fps can only be encoded as progressive Blu-ray / AVCHD video."},
    {H264Q_TYPE_AVCHD, {{&S::interlace_mode, 0}, {&S::frame_mbs_mode, 0}}, {{&S::frame_mbs_mode, 1}},
     311, "Blu-ray / AVCHD video requires frame_mbs_only_flag to be 0 "
     "(frame_mbs_mode = H264_FRAME_MBS_OFF) for 1920/1440x1080 at 25/29.97 fps."},
    {H264Q_TYPE_AVCHD, {{&S::def_horizontal_size, 1440}}, {{&S::sar_width, 4}, {&S::sar_height, 3}},
     312, "Blu-ray / AVCHD video does not allow this aspect ratio (shall be 4:3)."},
    {H264Q_TYPE_AVCHD, {{&S::sar_width, 2}}, {{&S::sar_width, 1}},
     313, "Blu-ray / AVCHD video does not allow this aspect ratio (shall be 1:1)."},
    {H264Q_TYPE_BLU_RAY_SD, {{&S::def_horizontal_size, 704}}, {{&S::def_horizontal_size, 704}},
     314, "it is not possible to encode this resolution to Blu-ray / AVCHD video."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::profile_id, 5}}, {{&S::profile_id, 4}},
     500, "AVC Intra Class 50 shall use High 10 profile."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::interlace_mode, 1}}, {{&S::interlace_mode, 2}},
     501, "AVC Intra Class 50 does not allow field based coding."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::entropy_coding_mode, 0}}, {{&S::entropy_coding_mode, 1}},
     502, "AVC Intra Class 50 does not allow CAVLC coding."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::use_deblocking_filter, 1}}, {{&S::use_deblocking_filter, 0}},
     503, "AVC Intra Class 50 does not allow deblocking filter."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::idr_interval, 2}}, {{&S::idr_interval, 1}},
     504, "AVC Intra Class 50 allows I frames only."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::idr_frequency, 2}}, {{&S::idr_frequency, 1}},
     505, "AVC Intra Class 50 allows IDR frames only."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::bit_depth_luma, 8}}, {{&S::bit_depth_luma, 10}},
     506, "AVC Intra Class 50 allows 10 bit depth only."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::enable_intra_16x16, 1}}, {{&S::enable_intra_16x16, 0}},
     507, "AVC Intra Class 50 doesn't allow 16x16 intra prediction."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::enable_intra_4x4, 1}}, {{&S::enable_intra_4x4, 0}},
     508, "AVC Intra Class 50 doesn't allow 4x4 intra prediction."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::chroma_format, 1}}, {{&S::chroma_format, 2}},
     510, "AVC Intra Class 50 shall use 4:2:0 chroma."},
    {H264Q_TYPE_INTRA_CLASS_50, {{&S::slice_arg, 8}}, {{&S::slice_arg, 10}},
     511, "AVC Intra Class 50 shall use 10 slices per frame."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::profile_id, 4}}, {{&S::profile_id, 5}},
     550, "AVC Intra Class 100 shall use High 4:2:2 profile."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::interlace_mode, 1}}, {{&S::interlace_mode, 2}},
     551, "AVC Intra Class 100 does not allow field based coding."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::entropy_coding_mode, 1}}, {{&S::entropy_coding_mode, 0}},
     552, "AVC Intra Class 100 does not allow CABAC coding."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::use_deblocking_filter, 1}}, {{&S::use_deblocking_filter, 0}},
     553, "AVC Intra Class 100 does not allow deblocking filter."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::idr_interval, 2}}, {{&S::idr_interval, 1}},
     554, "AVC Intra Class 100 allows I frames only."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::idr_frequency, 2}}, {{&S::idr_frequency, 1}},
     555, "AVC Intra Class 100 allows IDR frames only."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::bit_depth_chroma, 8}}, {{&S::bit_depth_chroma, 10}},
     556, "AVC Intra Class 100 allows 10 bit depth only."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::enable_intra_16x16, 1}}, {{&S::enable_intra_16x16, 0}},
     557, "AVC Intra Class 100 doesn't allow 16x16 intra prediction."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::enable_intra_4x4, 1}}, {{&S::enable_intra_4x4, 0}},
     558, "AVC Intra Class 100 doesn't allow 4x4 intra prediction."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::chroma_format, 2}}, {{&S::chroma_format, 3}},
     560, "AVC Intra Class 100 shall use 4:2:2 chroma."},
    {H264Q_TYPE_INTRA_CLASS_100, {{&S::slice_arg, 8}}, {{&S::slice_arg, 10}},
     561, "AVC Intra Class 100 shall use 10 slices per frame."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::profile_id, 4}}, {{&S::profile_id, 3}},
     900, "DivXPlus only allows main and high profile."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::level_id, 41}}, {{&S::level_id, 40}},
     900, "DivXPlus only allows level 3.0, 3.1, 3.2 and 4.0."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::interlace_mode, 1}, {&S::def_horizontal_size, 640}, {&S::def_vertical_size, 576}},
     {{&S::def_horizontal_size, 1920}, {&S::def_vertical_size, 1080}},
     900, "DivXPlus (interlaced, 25.00 fps) does not allow resolution of 640 x 576 pixels."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::interlace_mode, 1}, {&S::frame_rate, 24.0}}, {{&S::frame_rate, 25.0}},
     900, "DivXPlus (interlaced) does not allow framerate of 24.00 fps."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::frame_rate, 20.0}, {&S::video_format, 2}}, {{&S::frame_rate, fps_29_97}},
     900, "DivXPlus (Level 4.0) does not allow frame rate of 20.00 fps."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::def_horizontal_size, 304}}, {{&S::def_horizontal_size, 320}},
     900, "DivXPlus (Level 4, 25.00 fps) only allows min picture width of 320 pixels."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::def_horizontal_size, 1280}, {&S::def_vertical_size, 736}, {&S::frame_rate, 50.0}},
     {{&S::def_vertical_size, 720}},
     900, "DivXPlus (Level 4, 50.00 fps) only allows max picture height of 720 pixels."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::def_horizontal_size, 1918}}, {{&S::def_horizontal_size, 1912}},
     900, "DivXPlus (Level 4, 25.00 fps) only allows picture width to be a multiple of 8."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::idr_interval, 101}}, {{&S::idr_interval, 100}},
     900, "DivXPlus does not allow gop length to be greater than 4 seconds."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::reordering_delay, 5}}, {{&S::reordering_delay, 4}},
     900, "DivXPlus does not allow reordering delay to be greater than 4 ."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::chroma_format, 1}}, {{&S::chroma_format, 2}},
     900, "DivXPlus only allows chroma format 4:2:0."},
    {H264Q_TYPE_DIVX_PLUS, {{&S::hrd_maintain, 0}}, {{&S::hrd_maintain, 1}},
     900, "DivXPlus does not allow HRD maintenance to be off."},
    // clang-format on
};

// Takes every row through the same steps: build the preset, break it, validate without permission
// to change it, then validate with it. The order matters, because the adjusting run repairs the
// record and would leave nothing to report for the other. The checks are EXPECTs, so one failing
// row does not hide the rows after it.
void expect_rules(std::span<const rule_case> cases) {
    for (const rule_case& rule : cases) {
        // Has to hold the longest expected message. A text cut here would no longer equal the
        // recorded line, which may run to 511 characters.
        char message[256];
        // Rebuilds the line as the library prints it, with the code padded to three digits: 11
        // becomes C011. The same string serves as the trace, so a failure below names its row.
        std::snprintf(message, sizeof message, "C%03d:H.264 Validation Error: %s", rule.code, rule.text);
        SCOPED_TRACE(message);
        // The PAL form by default, and rows count on it. The DivX Plus text quotes 25.00 fps
        // without setting a rate, and its longest GOP of 100 pictures is 4 seconds at 25 fps.
        S settings = host_preset(rule.preset);
        // The record is not normalized afterwards, so the validator sees the changes just as the
        // row gives them.
        for (const assignment& change : rule.change) change.apply(settings);
        // Taken after the changes and before the first run, since validate gets a pointer to the
        // record and could write through it.
        const S broken = settings;

        const check_result checked = validate(&settings, rule.options);
        // The run must fail outright; a result of H264Q_ADJUSTED would mean that it had corrected
        // the record without being asked.
        EXPECT_EQ(checked.result, H264Q_FAILED);
        // Other errors may come with the expected one, since a single change can break several
        // rules. Warnings and notes are not consulted, so a rule that is lowered to a warning
        // fails its row here.
        EXPECT_THAT(checked.errors, testing::Contains(message));
        // Compares the whole record rather than the fields of the row, so a stray change elsewhere
        // shows too. The adjusting run below also needs this to hold, as it has to start from the
        // broken values.
        EXPECT_EQ(std::memcmp(&settings, &broken, sizeof settings), 0) << "checking alone changed the record";

        // Keeps the options of the row, so that the rows with H264Q_CHECK_FIND_LEVEL are corrected
        // by raising the level and not by lowering the value. A plain success would be wrong here
        // as well, because the caller has to learn that the record is no longer what was passed
        // in.
        EXPECT_EQ(validate(&settings, rule.options | H264Q_CHECK_ADJUST).result, H264Q_ADJUSTED);
        // Exact comparison, also for the rate: a corrected frame rate must be fps_29_97 itself,
        // not a rounded 29.97.
        for (const assignment& expected : rule.correction) EXPECT_EQ(expected.read(settings), expected.value);
    }
}

// The buffer rows follow from simple sums. With vbv_buffer_units at 1 the size counts bits, so the
// limit that the text gives as 150000 bytes is corrected to 1200000. With units of 2 the fullness
// is in 90 kHz ticks: 384000 bits at 768000 a second last half a second, hence 45000. Three frames
// at 4000000 bits a second and 25 fps need 3 x 160000 = 480000 bits. An IDR interval of 33 needs 6
// bits for the frame number, since 5 bits count only 32.
TEST(ValidatorRules, ProfileLevelAndCombinations) {
    expect_rules(general_cases);
}

// The Blu-ray rules branch on the picture size first. The SD preset comes with 25 fps and a pixel
// shape for that rate, so a change to 480 lines alone is enough to break the aspect rule, which
// then wants 10:11 instead of 12:11. At 1280x720 frames must be progressive, while at 1920x1080
// that depends on the rate: 24 fps has to be progressive, and 25 fps needs frame_mbs_mode at 1.
// DivX Plus widths round down to a multiple of 8, so 1918 becomes 1912 even though 1920 is nearer.
TEST(ValidatorRules, FormatsAndDevices) {
    expect_rules(device_cases);
}

}  // namespace
}  // namespace quarnel::test
