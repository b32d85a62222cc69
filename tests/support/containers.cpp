// mkvmerge and FFmpeg, run as a host would run them on the stream.
#include "support/containers.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "support/ffmpeg.h"
#include "support/temp_file.h"

namespace quarnel::test {
namespace {

// The static keeps the answer of the first call, so the shell runs the probe once per process. A
// missing program makes the shell return a non-zero status, which counts as not found.
bool has_mkvmerge() {
    static const bool found = std::system("mkvmerge --version >/dev/null 2>&1") == 0;
    return found;
}

/// The size and checksum of every frame that FFmpeg decodes from each of its inputs, in order.
std::vector<std::vector<std::string>> frames_by_input(const std::string& framecrc, size_t inputs) {
    std::vector<std::vector<std::string>> frames(inputs);
    std::istringstream lines(framecrc);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // std::stoul stops at the first comma, so it reads just the stream index. The index stands
        // for the input because the caller maps one video stream from each input, in order.
        const size_t input = std::stoul(line);
        size_t size = 0;
        // Each pass moves just past the next comma, so "0, 3, 3, 1, 384, 0x1234" leaves " 384,
        // 0x1234". Time stamps are dropped because they may differ between containers that hold
        // the same frames.
        for (int field = 0; field < 4; ++field) size = line.find(',', size) + 1;  // past stream, dts, pts, duration
        if (input < inputs) frames[input].push_back(line.substr(size));
    }
    return frames;
}

std::string quoted(const temp_file& file) {
    return '"' + file.path() + '"';
}

}  // namespace

std::string container_mismatch(std::span<const uint8_t> stream, int32_t time_scale, int32_t num_units_in_tick) {
    if (!has_mkvmerge()) return {};
    const temp_file elementary(stream), matroska, mp4;
    // A rate of 50 over 1 becomes "0:50/1fps" on the command line, which sets the duration for
    // track 0.
    const std::string rate = std::to_string(time_scale) + '/' + std::to_string(num_units_in_tick);
    const std::string mkvmerge =
        "mkvmerge -q -o " + quoted(matroska) + " --default-duration 0:" + rate + "fps " + quoted(elementary);
    if (std::system(mkvmerge.c_str()) != 0) return "mkvmerge refuses the stream";
    const ffmpeg_result remuxed = run_ffmpeg("-v error -i " + quoted(matroska) + " -c copy -f mp4 -y " + quoted(mp4));
    if (!remuxed.succeeded || !remuxed.messages.empty()) return "FFmpeg cannot make MP4 of it: " + remuxed.messages;

    const std::string explode = " -err_detect explode";
    // FFmpeg applies an option in front of -i to that input alone, so the strict error detection
    // is repeated for each of the three.
    const ffmpeg_result decoded = run_ffmpeg(
        "-v error" + explode + " -f h264 -i " + quoted(elementary) + explode + " -i " + quoted(matroska) + explode +
        " -i " + quoted(mp4) + " -map 0:v -map 1:v -map 2:v -fps_mode passthrough -c:v rawvideo -f framecrc -");
    if (!decoded.succeeded || !decoded.messages.empty()) return "FFmpeg does not decode them: " + decoded.messages;
    const auto frames = frames_by_input(std::string(decoded.output.begin(), decoded.output.end()), 3);
    // Without this test three empty lists would compare equal and pass.
    if (frames[0].empty()) return "the stream decodes to no frame";
    if (frames[1] != frames[0]) return "Matroska gives other frames";
    if (frames[2] != frames[0]) return "MP4 gives other frames";
    return {};
}

}  // namespace quarnel::test
