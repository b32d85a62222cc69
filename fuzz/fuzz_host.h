// A host for the fuzzers: it reads every byte that it is given, and holds the library to its promises.
#pragma once

#include <optional>

#include <memory>

#include "fuzzer.h"
#include "h264quarnel.h"
#include "settings/internal_settings.h"
#include "support/pictures.h"

namespace quarnel::fuzz {

/// Instrumented coding is slow, so no larger picture is coded.
inline bool is_small(int64_t width, int64_t height) {
    return width * height <= 64 * 64;
}

/// To four macroblocks; for AVC-Intra to the ten rows of them that the validator wants for ten slices.
void shrink(enc_settings& settings);

/// Printers that format their message, for the sanitizers to see, and drop it.
h264q_function silent_printers(const char* name);

/// A preset, shrunk, on one thread and at constant QP.
enc_settings small_settings(int preset);

/// Lets the validator correct the record until it passes; returns whether it does.
bool correct(enc_settings& settings, uint32_t options = 0);

/// An output_stream that keeps what it is sent.
struct recorder {
    recorder();

    output_stream calls{};
    std::vector<bytes> units;
    bytes statistics;                       ///< as a two-pass statistics object: what is written, and what is read
    std::optional<uint32_t> declared_size;  ///< the size that the object claims, when not that of `statistics`
};

class host {
public:
    explicit host(const enc_settings& settings);

    /// Null when New refused the settings.
    enc_instance* instance() const { return instance_.get(); }

    /// Between New and start(): the settings that no export reaches. False when the engine refuses them.
    bool set_engine_settings(internal_settings settings, input_description description);

    // These must succeed.
    void start(uint32_t options = 0, void** values = nullptr);
    /// Moving content beside noise and saturated blocks.
    void put_pictures(int count);
    void put_message(uint16_t code, std::span<const uint8_t> data);
    /// Returns the units since start().
    std::vector<bytes> finish();

private:
    recorder output_;
    test::picture_format format_;
    int frames_put_ = 0;
    std::unique_ptr<enc_instance, decltype(&h264QuarnelFree)> instance_;
};

std::vector<bytes> encode(const enc_settings& settings, int frame_count);

}  // namespace quarnel::fuzz
