/*
 * Drives the encoder as a host would and keeps what it delivers. A host makes the instance,
 * start() gives it the recorder's callbacks and reads the picture format back from the engine,
 * put_pictures() and put_message() feed it, and finish() ends the encoding and hands over the
 * units. New may refuse the settings, so a caller that is unsure of them checks instance() before
 * going on.
 */
#include "fuzz_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "api/instance.h"

namespace quarnel::fuzz {
namespace {

[[gnu::format(printf, 1, 2)]] void format_and_drop(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
}

recorder& recorder_of(output_stream* stream) {
    // Valid only while `calls` is the first member of recorder, so that both share one address.
    return *reinterpret_cast<recorder*>(stream);
}

uint32_t take_record(output_stream* stream, uint32_t, uint32_t id, void* record, uint32_t size) {
    bytes& statistics = recorder_of(stream).statistics;
    auto* const first = static_cast<uint8_t*>(record);
    // Reads all `size` bytes of the record, even for the ids that the switch ignores.
    const bytes copy(first, first + size);
    const uint32_t statistics_size =
        recorder_of(stream).declared_size.value_or(static_cast<uint32_t>(statistics.size()));
    switch (id) {
        case H264Q_STATS_WRITE: statistics.insert(statistics.end(), copy.begin(), copy.end()); break;
        case H264Q_STATS_DATA_SIZE: std::memcpy(record, &statistics_size, sizeof statistics_size); break;
        // With declared_size 100 and 40 bytes stored, 40 are copied and the rest of the buffer is
        // left alone.
        case H264Q_STATS_READ: std::copy_n(statistics.begin(), std::min<size_t>(size, statistics.size()), first); break;
        default: break;
    }
    // Zero also answers H264Q_STATS_HAS_DATA, so a first pass is claimed even when `statistics` is
    // empty.
    return 0;
}

}  // namespace

h264q_function silent_printers(const char* name) {
    const std::string_view wanted = name;
    const bool is_printer = wanted == "err_printf" || wanted == "wrn_printf" || wanted == "inf_printf";
    return is_printer ? reinterpret_cast<h264q_function>(format_and_drop) : nullptr;
}

void shrink(enc_settings& settings) {
    // The choice depends on video_type, so the preset must be filled in before.
    const bool intra =
        settings.video_type == H264Q_TYPE_INTRA_CLASS_50 || settings.video_type == H264Q_TYPE_INTRA_CLASS_100;
    settings.def_horizontal_size = intra ? 16 : 32;
    settings.def_vertical_size = intra ? 160 : 32;
}

enc_settings small_settings(int preset) {
    // Zeroed because the AVC-Intra presets keep a size and frame rate that the record already
    // holds.
    enc_settings settings{};
    h264QuarnelDefaults(&settings, preset, 1);
    shrink(settings);
    settings.num_threads = 1;
    // Without a worker the callbacks run on the host's thread alone, so the recorder needs no
    // lock.
    settings.use_worker_thread = 0;
    settings.bit_rate_mode = H264Q_RATE_CONSTANT_QP;
    return settings;
}

bool correct(enc_settings& settings, uint32_t options) {
    constexpr int max_rounds = 8;
    for (int round = 0; round < max_rounds; ++round) {
        // One correction may break another rule, so only a round that finds nothing to correct
        // counts as success.
        if (h264QuarnelChkSettings(silent_printers, &settings, H264Q_CHECK_ADJUST | options, 0) == H264Q_OK)
            return true;
    }
    return false;
}

recorder::recorder() {
    // Claiming the whole unit as one chunk makes a single request enough, and that request returns
    // the copy made here for the library to fill.
    calls.chunk_size = [](output_stream* stream, const uint8_t* unit, uint32_t size) {
        recorder_of(stream).units.emplace_back(unit, unit + size);
        return static_cast<int32_t>(size);
    };
    calls.request = [](output_stream* stream, uint32_t) { return recorder_of(stream).units.back().data(); };
    calls.confirm = [](output_stream*, uint32_t size) { return size; };
    calls.info = take_record;
}

// instance_ is declared after output_ and so destroyed first: an encoding that Free aborts still
// has its recorder.
host::host(const enc_settings& settings) : instance_(h264QuarnelNew(silent_printers, &settings), h264QuarnelFree) {}

bool host::set_engine_settings(internal_settings settings, input_description description) {
    return instance_->engine->SetSettings(&settings, &description) == result_ok;
}

void host::start(uint32_t options, void** values) {
    require(h264QuarnelInit(instance(), &output_.calls, options, values) == H264Q_OK, "accepted settings start");
    internal_settings settings;
    input_description description;
    instance_->engine->GetSettings(&settings, &description);
    format_ = {description.width, description.height, settings.format(), settings.BitDepthLuma};
    frames_put_ = 0;
}

void host::put_pictures(int count) {
    constexpr test::content contents[] = {test::content::moving, test::content::moving, test::content::woven,
                                          test::content::noise, test::content::saturated};
    for (; count > 0; --count, ++frames_put_) {
        // The cycle counts from start(), not from each call: after three pictures, the next call
        // goes on with noise, then saturated.
        const test::content kind = contents[frames_put_ % std::size(contents)];
        const test::host_picture picture = pack_for_host(make_picture(kind, format_, frames_put_));
        require(h264QuarnelPutFrame(instance(), picture.bytes.data(), picture.stride, picture.width, picture.height,
                                    picture.fourcc, 0, nullptr) == H264Q_OK,
                "a picture is taken");
    }
}

void host::put_message(uint16_t code, std::span<const uint8_t> data) {
    const bytes copy(data.begin(), data.end());  // gone after the call, and with nothing readable around it
    input_message message{code, 0, static_cast<uint32_t>(copy.size()), copy.data()};
    void* values[] = {&message};
    require(
        h264QuarnelPutFrame(instance(), nullptr, 0, 0, 0, H264Q_FOURCC_H264, H264Q_FRAME_MESSAGE, values) == H264Q_OK,
        "a message is taken");
    require(std::equal(copy.begin(), copy.end(), data.begin()), "a message is left as it was");
}

std::vector<bytes> host::finish() {
    require(h264QuarnelDone(instance(), 0) == H264Q_OK, "an encoding ends");
    // Counted after Done, which delivers the pictures held back. There may be more units than
    // pictures, such as an end of sequence.
    require(std::ssize(output_.units) >= frames_put_, "no picture is lost");
    return std::exchange(output_.units, {});
}

std::vector<bytes> encode(const enc_settings& settings, int frame_count) {
    host encoder(settings);
    encoder.start();
    encoder.put_pictures(frame_count);
    return encoder.finish();
}

}  // namespace quarnel::fuzz
