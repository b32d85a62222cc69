// The presets: generic values, one row per video type, and the formats of the two AVC-Intra classes.
#include "settings/presets.h"

#include "settings/frame_rate.h"
#include "settings/stream_parameters.h"
#include "settings/validator_levels.h"

namespace quarnel {
namespace {

using S = enc_settings;

/// A value that may differ between the two television systems.
template <typename T>
struct by_system {
    // Deliberately not explicit: a table entry can be a plain value for both systems or a pair in
    // braces.
    constexpr by_system(T both) : ntsc(both), pal(both) {}
    constexpr by_system(T for_ntsc, T for_pal) : ntsc(for_ntsc), pal(for_pal) {}
    constexpr T operator()(bool is_pal) const { return is_pal ? pal : ntsc; }
    T ntsc;
    T pal;
};

struct field_value {
    settings_field field;
    by_system<int32_t> value;
};

using field_values = std::span<const field_value>;

// Entries are applied in order, so a later value for the same field wins. The presets rely on this
// when they lay a special table over a general one.
void set_values(S& s, field_values values, bool pal) {
    for (const field_value& entry : values) s.*entry.field = entry.value(pal);
}

struct preset_alias {
    int32_t preset;
    int32_t video_type;
};

constexpr preset_alias preset_aliases[] = {
    {H264Q_PRESET_HD_DVD, H264Q_TYPE_HD_DVD},
    {H264Q_PRESET_AVCHD, H264Q_TYPE_AVCHD},
    {H264Q_PRESET_INTRA_CLASS_50, H264Q_TYPE_INTRA_CLASS_50},
    {H264Q_PRESET_INTRA_CLASS_100, H264Q_TYPE_INTRA_CLASS_100},
    {H264Q_PRESET_BLU_RAY_SD, H264Q_TYPE_BLU_RAY_SD},
    {H264Q_PRESET_BLU_RAY_HD, H264Q_TYPE_BLU_RAY_HD},
    {H264Q_PRESET_PSP, H264Q_TYPE_PSP},
    {H264Q_PRESET_PSP_480X270, H264Q_TYPE_PSP_480X270},
    {H264Q_PRESET_PSP_640X480, H264Q_TYPE_PSP_640X480},
    {H264Q_PRESET_IPOD, H264Q_TYPE_IPOD},
    {H264Q_PRESET_IPOD_640X480, H264Q_TYPE_IPOD_640X480},
    {H264Q_PRESET_DIVX_PLUS, H264Q_TYPE_DIVX_PLUS},
    {H264Q_PRESET_WEB_LOW, H264Q_TYPE_WEB_LOW},
    {H264Q_PRESET_WEB_HIGH, H264Q_TYPE_WEB_HIGH},
};

// A number without an alias is taken as a video type itself, which lets callers pass either kind.
int32_t video_type_of(int32_t preset) {
    for (const preset_alias& alias : preset_aliases)
        if (alias.preset == preset) return alias.video_type;
    return preset;
}

/// What every preset starts from; the other fields are 0.
constexpr field_value generic_values[] = {
    {&S::video_format, {H264Q_VIDEO_FORMAT_NTSC, H264Q_VIDEO_FORMAT_PAL}},
    {&S::chroma_format, H264Q_CHROMA_420},
    {&S::idr_interval, 33},
    {&S::min_idr_interval, 1},
    {&S::reordering_delay, 2},
    {&S::use_b_slices, 1},
    {&S::adaptive_b_frames, 1},
    {&S::idr_frequency, 1},
    {&S::use_scene_detection, 1},
    {&S::vcsd_sensibility, 50},
    {&S::vbv_buffer_fullness, 10},
    {&S::vbv_buffer_fullness_trg, 100},
    {&S::quant_pI, 24},
    {&S::quant_pP, 25},
    {&S::quant_pB, 27},
    {&S::max_quant, 51},
    {&S::cb_offset, 1},
    {&S::cr_offset, 1},
    {&S::inter_search_shape, 1},
    {&S::me_subpel_mode, H264Q_SUBPEL_QUARTER},
    {&S::me_weighted_p_mode, 1},
    {&S::fast_multi_ref_me, 1},
    {&S::fast_sub_block_me, 1},
    {&S::allow_out_of_pic_mvs, 1},
    {&S::enable_intra_16x16, 1},
    {&S::enable_intra_8x8, 1},
    {&S::enable_intra_4x4, 1},
    {&S::enable_inter_16x16, 1},
    {&S::enable_inter_8x8, 1},
    {&S::enable_inter_4x4, 1},
    {&S::use_deblocking_filter, 1},
    {&S::deblocking_alphaC0_offset, -1},
    {&S::deblocking_beta_offset, -1},
    {&S::entropy_coding_mode, H264Q_ENTROPY_CABAC},
    {&S::rd_optimization, 1},
    {&S::fast_rd_optimization, 1},
    {&S::enable_fast_intra_decisions, 1},
    {&S::enable_fast_inter_decisions, 1},
    {&S::use_hadamard_transform, 1},
    {&S::quant_optimization, 2},
    {&S::bit_depth_luma, 8},
    {&S::bit_depth_chroma, 8},
    {&S::sar_width, 1},
    {&S::sar_height, 1},
    {&S::pic_ar_x, -1},
    {&S::pic_ar_y, -1},
    {&S::fixed_frame_rate, 1},
    {&S::aux_format_idc, H264Q_NO_AUX_PICTURE},
    {&S::bit_depth_aux, 8},
    {&S::write_au_delimiters, 1},
    {&S::write_seq_end_code, 1},
    {&S::write_timestamps, 1},
    {&S::log2_max_poc, 8},
    {&S::log2_max_frame_num, 8},
    {&S::stream_type, H264Q_STREAM_COMPLETE},
    {&S::drop_frame_timecode, {1, 0}},
    {&S::slice_mode, 1},
    {&S::slice_arg, 1},
    {&S::use_worker_thread, 1},
};

/// The fields in which every preset has its say.
struct coding_params {
    int32_t profile_id;
    int32_t level_id;
    int32_t reference_frames;  ///< the performance level overrules it, but for handheld players
    int32_t bit_rate_mode;
    // In bits per second, like max_bit_rate; build_preset() divides by 8 to size the CPB in bytes.
    by_system<int32_t> bit_rate;
    by_system<int32_t> max_bit_rate;
    int32_t interlace_mode;
    int32_t width;
    by_system<int32_t> height;
};

/// How long the CPB takes to fill at max_bit_rate.
enum class cpb_rule { four_seconds, one_second, disc, one_seg };

struct preset_row {
    int32_t video_type;
    coding_params coding;
    by_system<const char*> name;
    // Applied in this order after the generic values and the coding parameters, so the last table
    // has the final word. Unused places are empty spans. The spans point to the arrays below and
    // do not own them.
    field_values further_values[3] = {};
    cpb_rule cpb = cpb_rule::four_seconds;
};

constexpr field_value b_pyramid[] = {{&S::reordering_delay, 4}, {&S::b_slice_reference, 1}, {&S::b_slice_pyramid, 1}};
constexpr field_value two_b_pictures[] = {{&S::reordering_delay, 3}};
// Replaces the clock time base that fill_from_row() sets first, for both television systems.
constexpr field_value time_base_30[] = {{&S::time_scale, 30}, {&S::num_units_in_tick, 1}};
constexpr field_value player[] = {
    {&S::hrd_maintain, 1}, {&S::reordering_delay, 3}, {&S::constrained_me, 1}, {&S::write_single_sei, 1}};
constexpr field_value high_dvd[] = {{&S::sar_width, {10, 12}}, {&S::sar_height, 11}, {&S::pic_order_present, 1}};
constexpr field_value hd_dvd[] = {
    {&S::hrd_maintain, 1}, {&S::idr_interval, 18}, {&S::reordering_delay, 3}, {&S::pic_order_present, 1}};
constexpr field_value blu_ray_sd[] = {{&S::idr_interval, {30, 25}}, {&S::sar_width, {10, 12}}, {&S::sar_height, 11}};
constexpr field_value blu_ray_hd[] = {{&S::idr_interval, {30, 25}}, {&S::slice_arg, 4}};
constexpr field_value avchd[] = {{&S::idr_interval, 18}, {&S::slice_arg, 4}};
constexpr field_value psp[] = {
    {&S::idr_interval, 30}, {&S::min_idr_interval, 2}, {&S::time_scale, 30}, {&S::num_units_in_tick, 1}};
constexpr field_value large_psp[] = {
    {&S::idr_interval, {29, 25}}, {&S::min_idr_interval, 2}, {&S::time_scale, 30}, {&S::num_units_in_tick, 1}};
constexpr field_value ipod[] = {{&S::hrd_maintain, 1}, {&S::idr_interval, 32}};
constexpr field_value divx[] = {{&S::idr_interval, {119, 100}}, {&S::min_idr_interval, 2}};
// Picture order count type 2 makes output order equal to decoding order. It therefore needs a
// stream without B pictures, which the Baseline row that uses this table gives.
constexpr field_value one_seg[] = {{&S::hrd_maintain, 1},
                                   {&S::video_format, H264Q_VIDEO_FORMAT_NTSC},
                                   {&S::time_scale, 15000},
                                   {&S::num_units_in_tick, 1001},
                                   {&S::log2_max_frame_num, 7},
                                   {&S::pic_order_cnt_type, 2},
                                   {&S::vui_flags, H264Q_VUI_EXPLICIT | H264Q_VUI_TIMING | H264Q_VUI_NAL_HRD}};
// An IDR interval of 1 makes each picture an IDR picture, so B slices, their adaptive placement
// and weighted prediction have no use and are switched off.
constexpr field_value intra_10_bit[] = {
    {&S::hrd_maintain, 1},      {&S::idr_interval, 1},       {&S::use_b_slices, 0},    {&S::reordering_delay, 1},
    {&S::adaptive_b_frames, 0}, {&S::me_weighted_p_mode, 0}, {&S::bit_depth_luma, 10}, {&S::bit_depth_chroma, 10}};
// Laid over intra_10_bit. With 4x4 and 16x16 off, intra 8x8 from the generic values and PCM are
// the block types left. These choices last because preset_performance_level() returns at once for
// AVC-Intra types; otherwise its table would overwrite them.
constexpr field_value avc_intra[] = {
    {&S::slice_arg, 10},
    {&S::use_deblocking_filter, 0},
    {&S::log2_max_frame_num, 4},
    {&S::log2_max_poc, 4},
    {&S::cb_offset, 4},
    {&S::cr_offset, 4},
    {&S::enable_intra_4x4, 0},
    {&S::enable_intra_16x16, 0},
    {&S::enable_intra_pcm, 1},
    {&S::quant_pI, 10},
    {&S::write_seq_end_code, 0},
    {&S::write_single_sei, 1},
    {&S::time_scale, {30000, 25}},
    {&S::num_units_in_tick, {1001, 1}},
    {&S::video_format, H264Q_VIDEO_FORMAT_PAL},
    {&S::vui_flags, H264Q_VUI_EXPLICIT | H264Q_VUI_ASPECT_RATIO | H264Q_VUI_OVERSCAN | H264Q_VUI_VIDEO_SIGNAL_TYPE |
                        H264Q_VUI_COLOUR_DESCRIPTION | H264Q_VUI_TIMING}};
// Class 50 stores a narrowed picture: 1440 samples at 4:3 display as 1920, and 960 as 1280.
constexpr field_value class_50[] = {{&S::sar_width, 4}, {&S::sar_height, 3}};
// Replaces the CABAC of the generic values. Class 50 has no such entry and keeps it.
constexpr field_value class_100[] = {{&S::chroma_format, H264Q_CHROMA_422},
                                     {&S::entropy_coding_mode, H264Q_ENTROPY_CAVLC}};

// Short names that keep the rows of the table readable; frames, fields and mbaff also serve the
// code that sets the scan.
constexpr int32_t baseline = H264Q_PROFILE_BASELINE;
constexpr int32_t main = H264Q_PROFILE_MAIN;
constexpr int32_t high = H264Q_PROFILE_HIGH;
constexpr int32_t high10 = H264Q_PROFILE_HIGH_10;
constexpr int32_t high422 = H264Q_PROFILE_HIGH_422;
constexpr int32_t cbr = H264Q_RATE_CBR;
constexpr int32_t vbr = H264Q_RATE_VBR;
constexpr int32_t constant_qp = H264Q_RATE_CONSTANT_QP;
constexpr int32_t frames = H264Q_INTERLACE_PROGRESSIVE;
constexpr int32_t fields = H264Q_INTERLACE_FIELDS;
constexpr int32_t mbaff = H264Q_INTERLACE_MBAFF;

// Rows of different video types share these names, so the name returned to a caller does not
// identify the type.
constexpr by_system<const char*> high_dvd_name = {"H264 high DVD NTSC video", "H264 high DVD PAL video"};
constexpr by_system<const char*> hd_dvd_name = {"H264 high HD-DVD NTSC video", "H264 high HD-DVD PAL video"};
constexpr by_system<const char*> ipod_name = {"H264 Apple iPod compatible NTSC video",
                                              "H264 Apple iPod compatible PAL video"};

/// The first row also serves the types that have none. Pairs are {NTSC, PAL}.
constexpr preset_row preset_rows[] = {
    // clang-format off
    {H264Q_TYPE_BASELINE, {baseline, 31, 1, vbr, 600000, 1150000, frames, 320, 240},
     {"H264 baseline NTSC video", "H264 baseline PAL video"}},
    {H264Q_TYPE_VIDEO_CD, {baseline, 31, 1, vbr, 600000, 1150000, frames, 352, {240, 288}},
     {"H264 baseline VideoCD NTSC video", "H264 baseline VideoCD PAL video"}},
    {H264Q_TYPE_MAIN, {main, 31, 4, vbr, 3000000, 8000000, frames, 704, {480, 576}},
     {"H264 main NTSC video", "H264 main PAL video"}, {b_pyramid}},
    {H264Q_TYPE_SUPER_VIDEO_CD, {main, 31, 4, vbr, 1150000, 2300000, fields, 480, {480, 576}},
     {"H264 main SuperVCD NTSC video", "H264 main SuperVCD PAL video"}},
    {H264Q_TYPE_MAIN_DVD, {main, 31, 4, vbr, 3000000, 8000000, fields, 720, {480, 576}},
     {"H264 main DVD NTSC video", "H264 main DVD PAL video"}},
    {H264Q_TYPE_HIGH, {high, 41, 4, vbr, 6000000, 8000000, fields, 1920, 1080},
     {"H264 high NTSC video", "H264 high PAL video"}, {two_b_pictures}},
    {H264Q_TYPE_HIGH_DVD, {high, 32, 4, vbr, 3000000, 8000000, fields, 720, {480, 576}},
     high_dvd_name, {high_dvd}},
    {H264Q_TYPE_HD_DVD, {high, 41, 4, vbr, 20000000, 24000000, fields, 1920, 1080},
     hd_dvd_name, {hd_dvd}},
    {H264Q_TYPE_BLU_RAY_SD, {high, 32, 4, vbr, 8000000, 10000000, fields, 720, {480, 576}},
     high_dvd_name, {player, blu_ray_sd}, cpb_rule::disc},
    {H264Q_TYPE_BLU_RAY_HD, {high, 41, 4, vbr, 20000000, 24000000, fields, 1920, 1080},
     hd_dvd_name, {player, blu_ray_hd}, cpb_rule::disc},
    {H264Q_TYPE_PSP, {main, 13, 2, vbr, 700000, 768000, frames, 320, 240},
     {"H264 Sony PSP compatible NTSC video", "H264 Sony PSP compatible PAL video"},
     {player, psp}, cpb_rule::one_second},
    {H264Q_TYPE_HDV_720, {high, 41, 4, vbr, 8000000, 8000000, frames, 1280, 720},
     {"H264 high HDV HD1 NTSC video", "H264 high HDV HD1 PAL video"}, {two_b_pictures}},
    {H264Q_TYPE_HDV_1080, {high, 41, 4, vbr, 10000000, 10000000, fields, 1920, 1080},
     {"H264 high HDV HD2 NTSC video", "H264 high HDV HD2 PAL video"}, {two_b_pictures}},
    {H264Q_TYPE_IPOD, {baseline, 13, 2, vbr, 600000, 768000, frames, 320, 240},
     ipod_name, {ipod}},
    {H264Q_TYPE_AVCHD, {high, 41, 4, vbr, 20000000, 21000000, fields, 1920, 1080},
     hd_dvd_name, {player, avchd}, cpb_rule::disc},
    {H264Q_TYPE_IPOD_640X480, {baseline, 30, 2, vbr, 970000, 1200000, frames, 640, 480},
     ipod_name, {ipod}},
    {H264Q_TYPE_1SEG, {baseline, 12, 3, cbr, 384000, 384000, frames, 320, 240},
     "H264 1seg compatible video", {one_seg}, cpb_rule::one_seg},
    {H264Q_TYPE_INTRA_HIGH_10, {high10, 40, 0, cbr, {53500000, 54300000}, {53500000, 54300000}, fields, 1440, 1080},
     {"H264 Intra High 10 NTSC video", "H264 Intra High 10 PAL video"}, {intra_10_bit}},
    {H264Q_TYPE_INTRA_CLASS_50,
     {high10, 40, 0, constant_qp, {53500000, 54300000}, {53500000, 54300000}, mbaff, 1440, 1080},
     "H264 Intra Class 50", {intra_10_bit, avc_intra, class_50}},
    {H264Q_TYPE_INTRA_CLASS_100,
     {high422, 41, 0, constant_qp, {111000000, 111800000}, {111000000, 111800000}, mbaff, 1920, 1080},
     "H264 Intra Class 100", {intra_10_bit, avc_intra, class_100}},
    {H264Q_TYPE_PSP_480X270, {main, 21, 2, vbr, 900000, 1000000, frames, 480, 270},
     {"H264 Sony PSP 480x270 compatible NTSC video", "H264 Sony PSP 480x270 compatible PAL video"},
     {player, large_psp}, cpb_rule::disc},
    {H264Q_TYPE_PSP_640X480, {main, 30, 2, vbr, 2000000, 3000000, frames, 640, 480},
     {"H264 Sony PSP 640x480 compatible NTSC video", "H264 Sony PSP 640x480 compatible PAL video"},
     {player, large_psp}, cpb_rule::disc},
    {H264Q_TYPE_DIVX_PLUS, {high, 40, 2, vbr, 20000000, 30000000, frames, 1920, 1080},
     "H264 DivX video", {player, divx}},
    {H264Q_TYPE_WEB_LOW, {baseline, 31, 1, vbr, 300000, 400000, frames, 320, 240},
     "H264 Corvane Lumeth Low Resolution Web Content", {time_base_30}},
    {H264Q_TYPE_WEB_HIGH, {main, 31, 4, vbr, 670000, 872000, frames, 640, 480},
     "H264 Corvane Lumeth High Resolution Web Content", {b_pyramid, time_base_30}},
    {H264Q_TYPE_REDUNDANT_DISC, {high, 41, 4, vbr, 20000000, 24000000, fields, 1920, 1080},
     {"H264 Redundant HD-DVD & BD-MV NTSC video", "H264 Redundant HD-DVD & BD-MV PAL video"}, {player, hd_dvd}},
    // clang-format on
};

// The reference points into the static table and stays valid. For an unknown type the caller gets
// the Baseline row, while video_type keeps the number asked for. Putting another row first would
// change what such types receive.
const preset_row& row_of(int32_t video_type) {
    for (const preset_row& row : preset_rows)
        if (row.video_type == video_type) return row;
    return preset_rows[0];
}

// Keeps the two fields in step. Field coding and MBAFF both need frame_mbs_only_flag 0, so
// everything but progressive turns the frame mode off.
void set_scan(S& s, int32_t interlace_mode) {
    s.interlace_mode = interlace_mode;
    s.frame_mbs_mode = interlace_mode == frames ? H264_FRAME_MBS_ON : H264_FRAME_MBS_OFF;
}

// Has to follow the generic values, because it switches off tools that those have switched on. A
// row's further values come later still and could switch them on again.
void preset_set_coding_params(S& s, const coding_params& params, bool pal) {
    s.profile_id = params.profile_id;
    s.level_id = params.level_id;
    s.num_reference_frames = params.reference_frames;
    s.bit_rate_mode = params.bit_rate_mode;
    s.bit_rate = params.bit_rate(pal);
    s.max_bit_rate = params.max_bit_rate(pal);
    s.def_horizontal_size = params.width;
    s.def_vertical_size = params.height(pal);
    set_scan(s, params.interlace_mode);
    // Relies on the order of the profile numbers: in H.264, Baseline is 66 and Main 77, while the
    // High profiles, which bring the 8x8 transform, start at 100.
    if (params.profile_id <= main) s.enable_intra_8x8 = s.enable_inter_8x8 = 0;
    // Baseline has no B slices, no CABAC and no weighted prediction.
    if (params.profile_id == baseline) {
        switch_off_b_pictures(s);
        s.adaptive_b_frames = s.entropy_coding_mode = s.me_weighted_p_mode = 0;
    }
}

void fill_from_row(S& s, const preset_row& row, int32_t video_type, bool pal) {
    // Wipes everything the caller had in the record. Whatever is still needed from it has to be
    // copied out beforehand, as preset_defaults() does.
    s = {};
    s.video_type = video_type;
    s.frame_rate = pal ? 25 : fps_29_97;
    // Comes before the tables so that a row with its own time_scale and num_units_in_tick can
    // override it.
    set_clock_time_base(s);
    set_values(s, generic_values, pal);
    preset_set_coding_params(s, row.coding, pal);
    for (const field_values values : row.further_values) set_values(s, values, pal);
    // The one_seg table has replaced the time base by 15000 / 1001, so the rate of 25 or 29.97 set
    // above no longer fits and is taken back from the time base, about 14.99.
    if (video_type == H264Q_TYPE_1SEG) s.frame_rate = time_base_rate(s);
}

// ---- AVC-Intra at a given size and rate ----

struct intra_rate {
    // 23.976 appears twice in the tables, as 2397 and 2398, so that both the truncated and the
    // rounded form find a row.
    int32_t hundredths;  ///< of the rate asked for, which counts fields where the scan is interlaced
    int32_t time_scale;
    int32_t num_units_in_tick;
    int32_t interlace_mode;
    int32_t class_50_bit_rate;
    int32_t class_100_bit_rate;
};

// At this size 50 and 59.94 count fields. Their rows carry the time base and bit rates of 25 and
// 29.97 and differ only in the scan, mbaff instead of frames.
constexpr intra_rate intra_rates_1080[] = {
    {2397, 24000, 1001, frames, 42600000, 88800000}, {2398, 24000, 1001, frames, 42600000, 88800000},
    {2500, 25, 1, frames, 54300000, 111800000},      {2997, 30000, 1001, frames, 53500000, 111000000},
    {5000, 25, 1, mbaff, 54300000, 111800000},       {5994, 30000, 1001, mbaff, 53500000, 111000000},
};

// At this size 50 and 59.94 are whole frames: the time base runs twice as fast as for 25 and
// 29.97, and the bit rates are about double.
constexpr intra_rate intra_rates_720[] = {
    {2397, 24000, 1001, frames, 21300000, 44300000}, {2398, 24000, 1001, frames, 21300000, 44300000},
    {2500, 25, 1, frames, 27000000, 55800000},       {2997, 30000, 1001, frames, 26400000, 55400000},
    {5000, 50, 1, frames, 54100000, 111600000},      {5994, 60000, 1001, frames, 53300000, 111000000},
};

struct picture_format {
    int32_t width;
    int32_t height;
    double frame_rate;
};

/// A size or a rate that the class lacks leaves no bit rate and no time base.
void set_intra_format(S& s, const picture_format& format) {
    const bool is_class_50 = s.video_type == H264Q_TYPE_INTRA_CLASS_50;
    // The tests are lower bounds, so 1920x1088 counts as 1080 too. Class 50 is asked for its
    // narrowed width, 1440 instead of 1920.
    const bool is_1080 = format.height >= 1080 && format.width >= (is_class_50 ? 1440 : 1920);
    // Also true for each 1080 format, since the bounds are lower, so the return below turns away
    // only sizes that fit neither table.
    const bool is_720 = format.height >= 720 && format.width >= (is_class_50 ? 960 : 1280);
    s.def_horizontal_size = format.width;
    s.def_vertical_size = format.height;
    s.video_format = H264Q_VIDEO_FORMAT_COMPONENT;
    s.video_full_range = 1;
    // The row's level 40 is meant for 1080 lines; smaller Class 50 pictures use 32. This must be
    // settled before build_preset() limits the CPB by level.
    if (is_class_50 && !is_1080) s.level_id = 32;
    // Clears what the row supplied, so that the early return or a loop without a match leaves no
    // values that belong to another format.
    s.bit_rate = s.max_bit_rate = s.time_scale = s.num_units_in_tick = 0;
    set_scan(s, frames);
    if (!is_720) return;
    // Both tables must have the same number of rows. Arrays of different length have different
    // types, the conditional would turn them into pointers, and the loop would not compile.
    for (const intra_rate& rate : is_1080 ? intra_rates_1080 : intra_rates_720) {
        // Compares whole hundredths, because a rate such as 29.97 has no exact double. The
        // hundredths are distinct within a table, so at most one row applies.
        if (rate.hundredths != rate_hundredths(format.frame_rate)) continue;
        s.bit_rate = s.max_bit_rate = is_class_50 ? rate.class_50_bit_rate : rate.class_100_bit_rate;
        s.time_scale = rate.time_scale;
        s.num_units_in_tick = rate.num_units_in_tick;
        // Replaces the rate asked for by the one of the time base: 50 at 1080 lines becomes 25
        // frames per second in mbaff.
        s.frame_rate = time_base_rate(s);
        set_scan(s, rate.interlace_mode);
    }
}

// ---- HRD ----

int32_t cpb_bytes(cpb_rule rule, int32_t bytes_per_second) {
    // In bytes, which is 30000000 bits. A disc at 24000000 bit/s needs 3000000 bytes for one
    // second and stays below it.
    constexpr int32_t max_disc_cpb = 3750000;
    constexpr float clock = 90000;
    if (rule == cpb_rule::one_second) return bytes_per_second;
    if (rule == cpb_rule::disc) return std::min(bytes_per_second, max_disc_cpb);
    // The time is counted in ticks of a 90 kHz clock. Four seconds are 360000 ticks; 1seg has
    // 130000, about 1.44 seconds, so its 48000 bytes per second give 69333 bytes.
    const float ticks = rule == cpb_rule::one_seg ? 130000 : 4 * clock;
    // Fits an int32_t: the argument is a 32-bit rate divided by 8, and the result is at most four
    // times that.
    return static_cast<int32_t>(ticks * static_cast<float>(bytes_per_second) / clock);
}

int32_t round_bit_rate_up(int32_t rate) {
    const int shift = hrd_parameters::bit_rate_shift + chk_scale_shift(rate, hrd_parameters::bit_rate_shift);
    // Adding one unit less 1 before rounding down rounds up, and an exact multiple stays as it is.
    // With a shift of 6, 1150000 becomes 1150016. The sum is made in 64 bits because it can pass
    // the int32_t range near the top.
    return saturate_int32(chk_round_down(rate + (int64_t{1} << shift) - 1, shift));
}

/// To values that HRD parameters can carry.
void round_hrd_values(S& s) {
    // Widened before use, since a buffer of 268435456 bytes or more would overflow 32 bits once
    // counted in bits.
    const int64_t bits = 8 * int64_t{s.bit_rate_buffer_size};
    const int shift = hrd_parameters::cpb_size_shift + chk_scale_shift(bits, hrd_parameters::cpb_size_shift);
    // Rounded down, unlike the rates, so that the buffer does not grow past the level limit that
    // build_preset() applied. H.264 codes the CPB size in units of at least 16 bits, so the
    // division by 8 loses nothing.
    s.bit_rate_buffer_size = saturate_int32(chk_round_down(bits, shift) / 8);
    s.bit_rate = round_bit_rate_up(s.bit_rate);
    s.max_bit_rate = round_bit_rate_up(s.max_bit_rate);
}

// The order matters: the row gives type, level and rates, an AVC-Intra format may replace level
// and rates, and only then can the CPB be sized from them. The string returned is a literal from
// the table, not to be freed.
const char* build_preset(S& s, int32_t preset, bool pal, const picture_format* intra_format) {
    const int32_t video_type = video_type_of(preset);
    const preset_row& row = row_of(video_type);
    fill_from_row(s, row, video_type, pal);
    // For other video types a given format is ignored and the size and rate of the row stand.
    if (intra_format && is_avc_intra_type(video_type)) set_intra_format(s, *intra_format);
    // An AVC-Intra format without a bit rate arrives here with max_bit_rate 0 and so gets an empty
    // buffer.
    s.bit_rate_buffer_size =
        std::min(cpb_bytes(row.cpb, s.max_bit_rate / 8), chk_level_cpb_size(s.profile_id, s.level_id));
    preset_performance_level(s, H264Q_PERFORMANCE_DEFAULT);
    // Comes after the performance level, whose validator works on the same settings, so that the
    // rounded values are the ones handed out.
    round_hrd_values(s);
    return row.name(pal);
}

}  // namespace

const char* preset_defaults(enc_settings& settings, int32_t preset, bool pal) {
    // The record is input as well as output: size and rate are read before build_preset() clears
    // it, so the caller has to initialise them, with 0 if none are wanted.
    const picture_format held = {settings.def_horizontal_size, settings.def_vertical_size, settings.frame_rate};
    // All three must be set to count as a format. A size without a rate is dropped, and an
    // AVC-Intra preset then keeps the format of its row.
    const bool is_complete = held.width != 0 && held.height != 0 && held.frame_rate != 0;
    return build_preset(settings, preset, pal, is_complete ? &held : nullptr);
}

const char* preset_defaults_ext(enc_settings& settings, int32_t preset, bool pal, int32_t width, int32_t height,
                                double frame_rate) {
    const picture_format format = {width, height, frame_rate};
    // The format is passed on even when it holds zeros. An AVC-Intra preset then ends up without
    // bit rate and time base instead of falling back to its row, unlike preset_defaults().
    return build_preset(settings, preset, pal, &format);
}

}  // namespace quarnel
