// Every rate mode meets its target over the whole run, with any masking, on any footage, in any scan, wherever a
// constant QP between min_quant and max_quant can meet it; where none can, the encoder says so, and keeps the HRD.
//
// The default table is small. The sweep runs every measure and strength at many rates, at 640x480 and 1080p too, and
// prints a line per case:
//   QUARNEL_RATE_SWEEP=1 streams_rate_test --gtest_filter='Sweep/RateTarget.*'
#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "streams/rate_case.h"
#include "support/statistics_object.h"

namespace quarnel::test {
namespace {

using S = enc_settings;
using testing::HasSubstr;

constexpr const char* out_of_reach = "bit rate cannot be met";

bool sweeping() {
    const char* choice = std::getenv("QUARNEL_RATE_SWEEP");
    return choice && *choice;
}

const setting_change progressive = [](S&) {};

struct rate_mode {
    const char* name;
    int mode;
    bool two_passes;
    double tolerance;  ///< of the rate over the whole run
};

constexpr rate_mode rate_modes[] = {
    {"cbr", H264Q_RATE_CBR, false, 0.07},
    {"vbr", H264Q_RATE_VBR, false, 0.10},
    {"two_passes", H264Q_RATE_VBR, true, 0.03},
};

/// Cuts, a fade, flat and detailed pictures, and motion.
const std::vector<scene> mixed_footage = {{content::fade, 16},  {content::cuts, 20},   {content::black, 8},
                                          {content::still, 10}, {content::moving, 18}, {content::woven, 8}};

struct measure {
    const char* name;
    std::vector<int32_t S::*> strengths;
};

const measure brightness = {"brightness", {&S::masking_strength_luma}};
const measure contrast = {"contrast", {&S::masking_strength_contrast}};
const measure texture = {"texture", {&S::masking_strength_complexity}};
const measure all_three = {"all_three",
                           {&S::masking_strength_luma, &S::masking_strength_contrast, &S::masking_strength_complexity}};

struct target_case {
    std::string name;
    const measure* masking;
    int strength;
    int width;
    int height;
    setting_change scan;
    int bit_rate;
    /// Of the mixed footage, 3.2 seconds each. A single pass may spend what the buffer held at the start, so the run
    /// is many buffers long.
    int cycles = 4;
    double buffer_seconds = 1;
    /// The rows of the default table lie well within the QPs. Those of the sweep are held against them.
    bool may_be_out_of_reach = false;
};

void PrintTo(const target_case& row, std::ostream* out) {
    *out << row.name;
}

std::string name_of_target(const testing::TestParamInfo<target_case>& row) {
    return row.param.name;
}

enc_settings settings_of(const target_case& row, const rate_mode& mode) {
    enc_settings settings =
        rate_settings_with({size(row.width, row.height), row.scan, rate(mode.mode, row.bit_rate, row.buffer_seconds),
                            set(&S::use_worker_thread, 0)});  // take_messages() hears this thread only
    for (const auto strength : row.masking->strengths) settings.*strength = row.strength;
    // The HRD carries rates and sizes in steps that grow with them; the rate that results is the target.
    EXPECT_TRUE(make_valid(settings));
    return settings;
}

std::vector<scene> footage_of(const target_case& row) {
    std::vector<scene> scenes;
    for (int cycle = 0; cycle < row.cycles; ++cycle)
        scenes.insert(scenes.end(), mixed_footage.begin(), mixed_footage.end());
    return scenes;
}

encoding encode_in(const rate_mode& mode, const enc_settings& settings, const std::vector<scene>& scenes) {
    if (!mode.two_passes) return encode_scenes(settings, scenes);
    statistics_object object;
    void* values[] = {&object.calls};
    encode_scenes(settings, scenes, H264Q_INIT_ANALYSIS_PASS, values);
    return encode_scenes(settings, scenes, H264Q_INIT_ENCODING_PASS, values);
}

/// The rates that constant QPs at the ends of the range give, without masking: outside them no QP meets the target.
/// Rate control gives each picture type a QP of its own and masking bends the curve, so a margin is left.
struct reach {
    double lowest = 0;
    double highest = 0;
};

reach reach_of(const target_case& row) {
    static std::map<std::string, reach> known;
    const std::string key = row.name.substr(0, row.name.find('_', row.name.find('_') + 1));  // size and scan
    if (const auto found = known.find(key); found != known.end()) return found->second;
    target_case plain = row;
    plain.masking = &texture;
    plain.strength = 0;
    const auto at_qp = [&](int qp_value) {
        const enc_settings settings =
            changed(settings_of(plain, rate_modes[1]),
                    {set(&S::bit_rate_mode, H264Q_RATE_CONSTANT_QP), qp(qp_value), set(&S::hrd_maintain, 0)});
        return bit_rate_of(encode_scenes(settings, footage_of(plain)), settings.frame_rate);
    };
    const enc_settings settings = settings_of(plain, rate_modes[1]);
    return known[key] = {at_qp(settings.max_quant), at_qp(settings.min_quant)};
}

class RateTarget : public testing::TestWithParam<target_case> {};

/// Where the QPs can reach the target, every mode meets it; elsewhere the encoder says so, and keeps the HRD.
TEST_P(RateTarget, IsMetByEveryModeOrToldOutOfReach) {
    const target_case& row = GetParam();
    const reach limits = row.may_be_out_of_reach ? reach_of(row) : reach{0, 1e12};
    constexpr double margin = 1.5;
    const bool reachable = row.bit_rate > margin * limits.lowest && row.bit_rate < limits.highest / margin;
    for (const rate_mode& mode : rate_modes) {
        SCOPED_TRACE(mode.name);
        const enc_settings settings = settings_of(row, mode);
        take_messages();
        const encoding coded = encode_in(mode, settings, footage_of(row));
        const std::string messages = take_messages();
        expect_sound_stream(coded);
        const double ratio = bit_rate_of(coded, settings.frame_rate) / settings.bit_rate;
        if (sweeping()) {
            std::printf("rate %s %s %+.1f %%%s%s\n", row.name.c_str(), mode.name, 100 * (ratio - 1),
                        reachable ? "" : " beyond the QPs", messages.empty() ? "" : " warned");
        }
        if (reachable) {
            EXPECT_THAT(messages, testing::Not(HasSubstr(out_of_reach)));
            EXPECT_NEAR(ratio, 1, mode.tolerance);
        } else if (std::abs(ratio - 1) > mode.tolerance) {
            EXPECT_THAT(messages, HasSubstr(out_of_reach));
        }
    }
}

// At 96x64 the masking's own floors of QP 7 to 11 are reached at about 300 kbit/s.
const target_case default_cases[] = {
    {"no_masking", &texture, 0, 96, 64, progressive, 128000},
    {"texture_50", &texture, 50, 96, 64, progressive, 128000},
    {"texture_100", &texture, 100, 96, 64, progressive, 128000},
    {"texture_minus_60", &texture, -60, 96, 64, progressive, 128000},
    {"texture_minus_100_fields", &texture, -100, 96, 64, field_pictures, 96000},
    {"brightness_minus_100", &brightness, -100, 96, 64, progressive, 64000},
    {"contrast_100_mbaff", &contrast, 100, 96, 64, mbaff_frames, 128000},
    {"all_three_100_high_rate", &all_three, 100, 96, 64, progressive, 256000},
    {"all_three_minus_100_low_rate", &all_three, -100, 96, 64, progressive, 32000},
};

INSTANTIATE_TEST_SUITE_P(Streams, RateTarget, testing::ValuesIn(default_cases), name_of_target);

std::vector<target_case> sweep_cases() {
    if (!sweeping()) return {};
    struct picture_size {
        const char* name;
        int width;
        int height;
        std::vector<int> bit_rates;
        int cycles;
        double buffer_seconds;
    };
    const picture_size sizes[] = {
        {"vga", 640, 480, {100000, 1200000, 5000000, 20000000}, 4, 1},
        {"hd", 1920, 1080, {1000000, 10000000, 40000000}, 2, 0.5},
    };
    const std::pair<const char*, setting_change> scans[] = {{"frames", progressive}, {"fields", field_pictures}};
    std::vector<target_case> cases;
    for (const picture_size& picture : sizes) {
        for (const auto& [scan_name, scan] : scans) {
            for (const int bit_rate : picture.bit_rates) {
                for (const measure* masking : {&brightness, &contrast, &texture, &all_three}) {
                    for (const int strength : {-100, -50, 0, 50, 100}) {
                        if (strength == 0 && masking != &texture) continue;  // one row without masking
                        const std::string name = std::string(picture.name) + "_" + scan_name + "_" +
                                                 std::to_string(bit_rate / 1000) + "k_" + masking->name + "_" +
                                                 (strength < 0 ? "minus_" : "") + std::to_string(std::abs(strength));
                        cases.push_back({name, masking, strength, picture.width, picture.height, scan, bit_rate,
                                         picture.cycles, picture.buffer_seconds, true});
                    }
                }
            }
        }
    }
    return cases;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RateTarget);
INSTANTIATE_TEST_SUITE_P(Sweep, RateTarget, testing::ValuesIn(sweep_cases()), name_of_target);

TEST(RateOutOfReach, IsToldOnceAndTheHrdStillHolds) {
    // Noise at QP 30 takes far more than this.
    const setting_change unreachable[] = {
        all_of({cbr(64000), set(&S::max_quant, 30)}),
        all_of({vbr(64000), set(&S::max_quant, 30), set(&S::masking_strength_complexity, 100)}),
    };
    for (const setting_change& change : unreachable) {
        SCOPED_TRACE(&change - unreachable);
        take_messages();
        const encoding coded = encode_scenes(rate_settings_with({change, set(&S::use_worker_thread, 0)}),
                                             {{content::noise, 30}, {content::moving, 20}});
        const std::string messages = take_messages();
        EXPECT_THAT(messages, HasSubstr(out_of_reach));
        EXPECT_EQ(messages.find(out_of_reach), messages.rfind(out_of_reach));
        expect_sound_stream(coded);
    }
}

}  // namespace
}  // namespace quarnel::test
