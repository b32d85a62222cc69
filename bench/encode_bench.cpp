// Encodes a raw clip through the public interface, and prints what that took as one line of JSON.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "h264quarnel.h"
#include "setting_names.h"

namespace {

// Measures one encoding from start to end. `parse` sorts the words of the command line, and `run`
// loads the clip, settles the settings, encodes into a `stream_sink` and prints the result. The
// program's own options are taken out of the number map step by step, so `make_settings` has to
// come last: whatever is left by then must name a field of `enc_settings`. Failures travel as
// exceptions to `main`, which prints them and returns 1.
constexpr const char* usage = R"(usage: encode_bench CLIP width=N height=N [NAME=NUMBER]... [output=FILE]

CLIP holds raw pictures: planar 8-bit 4:2:0, or v210, UYVY, YUY2, BGR4, B32F or Y32F when its name ends in ".v210",
".uyvy", ".yuy2", ".bgra", ".b32f" or ".y32f".
  frames    pictures to encode, looping the clip (default: the clip once)
  preset    video type (default 5); progressive, at 25 frames per second
  level     performance level (default 9)
  qp        constant QP: I, P and B pictures at qp, qp + 1 and qp + 3
  threads   1 = everything on the calling thread; 0 = all processors (default)
  two_pass  1 = the first pass, or the second when avcstat.log is in the current folder
  preview   1 = a BGRA preview of every picture, filled as it is coded
Any other name is a field of enc_settings (see setting_names.h).)";

constexpr int32_t frames_per_second = 25;

// The numbers are keyed by name, and the map shrinks as `take` is called, which is why the
// functions that read options need it by non-const reference.
struct command_line {
    std::filesystem::path clip;
    std::string output;
    std::map<std::string, int32_t> numbers;

    /// Removes an option, so that only the fields of enc_settings are left in the end.
    int32_t take(const std::string& name, int32_t fallback) {
        // `extract` unlinks the entry and hands it over; for an absent name it returns an empty
        // handle, which tests false.
        const auto entry = numbers.extract(name);
        return entry ? entry.mapped() : fallback;
    }
};

command_line parse(const std::vector<std::string>& words) {
    command_line line;
    for (const std::string& word : words) {
        // The first equals sign splits the word, so an output name may contain more of them, but
        // the path of the clip may not.
        const size_t equals = word.find('=');
        if (equals == std::string::npos) {
            line.clip = word;
        } else if (word.starts_with("output=")) {
            line.output = word.substr(equals + 1);
        } else {
            // `stoi` throws on text that does not start with a number, and `main` reports it. When
            // a name is given twice, the last value wins.
            line.numbers[word.substr(0, equals)] = std::stoi(word.substr(equals + 1));
        }
    }
    // Indexing creates a missing entry as 0, so an absent size fails the same test as a size of 0.
    // `load_clip` takes both entries out again.
    if (line.clip.empty() || line.numbers["width"] < 1 || line.numbers["height"] < 1) throw std::runtime_error(usage);
    return line;
}

/// All pictures are read beforehand, so that reading is not timed.
struct raw_clip {
    int32_t width;
    int32_t height;
    uint32_t fourcc = H264Q_FOURCC_I420;
    // Members are initialised in the order of their declaration, so this default and the next may
    // use `width` and `height`, which must stay above them.
    int32_t stride = width;
    // Planar 4:2:0 has a luma plane and two quarter-size chroma planes: 1920x1080 gives 3,110,400
    // bytes.
    size_t picture_bytes = static_cast<size_t>(width) * height * 3 / 2;
    std::vector<uint8_t> bytes = {};

    // The division drops an incomplete picture at the end of the file.
    int32_t length() const { return static_cast<int32_t>(bytes.size() / picture_bytes); }
    // Wraps around to loop the clip: with 100 pictures, number 250 is picture 50. The length must
    // not be 0, which `load_clip` sees to.
    const uint8_t* picture(int32_t number) const { return &bytes[number % length() * picture_bytes]; }
};

raw_clip load_clip(command_line& line) {
    raw_clip clip{line.take("width", 0), line.take("height", 0)};
    if (line.clip.extension() == ".v210") {
        constexpr int32_t group_pixels = 48;
        constexpr int32_t group_bytes = 128;
        clip.fourcc = H264Q_FOURCC_V210;
        // Rounds the row up to whole groups of 48 pixels: a width of 1280 takes 27 groups, or 3456
        // bytes, and 1920 takes 40, or 5120 bytes.
        clip.stride = (clip.width + group_pixels - 1) / group_pixels * group_bytes;
    } else if (line.clip.extension() == ".uyvy" || line.clip.extension() == ".yuy2") {
        clip.fourcc = line.clip.extension() == ".uyvy" ? H264Q_FOURCC_UYVY : H264Q_FOURCC_YUY2;
        clip.stride = 2 * clip.width;
    } else if (line.clip.extension() == ".bgra") {
        clip.fourcc = H264Q_FOURCC_BGR4;
        clip.stride = 4 * clip.width;
    } else if (line.clip.extension() == ".b32f" || line.clip.extension() == ".y32f") {
        clip.fourcc = line.clip.extension() == ".b32f" ? H264Q_FOURCC_B32F : H264Q_FOURCC_Y32F;
        clip.stride = 16 * clip.width;
    }
    // A packed picture is its rows; planar 4:2:0 keeps the size that the clip was given.
    if (clip.fourcc != H264Q_FOURCC_I420) clip.picture_bytes = static_cast<size_t>(clip.stride) * clip.height;
    clip.bytes.resize(std::filesystem::file_size(line.clip));
    std::ifstream file(line.clip, std::ios::binary);
    file.read(reinterpret_cast<char*>(clip.bytes.data()), static_cast<std::streamsize>(clip.bytes.size()));
    // Catches a short read as well as a file smaller than one picture, whose length of 0 would
    // make `picture` divide by zero.
    if (!file || clip.length() == 0) throw std::runtime_error("cannot read a picture from " + line.clip.string());
    return clip;
}

