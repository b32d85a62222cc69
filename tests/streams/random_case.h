// An encoding drawn from a seed: all settings together, awkward content, and what the host does half-way.
#pragma once

#include <optional>
#include <string>

#include "settings/internal_settings.h"
#include "support/test_encoder.h"

namespace quarnel::test {

struct engine_assignment {
    const char* name;
    int32_t internal_settings::*field;
    int32_t value;
};

struct random_case {
    enc_settings settings{};  ///< as drawn: the validator has not seen them

    // What no host's record can say.
    std::vector<engine_assignment> engine_settings;
    std::string scaling_file;  ///< the text of the file, or empty
    std::string offsets_file;

    content kind = content::moving;
    content later_kind = content::moving;
    int frames = 0;
    int turning_frame = 0;  ///< here `later_kind` begins, after the flush and the update
    bool flushes = false;
    bool starts_chapter = false;
    bool has_two_passes = false;
    std::optional<enc_settings> update;
};

/// The same on every machine.
random_case draw_case(uint32_t seed);

/// Names every setting in which the case differs from the High preset.
std::string describe(const random_case& drawn);

}  // namespace quarnel::test
