/*
 * Receives encoded units and previews from the engine and passes them to the host. For a picture,
 * OnOutput sends the records that announce it, then the bytes, then statistics, buffer state and
 * time stamps, so a host sees the description before the data. Once the stream refuses, a flag
 * shared through the instance makes later units fail until Init clears it. OnPreview checks the
 * host's frame, has it filled from the record and reports the outcome in the frame's flags.
 */
#include "api/video_callback.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "api/instance.h"
#include "api/previews.h"
#include "settings/frame_rate.h"

namespace quarnel {
namespace {

constexpr uint32_t first_repeating_pic_struct = 5;  // H.264 Table D-1
// Clock ticks divided by this give the milliseconds shown in the debug line.
constexpr int64_t clock_ticks_per_ms = H264Q_CLOCK_RATE / 1000;

// ---- The records ----

uint32_t displayed_frame_rate_code(const internal_settings& settings, double coded_rate) {
    const int code = api_frame_rate_code(coded_rate);
    if (code != H264Q_FPS_23_976 && code != H264Q_FPS_24) return code;
    // Pulldown makes the displayed rate higher than the coded one. Repeating fields turns 4 frames
    // into 5, so 24 becomes 30; repeating whole frames turns 2 into 5, so 24 becomes 60. The
    // 23.976 rates map to 29.97 and 59.94 in the same way.
    switch (settings.video_pulldown_flag) {
        case H264Q_PULLDOWN_23:
        case H264Q_PULLDOWN_32: return code == H264Q_FPS_24 ? H264Q_FPS_30 : H264Q_FPS_29_97;
        case H264Q_PULLDOWN_23_FRAMES:
        case H264Q_PULLDOWN_32_FRAMES: return code == H264Q_FPS_24 ? H264Q_FPS_60 : H264Q_FPS_59_94;
        default: return code;
    }
}

uint32_t announced_bit_rate(const internal_settings& settings, uint32_t bytes_delivered) {
    // Without delivered bytes there is nothing to measure, and a zero MaxIntraPeriod would be a
    // divisor below, so the configured average is used.
    if (bytes_delivered == 0 || settings.MaxIntraPeriod == 0) return settings.AvgBitrate;
    const double rate = 8.0 * bytes_delivered * settings.TimeScale / settings.NumUnitsInTick / settings.MaxIntraPeriod;
    // Converting a double that is out of range for uint32_t is undefined, hence the cap.
    return static_cast<uint32_t>(std::min<double>(rate, UINT32_MAX));
}

h264q_stream_format_info stream_format_info(const internal_settings& settings, uint32_t bytes_delivered) {
    h264q_stream_format_info info{};
    info.frame_rate_code =
        displayed_frame_rate_code(settings, static_cast<double>(settings.TimeScale) / settings.NumUnitsInTick);
    info.bit_rate = announced_bit_rate(settings, bytes_delivered);
    info.max_bit_rate = settings.HssRate;
    info.pulldown = settings.video_pulldown_flag;
    // CpbSize is in bits.
    info.cpb_bytes = settings.CpbSize / 8;
    return info;
}

h264q_gop_info gop_info(const internal_settings& settings, const output_unit& unit) {
    h264q_gop_info info{};
    info.flags = H264Q_GOP_IDR;
    info.idr_interval = settings.MaxIntraPeriod;
    info.reordering_delay = settings.BFramesCount + 1;
    info.idr_frequency = settings.IDRPeriod;
    info.idr_flag = unit.idr ? H264Q_GOP_IDR : 0;
    return info;
}

uint16_t picture_code(const output_unit& unit) {
    if (unit.type == picture_type::i) return H264Q_PICTURE_I;
    return unit.type == picture_type::p ? H264Q_PICTURE_P : H264Q_PICTURE_B;
}

h264q_picture_info picture_info(const output_unit& unit) {
    h264q_picture_info info{};
    info.picture_code = picture_code(unit);
    // From this value on, pic_struct means that a field or a whole frame is shown again.
    info.repeated = unit.pic_struct >= first_repeating_pic_struct;
    return info;
}

h264q_statistics_info statistics_info(const enc_stats& stats) {
    h264q_statistics_info info{};
    info.frames_received = stats.frames_received;
    info.frames_encoded = stats.frames_encoded;
    info.elapsed_ms = static_cast<uint32_t>(stats.elapsed_time);
    info.kbits_written = stats.bits_written / 1000;
    info.average_kbit_rate = stats.average_bit_rate / 1000;
    // An elapsed time of 0 ms counts as 1 to avoid dividing by zero. 50 frames in 2000 ms give 25.
    info.frames_per_second =
        stats.frames_encoded * 1000.0 / static_cast<double>(std::max<uint64_t>(stats.elapsed_time, 1));
    std::copy_n(stats.psnr.begin(), std::size(info.psnr), info.psnr);
    std::copy_n(stats.overall_psnr.begin(), std::size(info.overall_psnr), info.overall_psnr);
    info.min_qp = stats.qp_min;
    info.max_qp = stats.qp_max;
    info.average_qp = stats.qp_avg;
    return info;
}

h264q_buffer_info buffer_info(const internal_settings& settings, const enc_stats& stats) {
    h264q_buffer_info info{};
    info.fullness_before = stats.fullness_before;
    info.fullness_after = stats.fullness_after;
    info.cpb_removal_delay = stats.cpb_removal_delay;
    info.units = settings.CpbFullnessUnits;
    info.cpb_bits = settings.CpbSize;
    return info;
}

// Times on the 27 MHz clock are unsigned here, so that they wrap whatever the host's own time stamps are.

uint64_t clock_time_of(const picture_user_data& record) {
    const int64_t time = record.time_stamp;
    if (record.time_unit == H264Q_TIME_27MHZ) return time;
    // Ten host units make 27 clock ticks. Splitting off the last digit avoids overflow in time *
    // 27 while keeping the fraction: 12,345 gives 1234 * 27 + 5 * 27 / 10 = 33,318 + 13 = 33,331.
    return static_cast<uint64_t>(time / 10) * 27 + static_cast<uint64_t>(time % 10 * 27 / 10);
}

h264q_time_stamp_info time_stamp_info(const internal_settings& settings, const output_unit& unit) {
    // Ticks per frame, multiplied before dividing to keep precision: 1,080,000 at 25 frames per
    // second and 900,900 at 30000/1001.
    const uint64_t frame_length = uint64_t{H264Q_CLOCK_RATE} * settings.NumUnitsInTick / settings.TimeScale;
    // Decoding and presentation times count half frames. At 25 frames per second, a time of 3 is 3
    // * 1,080,000 / 2 = 1,620,000 ticks.
    uint64_t dts = unit.decoding_time * frame_length / 2;
    uint64_t pts = unit.presentation_time * frame_length / 2;
    if (unit.user_record_length > 0) {
        // The host's own time stamp takes over when a user record came with the picture. An odd
        // presentation time lies half a frame later, so that half is added.
        const uint64_t wanted = clock_time_of(unit.user_record) + unit.presentation_time % 2 * (frame_length / 2);
        // Shifts the decoding time by the same amount, which keeps its distance to the
        // presentation time. If the host's stamp is earlier, the unsigned difference wraps and the
        // sum still comes out right.
        dts += wanted - pts;
        pts = wanted;
    }
    h264q_time_stamp_info info{};
    info.unit_size = static_cast<uint32_t>(unit.bytes.size());
    info.picture_code = picture_code(unit);
    info.flags = unit.has_sps ? H264Q_UNIT_HAS_SPS : 0;
    info.dts = static_cast<int64_t>(dts);
    info.pts = static_cast<int64_t>(pts);
    return info;
}

// ---- Sending them ----

/// The host gets a copy: it may write to it.
template <typename Record>
void send_record(enc_instance& instance, uint32_t id, Record record, size_t size = sizeof(Record)) {
    // The info callback is optional. The size can be less than the record's, for user data that
    // fills just part of it.
    if (instance.stream->info) api_send_info(*instance.stream, id, &record, size);
}

void announce_picture(enc_instance& instance, const internal_settings& settings, const output_unit& unit) {
    const h264q_debug_printer debug = instance.printers.dbg_printf;
    // display_number counts fields, so 51 belongs to frame 25.
    const int frame = static_cast<int>(unit.display_number / 2);
    if (unit.event_code == lookahead_class::scene_change) {
        debug(&instance, H264Q_DEBUG_SCENES, "H.264/AVC: New scene detected at frame %d.", frame);
    } else if (unit.event_code == lookahead_class::chapter) {
        debug(&instance, H264Q_DEBUG_SCENES, "H.264/AVC: New chapter started at frame %d.", frame);
    }
    if (unit.has_sps) {
        // bytes_delivered does not include the current unit yet, as OnOutput adds it at the end.
        send_record(instance, H264Q_INFO_STREAM_FORMAT, stream_format_info(settings, instance.bytes_delivered));
        send_record(instance, H264Q_INFO_GOP, gop_info(settings, unit));
    }
    send_record(instance, H264Q_INFO_PICTURE, picture_info(unit));
}

/// False when the stream refuses.
bool api_write_stream(output_stream& stream, std::span<const uint8_t> bytes) {
    // Asked once for the whole unit; a result below 1 is a refusal.
    const int32_t chunk_size = stream.chunk_size(&stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (chunk_size < 1) return false;
    while (!bytes.empty()) {
        // A full chunk is requested even for the last piece, and confirm tells how much of it was
        // used. With chunks of 1024, 2500 bytes go out as 1024, 1024 and 452. Chunks confirmed
        // before a refusal stay with the host.
        uint8_t* const buffer = stream.request(&stream, chunk_size);
        if (!buffer) return false;
        const size_t count = std::min<size_t>(chunk_size, bytes.size());
        std::memcpy(buffer, bytes.data(), count);
        stream.confirm(&stream, static_cast<uint32_t>(count));
        bytes = bytes.subspan(count);
    }
    return true;
}

void report_picture(enc_instance& instance, const internal_settings& settings, const output_unit& unit) {
    enc_stats stats;
    instance.engine->GetStatistics(&stats);
    send_record(instance, H264Q_INFO_STATISTICS, statistics_info(stats));
    send_record(instance, H264Q_INFO_BUFFER, buffer_info(settings, stats));
    instance.printers.dbg_printf(&instance, H264Q_DEBUG_TIMING, "H.264/AVC: beg fullness = %d, end fullness = %d",
                                 stats.fullness_before, stats.fullness_after);

    two_pass_state& two_pass = instance.two_pass;
    if (two_pass.object) {
        const uint32_t size = std::exchange(two_pass.record_size, 0);  // no record is sent twice
        // Sent for each picture, with size 0 if no record is waiting.
        api_send_info(*two_pass.object, H264Q_STATS_WRITE, two_pass.record.data(), size);
    }
    if (unit.user_record_length > 0) {
        send_record(instance, H264Q_INFO_USER_DATA, unit.user_record, unit.user_record_length);
    }
}

void report_time_stamps(enc_instance& instance, const internal_settings& settings, const output_unit& unit) {
    const h264q_time_stamp_info info = time_stamp_info(settings, unit);
    send_record(instance, H264Q_INFO_TIME_STAMPS, info);
    instance.printers.dbg_printf(&instance, H264Q_DEBUG_TIMING, "H.264/AVC: DTS = %d (%d), PTS = %d (%d)",
                                 static_cast<int>(info.dts / clock_ticks_per_ms), static_cast<int>(unit.coding_number),
                                 static_cast<int>(info.pts / clock_ticks_per_ms),
                                 static_cast<int>(unit.display_number));
}

// The checks run in a fixed order: the format and planes first, because the pitch check and the
// copy rely on them, and the copy last, so that a frame that fails a check is not written to.
int fill_preview(const preview_record& record, h264q_printer warn) {
    const preview_frame& frame = *record.frame;
    if (!api_check_preview_frame(frame)) {
        warn("Invalid preview frame.");
        return result_failed;
    }
    // No completed frame yet is not an error: nothing is written and no warning is given.
    if (!record.ready) return result_ok;
    if (record.samples.empty()) {
        warn("No encoder preview available.");
        return result_failed;
    }
    const fourcc_letters name = letters_of(frame.fourcc);
    // Must precede the copy, since rows longer than the pitch would run into the next row or past
    // the plane.
    if (const std::optional<short_pitch> fault = api_find_short_pitch(frame)) {
        warn("Preview pitch %d of plane %d is too small for a row of %u %c%c%c%c pixels, which needs %lld.",
             fault->pitch, fault->plane, frame.width, name[0], name[1], name[2], name[3],
             static_cast<long long>(fault->row));
        return result_failed;
    }
    if (api_copy_preview_frame(frame, record)) return result_ok;
    warn("No encoder preview possible for %c%c%c%c colorspace.", name[0], name[1], name[2], name[3]);
    return result_failed;
}

}  // namespace

int CStdVideoCallback::OnOutput(const output_unit* unit) {
    // Stops at once after a refusal, so the host gets no bytes that follow a gap.
    if (instance_.stream_refused || unit->bytes.empty()) return output_refused;
    internal_settings settings;  // those in force, which an update may have changed since Init
    instance_.engine->GetSettings(&settings, nullptr);

    if (unit->type) announce_picture(instance_, settings, *unit);
    if (!api_write_stream(*instance_.stream, unit->bytes)) {
        // Remembered for the rest of the encoding; drain also reads it, to avoid printing a second
        // error.
        instance_.stream_refused = true;
        instance_.printers.err_printf("H.264/AVC Error: Unable to transfer data to the output stream.");
        return output_refused;
    }
    if (unit->type) report_picture(instance_, settings, *unit);
    // Runs for units without a type too, unlike the picture records.
    report_time_stamps(instance_, settings, *unit);
    instance_.bytes_delivered += static_cast<uint32_t>(unit->bytes.size());
    return result_ok;
}

int CStdVideoCallback::OnPreview(const preview_record* record) {
    if (!record || !record->frame) return result_failed;
    const int result = fill_preview(*record, instance_.printers.wrn_printf);
    uint32_t& flags = record->frame->flags;
    // The flag is set only when pixels were actually written. Success without a completed frame
    // clears it, so a flag left from an earlier call cannot mislead the host; the other flag bits
    // are kept.
    flags = result == result_ok && record->ready ? flags | H264Q_PREVIEW_FILLED : flags & ~H264Q_PREVIEW_FILLED;
    return result;
}

}  // namespace quarnel
