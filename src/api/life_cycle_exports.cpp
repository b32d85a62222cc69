// The exported functions that create an instance, start and end its encodings, and destroy it.
#include <cstdio>
#include <new>

#include "api/instance.h"
#include "base/platform.h"
#include "settings/conversion.h"

namespace quarnel {
namespace {

constexpr const char* summary_rule = "--------------------------------------------------------------------------------";

template <typename... Arguments>
void log_life_cycle(enc_instance& instance, const char* format, Arguments... arguments) {
    instance.printers.dbg_printf(&instance, H264Q_DEBUG_LIFE_CYCLE, format, arguments...);
}

// The stream pointer doubles as the running flag: start_encoding sets it as its last step and
// close_encoding clears it.
bool is_running(const enc_instance* instance) {
    return instance && instance->stream;
}

// ---- New and Init ----

void print_banner(h264q_printer print) {
    print("Creating %s H.264/AVC video encoder ...", vendor_name);
    print("  Version:  %s", QUARNEL_VERSION);
    print("  Platform: %s", platform_name);
}

// Both hooks pass the message through "%s", so a percent sign in it is not read as a format. The
// note hook captures the instance by reference and must not be called once the instance is gone.
int32_t create_engine(enc_instance& instance) {
    instance.hooks.warn = [warn = instance.printers.wrn_printf](const char* message) { warn("%s", message); };
    instance.hooks.note = [&instance](const char* message) {
        instance.printers.dbg_printf(&instance, H264Q_DEBUG_REQUANT, "%s", message);
    };
    instance.engine = enc_create(instance.hooks);
    return H264Q_OK;
}

// Works on a copy of the host's settings, because h264QuarnelChkSettings normalizes the frame rate
// in place and the host's structure must stay as it was. Null settings go to the check as null,
// and the dereference after it relies on the check failing for them.
int32_t configure(enc_instance& instance, resource_callback get, const enc_settings* host_settings) {
    std::optional<enc_settings> settings;
    if (host_settings) settings = *host_settings;
    if (h264QuarnelChkSettings(get, settings ? &*settings : nullptr, 0, 0) != H264Q_OK) {
        log_life_cycle(instance, "H.264/AVC: \t \t check settings failed.");
        return H264Q_FAILED;
    }
    if (api_set_settings(*instance.engine, *settings, instance.settings) != result_ok) {
        instance.printers.err_printf("H.264/AVC Error: the settings cannot be met.");
        log_life_cycle(instance, "H.264/AVC: \t \t set settings failed.");
        return H264Q_FAILED;
    }
    instance.fullness_units = settings->vbv_buffer_units;
    return H264Q_OK;
}

// Clearing the stream makes is_running false, so Flush and Done fail until the next successful
// Init. The engine itself stays, ready to be started again.
void close_encoding(enc_instance& instance) {
    instance.engine->Close();
    instance.stream = nullptr;
}

// Closes whatever was running first, so Init may follow Init without a Done between them. The
// stream is stored last: if the settings are refused, the instance stays closed.
int32_t start_encoding(enc_instance& instance, output_stream& stream, uint32_t options, void* const* values) {
    close_encoding(instance);
    instance.options = {};
    instance.bytes_delivered = 0;
    instance.stream_refused = false;

    IAVCEncoder& engine = *instance.engine;
    input_description description;
    // Fetches the settings from the engine because h264QuarnelUpdateSettings changes them there
    // and leaves instance.settings alone. The init options are then applied on top and handed back
    // through SetSettings, which has to happen before Start.
    engine.GetSettings(&instance.settings, &description);
    api_read_init_options(instance, options, values);
    // Going on without them would leave the engine pointing at the two-pass data of an earlier encoding.
    if (engine.SetSettings(&instance.settings, &description) != result_ok) return H264Q_FAILED;
    engine.Start(instance.printers.malloc, instance.printers.free, &instance.callback, sizeof(picture_user_data));
    instance.stream = &stream;
    return H264Q_OK;
}

// ---- Flush and Done ----

/// Delivers what is held back and ends the sequence, or drops it. Fails when it had to drop what the host wanted.
int32_t drain(enc_instance& instance, bool abort) {
    IAVCEncoder& engine = *instance.engine;
    // The end of the sequence is written only after a successful flush, since it must follow the
    // last picture. If either step fails, control falls through to Abort.
    if (!abort && engine.Flush() == result_ok && engine.WriteEndOfSequence() == result_ok) return H264Q_OK;
    engine.Abort();
    if (abort) return H264Q_OK;
    // When the stream refused, OnOutput has already printed an error, so a second one with a
    // different cause would mislead.
    if (!instance.stream_refused)
        instance.printers.err_printf("H.264/AVC Error: encoding stopped: out of memory, or encoded input too large.");
    return H264Q_FAILED;
}

// Removes the statistics file only after the encoding pass; in another pass it is left on disk.
// The two-pass object is told of the end in either case.
void end_two_pass(enc_instance& instance) {
    const internal_settings& settings = instance.settings;
    if (settings.Pass == pass_encoding && !settings.StatFile.empty()) std::remove(settings.StatFile.c_str());
    if (instance.two_pass.object) api_send_info(*instance.two_pass.object, H264Q_STATS_END);
}

// The engine's bit counts are scaled for display: 16,000,000 bits print as 16000.00 kbits and
// 2000.00 kbytes. Elapsed time is in milliseconds, so 2500 prints as 2.50 seconds.
void print_summary(const enc_instance& instance) {
    enc_stats stats;
    instance.engine->GetStatistics(&stats);
    const h264q_printer print = instance.printers.inf_printf;
    print("\nH.264 Encoding Done.");
    print(summary_rule);
    print("Frames: %d incoming, %d encoded", static_cast<int>(stats.frames_received),
          static_cast<int>(stats.frames_encoded));
    print("Bits written: %.2f kbits (%.2f kbytes)", stats.bits_written / 1000, stats.bits_written / 8000);
    print("Avg. Bitrate: %.2f kbits per second", stats.average_bit_rate / 1000);
    if (instance.settings.CalcQuality) {
        const auto& psnr = stats.overall_psnr;
        print("Overall PSNR: Y=%.2f U=%.2f V=%.2f", psnr[quality_y], psnr[quality_u], psnr[quality_v]);
    }
    print("Time elapsed: %.2f seconds", static_cast<double>(stats.elapsed_time) / 1000);
    print(summary_rule);
}

}  // namespace
}  // namespace quarnel