// ---- Settings ----

void print_problem(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

void print_nothing(const char* /*format*/, ...) {}

// Looks a printer up by name: errors and warnings go to standard error, information is dropped,
// and any other name gets null. The casts only bring the variadic functions to the common pointer
// type.
h264q_function printers(const char* name) {
    const std::string_view wanted = name;
    if (wanted == "err_printf" || wanted == "wrn_printf") return reinterpret_cast<h264q_function>(print_problem);
    return wanted == "inf_printf" ? reinterpret_cast<h264q_function>(print_nothing) : nullptr;
}

// Answers to the same names as `printers`, but discards every message. It serves the check of the
// settings, where `make_settings` reports corrections itself.
h264q_function silent_printers(const char* name) {
    return printers(name) ? reinterpret_cast<h264q_function>(print_nothing) : nullptr;
}

// Returns a reference, so the same search serves to write a field and to read it back. This is
// also where a misspelt option is caught.
int32_t& setting(enc_settings& settings, const std::string& name) {
    for (const named_setting& entry : named_settings)
        if (entry.name == name) return settings.*entry.field;
    throw std::runtime_error("no option or setting is called " + name);
}

void set_named_settings(enc_settings& settings, const command_line& line) {
    for (const auto& [name, value] : line.numbers) setting(settings, name) = value;
    // Read after the loop, because `interlace_mode` may be among the named fields.
    // `frame_mbs_mode` has no name in the table and follows from it here.
    const bool progressive = settings.interlace_mode == H264Q_INTERLACE_PROGRESSIVE;
    settings.frame_mbs_mode = progressive ? H264_FRAME_MBS_ON : H264_FRAME_MBS_OFF;
}

enc_settings make_settings(command_line& line, const raw_clip& clip) {
    enc_settings settings{};
    h264QuarnelDefaultsExt(&settings, line.take("preset", H264Q_TYPE_HIGH), 1, clip.width, clip.height,
                           frames_per_second);
    settings.def_horizontal_size = clip.width;
    settings.def_vertical_size = clip.height;
    settings.interlace_mode = H264Q_INTERLACE_PROGRESSIVE;
    settings.num_threads = line.take("threads", 0);
    // One thread means no worker either, so that the work stays on the calling thread; 0 and
    // counts above 1 turn the worker on.
    settings.use_worker_thread = settings.num_threads != 1;
    // A QP of 26 gives 26, 27 and 29 for I, P and B pictures. Without the option, the fallback of
    // -1 leaves the rate control of the preset alone.
    if (const int32_t qp = line.take("qp", -1); qp >= 0) {
        settings.bit_rate_mode = H264Q_RATE_CONSTANT_QP;
        settings.quant_pI = qp;
        settings.quant_pP = qp + 1;
        settings.quant_pB = qp + 3;
    }

    // A performance level depends on some settings and overwrites others.
    const int32_t level = line.take("level", H264Q_PERFORMANCE_DEFAULT);
    set_named_settings(settings, line);
    h264QuarnelPerformance(&settings, 0, level);
    set_named_settings(settings, line);

    // A measurement of other settings than those asked for would mislead.
    h264QuarnelChkSettings(silent_printers, &settings, H264Q_CHECK_ADJUST | H264Q_CHECK_FIND_LEVEL, 0);
    // Only fields named on the command line are compared; the check may adjust the others without
    // stopping the run.
    for (const auto& [name, value] : line.numbers) {
        const int32_t corrected = setting(settings, name);
        if (corrected != value) throw std::runtime_error(name + " was corrected to " + std::to_string(corrected));
    }
    return settings;
}

// ---- Encoding ----

/// Counts the stream's bytes, and writes them when a file is open.
struct stream_sink : output_stream {
    static constexpr int32_t chunk_bytes = 1 << 16;

    std::ofstream file;
    uint64_t bytes = 0;
    h264q_statistics_info statistics{};
    // The one buffer that `request` hands out each time, so a chunk has to be confirmed before the
    // next one is requested.
    std::vector<uint8_t> chunk = std::vector<uint8_t>(chunk_bytes);

    // The lambdas capture nothing and so convert to plain function pointers; they find their sink
    // through `of`. The braces set the base's remaining members to zero.
    stream_sink() : output_stream{} {
        chunk_size = [](output_stream*, const uint8_t*, uint32_t) { return chunk_bytes; };
        request = [](output_stream* stream, uint32_t) { return of(stream).chunk.data(); };
        confirm = [](output_stream* stream, uint32_t size) {
            stream_sink& sink = of(stream);
            if (sink.file.is_open()) sink.file.write(reinterpret_cast<const char*>(sink.chunk.data()), size);
            sink.bytes += size;
            return size;
        };
        info = [](output_stream* stream, uint32_t, uint32_t id, void* record, uint32_t) {
            // The record is copied, and a later one replaces it, so `run` prints the last.
            if (id == H264Q_INFO_STATISTICS) of(stream).statistics = *static_cast<h264q_statistics_info*>(record);
            return 0u;
        };
    }

    // The downcast holds because these callbacks are installed by the constructor of `stream_sink`
    // and nowhere else.
    static stream_sink& of(output_stream* stream) { return static_cast<stream_sink&>(*stream); }
};

void require_success(int32_t result) {
    if (result != H264Q_OK) throw std::runtime_error("the encoding failed");
}

void encode(const enc_settings& settings, uint32_t options, const raw_clip& clip, int32_t frames, bool previews,
            stream_sink& sink) {
    // The encoder is freed on the way out, also when `require_success` throws. As that happens
    // before `encode` returns, creating and freeing it are part of the measured time.
    const std::unique_ptr<enc_instance, decltype(&h264QuarnelFree)> encoder(h264QuarnelNew(printers, &settings),
                                                                            h264QuarnelFree);
    if (!encoder) throw std::runtime_error("the settings were refused");
    require_success(h264QuarnelInit(encoder.get(), &sink, options, nullptr));
    // A BGRA preview of every picture, as an editor shows the pictures that it codes.
    std::vector<uint8_t> shown(previews ? size_t{4} * clip.width * clip.height : 0);
    preview_frame preview{static_cast<uint32_t>(clip.width),
                          static_cast<uint32_t>(clip.height),
                          H264Q_FOURCC_BGRA,
                          0,
                          {shown.data()},
                          nullptr,
                          {4 * clip.width},
                          0};
    void* preview_values[] = {&preview};
    for (int32_t number = 0; number < frames; ++number) {
        // The preview frame is passed with the first picture alone; its buffer stays alive until
        // `encode` returns.
        const bool first_preview = previews && number == 0;
        require_success(h264QuarnelPutFrame(encoder.get(), clip.picture(number), clip.stride, clip.width, clip.height,
                                            clip.fourcc, first_preview ? H264Q_FRAME_PREVIEW : 0,
                                            first_preview ? preview_values : nullptr));
    }
    require_success(h264QuarnelDone(encoder.get(), 0));
}

/// The most memory that was ever resident. Unlike getrusage, this leaves out what the parent process held.
double peak_resident_bytes() {
    // The field counts in units of 1024 bytes. Where the file does not exist, nothing is read and
    // the result is 0.
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word && word != "VmHWM:") continue;
    double kibibytes = 0;
    status >> kibibytes;
    return kibibytes * 1024;
}

