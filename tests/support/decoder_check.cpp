/*
 * Decodes a stream with FFmpeg and compares the result, sample by sample, with the pictures that
 * the encoder kept. decode runs the program and cuts its raw output into pictures by the given
 * format; complaints or a wrong number of frames end decoder_mismatch before it looks at samples.
 * The comparison follows coding order, so an error is reported where it starts and not in a
 * picture predicted from it. For the first wrong sample the report also names the macroblock that
 * covers it.
 */
#include "support/decoder_check.h"

#include <sstream>

#include "support/temp_file.h"

namespace quarnel::test {
namespace {

/// A bare stream has no time stamps, and the muxer objects to those that FFmpeg guesses, so the frames are numbered.
/// FFmpeg gives monochrome pictures grey chroma planes. Taking the luma out converts no sample.
std::string output_options(const picture_format& format) {
    // N/TB puts frame N at N seconds, so the time stamps are distinct and rise by even steps.
    return format.chroma == chroma_format::monochrome ? " -vf setpts=N/TB,extractplanes=y" : " -vf setpts=N/TB";
}

/// The warnings and errors in the log of a run that also traces, but for those about the copy that it throws away.
std::string decoder_complaints(const std::string& messages) {
    std::istringstream log(messages);
    std::string complaints;
    for (std::string line; std::getline(log, line);) {
        // The trace lines go to parse_trace instead, and the null lines come from the output that
        // trace_output adds.
        if (line.starts_with("[trace_headers") || line.starts_with("[null @")) continue;
        if (line.find("[info]") == std::string::npos) complaints.append(line).push_back('\n');
    }
    return complaints;
}

// Takes a luma position in the frame, also for a field picture, and searches the picture's records
// for the macroblock that covers it.
std::string describe_macroblock(const kept_picture& picture, int x, int y) {
    const bool field = picture.record.is_field();
    for (const mb_record& mb : picture.macroblocks) {
        const bool in_field_pair = mb.is_field() && !field;
        const int row = in_field_pair ? y / 32 * 2 + y % 2 : (y >> field) / 16;
        if (mb.column != x / 16 || mb.row != row) continue;
        std::ostringstream text;
        text << "macroblock " << mb.address << " (" << mb.column << ", " << mb.row << "): flags 0x" << std::hex
             << mb.flags << std::dec << ", mb_type " << int{mb.mb_type} << ", cbp " << int{mb.cbp} << ", QP "
             << int{mb.qp[0]};
        return text.str();
    }
    return "no macroblock";
}

std::string first_difference(const kept_picture& picture, const yuv_picture& kept, const yuv_picture& decoded) {
    const picture_format& format = kept.format;
    const int step = picture.record.is_field() ? 2 : 1;
    for (int plane = 0; plane < format.plane_count(); ++plane) {
        // A field picture owns every second row of the frame, from row 1 for a bottom field. The
        // other rows belong to another picture and must not be blamed on this one.
        for (int y = picture.record.flags & picture_bottom_field ? 1 : 0; y < format.plane_height(plane); y += step) {
            for (int x = 0; x < format.plane_width(plane); ++x) {
                if (kept.at(plane, x, y) == decoded.at(plane, x, y)) continue;
                // With halved chroma height a row maps to a luma row of the same parity, so that
                // field macroblocks are found: chroma row 5 gives 5 / 2 * 4 + 1 = 9, where plain
                // doubling would give 10, in the other field.
                const int luma_y = format.plane_height(plane) < format.height ? y / 2 * 4 + y % 2 : y;
                std::ostringstream text;
                // Two display numbers share a frame, so 6 and 7 both print as frame 3.
                text << "frame " << picture.record.display_number / 2 << " ("
                     << "IPBR"[static_cast<int>(picture.record.type)] << "), plane " << plane << ", sample (" << x
                     << ", " << y << "): kept " << kept.at(plane, x, y) << ", decoded " << decoded.at(plane, x, y)
                     << "; " << describe_macroblock(picture, plane ? 2 * x : x, luma_y);
                return text.str();
            }
        }
    }
    return {};
}

}  // namespace

/// Unless it is strict, FFmpeg guesses how far a stream without bitstream restrictions reorders its pictures.
decoding decode(std::span<const uint8_t> stream, const picture_format& format, header_trace* trace) {
    const temp_file file(stream);
    const std::string decoding_options =
        " -threads 1 -err_detect explode -strict strict -fpsprobesize 0 -probesize 100M -f h264 -i \"" + file.path() +
        '"' + output_options(format) + " -fps_mode passthrough -c:v rawvideo -f rawvideo -";
    // The plain run logs from warnings upwards, so whatever it prints is a complaint. The tracing
    // run logs at info level and needs decoder_complaints to sort its lines.
    const ffmpeg_result run =
        run_ffmpeg(trace ? trace_log_options + decoding_options + trace_output : "-v warning" + decoding_options);
    if (trace) *trace = parse_trace(run.messages);
    const std::string complaints = trace ? decoder_complaints(run.messages) : run.messages;
    // The prefix keeps the complaints from being empty when FFmpeg fails without a message.
    decoding result{{}, run.succeeded ? complaints : "FFmpeg failed: " + complaints};

    const size_t sample_bytes = format.bit_depth > 8 ? 2 : 1;
    for (size_t position = 0; position < run.output.size();) {
        for (auto& plane : result.frames.emplace_back(format).planes) {
            // This is tested before each plane is read, so output that ends inside a picture is
            // reported and not read past its end.
            if (position + plane.size() * sample_bytes > run.output.size())
                return {{}, "the decoded pictures have another size"};
            for (uint16_t& sample : plane) {
                // Samples of more than 8 bits come as two bytes, low byte first: 0x34 0x02 is
                // 0x0234.
                sample = static_cast<uint16_t>(run.output[position] |
                                               (sample_bytes == 2 ? run.output[position + 1] << 8 : 0));
                position += sample_bytes;
            }
        }
    }
    return result;
}

std::string decoder_mismatch(const encoding& coded, header_trace* trace) {
    if (coded.frames.empty()) return "nothing was coded";
    // The format of the first frame cuts up the whole output, so the frames of one encoding must
    // share it.
    const decoding decoded = decode(coded.stream, coded.frames.front().format, trace);
    if (!decoded.complaints.empty()) return decoded.complaints;
    // The loop below indexes the decoded frames by the encoder's frame numbers, so the counts must
    // agree first.
    if (decoded.frames.size() != coded.frames.size()) {
        return std::to_string(decoded.frames.size()) + " frames decoded, " + std::to_string(coded.frames.size()) +
               " coded";
    }
    for (const kept_picture& picture : coded.pictures) {
        const size_t frame = picture.record.display_number / 2;
        if (picture.record.spliced || coded.frames[frame].planes == decoded.frames[frame].planes) continue;
        // The planes hold both fields. When just the other field is wrong, the difference for this
        // field picture is empty and the loop goes on to the picture that is to blame.
        if (std::string difference = first_difference(picture, coded.frames[frame], decoded.frames[frame]);
            !difference.empty()) {
            return difference;
        }
    }
    return {};
}

}  // namespace quarnel::test
