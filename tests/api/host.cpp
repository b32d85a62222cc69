/*
 * Drives the library as an application would and records what comes back. The printers given to a
 * new instance append formatted lines to one list shared by the whole process. The stream's
 * callbacks gather bytes and records into a current unit, which a time-stamp record closes and
 * moves to the list of units. The host's methods feed generated pictures through init, put and
 * done, and tests then compare the bytes, units and lines. Making a host empties the list of
 * lines, so counts refer to the latest one.
 */
#include "api/host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace quarnel::test {
namespace {

// Guards `lines` while printers append and tests count, as the encoder runs with more than one
// thread.
std::mutex lines_lock;
std::vector<std::string> lines;

void keep_line(const char* format, va_list arguments) {
    // Longer lines are cut to 511 characters, and a test that looks for the full text would not
    // find them.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::lock_guard guard(lines_lock);
    lines.emplace_back(text);
}

void print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    keep_line(format, arguments);
    va_end(arguments);
}

void print_debug(enc_instance*, int32_t, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    keep_line(format, arguments);
    va_end(arguments);
}

h264q_function keeping_printers(const char* name) {
    // Has to come first: this name also contains "_printf", but its function takes two more
    // arguments ahead of the format.
    if (!std::strcmp(name, "dbg_printf")) return reinterpret_cast<h264q_function>(print_debug);
    return std::strstr(name, "_printf") ? reinterpret_cast<h264q_function>(print) : nullptr;
}

recording_stream& recorder(output_stream* stream) {
    // Valid because the callbacks are installed only by the constructor of `recording_stream`.
    return *static_cast<recording_stream*>(stream);
}

void** or_null(std::vector<void*>& values) {
    return values.empty() ? nullptr : values.data();
}

}  // namespace

enc_settings small_settings(int b_frames) {
    enc_settings settings = rate_controlled_settings(b_frames);
    settings.bit_rate_mode = H264Q_RATE_CONSTANT_QP;
    settings.hrd_maintain = 0;
    return settings;
}

enc_settings rate_controlled_settings(int b_frames) {
    enc_settings settings{};
    h264QuarnelDefaults(&settings, H264Q_TYPE_HIGH, 1);
    settings.def_horizontal_size = 48;
    settings.def_vertical_size = 32;
    settings.interlace_mode = H264Q_INTERLACE_PROGRESSIVE;
    settings.frame_mbs_mode = H264_FRAME_MBS_ON;
    // Each B picture waits for a later reference, so two in a row give a delay of 3.
    settings.reordering_delay = b_frames + 1;
    settings.use_b_slices = b_frames > 0;
    settings.adaptive_b_frames = settings.use_scene_detection = 0;
    settings.b_slice_reference = settings.b_slice_pyramid = 0;
    settings.bit_rate_mode = H264Q_RATE_VBR;
    settings.bit_rate = 60000;
    settings.max_bit_rate = 128000;
    settings.bit_rate_buffer_size = 32000;
    settings.hrd_maintain = 1;
    settings.buffering = settings.encoding_buffering = 0;
    settings.calc_quality = 1;
    settings.num_threads = 2;
    return settings;
}

bytes test_picture(const enc_settings& settings, int number) {
    const int width = settings.def_horizontal_size;
    bytes picture(static_cast<size_t>(width) * settings.def_vertical_size * 3 / 2);
    for (size_t i = 0; i < picture.size(); ++i) {
        // The texture moves one sample to the left with each picture. Chroma comes from the same
        // formula, as `i` simply runs on past the luma rows. Values stay within 40 and 199; sample
        // 50 of picture 0 at width 48 has x 2 and y 1 and becomes 43.
        const size_t x = i % width + number;
        const size_t y = i / width;
        picture[i] = static_cast<uint8_t>(40 + (x * x / 8 + 3 * y + x * y / 4) % 160);
    }
    return picture;
}

