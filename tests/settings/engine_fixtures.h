// Engine settings for tests: the presets as the engine sees them, and a container that is ready to code.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "settings/clamp.h"
#include "settings/conversion.h"
#include "settings/core_settings.h"
#include "settings/frame_rate.h"
#include "settings/presets.h"

namespace quarnel::test {

// Builds host presets, turns them into the pair of records that the engine reads, and starts a
// container from that pair. A record from host_preset goes through converted, where its timing is
// made to agree before the two halves are filled, and then to started, which checks the pair,
// stores it and derives the rest, in that order.
struct engine_records {
    internal_settings settings;
    input_description description;

    int check() { return seq_check_settings(settings, description); }
};

inline enc_settings host_preset(int video_type, bool pal = true) {
    enc_settings host{};
    preset_defaults(host, video_type, pal);
    return host;
}

inline engine_records converted(enc_settings host) {
    // Must come first: the description and the conversion below both read the timing. Only the
    // local copy changes.
    api_normalize_frame_rate(host);
    engine_records records{{}, api_input_description(host)};
    api_convert_settings(host, records.settings);
    return records;
}

inline void for_each_preset(const std::function<void(const enc_settings&)>& visit) {
    for (int type = 0; type <= H264Q_TYPE_MAX; ++type) {
        for (const bool pal : {false, true}) {
            // The last pass stands for the disc preset, whose number lies beyond the run.
            const int preset = type == H264Q_TYPE_MAX ? H264Q_TYPE_REDUNDANT_DISC : type;
            SCOPED_TRACE("video type " + std::to_string(preset) + (pal ? " PAL" : " NTSC"));
            visit(host_preset(preset, pal));
        }
    }
}

/// Throws for settings that the engine refuses.
inline std::unique_ptr<core_settings> started(engine_records records) {
    if (records.check() != result_ok) throw std::invalid_argument("the settings are refused");
    auto core = std::make_unique<core_settings>();
    seq_put_settings(*core, &records.settings, &records.description);
    // Derivation reads what seq_put_settings stored, so it cannot move up.
    seq_derive_all(*core);
    return core;
}

}  // namespace quarnel::test
