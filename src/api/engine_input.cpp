#include "api/engine_input.h"

namespace quarnel {
namespace {

bool is_planar(colour_code code) {
    return code == colour_code::yv12 || code == colour_code::i420 || code == colour_code::i422 ||
           code == colour_code::i444;
}

/// The chroma planes of a planar picture are found from its stride, so it cannot be stored bottom-up.
bool has_valid_shape(const input_frame& frame) {
    return frame.width > 0 && frame.height > 0 && (frame.stride >= 0 || !is_planar(frame.code));
}

/// Without B pictures the step takes a frame before the next one can reclassify it, so it must not run beside the
/// host. That holds as soon as an update may end them.
bool codes_b_pictures(const core_settings& core) {
    const scoped_lock guard(core.lock);
    const auto& update = core.pending.settings;
    return core.settings.BFramesCount > 0 && (!update || update->BFramesCount > 0);
}

/// A full ring always holds a picture that can be coded, so the worker is at it. Waiting only for the first frame that
/// it gives back keeps conversion and coding side by side.
put_result offer_until_there_is_room(running_encoding& encoding, const input_frame& frame, bool beside_coding) {
    put_result result = gop_put_frame(encoding.gop, frame, beside_coding);
    while (result == put_result::full && !encoding.stopped) {
        encoding.progress.wait();
        result = gop_put_frame(encoding.gop, frame, beside_coding);
    }
    return result;
}

void queue_picture(running_encoding& encoding, input_frame frame) {
    ++encoding.published.frames_received;
    frame.splice_packet = encoding.splice_packet;
    const bool beside_coding = encoding.worker.is_threaded() && codes_b_pictures(encoding.core);
    encoding.conversion_failed =
        offer_until_there_is_room(encoding, frame, beside_coding) == put_result::conversion_failed;
    encoding.splice_packet.clear();
    if (codes_b_pictures(encoding.core)) {
        encoding.worker.wake();
    } else {
        encoding.worker.wait();
        enc_encode_step(encoding);
    }
}

void deliver_ready_unit(running_encoding& encoding) {
    const avc_input& input = *encoding.encoded_input;
    if (input.state == avcin_state::failed) encoding.stopped = true;
    if (input.state != avcin_state::unit_ready) return;
    ++encoding.published.frames_received;
    encoding.unit.display_number = encoding.core.settings.PicNumOffset + encoding.units_passed++;
    encoding.unit.user_record_length = 0;
    gop_request_idr(encoding.gop);  // the decoder no longer holds our references, nor our parameter sets
    enc_deliver_bytes(encoding, avcin_unit(input));
}

void pass_through(running_encoding& encoding, std::span<const uint8_t> bytes) {
    // There is one output unit, and the pictures that are held back need references that the input will displace.
    enc_code_waiting_pictures(encoding);
    const internal_settings& settings = encoding.core.settings;
    if (!encoding.encoded_input) {
        encoding.encoded_input = avcin_create(settings.PicNumOffset, settings.TimeScale, settings.NumUnitsInTick);
    }
    while (!encoding.stopped) {
        bytes = bytes.subspan(avcin_put_bytes(*encoding.encoded_input, bytes));
        deliver_ready_unit(encoding);
        if (bytes.empty()) break;
    }
}

}  // namespace

void enc_code_waiting_pictures(running_encoding& encoding) {
    encoding.worker.wait();
    gop_flush_begin(encoding.gop);
    enc_encode_step(encoding);
}

int enc_put_picture(running_encoding& encoding, const input_frame& frame) {
    if (encoding.conversion_failed) return result_conversion_failed;
    if (!has_valid_shape(frame)) return result_failed;
    const int result = enc_attempt(encoding, [&] { queue_picture(encoding, frame); });
    return encoding.conversion_failed ? result_conversion_failed : result;
}

int enc_put_message(running_encoding& encoding, const input_message& message) {
    if (message.code == H264Q_MESSAGE_REFUSE) return result_failed;
    if (message.code != H264Q_MESSAGE_ENCODED && message.code != H264Q_MESSAGE_SPLICE) return result_ok;
    if (!message.data && message.size > 0) return result_bad_arguments;
    const std::span<const uint8_t> bytes(message.data, message.size);
    return enc_attempt(encoding, [&] {
        if (message.code == H264Q_MESSAGE_ENCODED) {
            pass_through(encoding, bytes);
        } else {
            encoding.splice_packet.assign(bytes.begin(), bytes.end());
        }
    });
}

int enc_finish_encoded_input(running_encoding& encoding) {
    return enc_attempt(encoding, [&] {
        if (!encoding.encoded_input) return;
        avcin_finish(*encoding.encoded_input);
        deliver_ready_unit(encoding);
    });
}

}  // namespace quarnel
