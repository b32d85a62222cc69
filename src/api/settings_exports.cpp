// The exported functions that need no instance: presets, the validator, parameter sets and facts about the library.
#include <cstring>
#include <string_view>

#include "api/instance.h"
#include "settings/conversion.h"
#include "settings/frame_rate.h"
#include "settings/presets.h"
#include "settings/validator.h"

namespace quarnel {
namespace {

constexpr uint32_t media_kind = 4;
constexpr uint32_t codec_kind = 1;

/// Without a terminating zero. Returns the end.
char* put_text(void* out, std::string_view text) {
    char* const start = static_cast<char*>(out);
    return start + text.copy(start, text.size());
}

// Handed to the host by h264QuarnelGetAPIExt. The caller must supply room for the chosen item, as
// no size is passed. Numbers are written with memcpy, so `out` need not be aligned.
int32_t api_get_info(uint32_t what, void* out) {
    if (!out) return H264Q_FAILED;
    switch (what) {
        // The inner call returns the end of the vendor name, where the outer one continues.
        case H264Q_ABOUT_PRODUCT: put_text(put_text(out, vendor_name), " AVC/H.264 Encoder"); break;
        case H264Q_ABOUT_MEDIA_KIND: std::memcpy(out, &media_kind, sizeof media_kind); break;
        case H264Q_ABOUT_CODEC_KIND: std::memcpy(out, &codec_kind, sizeof codec_kind); break;
        case H264Q_ABOUT_VERSION: put_text(out, QUARNEL_VERSION); break;
        case H264Q_ABOUT_PLATFORM: put_text(out, "VXPLATFORM_X64"); break;
        default: return H264Q_FAILED;
    }
    return H264Q_OK;
}

}  // namespace

// Loads the engine's defaults first, so a field that the conversion does not set keeps its
// default. The default input description is replaced entirely by the host's.
int api_set_settings(IAVCEncoder& engine, const enc_settings& settings, internal_settings& converted) {
    input_description description;
    engine.GetDefaultSettings(&converted, &description);
    api_convert_settings(settings, converted);
    description = api_input_description(settings);
    return engine.SetSettings(&converted, &description);
}

}  // namespace quarnel

using namespace quarnel;

// Null settings give a null result instead of a preset name.
const char* h264QuarnelDefaults(enc_settings* settings, int32_t preset, int32_t pal) {
    return settings ? preset_defaults(*settings, preset, pal != 0) : nullptr;
}

const char* h264QuarnelDefaultsExt(enc_settings* settings, int32_t preset, int32_t pal, int32_t width, int32_t height,
                                   double frame_rate) {
    return settings ? preset_defaults_ext(*settings, preset, pal != 0, width, height, frame_rate) : nullptr;
}

void h264QuarnelPerformance(enc_settings* settings, uint32_t, uint32_t level) {
    if (settings) preset_performance_level(*settings, level);
}

// Changes the caller's frame rate fields in place before validating, so that the validator sees
// the normalized form. Null settings still reach the validator.
int32_t h264QuarnelChkSettings(resource_callback get, enc_settings* settings, uint32_t options, uint32_t) {
    if (settings) api_normalize_frame_rate(*settings);
    return chk_validate_settings(get, settings, options);
}

// Uses a temporary engine that is destroyed on return, so no instance is needed and no encoding is
// started. The caller's settings have their frame rate normalized in place, and `size` is passed
// to the engine with the buffer.
int32_t h264QuarnelGetParSets(void*, enc_settings* settings, uint8_t* buffer, uint32_t* size) {
    if (!settings || !buffer || !size) return H264Q_FAILED;
    return api_guarded([&] {
        const engine_hooks no_hooks{};
        const std::unique_ptr<IAVCEncoder> engine = enc_create(no_hooks);
        api_normalize_frame_rate(*settings);
        internal_settings converted;
        if (api_set_settings(*engine, *settings, converted) != result_ok) return H264Q_FAILED;
        return engine->GetParameterSets(buffer, size) == result_ok ? H264Q_OK : H264Q_FAILED;
    });
}

int32_t h264QuarnelGetMaxBitrate(const void*) {
    return 0;
}

// The function is returned under a generic pointer type, so the host must cast it back to the
// signature of api_get_info before calling it. An unknown id gives null.
h264q_function h264QuarnelGetAPIExt(uint32_t id) {
    return id == H264Q_EXT_GET_INFO ? reinterpret_cast<h264q_function>(api_get_info) : nullptr;
}