void run(command_line line) {
    const raw_clip clip = load_clip(line);
    const int32_t frames = line.take("frames", clip.length());
    const uint32_t options = line.take("two_pass", 0) ? H264Q_INIT_STATS_FILE : 0;
    const bool previews = line.take("preview", 0) != 0;
    const enc_settings settings = make_settings(line, clip);
    stream_sink sink;
    if (!line.output.empty()) sink.file.open(line.output, std::ios::binary);

    const auto start = std::chrono::steady_clock::now();
    // `std::clock` adds up the processor time of all threads on POSIX systems, so `cpu_seconds`
    // can exceed the elapsed `seconds` when several are busy.
    const std::clock_t cpu_start = std::clock();
    encode(settings, options, clip, frames, previews, sink);
    const double cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A failed write leaves its mark on the stream, so one test after the flush covers the whole
    // file. The second condition holds when an output was named but is not open.
    if (!sink.file.flush() || sink.file.is_open() == line.output.empty()) {
        throw std::runtime_error("cannot write " + line.output);
    }

    // The size of the clip is subtracted from the peak, since the pictures were loaded for the
    // benchmark and are not the encoder's memory. The closing brace follows later, after the
    // optional field.
    std::printf(R"({"frames": %d, "bytes": %llu, "seconds": %.4f, "cpu_seconds": %.4f, "fps": %.2f, "peak_mb": %.1f)",
                frames, static_cast<unsigned long long>(sink.bytes), seconds, cpu_seconds, frames / seconds,
                (peak_resident_bytes() - static_cast<double>(clip.bytes.size())) / 1e6);
    if (settings.calc_quality) std::printf(R"(, "own_psnr": %.4f)", sink.statistics.overall_psnr[0]);
    std::puts("}");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The braces build the vector from a pair of pointers, leaving out the name of the
        // program.
        run(parse({argv + 1, argv + argc}));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