using namespace quarnel;

// The host owns the returned instance and gives it back to h264QuarnelFree. A failure after the
// allocation leads to the Free call at the end and a null result, so a half-built instance never
// reaches the host.
enc_instance* h264QuarnelNew(resource_callback get, const enc_settings* settings) {
    enc_instance* const instance = new (std::nothrow) enc_instance(api_resolve_callbacks(get));
    if (!instance) return nullptr;
    print_banner(instance->printers.inf_printf);
    log_life_cycle(*instance, "H.264/AVC: Creating new encoder instance ...");

    // The order matters: configure dereferences the engine that create_engine stores.
    if (api_guarded([&] { return create_engine(*instance); }) != H264Q_OK) {
        log_life_cycle(*instance, "H.264/AVC: \t \t failed to create encoder engine.");
    } else if (api_guarded([&] { return configure(*instance, get, settings); }) == H264Q_OK) {
        return instance;
    }
    h264QuarnelFree(instance);
    return nullptr;
}

int32_t h264QuarnelInit(enc_instance* instance, output_stream* stream, uint32_t options, void** values) {
    if (!instance) return H264Q_FAILED;
    log_life_cycle(*instance, "H.264/AVC: Initalizing encoder instance ...");
    // A stream needs these three callbacks, while its info callback may be null, as send_record
    // tests for it. The test precedes start_encoding, so a rejected stream leaves a running
    // encoding undisturbed.
    if (!stream || !stream->request || !stream->confirm || !stream->chunk_size) return H264Q_FAILED;
    const int32_t result = api_guarded([&] { return start_encoding(*instance, *stream, options, values); });
    if (result != H264Q_OK) log_life_cycle(*instance, "H.264/AVC: \t \t failed.");
    return result;
}

// Converts the host's settings against those in force in the engine, then passes the input
// description back unchanged. It does not require a running encoding.
int32_t h264QuarnelUpdateSettings(enc_instance* instance, const enc_settings* settings) {
    if (!instance || !settings) return H264Q_FAILED;
    return api_guarded([&] {
        internal_settings current;
        input_description description;
        instance->engine->GetSettings(&current, &description);
        internal_settings updated = api_convert_update(*settings, current);
        return instance->engine->UpdateSettings(&updated, &description) == result_ok ? H264Q_OK : H264Q_FAILED;
    });
}

int32_t h264QuarnelGetVBVState(enc_instance* instance) {
    if (!instance) return -1;
    enc_stats stats;
    instance->engine->GetStatistics(&stats);
    return stats.fullness_after;
}

// Leaves the stream set, so the instance still counts as running and Done is still needed. The
// message says Abort after a refusal too, because OnOutput then refuses further units.
int32_t h264QuarnelFlush(enc_instance* instance, uint32_t abort) {
    if (!is_running(instance)) return H264Q_FAILED;
    return api_guarded([&] {
        instance->printers.inf_printf(abort || instance->stream_refused ? "H.264/AVC: Abort" : "H.264/AVC: Flush");
        return drain(*instance, abort != 0);
    });
}

int32_t h264QuarnelDone(enc_instance* instance, uint32_t abort) {
    if (!is_running(instance)) return H264Q_FAILED;
    return api_guarded([&] {
        log_life_cycle(*instance, "H.264/AVC: %s encoding session ...", abort ? "Aborting" : "Finishing");
        // The result is kept rather than returned at once, so that a failed drain still closes the
        // encoding, ends the two-pass work and prints the summary.
        const int32_t result = drain(*instance, abort != 0);
        close_encoding(*instance);
        end_two_pass(*instance);
        print_summary(*instance);
        return result;
    });
}

// Does not call drain: a host that wants the pictures still held back calls Done first.
void h264QuarnelFree(enc_instance* instance) {
    if (!instance) return;
    log_life_cycle(*instance, "H.264/AVC: Destroying encoder instance ...");
    delete instance;
}
