// The validator's rules for disc formats, players and the AVC-Intra classes, chosen by video_type.
#include <cmath>

#include "settings/frame_rate.h"
#include "settings/validator_levels.h"

namespace quarnel {
namespace {

using S = enc_settings;

// The size is a template argument, so has_size<720, 480> is a plain function whose pointer
// disc_formats can store.
template <int32_t Width, int32_t Height>
bool has_size(const S& s) {
    return s.def_horizontal_size == Width && s.def_vertical_size == Height;
}

template <int32_t Width, int32_t Height>
void set_size(S& s) {
    s.def_horizontal_size = Width;
    s.def_vertical_size = Height;
}

// ---- Blu-ray / AVCHD ----

template <int32_t Width, int32_t Height>
bool has_sar(const S& s) {
    return s.sar_width == Width && s.sar_height == Height;
}

template <int32_t Width, int32_t Height>
void set_sar(S& s) {
    s.sar_width = Width;
    s.sar_height = Height;
}

/// The picture is 16:9: by this sample aspect ratio or, when none is given, by its display aspect ratio.
template <int32_t Width, int32_t Height>
constexpr settings_rule wide_screen(const char* message) {
    return {[](const S& s) {
                // A complete sample aspect ratio decides alone and is compared term by term, so
                // 2:2 does not pass as 1:1.
                if (s.sar_width > 0 && s.sar_height > 0) return !has_sar<Width, Height>(s);
                // Cross-multiplying avoids fractions: a display ratio of 16:9 gives 144 on both
                // sides, while 4:3 gives 36 against 48 and breaks the rule. The 64-bit products
                // cannot overflow, and a pic_ar_x of 0 or less counts as not given, which breaks
                // the rule too.
                return s.pic_ar_x <= 0 || 9 * int64_t{s.pic_ar_x} != 16 * int64_t{s.pic_ar_y};
            },
            set_sar<Width, Height>, message};
}

constexpr double disc_rates_720[] = {fps_23_976, 24, 50, fps_59_94};
constexpr double disc_rates_1080[] = {fps_23_976, 24, 25, fps_29_97};
// Relative, one part in ten thousand: 29.97 passes for 30000/1001, being off by a millionth, while
// 24 and 23.976 differ by a thousandth and stay apart.
constexpr double disc_rate_tolerance = 0.0001;

double deviation(const S& s, double rate) {
    return std::abs(s.frame_rate / rate - 1);
}

// Picks by relative deviation, the earlier entry on a tie. The list must hold at least one rate,
// since the result of the search is dereferenced.
double nearest_rate(const S& s, std::span<const double> rates) {
    return *std::min_element(rates.begin(), rates.end(),
                             [&](double a, double b) { return deviation(s, a) < deviation(s, b); });
}

template <const auto& Rates>
constexpr settings_rule rate_among(const char* message) {
    return {[](const S& s) { return deviation(s, nearest_rate(s, Rates)) > disc_rate_tolerance; },
            [](S& s) { s.frame_rate = nearest_rate(s, Rates); }, message};
}

/// The only frame rate of a standard-definition format, and the bounds of what counts as that rate.
struct rate_window {
    double rate;
    double lowest;
    double highest;
};

// The bounds lie about one part in ten thousand from the rate, like disc_rate_tolerance, and are
// themselves allowed. For 25 fps that is roughly 24.9975 to 25.0025.
constexpr rate_window disc_rate_480 = {fps_29_97, 29.967033266703304, 29.973026973026975};
constexpr rate_window disc_rate_576 = {25, 24.997500249975, 25.0025};

template <const rate_window& Window>
constexpr settings_rule rate_within(const char* message) {
    return {[](const S& s) { return s.frame_rate < Window.lowest || s.frame_rate > Window.highest; },
            [](S& s) { s.frame_rate = Window.rate; }, message};
}

bool frames_only(const S& s) {
    return s.frame_mbs_mode == H264_FRAME_MBS_ON;
}

bool may_hold_fields(const S& s) {
    return s.interlace_mode != H264Q_INTERLACE_PROGRESSIVE || !frames_only(s);
}

void make_progressive(S& s) {
    s.interlace_mode = H264Q_INTERLACE_PROGRESSIVE;
    s.frame_mbs_mode = H264_FRAME_MBS_ON;
}

// Goes by the nearest disc rate, not an exact match, so a record whose rate was reported but not
// corrected still falls on one side: 24.4 counts as film, 24.6 does not.
bool is_film(const S& s) {
    return nearest_rate(s, disc_rates_1080) <= 24;
}

constexpr auto allow_fields = set_field<&S::frame_mbs_mode, H264_FRAME_MBS_OFF>;

// Unlike the tables for larger pictures, this one needs an explicit sample aspect ratio and never
// consults the display ratio. Over 704 columns, 10:11 gives 640x480, a 4:3 picture, and 40:33
// about 853x480, a 16:9 one. The correction chooses 4:3.
constexpr settings_rule disc_480_rules[] = {
    {frames_only, allow_fields,
     "C300:H.264 Validation Error: Blu-ray / AVCHD video requires frame_mbs_only_flag to be 0 for this "
     "resolution (frame_mbs_mode = H264_FRAME_MBS_OFF)."},
    rate_within<disc_rate_480>(
        "C301:H.264 Validation Error: this resolution can only be encoded as 29.97 fps Blu-ray / AVCHD video."),
    {[](const S& s) { return !has_sar<10, 11>(s) && !has_sar<40, 33>(s); }, set_sar<10, 11>,
     "C302:H.264 Validation Error: Blu-ray / AVCHD video does not allow this aspect ratio (shall be 10:11 "
     "or 40:33)."},
};

// The 25 fps counterpart of disc_480_rules. Over 704 columns, 12:11 gives 768x576, which is 4:3,
// and 16:11 gives 1024x576, which is 16:9; the correction again chooses 4:3.
constexpr settings_rule disc_576_rules[] = {
    {frames_only, allow_fields,
     "C303:H.264 Validation Error: Blu-ray / AVCHD video requires frame_mbs_only_flag to be 0 for this "
     "resolution (frame_mbs_mode = H264_FRAME_MBS_OFF)."},
    rate_within<disc_rate_576>(
        "C304:H.264 Validation Error: this resolution can only be encoded as 25 fps Blu-ray / AVCHD video."),
    {[](const S& s) { return !has_sar<12, 11>(s) && !has_sar<16, 11>(s); }, set_sar<12, 11>,
     "C305:H.264 Validation Error: Blu-ray / AVCHD video does not allow this aspect ratio (shall be 12:11 "
     "or 16:11)."},
};

// The scan rule is the reverse of the one for standard definition: fields must be ruled out here,
// not left possible. Square samples already make 1280x720 a 16:9 picture.
constexpr settings_rule disc_720_rules[] = {
    {may_hold_fields, make_progressive,
     "C306:H.264 Validation Error: Blu-ray / AVCHD video requires frame_mbs_only_flag to be 1 for this "
     "resolution (frame_mbs_mode = H264_FRAME_MBS_ON)."},
    wide_screen<1, 1>("C307:H.264 Validation Error: Blu-ray / AVCHD video does not allow this aspect "
                      "ratio (shall be 1:1)."),
    rate_among<disc_rates_720>("C308:H.264 Validation Error: this resolution can only be encoded as 23.976, 24, 50 or "
                               "59.94 fps progressive Blu-ray / AVCHD video."),
};

// Shared by both 1080-line widths. The rate comes first because is_film in the next two rows reads
// it. Those two exclude each other: film must be frames only, while 25 and 29.97 fps must leave
// fields open.
constexpr settings_rule disc_1080_rules[] = {
    rate_among<disc_rates_1080>("C309:H.264 Validation Error: this resolution can only be encoded as 23.976, 24, 25 or "
                                "29.97 fps Blu-ray / AVCHD video."),
    {[](const S& s) { return is_film(s) && may_hold_fields(s); }, make_progressive,
     "C310:H.264 Validation Error: 1920/1440x1080 at 24/23.976 fps can only be encoded as progressive Blu-ray / AVCHD "
     "video."},
    {[](const S& s) { return !is_film(s) && frames_only(s); }, allow_fields,
     "C311:H.264 Validation Error: Blu-ray / AVCHD video requires frame_mbs_only_flag to be 0 (frame_mbs_mode "
     "= H264_FRAME_MBS_OFF) for 1920/1440x1080 at 25/29.97 fps."},
};

// 1440 samples of 4:3 cover the width of 1920 square ones, so the picture is 16:9.
constexpr settings_rule disc_1440_rules[] = {
    wide_screen<4, 3>("C312:H.264 Validation Error: Blu-ray / AVCHD video does not allow this aspect "
                      "ratio (shall be 4:3).")};
constexpr settings_rule disc_1920_rules[] = {
    wide_screen<1, 1>("C313:H.264 Validation Error: Blu-ray / AVCHD video does not allow this aspect "
                      "ratio (shall be 1:1).")};

// One picture size that discs allow. further_rules holds what sets apart formats that share their
// main table, as the widths 1440 and 1920 do, and stays empty for the others.
struct disc_format {
    bool (*matches)(const S&);
    std::span<const settings_rule> rules;
    std::span<const settings_rule> further_rules = {};
};

constexpr disc_format disc_formats[] = {
    {has_size<720, 480>, disc_480_rules},
    {has_size<720, 576>, disc_576_rules},
    {has_size<1280, 720>, disc_720_rules},
    {has_size<1440, 1080>, disc_1080_rules, disc_1440_rules},
    {has_size<1920, 1080>, disc_1080_rules, disc_1920_rules},
};

void check_disc(validation& run) {
    for (const disc_format& format : disc_formats) {
        if (!format.matches(run.settings)) continue;
        chk_apply_rules(run, format.rules);
        chk_apply_rules(run, format.further_rules);
        return;
    }
    // This error comes without a correction: the size stays as the host gave it.
    run.error("C314:H.264 Validation Error: it is not possible to encode this resolution to Blu-ray / AVCHD video.");
}

// ---- Handheld players. An automatic level counts as the highest that the player has. ----

constexpr int32_t psp_level = 32;
// Level ids here are ten times the level number, so 13 is 1.3 and 30 is 3.0.
constexpr int32_t ipod_level = 13;
constexpr int32_t large_ipod_level = 30;
constexpr int32_t large_ipod_bit_rate = 2500000;

template <int32_t Highest>
constexpr settings_rule level_up_to(const char* message) {
    // The two ids excepted here cannot be judged by their number: level 1b lies below 1.1, and an
    // automatic level is not settled yet.
    return {[](const S& s) {
                return s.level_id > Highest && !is_one_of(s.level_id, {H264Q_LEVEL_1B, H264Q_LEVEL_AUTO});
            },
            set_field<&S::level_id, Highest>, message};
}

// Looks up the limit for the record's own profile and level, so the rules for those two have to
// run before the rules built on this. The PSP table asks for the VCL figure, the iPod table for
// the NAL one.
template <int32_t Highest, hrd_kind Kind>
int32_t player_bit_rate(const S& s) {
    return chk_level_limit(s.profile_id, s.level_id == H264Q_LEVEL_AUTO ? Highest : s.level_id, Kind);
}

// The limit is computed afresh for the condition, the correction and the message. The message
// speaks of kBits, hence the division: 768000 is printed as 768.
template <settings_field Rate, int32_t (*Limit)(const S&)>
constexpr settings_rule bit_rate_up_to(const char* message) {
    return {[](const S& s) { return s.*Rate > Limit(s); }, [](S& s) { s.*Rate = Limit(s); }, message,
            [](const S& s) { return Limit(s) / 1000; }};
}

// Looks at the time base as well as frame_rate, since either could carry the higher rate. In
// hundredths, 30 fps is 3000 and passes, while 50 fps is 5000 and does not.
bool exceeds_30_fps(const S& s) {
    return rate_hundredths(time_base_rate(s)) > 3000 || rate_hundredths(s.frame_rate) > 3000;
}

// Resets both rates that exceeds_30_fps reads. The frame rate is written first, so the time base
// is set on a record that already says 30.
void set_30_fps(S& s) {
    s.frame_rate = 30;
    set_clock_time_base(s);
}

// B slices can be used without reordering, so a delay of 1 alone does not prove their absence.
bool has_b_pictures(const S& s) {
    return s.reordering_delay > 1 || s.use_b_slices;
}

// The exceptions are whole sizes, though each rule bounds one dimension: 720x480 passes both the
// width and the height rule, but 720x400 breaks both and ends as 480x272.
template <settings_field Size, int32_t Limit>
constexpr settings_rule psp_size_up_to(const char* message) {
    return {[](const S& s) { return s.*Size > Limit && !has_size<720, 480>(s) && !has_size<352, 480>(s); },
            set_field<Size, Limit>, message};
}

constexpr auto baseline_only = must_be<&S::profile_id, H264Q_PROFILE_BASELINE>;
constexpr auto progressive_only = must_be<&S::interlace_mode, H264Q_INTERLACE_PROGRESSIVE>;
constexpr auto cavlc_only = must_be<&S::entropy_coding_mode, H264Q_ENTROPY_CAVLC>;
constexpr auto cbr_or_vbr = must_be<&S::bit_rate_mode, H264Q_RATE_VBR, H264Q_RATE_CBR>;
constexpr auto no_pulldown = must_be<&S::video_pulldown_flag, H264Q_PULLDOWN_NONE, H264Q_PULLDOWN_PER_FRAME>;

// Profile and level stand before the bit rates, because player_bit_rate looks up its limit from
// both. A reordering_delay of 10 means 9 B-frames in a row, which is why the bound is one above
// the number in the message.
constexpr settings_rule psp_rules[] = {
    must_be<&S::profile_id, H264Q_PROFILE_MAIN, H264Q_PROFILE_BASELINE>(
        "C100:H.264 Validation Error: Sony PSP only allows baseline or main profile."),
    level_up_to<psp_level>("C101:H.264 Validation Error: Sony PSP only allows level up to 3.2."),
    at_most<&S::reordering_delay, 10>("C102:H.264 Validation Error: Sony PSP only allows B-frames up to 9."),
    progressive_only("C103:H.264 Validation Error: Sony PSP only allows progressive mode."),
    psp_size_up_to<&S::def_horizontal_size, 480>(
        "C104:H.264 Validation Error: Sony PSP only allows horizontal resolution up to 480 pixel (v3.30 also includes "
        "support for 720x480 and 352x480)."),
    psp_size_up_to<&S::def_vertical_size, 272>(
        "C105:H.264 Validation Error: Sony PSP only allows vertical resolution up to 272 pixel (v3.30 also includes "
        "support for 720x480 and 352x480)."),
    {exceeds_30_fps, set_30_fps, "C106:H.264 Validation Error: Sony PSP only allows framerate up to 30."},
    at_most<&S::num_reference_frames, 4>("C107:H.264 Validation Error: Sony PSP only allows reference frames up to 4."),
    cbr_or_vbr("C108:H.264 Validation Error: Sony PSP only allows CBR or VBR."),
    bit_rate_up_to<&S::bit_rate, player_bit_rate<psp_level, hrd_kind::vcl>>(
        "C109:H.264 Validation Error: Sony PSP only allows avg. bit_rate up to %d kBits."),
    bit_rate_up_to<&S::max_bit_rate, player_bit_rate<psp_level, hrd_kind::vcl>>(
        "C110:H.264 Validation Error: Sony PSP only allows max. bit_rate up to %d kBits."),
    must_be<&S::b_slice_reference, 0>("C111:H.264 Validation Error: Sony PSP does not allow B-frames as reference."),
    must_be<&S::b_slice_pyramid, 0>(
        "C112:H.264 Validation Error: Sony PSP does not allow pyramidical B-frame encoding."),
    no_pulldown("C113:H.264 Validation Error: Sony PSP does not allow pulldown mode."),
};

// The size must be exactly 320x240, so smaller pictures are errors too. Profile and level again
// come before the bit rate limits that depend on them.
constexpr settings_rule ipod_rules[] = {
    baseline_only("C200:H.264 Validation Error: Apple iPod only allows baseline profile."),
    level_up_to<ipod_level>("C201:H.264 Validation Error: Apple iPod only allows level up to 1.3."),
    {has_b_pictures, switch_off_b_pictures, "C202:H.264 Validation Error: Apple iPod does not allow B-frames."},
    progressive_only("C203:H.264 Validation Error: Apple iPod only allows progressive mode."),
    {[](const S& s) { return !has_size<320, 240>(s); }, set_size<320, 240>,
     "C204:H.264 Validation Error: Apple iPod only allows framesize of 320x240 pixel."},
    {exceeds_30_fps, set_30_fps, "C205:H.264 Validation Error: Apple iPod only allows framerate up to 30."},
    cavlc_only("C206:H.264 Validation Error: Apple iPod only allows CAVLC."),
    cbr_or_vbr("C207:H.264 Validation Error: Apple iPod only allows CBR or VBR."),
    bit_rate_up_to<&S::bit_rate, player_bit_rate<ipod_level, hrd_kind::nal>>(
        "C208:H.264 Validation Error: Apple iPod only allows avg. bit_rate up to %d kBits."),
    bit_rate_up_to<&S::max_bit_rate, player_bit_rate<ipod_level, hrd_kind::nal>>(
        "C209:H.264 Validation Error: Apple iPod only allows max. bit_rate up to %d kBits."),
    no_pulldown("C210:H.264 Validation Error: Apple iPod does not allow pulldown mode."),
};

// The size is an upper bound here, yet one dimension too large replaces both: 720x400 becomes
// 640x480. The bit rates have one fixed bound, so unlike in the other player tables their rows do
// not depend on the level.
constexpr settings_rule large_ipod_rules[] = {
    {[](const S& s) { return s.def_horizontal_size > 640 || s.def_vertical_size > 480; }, set_size<640, 480>,
     "C220:H.264 Validation Error: Apple iPod only allows framesize of up to 640x480."},
    baseline_only("C221:H.264 Validation Error: Apple iPod only allows baseline profile."),
    level_up_to<large_ipod_level>("C222:H.264 Validation Error: Apple iPod (640x480) only allows level up to 3.0."),
    {has_b_pictures, switch_off_b_pictures, "C223:H.264 Validation Error: Apple iPod does not allow B frames."},
    progressive_only("C224:H.264 Validation Error: Apple iPod only allows progressive mode."),
    {exceeds_30_fps, set_30_fps, "C225:H.264 Validation Error: Apple iPod only allows frame rate up to 30 fps."},
    cavlc_only("C226:H.264 Validation Error: Apple iPod only allows CAVLC."),
    cbr_or_vbr("C227:H.264 Validation Error: Apple iPod only allows CBR or VBR."),
    at_most<&S::bit_rate, large_ipod_bit_rate>(
        "C228:H.264 Validation Error: Apple iPod (640x480) only allows average bit rate up to 2.5 Mbps."),
    at_most<&S::max_bit_rate, large_ipod_bit_rate>(
        "C229:H.264 Validation Error: Apple iPod (640x480) only allows max bit rate up to 2.5 Mbps."),
    no_pulldown("C230:H.264 Validation Error: Apple iPod does not allow pulldown mode."),
};

void check_player(validation& run, std::span<const settings_rule> rules) {
    chk_apply_rules(run, rules);
    // Per-frame pulldown is no error, but correcting takes it away.
    if (run.adjust) run.settings.video_pulldown_flag = H264Q_PULLDOWN_NONE;
}

// ---- AVC-Intra ----

constexpr settings_rule no_field_pictures(const char* message) {
    // MBAFF keeps interlaced coding but works in whole frames, so only field pictures are given
    // up; progressive and MBAFF records pass.
    return {[](const S& s) { return s.interlace_mode == H264Q_INTERLACE_FIELDS; },
            set_field<&S::interlace_mode, H264Q_INTERLACE_MBAFF>, message};
}

constexpr settings_rule class_50_rules[] = {
    must_be<&S::profile_id, H264Q_PROFILE_HIGH_10>(
        "C500:H.264 Validation Error: AVC Intra Class 50 shall use High 10 profile."),
    no_field_pictures("C501:H.264 Validation Error: AVC Intra Class 50 does not allow field based coding."),
    must_be<&S::entropy_coding_mode, H264Q_ENTROPY_CABAC>(
        "C502:H.264 Validation Error: AVC Intra Class 50 does not allow CAVLC coding."),
    must_be<&S::use_deblocking_filter, 0>(
        "C503:H.264 Validation Error: AVC Intra Class 50 does not allow deblocking filter."),
    must_be<&S::idr_interval, 1>("C504:H.264 Validation Error: AVC Intra Class 50 allows I frames only."),
    must_be<&S::idr_frequency, 1>("C505:H.264 Validation Error: AVC Intra Class 50 allows IDR frames only."),
    must_be<&S::bit_depth_luma, 10>("C506:H.264 Validation Error: AVC Intra Class 50 allows 10 bit depth only."),
    must_be<&S::bit_depth_chroma, 10>("C506:H.264 Validation Error: AVC Intra Class 50 allows 10 bit depth only."),
    must_be<&S::enable_intra_16x16, 0>(
        "C507:H.264 Validation Error: AVC Intra Class 50 doesn't allow 16x16 intra prediction."),
    must_be<&S::enable_intra_4x4, 0>(
        "C508:H.264 Validation Error: AVC Intra Class 50 doesn't allow 4x4 intra prediction."),
    must_be<&S::chroma_format, H264Q_CHROMA_420>(
        "C510:H.264 Validation Error: AVC Intra Class 50 shall use 4:2:0 chroma."),
    must_be<&S::slice_arg, 10>("C511:H.264 Validation Error: AVC Intra Class 50 shall use 10 slices per frame."),
};

// Built like class_50_rules, with three differences: the profile is High 4:2:2, the chroma is
// 4:2:2, and the entropy coding is CAVLC where class 50 demands CABAC.
constexpr settings_rule class_100_rules[] = {
    must_be<&S::profile_id, H264Q_PROFILE_HIGH_422>(
        "C550:H.264 Validation Error: AVC Intra Class 100 shall use High 4:2:2 profile."),
    no_field_pictures("C551:H.264 Validation Error: AVC Intra Class 100 does not allow field based coding."),
    cavlc_only("C552:H.264 Validation Error: AVC Intra Class 100 does not allow CABAC coding."),
    must_be<&S::use_deblocking_filter, 0>(
        "C553:H.264 Validation Error: AVC Intra Class 100 does not allow deblocking filter."),
    must_be<&S::idr_interval, 1>("C554:H.264 Validation Error: AVC Intra Class 100 allows I frames only."),
    must_be<&S::idr_frequency, 1>("C555:H.264 Validation Error: AVC Intra Class 100 allows IDR frames only."),
    must_be<&S::bit_depth_luma, 10>("C556:H.264 Validation Error: AVC Intra Class 100 allows 10 bit depth only."),
    must_be<&S::bit_depth_chroma, 10>("C556:H.264 Validation Error: AVC Intra Class 100 allows 10 bit depth only."),
    must_be<&S::enable_intra_16x16, 0>(
        "C557:H.264 Validation Error: AVC Intra Class 100 doesn't allow 16x16 intra prediction."),
    must_be<&S::enable_intra_4x4, 0>(
        "C558:H.264 Validation Error: AVC Intra Class 100 doesn't allow 4x4 intra prediction."),
    must_be<&S::chroma_format, H264Q_CHROMA_422>(
        "C560:H.264 Validation Error: AVC Intra Class 100 shall use 4:2:2 chroma."),
    must_be<&S::slice_arg, 10>("C561:H.264 Validation Error: AVC Intra Class 100 shall use 10 slices per frame."),
};

// ---- DivXPlus ----

constexpr settings_rule divx_profile_rules[] = {
    must_be<&S::profile_id, H264Q_PROFILE_HIGH, H264Q_PROFILE_MAIN>(
        "C900:H.264 Validation Error: DivXPlus only allows main and high profile."),
    must_be<&S::level_id, 40, 30, 31, 32>(
        "C900:H.264 Validation Error: DivXPlus only allows level 3.0, 3.1, 3.2 and 4.0."),
};

// Any format other than PAL, an unspecified one included, gets 29.97 fps.
void set_television_rate(S& s) {
    s.frame_rate = s.video_format == H264Q_VIDEO_FORMAT_PAL ? 25 : fps_29_97;
}

// The 1080-line sizes are valid at both rates. The others follow the television system: 480
// columns go with 576 lines and 640 with 480 lines, while 720, 704 and 352 serve both.
bool is_divx_interlaced_size(const S& s, bool pal) {
    const int32_t width = s.def_horizontal_size;
    if (s.def_vertical_size == 1080) return is_one_of(width, {1920, 1440});
    return s.def_vertical_size == (pal ? 576 : 480) && is_one_of(width, {720, 704, pal ? 480 : 640, 352});
}

// The size is judged only under a rate that passed, because the rate selects between the 576-line
// and the 480-line sizes. A rate of 30 fps is no match: it is 3000, not 2997.
void check_divx_interlaced(validation& run) {
    S& s = run.settings;
    const int32_t rate = rate_hundredths(s.frame_rate);
    if (!is_one_of(rate, {2500, 2997})) {
        if (run.error("C900:H.264 Validation Error: DivXPlus (interlaced) does not allow framerate of %.2f fps.",
                      s.frame_rate))
            set_television_rate(s);
    } else if (!is_divx_interlaced_size(s, rate == 2500)) {
        if (run.error("C900:H.264 Validation Error: DivXPlus (interlaced, %.2f fps) does not allow resolution of %d x "
                      "%d pixels.",
                      s.frame_rate, s.def_horizontal_size, s.def_vertical_size))
            set_size<1920, 1080>(s);
    }
}

void check_divx_level_4(validation& run) {
    constexpr double level = 4.0;
    S& s = run.settings;
    const bool is_fast = is_one_of(rate_hundredths(s.frame_rate), {5000, 5994, 6000});
    // 23.976 fps falls between two hundredths, so both 2397 and 2398 are listed.
    if (!is_fast && !is_one_of(rate_hundredths(s.frame_rate), {2397, 2398, 2400, 2500, 2997, 3000})) {
        if (!run.error("C900:H.264 Validation Error: DivXPlus (Level %.1f) does not allow frame rate of %.2f fps.",
                       level, s.frame_rate))
            return;
        // Both rates that this can set are slow ones, so is_fast stays valid. An uncorrected rate
        // has already left the function, as the size bounds below depend on it.
        set_television_rate(s);
    }
    // Serves lower and upper bounds alike, as the caller works out is_beyond, anew for each call
    // and so from the size already corrected.
    const auto check_bound = [&](int32_t& size, bool is_beyond, const char* name, int32_t bound) {
        if (is_beyond &&
            run.error("C900:H.264 Validation Error: DivXPlus (Level %1.f, %.2f fps) only allows %s of %d pixels.",
                      level, s.frame_rate, name, bound))
            size = bound;
    };
    // Rounds down, 1085 to 1080. This cannot undo the lower bounds checked before, because 320 and
    // 240 are multiples of 8 themselves.
    const auto check_multiple = [&](int32_t& size, const char* name) {
        if (size % 8 != 0 &&
            run.error(
                "C900:H.264 Validation Error: DivXPlus (Level %1.f, %.2f fps) only allows %s to be a multiple of 8.",
                level, s.frame_rate, name))
            size -= size % 8;
    };
    int32_t& width = s.def_horizontal_size;
    int32_t& height = s.def_vertical_size;
    const int32_t max_width = is_fast ? 1280 : 1920;
    const int32_t max_height = is_fast ? 720 : 1080;
    check_bound(width, width < 320, "min picture width", 320);
    check_bound(width, width > max_width, "max picture width", max_width);
    check_bound(height, height < 240, "min picture height", 240);
    check_bound(height, height > max_height, "max picture height", max_height);
    check_multiple(width, "picture width");
    check_multiple(height, "picture height");
}

void check_divx(validation& run) {
    constexpr const char* too_large = "C900:H.264 Validation Error: DivXPlus does not allow %s to be %s %d %s.";
    constexpr int32_t max_gop_seconds = 4;
    constexpr int32_t max_reordering_delay = 4;
    S& s = run.settings;
    chk_apply_rules(run, divx_profile_rules);
    if (s.interlace_mode != H264Q_INTERLACE_PROGRESSIVE) check_divx_interlaced(run);
    // Reads level_id after divx_profile_rules, which may have replaced it. The three lower levels
    // get no size or rate bounds from this check.
    if (s.level_id == 40) check_divx_level_4(run);

    // Four seconds of frames, rounded: 29.97 fps gives 119.88 + 0.5 and so 120, 25 fps gives 100.
    // It is worked out after the interlaced and level 4 checks because they may change the frame
    // rate, and saturating_trunc keeps an enormous rate within int32_t.
    const int32_t max_gop = saturating_trunc(max_gop_seconds * s.frame_rate + 0.5);
    if (s.idr_interval > max_gop && run.error(too_large, "gop length", "greater than", max_gop_seconds, "seconds"))
        s.idr_interval = max_gop;
    if (s.reordering_delay > max_reordering_delay &&
        run.error(too_large, "reordering delay", "greater than", max_reordering_delay, ""))
        s.reordering_delay = max_reordering_delay;
    if (s.chroma_format != H264Q_CHROMA_420 &&
        run.error("C900:H.264 Validation Error: DivXPlus only allows chroma format 4:2:0."))
        s.chroma_format = H264Q_CHROMA_420;
    if (!s.hrd_maintain &&
        run.error("C900:H.264 Validation Error: DivXPlus does not allow HRD maintenance to be %s.", "off"))
        s.hrd_maintain = 1;
}

}  // namespace

// Picks the rules by video_type; both Blu-ray types and AVCHD share one path. There is no default,
// so a type without a case passes with no further checks.
void chk_device_rules(validation& run) {
    switch (run.settings.video_type) {
        case H264Q_TYPE_BLU_RAY_SD:
        case H264Q_TYPE_BLU_RAY_HD:
        case H264Q_TYPE_AVCHD: return check_disc(run);
        case H264Q_TYPE_PSP: return check_player(run, psp_rules);
        case H264Q_TYPE_IPOD: return check_player(run, ipod_rules);
        case H264Q_TYPE_IPOD_640X480: return check_player(run, large_ipod_rules);
        case H264Q_TYPE_INTRA_CLASS_50: return chk_apply_rules(run, class_50_rules);
        case H264Q_TYPE_INTRA_CLASS_100: return chk_apply_rules(run, class_100_rules);
        case H264Q_TYPE_DIVX_PLUS: return check_divx(run);
    }
}

}  // namespace quarnel
