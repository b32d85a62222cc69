/*
 * Runs the encoder through its exported functions and gathers the results for tests. The
 * constructor creates an instance, attaches an observer and output callbacks, and then initialises
 * it. As pictures are put, the callbacks append stream bytes and records, and the observer copies
 * macroblocks and reconstructed frames, all into one `encoding` that finish() moves out. A failed
 * call becomes an exception with the messages kept for the calling thread, while debug notes go to
 * a locked store that all threads share.
 */
#include "support/test_encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "api/instance.h"

namespace quarnel::test {
namespace {

// What another thread prints lands in that thread's own buffer, and take_messages() here does not
// see it.
thread_local std::string messages;

[[gnu::format(printf, 1, 2)]] void keep_message(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 1023 characters.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    messages.append(text).push_back('\n');
}

void drop_message(const char*, ...) {}

// The debug printer is called from whichever thread codes the picture, and keeps nothing unless asked.
std::mutex debug_lock;
std::atomic<bool> keeps_debug_messages = false;
std::string debug_messages;

[[gnu::format(printf, 3, 4)]] void keep_debug_message(enc_instance*, int32_t, const char* format, ...) {
    // Tested before any formatting or locking, so that unwanted notes cost little.
    if (!keeps_debug_messages) return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    const std::lock_guard guard(debug_lock);
    debug_messages.append(text).push_back('\n');
}

void require(bool succeeded, const std::string& call) {
    // Taking the messages also empties the buffer. A call that succeeds leaves its warnings there.
    if (!succeeded) throw std::runtime_error(call + " failed:\n" + take_messages());
}

// Copies one reconstruction into its display slot, growing the list as pictures arrive in coding
// order. Slots not yet reached hold empty pictures, and a second picture with the same index
// replaces the whole copy.
void keep_frame(std::vector<yuv_picture>& frames, size_t index, const picture_view* frame,
                const picture_format& format) {
    if (!frame) return;
    if (frames.size() <= index) frames.resize(index + 1);
    yuv_picture& copy = frames[index] = yuv_picture(format);
    for (int component = 0; component < format.plane_count(); ++component) {
        const plane& samples = frame->planes[component];
        for (int y = 0; y < format.plane_height(component); ++y) {
            if (format.bit_depth == 8) {
                std::copy_n(samples.at<uint8_t>(0, y), format.plane_width(component), &copy.at(component, 0, y));
            } else {
                std::copy_n(samples.at<uint16_t>(0, y), format.plane_width(component), &copy.at(component, 0, y));
            }
        }
    }
}

/// A stream crops whole chroma samples, of each field if it may have fields, and so may show more than the source.
picture_format shown_format(picture_format format, bool frames_only) {
    const int unit_x = format.chroma == chroma_format::monochrome ? 1 : 2;
    // For 4:2:0 that may have fields the unit is 4 rows: two for the chroma subsampling, times two
    // fields.
    const int unit_y = (format.chroma == chroma_format::yuv420 ? 2 : 1) * (frames_only ? 1 : 2);
    format.width += -format.width & (unit_x - 1);
    // Adds what is missing to the next multiple of the unit, which must be a power of two: height
    // 270 with unit 4 gives 270 + 2 = 272, and 1080 stays.
    format.height += -format.height & (unit_y - 1);
    return format;
}

void keep_picture(encoding& result, const coded_picture& picture, const picture_format& source) {
    const picture_format format = shown_format(source, picture.core.sps.frame_mbs_only_flag);
    const auto macroblocks = picture.primary.macroblocks;
    result.pictures.push_back({picture.record, {macroblocks.begin(), macroblocks.end()}});
    // Display numbers count fields, so 6 and 7 both belong to frame 3.
    const size_t index = picture.record.display_number / 2;
    keep_frame(result.frames, index, picture.primary.frame, format);
    // The bit depth keeps its default of 8, so alpha is read as bytes even when the source is
    // deeper.
    keep_frame(result.alpha_frames, index, picture.alpha.frame,
               {format.width, format.height, chroma_format::monochrome});
}

}  // namespace

std::string encoding::picture_types() const {
    // A frame for which no first field or whole frame was recorded keeps its '?'.
    std::string types(frames.size(), '?');
    for (const kept_picture& picture : pictures) {
        const picture_record& record = picture.record;
        if (!record.is_second_field())
            types[record.display_number / 2] = record.is_idr() ? 'I' : "iPBR"[static_cast<int>(record.type)];
    }
    return types;
}

// The subtraction needs chroma_format to list its formats in the order of the host's constants.
// The depth is that of luma alone.
picture_format format_of(const enc_settings& settings) {
    return {settings.def_horizontal_size, settings.def_vertical_size,
            static_cast<chroma_format>(settings.chroma_format - H264Q_CHROMA_400), settings.bit_depth_luma};
}

// The library must cast each pointer back to the printer's real signature before calling it.
// Unknown names get null.
h264q_function quiet_printers(const char* name) {
    const std::string_view wanted = name;
    if (wanted == "err_printf" || wanted == "wrn_printf") return reinterpret_cast<h264q_function>(keep_message);
    if (wanted == "dbg_printf") return reinterpret_cast<h264q_function>(keep_debug_message);
    return wanted == "inf_printf" ? reinterpret_cast<h264q_function>(drop_message) : nullptr;
}

std::string debug_messages_of(const std::function<void()>& run) {
    keeps_debug_messages = true;
    run();
    keeps_debug_messages = false;
    const std::lock_guard guard(debug_lock);
    // Leaves the store empty, so that the next call starts afresh.
    return std::exchange(debug_messages, {});
}

std::string take_messages() {
    return std::exchange(messages, {});
}

bool make_valid(enc_settings& settings) {
    for (int round = 0; round < 8; ++round) {
        // Drops the previous round's messages; after a failure only those of the last round remain
        // for take_messages().
        take_messages();
        if (h264QuarnelChkSettings(quiet_printers, &settings, H264Q_CHECK_ADJUST, 0) == H264Q_OK) return true;
    }
    return false;
}

enc_settings constant_qp_settings(int width, int height, int qp) {
    enc_settings settings{};
    h264QuarnelDefaults(&settings, H264Q_TYPE_HIGH, 1);
    settings.def_horizontal_size = width;
    settings.def_vertical_size = height;
    settings.interlace_mode = H264Q_INTERLACE_PROGRESSIVE;
    settings.frame_mbs_mode = H264_FRAME_MBS_ON;
    settings.bit_rate_mode = H264Q_RATE_CONSTANT_QP;
    settings.quant_pI = settings.quant_pP = settings.quant_pB = qp;
    settings.adaptive_b_frames = 0;
    settings.calc_quality = 1;
    return settings;
}

// The callbacks and the observer hold addresses inside this object, so it cannot be copied.
// `instance_` is declared last and so destroyed first, while `result_` and `sink_` still exist for
// whatever the library delivers on its way out.
test_encoder::test_encoder(const enc_settings& settings, uint32_t init_options, void** values)
    : format_(format_of(settings)),
      sink_{{}, &result_},
      instance_(h264QuarnelNew(quiet_printers, &settings), h264QuarnelFree) {
    require(instance_ != nullptr, "New");
    instance_->hooks.observe_picture = [this](const coded_picture& picture) {
        keep_picture(result_, picture, format_);
    };

    sink_.calls.chunk_size = [](output_stream*, const uint8_t*, uint32_t size) { return static_cast<int32_t>(size); };
    sink_.calls.request = [](output_stream* stream, uint32_t size) {
        const sink& self = *reinterpret_cast<sink*>(stream);
        // The encoder writes straight into the grown tail of the stream. The pointer holds only
        // until the next request, since resizing may move the bytes.
        self.result->stream.resize(self.result->stream.size() + size);
        return &*(self.result->stream.end() - size);
    };
    // Nothing is left to copy, because request() handed out the stream's own storage.
    sink_.calls.confirm = [](output_stream*, uint32_t size) { return size; };
    sink_.calls.info = [](output_stream* stream, uint32_t, uint32_t id, void* record, uint32_t size) {
        const auto* bytes = static_cast<const uint8_t*>(record);
        // The record is copied, as the callback receives only a pointer to it. `stream` is the
        // first member of a sink, which makes the cast valid.
        reinterpret_cast<sink*>(stream)->result->records.push_back({id, {bytes, bytes + size}});
        return 0u;
    };
    // Comes after the hooks and callbacks are in place, so that output delivered during Init is
    // kept too.
    require(h264QuarnelInit(instance(), stream(), init_options, values) == H264Q_OK, "Init");
}

void test_encoder::put(const host_picture& picture, uint32_t options, void** values) {
    ++frames_put_;
    require(h264QuarnelPutFrame(instance(), picture.bytes.data(), picture.stride, picture.width, picture.height,
                                picture.fourcc, options, values) == H264Q_OK,
            "PutFrame");
}

void test_encoder::put(content kind, int count) {
    // The picture is made before the other overload advances the counter, so numbering starts at 0
    // and continues across calls: three frames of one content and then two of another are frames 0
    // to 2 and 3 to 4.
    for (int i = 0; i < count; ++i) put(pack_for_host(make_picture(kind, format_, frames_put_)));
}

namespace {

// With QUARNEL_STREAM_DIGESTS naming a file, every finished stream appends a line to it: the test, the stream's
// number within the test, its size and an FNV-1a digest. Two runs' files, sorted, show whether a change kept the bytes.
void log_stream_digest(const std::vector<uint8_t>& stream) {
    static const char* const path = std::getenv("QUARNEL_STREAM_DIGESTS");
    if (!path) return;
    static std::mutex lock;
    static std::string last_test;
    static int number = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "?";
    uint64_t digest = 14695981039346656037u;
    for (uint8_t byte : stream) digest = (digest ^ byte) * 1099511628211u;
    std::lock_guard guard(lock);
    // Counts up while the same test finishes streams, and restarts at 0 when the name changes.
    number = name == last_test ? number + 1 : 0;
    last_test = name;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s #%d %zu %016llx\n", name.c_str(), number, stream.size(),
                     static_cast<unsigned long long>(digest));
        std::fclose(file);
    }
}

}  // namespace

encoding test_encoder::finish() {
    require(h264QuarnelDone(instance(), 0) == H264Q_OK, "Done");
    frames_put_ = 0;
    // Must precede the exchange, which moves the stream away. `result_` itself stays in place, so
    // the sink's pointer remains valid.
    log_stream_digest(result_.stream);
    return std::exchange(result_, {});
}

encoding encode(const enc_settings& settings, content kind, int frame_count) {
    test_encoder encoder(settings);
    encoder.put(kind, frame_count);
    return encoder.finish();
}

}  // namespace quarnel::test
