// The example host, run as a user would run it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/ffmpeg.h"
#include "support/temp_file.h"

namespace quarnel::test {
namespace {

using testing::HasSubstr;

// Runs the example program through a shell and judges it from outside, by its exit status, its
// printed text and the stream it writes. run_example gathers status and text into an outcome,
// make_y4m supplies generated video, and decode turns a file back into raw samples through ffmpeg.
// The first tests encode, decode and compare layout, size or error; later ones cover standard
// output, the presets named in the help, and failures. Temporary files carry data between the
// processes, so a command must have finished before its files are read.
struct outcome {
    int status;
    std::string messages;  ///< standard output and standard error
};

/// `piped` is a file that reaches the program through a pipe.
outcome run_example(const std::string& arguments, const std::string& piped = "/dev/null") {
    const temp_file messages;
    // The pipeline's status is that of its last command, the program, so a failing cat would not
    // show in it. Only the program's path is quoted; the shell splits the arguments at spaces.
    const std::string command = "cat " + piped + " | '" EXAMPLE_PROGRAM "' " + arguments;
    const int status = std::system((command + " >" + messages.path() + " 2>&1").c_str());
    // The shell reports a program killed by a signal as a status above 128, and -1 means that the
    // shell itself did not exit normally. Neither can pass for the 0 or 1 that the tests expect.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, messages.text()};
}

/// The width is no multiple of v210's six pixels, nor of a macroblock.
std::vector<uint8_t> make_y4m(const std::string& filters, int frames = 5) {
    // The height, 72, is four and a half macroblocks, so the picture is cropped at the bottom as
    // well as at the right. The option -strict -1 lets the Y4M muxer accept the layouts with more
    // than 8 bits.
    return run_ffmpeg("-f lavfi -i testsrc2=size=100x72 -vf " + filters + " -frames:v " + std::to_string(frames) +
                      " -strict -1 -c:v wrapped_avframe -f yuv4mpegpipe -")
        .output;
}

std::vector<uint8_t> decode(const std::string& format, const temp_file& file, const std::string& pixel_format) {
    // At this log level even a warning ends up in the messages, which must be empty. Both checks
    // are non-fatal, so the caller still gets whatever was decoded.
    const ffmpeg_result result = run_ffmpeg("-v warning -err_detect explode -f " + format + " -i " + file.path() +
                                            " -pix_fmt " + pixel_format + " -c:v rawvideo -f rawvideo -");
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.messages, "");
    return result.output;
}

/// Of two runs of 16-bit samples.
double rms_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    // Samples are low byte first: 0x0102 against 0x00FF gives (2 - 255) + 256 * (1 - 0) = 3. The
    // length of a rules the loop, so b must be at least as long. Empty input gives NaN, which
    // fails the caller's EXPECT_LT.
    for (size_t i = 0; i < a.size(); i += 2) sum += std::pow(a[i] - b[i] + 256 * (a[i + 1] - b[i + 1]), 2);
    return std::sqrt(sum / static_cast<double>(a.size() / 2));
}

TEST(Example, EachInputLayoutComesBackFromTheDecoder) {
    // The depth is the one the stream must declare, which for the 12-bit input is 10.
    const struct {
        const char* filters;
        int chroma_format_idc;
        int depth;
        bool progressive = true;
    } cases[] = {
        {"format=yuv420p", 1, 8},      {"format=yuv422p", 2, 8},
        {"format=yuv420p9", 1, 9},     {"format=yuv420p10", 1, 10},
        {"format=yuv422p10", 2, 10},   {"format=yuv422p12", 2, 10},
        {"setfield=bff", 1, 8, false}, {"format=yuv420p10,setfield=tff", 1, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filters);
        const temp_file input(make_y4m(c.filters));
        const temp_file output;
        // A low quantiser keeps the coding loss small enough for the tight error limit below. The
        // final dash makes the program read the piped input.
        const outcome result = run_example("--qp 4 --threads 2 --output " + output.path() + " -", input.path());
        ASSERT_EQ(result.status, 0) << result.messages;

        const traced_unit sps = trace_headers(output.bytes())[sps_title];
        EXPECT_EQ(sps["chroma_format_idc"], c.chroma_format_idc);
        EXPECT_EQ(sps["bit_depth_luma_minus8"] + 8, c.depth);
        EXPECT_EQ(sps["frame_mbs_only_flag"], c.progressive);

        // Both sides are converted to 10 bits in 16-bit little-endian samples, the form
        // rms_difference reads, whatever the depth of the input.
        const char* compared_as = c.chroma_format_idc == 1 ? "yuv420p10le" : "yuv422p10le";
        const std::vector<uint8_t> original = decode("yuv4mpegpipe", input, compared_as);
        const std::vector<uint8_t> decoded = decode("h264", output, compared_as);
        // This must be fatal, because rms_difference indexes both buffers by the size of the
        // first.
        ASSERT_EQ(decoded.size(), original.size());
        EXPECT_LT(rms_difference(original, decoded), 4);  // one step of 8 bits
    }
}

