// What FFmpeg makes of a stream.
#pragma once

#include <gtest/gtest.h>

#include "api/host.h"
#include "support/ffmpeg.h"
#include "support/temp_file.h"

namespace quarnel::test {

/// The frames in display order. Any complaint of the decoder fails the test.
inline std::vector<bytes> decode(const bytes& stream, size_t frame_size = 48 * 32 * 3 / 2) {
    const temp_file file(stream);
    const ffmpeg_result result = run_ffmpeg("-v error -err_detect explode -f h264 -i " + file.path() +
                                            " -fps_mode passthrough -c:v rawvideo -f rawvideo -");
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.messages, "");
    std::vector<bytes> frames;
    for (size_t start = 0; start + frame_size <= result.output.size(); start += frame_size) {
        frames.emplace_back(&result.output[start], &result.output[start] + frame_size);
    }
    return frames;
}

}  // namespace quarnel::test
