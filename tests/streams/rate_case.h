// What the tests of rate-controlled streams share: settings for small pictures, and the judgement of the result.
#pragma once

#include "streams/stream_case.h"
#include "support/hrd_check.h"

namespace quarnel::test {

/// A constant rate is the peak rate; otherwise the peak is half as high again.
inline setting_change rate(int mode, int bit_rate, double buffer_seconds = 1) {
    return [=](enc_settings& settings) {
        settings.bit_rate_mode = mode;
        settings.bit_rate = bit_rate;
        settings.max_bit_rate = mode == H264Q_RATE_CBR ? bit_rate : bit_rate * 3 / 2;
        settings.bit_rate_buffer_size = static_cast<int32_t>(settings.max_bit_rate * buffer_seconds / 8);
        settings.hrd_maintain = 1;
    };
}

inline setting_change cbr(int bit_rate, double buffer_seconds = 1) {
    return rate(H264Q_RATE_CBR, bit_rate, buffer_seconds);
}

inline setting_change vbr(int bit_rate, double buffer_seconds = 1) {
    return rate(H264Q_RATE_VBR, bit_rate, buffer_seconds);
}

inline setting_change frame_rate(double frames_per_second) {
    return [=](enc_settings& settings) { settings.frame_rate = frames_per_second; };
}

/// The frame rate is the one that results.
inline setting_change pulldown(int mode) {
    return all_of({frame_rate(30000 / 1001.0), set(&enc_settings::video_pulldown_flag, mode)});
}

inline const setting_change field_pictures = interlaced(H264Q_INTERLACE_FIELDS);
inline const setting_change mbaff_frames = interlaced(H264Q_INTERLACE_MBAFF);
inline const setting_change live = set(&enc_settings::live_mode, 1);

inline constexpr int usual_bit_rate = 128000;
inline constexpr int usual_gop = 12;

/// 96x64 at 25 frames per second and a constant rate, in closed GOPs with two B pictures, on one thread.
inline enc_settings rate_settings_with(const std::vector<setting_change>& changes) {
    enc_settings settings = constant_qp_settings(96, 64);
    settings.idr_interval = usual_gop;
    settings.num_threads = 1;
    cbr(usual_bit_rate)(settings);
    return changed(settings, changes);
}

/// A run of frames of one content.
struct scene {
    content kind;
    int frames;
};

inline encoding encode_scenes(const enc_settings& settings, const std::vector<scene>& scenes, uint32_t init_options = 0,
                              void** values = nullptr) {
    test_encoder encoder(settings, init_options, values);
    for (const scene& next : scenes) encoder.put(next.kind, next.frames);
    return encoder.finish();
}

/// The stream's bits per second over the whole run.
inline double bit_rate_of(const encoding& coded, double frame_rate) {
    double seconds = 0;
    for (const kept_picture& picture : coded.pictures) seconds += picture.record.ticks / (2 * frame_rate);
    return 8.0 * static_cast<double>(coded.stream.size()) / seconds;
}

/// Decodes exactly, and keeps the HRD if it announces one. Returns the stream's headers.
inline header_trace expect_sound_stream(const encoding& coded, bool live_mode = false) {
    header_trace trace;
    EXPECT_EQ(decoder_mismatch(coded, &trace), "");
    EXPECT_EQ(hrd_violation(coded, trace, live_mode), "");
    return trace;
}

/// One value from each unit of that title that has it.
inline std::vector<int64_t> values_of(const header_trace& trace, std::string_view title, std::string_view name) {
    std::vector<int64_t> values;
    for (const traced_unit& unit : trace.all(title)) {
        if (unit.has(name)) values.push_back(unit[name]);
    }
    return values;
}

}  // namespace quarnel::test