TEST(Example, TwoPassesWriteEveryFrameOnceAtTheRateAskedFor) {
    constexpr int frames = 100;
    // 100 kbit/s is 12,500 bytes a second, and 100 frames at 25 a second last 4 seconds, which
    // makes 50,000 bytes. The check below allows 5,000 either way.
    constexpr double bytes_wanted = 100'000 / 8 * frames / 25;
    const temp_file input(make_y4m("format=yuv420p", frames));
    const temp_file output;
    // The input is named by its path and not piped, since two passes have to read it twice.
    const outcome result = run_example("--bitrate 100 --two-pass --output " + output.path() + " " + input.path());
    ASSERT_EQ(result.status, 0) << result.messages;
    // A 4:2:0 frame takes 100 * 72 * 3 / 2 = 10,800 bytes, so a dropped or repeated frame changes
    // the total.
    EXPECT_EQ(decode("h264", output, "yuv420p").size(), frames * 100 * 72 * 3 / 2);
    EXPECT_NEAR(output.bytes().size(), bytes_wanted, bytes_wanted / 10);
}

TEST(Example, WritesTheStreamToStandardOutputForADash) {
    const temp_file stream;
    const temp_file messages;
    // run_example merges the two output streams, which would mix messages into the video, so this
    // command keeps them in separate files.
    const std::string command =
        "'" EXAMPLE_PROGRAM "' --performance 0 --frames 3 --output - >" + stream.path() + " 2>" + messages.path();
    ASSERT_EQ(std::system(command.c_str()), 0) << messages.text();
    EXPECT_THAT(messages.text(), testing::StartsWith("Wrote -: 3 frames"));
    EXPECT_FALSE(decode("h264", stream, "gray").empty());
}

TEST(Example, EveryPresetInTheHelpEncodesTheTestPattern) {
    const std::string help = run_example("--help").messages;
    // Every word after the heading is taken as a preset name, so the list has to stay the last
    // part of the help.
    std::istringstream names(help.substr(help.find("Presets:") + std::strlen("Presets:")));
    int presets = 0;
    for (std::string name; names >> name; ++presets) {
        const temp_file output;
        const outcome result =
            run_example("--preset " + name + " --performance 0 --frames 1 --output " + output.path());
        ASSERT_EQ(result.status, 0) << name << ": " << result.messages;
        EXPECT_THAT(result.messages, testing::StartsWith("Wrote " + output.path())) << name;
        EXPECT_FALSE(decode("h264", output, "gray").empty()) << name;
    }
    // Without this count, an empty list would pass, as the loop would never run.
    EXPECT_EQ(presets, 25);
}

TEST(Example, AFailureIsOneLineAndAStatus) {
    const std::string header = "YUV4MPEG2 W16 H16 F25:1\n";
    // One 16x16 frame in 4:2:0 is 256 luma and 128 chroma bytes, 384 in total. The cases cut or
    // alter what follows it to damage the stream at a known place.
    const std::string frame = "FRAME\n" + std::string(16 * 16 * 3 / 2, 'x');
    const struct {
        std::string piped;
        const char* arguments;
        const char* message;
    } cases[] = {
        {"", "/no/such/file", "No such file"},
        {"", "-", "not a Y4M stream"},
        {"YUV4MPEG2 " + std::string(5000, 'W') + "\n", "-", "not a Y4M stream"},
        {"YUV4MPEG2 W99999999999 H16 F25:1\n", "-", "size is missing or out of range"},
        {"YUV4MPEG2 W17 H16 F25:1\n", "-", "must be even"},
        {"YUV4MPEG2 W16 H16 F25:0\n", "-", "frame rate"},
        {"YUV4MPEG2 W16 H16 F25:1 C444\n", "-", "only 4:2:0 and 4:2:2"},
        {header, "-", "no frames"},
        {header + frame + frame.substr(0, 100), "-", "truncated"},
        {header + frame + "FRA", "-", "truncated"},
        {header + frame + "FLAME\n", "-", "damaged"},
        {header + frame, "--two-pass -", "read twice"},
        {header + frame, "--preset blu-ray-hd -", "not possible to encode this resolution"},
        {"", "--preset ipod --bitrate 50000", "does not allow this bit rate"},
        {header + frame, "--output /no/such/folder/out -", "No such file"},
        {header + frame, "--output /dev/full -", "No space"},             // found on closing
        {"", "--preset baseline --qp 0 --output /dev/full", "No space"},  // found while encoding
        {"", "--qp 52", "from 0 to 51"},
        {"", "--threads", "needs a value"},
        {"", "--preset ultra", "not a preset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const temp_file input(c.piped);
        const temp_file output;
        // The case's arguments come last, so that its own --output can replace the one given here
        // and a trailing --threads really lacks its value.
        const outcome result = run_example("--output " + output.path() + " " + c.arguments, input.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.messages, HasSubstr(c.message));
        // Both output streams are counted together, so an extra warning or a usage text would fail
        // here too.
        EXPECT_EQ(std::count(result.messages.begin(), result.messages.end(), '\n'), 1) << result.messages;
    }
}

}  // namespace
}  // namespace quarnel::test
