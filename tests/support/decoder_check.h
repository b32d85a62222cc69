// The judge of every stream: FFmpeg must decode it, without a message, to the pictures that the encoder kept.
#pragma once

#include <span>
#include <string>

#include "support/ffmpeg.h"
#include "support/test_encoder.h"

namespace quarnel::test {

struct decoding {
    std::vector<yuv_picture> frames;
    std::string complaints;
};

/// Starting FFmpeg costs more than decoding a small stream, so the same run can fill a `trace` too.
decoding decode(std::span<const uint8_t> stream, const picture_format& format, header_trace* trace = nullptr);

/// Empty when all is well; else the decoder's complaints, or the first wrong sample in coding order with its
/// macroblock.
std::string decoder_mismatch(const encoding& coded, header_trace* trace = nullptr);

}  // namespace quarnel::test
