// Random encodings, each of which the validator refuses with a message, or else New accepts and the stream decodes
// exactly. A test is named after its seed.
//
//   QUARNEL_SWEEP="FIRST COUNT" streams_test --gtest_filter='Seeds/*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "api/instance.h"
#include "streams/random_case.h"
#include "support/decoder_check.h"
#include "support/hrd_check.h"
#include "support/statistics_object.h"
#include "support/temp_file.h"

namespace quarnel::test {
namespace {

constexpr uint32_t default_seed_count = 48;

auto chosen_seeds() {
    uint32_t first = 0;
    uint32_t count = default_seed_count;
    if (const char* choice = std::getenv("QUARNEL_SWEEP")) std::istringstream(choice) >> first >> count;
    return testing::Range(first, first + count);
}

/// Corrects the settings. When no instance can be made of them, take_messages() tells why. What the validator
/// passes, New must accept.
bool is_accepted(enc_settings& settings) {
    if (!make_valid(settings)) return false;
    take_messages();
    enc_instance* const instance = h264QuarnelNew(quiet_printers, &settings);
    h264QuarnelFree(instance);
    const std::string refusal = instance ? "" : take_messages();
    EXPECT_EQ(refusal, "") << "New refuses what the validator passes";
    return instance != nullptr;
}

/// Gives a stopped engine what the host's record cannot say.
void set_engine_settings(IAVCEncoder& engine, const random_case& drawn, const temp_file& scaling,
                         const temp_file& offsets) {
    internal_settings settings;
    input_description description;
    engine.GetSettings(&settings, &description);
    for (const engine_assignment& row : drawn.engine_settings) settings.*row.field = row.value;
    if (!drawn.scaling_file.empty()) {
        settings.UseScalingMatrix = 1;
        settings.ScalingMatrixFile = scaling.path();
    }
    if (!drawn.offsets_file.empty()) {
        settings.UseOffsetsMatrix = 1;
        settings.OffsetsMatrixFile = offsets.path();
    }
    // AVC-Intra cannot do without the 8x8 transform, and then keeps the host's settings.
    EXPECT_TRUE(engine.SetSettings(&settings, &description) == result_ok || settings.is_avc_intra());
}

std::vector<uint8_t> parameter_sets_of(const test_encoder& encoder) {
    std::vector<uint8_t> units(H264Q_MAX_PARAMETER_SETS_SIZE);
    uint32_t size = 0;
    encoder.instance()->engine->GetParameterSets(units.data(), &size);
    units.resize(size);
    return units;
}

/// Without an observer, the pictures that are not references are not stored as they are coded.
encoding run_pass(const random_case& drawn, uint32_t pass_option, statistics_object& statistics, bool observed) {
    const temp_file scaling(drawn.scaling_file);
    const temp_file offsets(drawn.offsets_file);
    test_encoder encoder(drawn.settings);
    if (!observed) encoder.instance()->hooks.observe_picture = nullptr;
    encoder.finish();
    set_engine_settings(*encoder.instance()->engine, drawn, scaling, offsets);
    const std::vector<uint8_t> parameter_sets = parameter_sets_of(encoder);

    chapter_list chapters[] = {{static_cast<uint32_t>(drawn.turning_frame), H264Q_CHAPTER_ANNOUNCED},
                               {H264Q_CHAPTER_END, 0}};
    void* init_values[] = {&statistics.calls, drawn.starts_chapter ? chapters : nullptr};
    EXPECT_EQ(h264QuarnelInit(encoder.instance(), encoder.stream(), pass_option | H264Q_INIT_CHAPTERS, init_values),
              H264Q_OK);

    const picture_format format = format_of(drawn.settings);
    for (int frame = 0; frame < drawn.frames; ++frame) {
        if (frame == drawn.turning_frame) {
            if (drawn.flushes) h264QuarnelFlush(encoder.instance(), 0);
            if (drawn.update) h264QuarnelUpdateSettings(encoder.instance(), &*drawn.update);  // may be refused
        }
        const yuv_picture picture =
            make_picture(frame < drawn.turning_frame ? drawn.kind : drawn.later_kind, format, frame);
        const std::vector<uint8_t> alpha(picture.planes[0].rbegin(), picture.planes[0].rend());
        h264q_aux_picture aux_picture{1, {}, alpha.data()};
        void* values[] = {&aux_picture};
        encoder.put(pack_for_host(picture), drawn.settings.aux_format_idc > 0 ? H264Q_FRAME_AUX_PICTURE : 0, values);
    }

    encoding coded = encoder.finish();
    if (drawn.settings.stream_type < H264Q_STREAM_COMPLETE)
        coded.stream.insert(coded.stream.begin(), parameter_sets.begin(), parameter_sets.end());
    return coded;
}

encoding run_case(const random_case& drawn, bool observed = true) {
    statistics_object statistics;
    if (drawn.has_two_passes) run_pass(drawn, H264Q_INIT_ANALYSIS_PASS, statistics, observed);
    return run_pass(drawn, drawn.has_two_passes ? H264Q_INIT_ENCODING_PASS : H264Q_INIT_STATS_OBJECT, statistics,
                    observed);
}

/// Differs only in what must not change a byte. It is also coded without an observer.
random_case twin_of(random_case drawn) {
    enc_settings& settings = drawn.settings;
    settings.calc_quality = 0;
    settings.use_worker_thread = !settings.use_worker_thread;
    settings.cpu_opt = settings.cpu_opt == H264Q_CPU_AUTO ? H264Q_CPU_PORTABLE : H264Q_CPU_AUTO;
    return drawn;
}

/// Costs another run of FFmpeg, so only for streams that may announce an HRD and carry its times.
std::string hrd_fault(const random_case& drawn, const encoding& coded) {
    const enc_settings& settings = drawn.settings;
    if (settings.stream_type != H264Q_STREAM_COMPLETE) return {};
    if (!drawn.update && (!settings.hrd_maintain || settings.bit_rate_mode == H264Q_RATE_CONSTANT_QP)) return {};
    // FFmpeg's header parser looks for chroma weights in alpha slices, which have none (H.264 7.4.2.1.2).
    if (settings.aux_format_idc > 0 && (settings.me_weighted_p_mode || drawn.update)) return {};
    return hrd_violation(coded, trace_headers(coded.stream), settings.live_mode);
}

void check_case(random_case drawn) {
    drawn.settings.calc_quality = 1;
    if (!is_accepted(drawn.settings)) {
        const std::string reason = take_messages();
        EXPECT_NE(reason, "") << describe(drawn);
        std::printf("refused: %s", reason.c_str());
        return;
    }
    // FFmpeg drops pictures when max_num_reorder_frames rises from 0 at an IDR picture, which H.264 allows.
    if (drawn.update && (drawn.settings.reordering_delay == 1 || drawn.settings.idr_interval == 1))
        drawn.update->reordering_delay = 1;
    SCOPED_TRACE(describe(drawn));
    const encoding coded = run_case(drawn);
    EXPECT_EQ(std::ssize(coded.frames), drawn.frames);
    EXPECT_EQ(decoder_mismatch(coded), "");
    EXPECT_EQ(hrd_fault(drawn, coded), "");
    EXPECT_TRUE(run_case(twin_of(drawn), false).stream == coded.stream);
}

class Sweep : public testing::TestWithParam<uint32_t> {};

TEST_P(Sweep, IsRefusedOrDecodesExactly) {
    check_case(draw_case(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, Sweep, chosen_seeds(), testing::PrintToStringParamName());

// Seeds that once failed. At a constant rate, 1801072 starts a buffer whose first wait leaves room for less than the
// filler's usual spare, 12700079 updates to a wait that fills the buffer, as long as an IDR picture's, and 21501909
// doubles the rate after a first picture that fills the buffer.
INSTANTIATE_TEST_SUITE_P(Regressions, Sweep, testing::Values(1801072u, 12700079u, 21501909u),
                         testing::PrintToStringParamName());

TEST(SweepGenerator, DrawsFewRecordsThatAreRefused) {
    constexpr int count = 1000;
    int refused = 0;
    for (uint32_t seed = 0; seed < count; ++seed) {
        enc_settings settings = draw_case(seed).settings;
        refused += !is_accepted(settings);
    }
    EXPECT_LT(refused, count / 20);
}

}  // namespace
}  // namespace quarnel::test
