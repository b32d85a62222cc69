// Settings that change while an encoding runs.
#include <gmock/gmock.h>

#include <numeric>

#include "streams/rate_case.h"

namespace quarnel::test {
namespace {

using S = enc_settings;
using testing::ElementsAre;

constexpr int update_frame = usual_gop + 5;  ///< so that the second IDR picture is coded, and the third is not

void update(test_encoder& encoder, const enc_settings& settings) {
    ASSERT_EQ(h264QuarnelUpdateSettings(encoder.instance(), &settings), H264Q_OK) << take_messages();
}

encoding encode_with_update(const enc_settings& before, const setting_change& change, content kind, int frames) {
    test_encoder encoder(before);
    encoder.put(kind, update_frame);
    update(encoder, changed(before, {change}));
    encoder.put(kind, frames - update_frame);
    return encoder.finish();
}

/// The frame that the first different access unit belongs to, for streams that are coded in display order.
int first_changed_frame(const encoding& a, const encoding& b) {
    const auto difference = std::mismatch(a.stream.begin(), a.stream.end(), b.stream.begin(), b.stream.end()).first;
    int64_t offset = difference - a.stream.begin();
    int frame = 0;
    for (const auto& unit : a.records_of<h264q_time_stamp_info>(H264Q_INFO_TIME_STAMPS)) {
        if ((offset -= unit.unit_size) < 0) return frame;
        ++frame;
    }
    return -1;
}

const setting_change steady_gops = all_of({set(&S::use_scene_detection, 0), b_pictures(0)});
const setting_change narrow_tools =
    all_of({set(&S::search_range, 7), set(&S::allow_out_of_pic_mvs, 0), set(&S::me_weighted_p_mode, 0)});

TEST(Update, ActsAtTheNextPictureOrAtTheNextIdrPictureOrNever) {
    constexpr int next_idr = 2 * usual_gop;
    constexpr int never = -1;
    const struct {
        const char* name;
        setting_change change;
        int acts_at;
    } cases[] = {
        {"motion", set(&S::me_subpel_mode, H264Q_SUBPEL_FULL), update_frame},
        {"deblocking", set(&S::deblocking_beta_offset, 3), update_frame},
        {"decisions", exact_rate, update_frame},
        {"macroblock kinds",
         all_of({set(&S::enable_inter_4x4, 0), set(&S::enable_inter_8x8, 0), set(&S::enable_inter_16x16, 0)}),
         update_frame},
        {"references", set(&S::num_reference_frames, 2), next_idr},
        {"entropy coding", cavlc, next_idr},
        {"rate", vbr(2 * usual_bit_rate), next_idr},
        {"masking", set(&S::masking_strength_luma, 50), next_idr},
        {"intra only", set(&S::idr_interval, 1), next_idr},
        // The parameter sets in force do not allow these.
        {"search range", set(&S::search_range, 63), next_idr},
        {"vectors beyond the picture", set(&S::allow_out_of_pic_mvs, 1), next_idr},
        {"weighted prediction", set(&S::me_weighted_p_mode, 1), next_idr},
        {"no group", all_of({set(&S::slice_arg, 2), set(&S::write_au_delimiters, 0), field_pictures}), never},
    };
    constexpr int frames = next_idr + 4;
    const enc_settings settings = rate_settings_with({vbr(usual_bit_rate), steady_gops, narrow_tools});
    const encoding unchanged = encode(settings, content::moving, frames);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const encoding coded = encode_with_update(settings, test.change, content::moving, frames);
        EXPECT_EQ(first_changed_frame(unchanged, coded), test.acts_at);
        EXPECT_EQ(decoder_mismatch(coded), "");
    }
}

// Fields in flight cannot become frames: 16 references of this size need level 5, which has no fields (Table A-4).
TEST(Update, ThatWouldTakeAwayTheFieldsIsRefused) {
    const enc_settings settings = changed(
        rate_settings_with({vbr(usual_bit_rate)}),
        {size(1024, 576), field_pictures, set(&S::level_id, H264Q_LEVEL_AUTO), set(&S::num_reference_frames, 2)});
    test_encoder encoder(settings);
    encoder.put(content::moving, 2);
    const enc_settings more_references = changed(settings, {set(&S::num_reference_frames, 16)});
    EXPECT_EQ(h264QuarnelUpdateSettings(encoder.instance(), &more_references), H264Q_FAILED);
    encoder.put(content::moving, 2);
    EXPECT_EQ(decoder_mismatch(encoder.finish()), "");
}

// Tripled frames with B pictures are shown 0.1 s after their removal. Without B pictures, the next removal after the
// update waits that long, and the 0.1 s of the IDR picture: a constant rate brings 0.2 s of bits in the meantime.
TEST(Update, ThatWouldOverflowTheBufferOfAConstantRateIsRefused) {
    // With 3204 bytes the buffer holds what arrives while the picture after the IDR picture waits to be removed, but
    // not what the IDR picture leaves in it besides: the IDR picture is removed later, to share the wait.
    const struct {
        double buffer_seconds;
        bool accepted;
    } cases[] = {{0.15, false}, {(3204 * 8 + 0.5) / usual_bit_rate, true}, {0.25, true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.buffer_seconds);
        const enc_settings settings =
            rate_settings_with({set(&S::use_scene_detection, 0), pulldown(H264Q_PULLDOWN_TRIPLING),
                                cbr(usual_bit_rate, test.buffer_seconds)});
        test_encoder encoder(settings);
        encoder.put(content::moving, update_frame);
        take_messages();
        const enc_settings without_b = changed(settings, {b_pictures(0)});
        EXPECT_EQ(h264QuarnelUpdateSettings(encoder.instance(), &without_b), test.accepted ? H264Q_OK : H264Q_FAILED);
        EXPECT_EQ(take_messages().find("the update is refused") != std::string::npos, !test.accepted);
        encoder.put(content::moving, usual_gop + 2);
        const encoding coded = encoder.finish();
        expect_sound_stream(coded);
        EXPECT_EQ(coded.picture_types().find('B', 2 * usual_gop) == std::string::npos, test.accepted);
    }
}

// A buffer that is full at a removal cannot take a faster constant rate from there: the filler before the switch ends
// up to a byte ahead of the removal, and the new rate brings more in that time. The first picture fills the buffer;
// later ones leave a margin, which a rate twice as fast keeps, and one 40 times as fast does not.
TEST(Update, OfAConstantRateThatWouldOverflowAFullBufferWaits) {
    constexpr int frames = 3 * usual_gop;
    const struct {
        int frames_before;
        int factor;
        int acts_at;  ///< the IDR picture, counted from the update
    } cases[] = {{1, 2, 2}, {update_frame, 2, 1}, {1, 40, 0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.frames_before << " frames, " << test.factor << " times as fast");
        const enc_settings settings =
            rate_settings_with({steady_gops, cbr(usual_bit_rate, 0.16 * test.factor), set(&S::vbv_buffer_fullness, 0)});
        test_encoder encoder(settings);
        encoder.put(content::still, test.frames_before);
        h264QuarnelFlush(encoder.instance(), 0);
        take_messages();
        update(encoder, changed(settings, {cbr(test.factor * usual_bit_rate, 0.16)}));
        encoder.put(content::still, frames);
        const encoding coded = encoder.finish();
        EXPECT_EQ(take_messages().find("the update waits") != std::string::npos, test.acts_at != 1);

        const std::vector<int64_t> rates = values_of(expect_sound_stream(coded), sps_title, "bit_rate_value_minus1[0]");
        const int64_t new_rate = test.factor * usual_bit_rate / 64 - 1;
        const auto first_new = std::find(rates.begin(), rates.end(), new_rate) - rates.begin();
        const int64_t sequences_before = test.frames_before <= usual_gop ? 1 : 2;
        EXPECT_EQ(first_new, test.acts_at == 0 ? std::ssize(rates) : sequences_before + test.acts_at - 1);
    }
}

TEST(Update, SendsNewParameterSetsWithTheNextIdrPicture) {
    const enc_settings before = rate_settings_with({steady_gops, narrow_tools});
    const setting_change wide_tools = all_of({set(&S::search_range, 63), set(&S::allow_out_of_pic_mvs, 1),
                                              set(&S::me_weighted_p_mode, 1), set(&S::num_reference_frames, 2), cavlc});
    const header_trace trace = expect_sound_stream(encode_with_update(before, wide_tools, content::fade, 32));
    EXPECT_THAT(values_of(trace, sps_title, "log2_max_mv_length_vertical"), ElementsAre(5, 5, 8));
    EXPECT_THAT(values_of(trace, sps_title, "motion_vectors_over_pic_boundaries_flag"), ElementsAre(0, 0, 1));
    EXPECT_THAT(values_of(trace, sps_title, "max_num_ref_frames"), ElementsAre(4, 4, 2));
    EXPECT_THAT(values_of(trace, pps_title, "weighted_pred_flag"), ElementsAre(0, 0, 1));
    EXPECT_THAT(values_of(trace, pps_title, "entropy_coding_mode_flag"), ElementsAre(1, 1, 0));
}

/// An update in every GOP, over pictures that leave the buffer full, or drain it.
encoding encode_through(const enc_settings& first, const std::vector<setting_change>& updates, bool flushes = false) {
    constexpr content kinds[] = {content::still, content::cuts, content::fade};
    test_encoder encoder(first);
    encoder.put(content::black, usual_gop / 2);
    enc_settings settings = first;
    for (size_t i = 0; i < updates.size(); ++i) {
        update(encoder, settings = changed(settings, {updates[i]}));
        if (flushes) h264QuarnelFlush(encoder.instance(), 0);
        encoder.put(kinds[i % std::size(kinds)], usual_gop);
    }
    return encoder.finish();
}

/// Every step between constant and variable, fast and slow, large and small.
const std::vector<setting_change> new_buffers = {
    cbr(4 * usual_bit_rate, 0.25), cbr(usual_bit_rate, 0.25),    vbr(usual_bit_rate, 1), vbr(4 * usual_bit_rate, 0.25),
    cbr(usual_bit_rate / 2, 1),    vbr(3 * usual_bit_rate, 0.2), cbr(usual_bit_rate, 2), cbr(3 * usual_bit_rate, 0.5)};

TEST(Update, KeepsTheHrdAcrossNewRatesAndBuffers) {
    for (const bool flushes : {false, true}) {
        SCOPED_TRACE(flushes);
        const encoding coded =
            encode_through(rate_settings_with({set(&S::use_scene_detection, 0)}), new_buffers, flushes);
        const hrd_run run = simulate_hrd(expect_sound_stream(coded));
        ASSERT_EQ(run.units.size(), coded.pictures.size());
        EXPECT_EQ(run.units.back().bit_rate, 3 * usual_bit_rate);
        for (size_t i = 1; i < run.units.size(); ++i) {
            EXPECT_NEAR(run.units[i].removal - run.units[i - 1].removal, 0.04, 1e-9) << i;
            EXPECT_FALSE(run.units[i].is_late()) << i;
        }
    }
}

TEST(Update, KeepsTheFullnessAndMeetsTheNewRate) {
    const enc_settings before = rate_settings_with({steady_gops, set(&S::vbv_buffer_fullness, 60)});
    const encoding coded = encode_with_update(before, cbr(2 * usual_bit_rate), content::moving, 10 * usual_gop);
    const header_trace trace = expect_sound_stream(coded);
    const auto buffers = coded.records_of<h264q_buffer_info>(H264Q_INFO_BUFFER);
    constexpr int percent_per_frame = 4;
    EXPECT_NEAR(buffers[2 * usual_gop].fullness_before, buffers[2 * usual_gop - 1].fullness_after + percent_per_frame,
                1);
    const double bits = 8.0 * std::accumulate(trace.packet_sizes.begin() + 2 * usual_gop, trace.packet_sizes.end(), 0);
    EXPECT_NEAR(bits / (8 * usual_gop * 0.04) / (2 * usual_bit_rate), 1, 0.07);
}

TEST(Update, ShowsPicturesInOrderAcrossNewGopStructures) {
    const std::vector<setting_change> structures = {b_pictures(0), b_pictures(3, true, true), b_pictures(1),
                                                    b_pictures(0), b_pictures(2)};
    for (const setting_change& scan : {all_of({}), field_pictures}) {
        const encoding coded = encode_through(rate_settings_with({set(&S::use_scene_detection, 0), scan}), structures);
        hrd_run run = simulate_hrd(expect_sound_stream(coded));
        EXPECT_THAT(coded.picture_types(), testing::HasSubstr("IPPPPPPPPPPPIBBP"));

        // fixed_frame_rate_flag allows a pause in the output only before an IDR picture.
        std::sort(run.units.begin(), run.units.end(), [](auto& a, auto& b) { return a.output < b.output; });
        for (size_t i = 1; i < run.units.size(); ++i) {
            const picture_record& picture = coded.pictures[run.units[i].packet].record;
            if (picture.is_idr()) continue;
            EXPECT_NEAR(run.units[i].output - run.units[i - 1].output, 0.02 * picture.ticks, 1e-9) << i;
        }
    }
}

TEST(Update, StartsAndEndsRateControl) {
    const setting_change constant_qp = all_of({set(&S::bit_rate_mode, H264Q_RATE_CONSTANT_QP), qp(30)});
    const encoding coded = encode_through(rate_settings_with({set(&S::use_scene_detection, 0)}),
                                          {constant_qp, cbr(usual_bit_rate), constant_qp});
    EXPECT_THAT(values_of(expect_sound_stream(coded), sps_title, "nal_hrd_parameters_present_flag"),
                ElementsAre(1, 0, 1, 0));
    EXPECT_EQ(coded.pictures.back().record.qp_avg, 30);
}

TEST(Update, GivesTheSameBytesOnAnyThreads) {
    std::vector<setting_change> updates = {all_of({cbr(3 * usual_bit_rate, 0.3), set(&S::me_weighted_p_mode, 0)}),
                                           all_of({vbr(usual_bit_rate), cavlc, set(&S::masking_strength_contrast, 50)}),
                                           all_of({b_pictures(0), set(&S::use_deblocking_filter, 0)})};
    const encoding alone = encode_through(rate_settings_with({set(&S::use_worker_thread, 0)}), updates);
    const encoding spread = encode_through(rate_settings_with({set(&S::num_threads, 4)}), updates);
    EXPECT_TRUE(alone.stream == spread.stream);
    expect_sound_stream(spread);
}

}  // namespace
}  // namespace quarnel::test
