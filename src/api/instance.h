// The handle that the host holds, and what the exported functions share.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "api/engine_interface.h"
#include "api/video_callback.h"
#include "settings/printers.h"

namespace quarnel {

/// Two passes through the host's statistics object. The engine's settings point into it.
struct two_pass_state {
    output_stream* object = nullptr;
    std::vector<uint8_t> first_pass_data;
    std::array<uint8_t, 1024> record{};  ///< rate control leaves each picture's record here, the callback sends it
    uint32_t record_size = 0;
};

/// The options that hold for every later picture. The pointers are the host's.
struct standing_options {
    const chapter_list* chapters = nullptr;
    preview_frame* preview = nullptr;
    const picture_user_data* user_record = nullptr;
    bool alpha_stays = false;  ///< the look-ahead ring keeps the last alpha plane given, not the host
    uint32_t field_adjustment = 0;
};

}  // namespace quarnel

struct enc_instance {
    explicit enc_instance(const quarnel::callback_table& table) : printers(table), callback(*this) {}
    /// The worker calls back into the whole instance, so it is stopped first.
    ~enc_instance() {
        if (engine) engine->Close();
    }

    const quarnel::callback_table printers;
    quarnel::engine_hooks hooks;
    quarnel::CStdVideoCallback callback;
    std::unique_ptr<quarnel::IAVCEncoder> engine;

    // The host's thread's.
    quarnel::internal_settings settings;  ///< as of Init
    int32_t fullness_units = 0;           ///< vbv_buffer_units, as of New
    quarnel::standing_options options;

    // Set by Init, then the callback's.
    output_stream* stream = nullptr;  ///< null unless an encoding runs
    quarnel::two_pass_state two_pass;
    uint32_t bytes_delivered = 0;
    std::atomic<bool> stream_refused = false;
};

namespace quarnel {

inline constexpr const char* vendor_name = "Vorentis (Tambrel)";

/// The body of an export: no exception may reach the host, and the only ones thrown tell of scarce memory or threads.
template <typename Body>
int32_t api_guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return H264Q_FAILED;
    }
}

/// Gives the engine the host's record, which has been through api_normalize_frame_rate, by way of `converted`.
int api_set_settings(IAVCEncoder& engine, const enc_settings& settings, internal_settings& converted);

/// The entries of an export's `values`, each of which belongs to one of its option flags.
class option_cursor {
public:
    option_cursor(uint32_t options, void* const* values) : options_(options), next_(values) {}

    /// When the flag is set and there is an array, `value` becomes the next entry, null or not.
    template <typename Value>
    void replace(uint32_t flag, Value*& value) {
        if (gives(flag)) value = static_cast<Value*>(*next_++);
    }

    bool gives(uint32_t flag) const { return (options_ & flag) && next_; }

    /// The next entry, or null when the option is not given.
    template <typename Value>
    Value* take(uint32_t flag) {
        Value* value = nullptr;
        replace(flag, value);
        return value;
    }

private:
    const uint32_t options_;
    void* const* next_;
};

/// Sets the two-pass fields of the instance's settings, talking to the statistics object, and the chapter list.
void api_read_init_options(enc_instance& instance, uint32_t options, void* const* values);

/// For "%c%c%c%c".
using fourcc_letters = std::array<uint8_t, 4>;

inline fourcc_letters letters_of(uint32_t fourcc) {
    fourcc_letters letters{};
    for (size_t i = 0; i < letters.size(); ++i) letters[i] = static_cast<uint8_t>(fourcc >> 8 * i);
    return letters;
}

}  // namespace quarnel