std::vector<int> received_unit::nal_types() const {
    std::vector<int> types;
    // A four-byte start code ends in the three-byte one, so both are found. The low five bits of
    // the next byte are the type: 0x65 gives 5, an IDR slice.
    for (size_t i = 3; i < data.size(); ++i) {
        if (data[i - 3] == 0 && data[i - 2] == 0 && data[i - 1] == 1) types.push_back(data[i] & 31);
    }
    return types;
}

recording_stream::recording_stream() : output_stream{} {
    chunk_size = [](output_stream* stream, const uint8_t*, uint32_t) {
        // The entry for the bytes is made here and not in `confirm`, so further requests for the
        // same bytes add none.
        recorder(stream).current.order.push_back(the_bytes);
        return recorder(stream).chunk;
    };
    request = [](output_stream* stream, uint32_t size) {
        recording_stream& self = recorder(stream);
        self.buffer = bytes(size);
        // Compares what has already come, so the request that crosses the limit is still served
        // and the next one is refused.
        return self.data.size() < self.accepts ? self.buffer.data() : nullptr;
    };
    confirm = [](output_stream* stream, uint32_t size) {
        recording_stream& self = recorder(stream);
        for (bytes* to : {&self.data, &self.current.data}) {
            // Only the confirmed part is kept, which may be less than was requested.
            to->insert(to->end(), self.buffer.begin(), self.buffer.begin() + size);
        }
        return 0u;
    };
    info = [](output_stream* stream, uint32_t, uint32_t id, void* record, uint32_t size) {
        recording_stream& self = recorder(stream);
        const auto* start = static_cast<const uint8_t*>(record);
        self.current.order.push_back(id);
        // A second record with the same id replaces the first within a unit, though `order` lists
        // both.
        self.current.records[id].assign(start, start + size);
        if (id == H264Q_INFO_PICTURE && self.on_picture) self.on_picture();
        // Leaves `current` empty for the next unit.
        if (id == H264Q_INFO_TIME_STAMPS) self.units.push_back(std::exchange(self.current, {}));
        return 0u;
    };
}

host::host(const enc_settings& record) : settings(record) {
    // Cleared before the instance is made, so that lines printed during its creation count too.
    lines.clear();
    instance = h264QuarnelNew(keeping_printers, &settings);
}

int host::init(uint32_t options, std::vector<void*> values) {
    // Each encoding starts again at picture 0, which makes its stream comparable with that of
    // another host.
    frames_put = 0;
    return h264QuarnelInit(instance, &stream, options, or_null(values));
}

int host::put(uint32_t options, std::vector<void*> values) {
    const int width = settings.def_horizontal_size;
    // The picture number advances even when the call fails.
    return h264QuarnelPutFrame(instance, test_picture(settings, frames_put++).data(), width, width,
                               settings.def_vertical_size, H264Q_FOURCC_I420, options, or_null(values));
}

// Goes on after a failure and keeps it in the result, since success is 0.
int host::put_frames(int count) {
    int result = H264Q_OK;
    while (count-- > 0) result |= put();
    return result;
}

int host::put_message(uint16_t code, const bytes& data) {
    input_message message{code, 0, static_cast<uint32_t>(data.size()), data.data()};
    void* value = &message;
    return h264QuarnelPutFrame(instance, nullptr, 0, 0, 0, H264Q_FOURCC_H264, H264Q_FRAME_MESSAGE, &value);
}

bytes host::encode(int frames, uint32_t options, std::vector<void*> values) {
    if (init(options, std::move(values)) != H264Q_OK) return {};
    // Drops what was received before and during init, so the result holds only what the pictures
    // and the end produce.
    stream.data.clear();
    stream.units.clear();
    stream.current = {};
    return put_frames(frames) == H264Q_OK && done() == H264Q_OK ? stream.data : bytes{};
}

std::vector<received_unit> host::pictures() const {
    std::vector<received_unit> found;
    for (const received_unit& unit : stream.units) {
        if (unit.has(H264Q_INFO_PICTURE)) found.push_back(unit);
    }
    return found;
}

int host::printed(const std::string& line) {
    const std::lock_guard guard(lines_lock);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace quarnel::test
