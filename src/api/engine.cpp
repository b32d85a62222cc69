/*
 * Carries out the host's calls: arguments are checked here, and the work is passed on to the
 * settings, rate control and pipeline functions. Without an encoding, new settings go straight
 * into `core_`; during one, they are kept pending until a picture can take them. Calls that touch
 * state of the encode step wait for the worker first, since that state has no lock of its own.
 * Start and Close bound the life of the encoding, and Close also takes over an update that is
 * still pending.
 */
#include "api/engine.h"

#include <algorithm>

#include "api/engine_input.h"
#include "bitstream/nal.h"
#include "bitstream/parameter_sets.h"
#include "pipeline/access_unit_headers.h"
#include "pipeline/picture_timing.h"
#include "ratecontrol/hrd_model.h"
#include "settings/clamp.h"

namespace quarnel {
namespace {

/// The answer of the two operations that may have nothing to do.
constexpr int result_not_done = 1;

void end_sequence(running_encoding& encoding) {
    const internal_settings& settings = encoding.core.settings;
    // `sequence_ended` keeps a second end of sequence from following the first, and one from being
    // written before there is any unit.
    if (!settings.WriteEOS || settings.StreamType < H264Q_STREAM_COMPLETE || encoding.sequence_ended) return;
    bit_writer& out = encoding.encoder.access_unit;
    bs_reset(out);
    nal_write_end_of_sequence(out, settings.AnnexB != 0);
    // These bytes enter the decoder's buffer like those of a picture, so rate control must know of
    // them.
    rc_count_trailing_bytes(encoding.rc, static_cast<int>(bs_bytes(out).size()));
    // H.264 demands that the picture after an end of sequence is an IDR picture.
    gop_request_idr(encoding.gop);
    enc_deliver_bytes(encoding, bs_bytes(out));
    // Has to follow the delivery, which clears the flag.
    encoding.sequence_ended = true;
}

/// A constant rate goes on filling the buffer while the removals wait for the pictures coded before the update to be
/// shown. Bits that the buffer cannot hold by then overflow it, however small the pictures are.
bool overflows_when_postponed(const internal_settings& running, const internal_settings& settings,
                              const input_description& description) {
    // If the update does not postpone removals, no extra bits pile up.
    const uint32_t postponement = gop_postponement_by_update(running, settings);
    if (postponement == 0) return false;
    // The new settings are derived in a separate copy, because the running encoding goes on using
    // its own.
    core_settings updated;
    updated.settings = settings;
    updated.description = description;
    seq_derive_all(updated);
    const hrd_config hrd = rc_hrd_configure(updated);
    if (!hrd.enabled || !hrd.cbr) return false;
    // At 90000 ticks per second, a postponement of 40000 and a shortest picture of 5000 make a
    // wait of 0.5 s. At 8,000,000 bit/s that brings 4,000,000 bits, too many for a buffer of
    // 3,000,000.
    const double wait = (postponement + gop_shortest_picture_ticks(updated)) / hrd.tick_rate;
    return hrd.bit_rate * wait > hrd.cpb_size;
}

}  // namespace

std::unique_ptr<IAVCEncoder> enc_create(const engine_hooks& hooks) {
    return std::make_unique<CVideoEncoderAVC>(hooks);
}

// ---- Configuration files ----

int CVideoEncoderAVC::ReadConfigFile(const char* file_name, internal_settings* settings, input_description* description,
                                     config_io_block* io) const {
    if (!file_name || !settings || !description || !io) return result_failed;
    return cfg_load_file(file_name, *settings, *description, *io);
}

int CVideoEncoderAVC::ParseConfigStrings(const char* const* strings, internal_settings* settings,
                                         input_description* description, config_io_block* io) const {
    if (!strings || !settings || !description || !io) return result_failed;
    return cfg_load_strings(strings, *settings, *description, *io);
}

int CVideoEncoderAVC::WriteConfigFile(const char* file_name, const internal_settings* settings,
                                      const input_description* description, const config_io_block* io) const {
    if (!file_name || !settings || !description || !io) return result_failed;
    return cfg_write_file(file_name, *settings, *description, *io);
}

// ---- Settings ----

int CVideoEncoderAVC::GetDefaultSettings(internal_settings* settings, input_description* description) const {
    if (!settings || !description) return result_bad_arguments;
    seq_set_defaults(*settings, *description);
    return result_ok;
}

int CVideoEncoderAVC::SetSettings(internal_settings* settings, input_description* description) {
    // A running encoding refers to `core_` directly, so its settings cannot be replaced here;
    // UpdateSettings is the way then. Only a negative result of the check counts as failure.
    if (encoding_ || CheckSettings(settings, description) < 0) return result_failed;
    seq_put_settings(core_, settings, description);
    return result_ok;
}

int CVideoEncoderAVC::GetSettings(internal_settings* settings, input_description* description) const {
    seq_get_settings(core_, settings, description);
    return result_ok;
}

int CVideoEncoderAVC::CheckSettings(internal_settings* settings, input_description* description) const {
    if (!settings || !description) return result_bad_arguments;
    return seq_check_settings(*settings, *description);
}

int CVideoEncoderAVC::UpdateSettings(internal_settings* settings, input_description* description) {
    // Without an encoding there is nothing to coordinate with, and the settings take effect at
    // once.
    if (!encoding_) return SetSettings(settings, description);
    if (CheckSettings(settings, description) < 0) return result_failed;
    // Which picture is the next to be coded must not depend on how far the worker has come.
    encoding_->worker.wait();
    // The frames in the ring, and every record of the pipeline, have the size that the encoding began with.
    const input_description& current = core_.description;
    if (description->width != current.width || description->height != current.height) return result_failed;
    // And the scan that it began with, which the level of an update could otherwise take away.
    const internal_settings& running = core_.settings;
    if (settings->InterlaceMode != running.InterlaceMode || settings->FrameMBsMode != running.FrameMBsMode)
        return result_failed;
    // Tested before anything is stored, so a refused update leaves the settings as they were.
    if (overflows_when_postponed(running, *settings, *description)) {
        if (hooks_.warn)
            hooks_.warn(
                "H.264/AVC Warning: the update is refused: at a constant bit rate, the buffer cannot hold what "
                "arrives while the pictures coded before it are shown.");
        return result_failed;
    }
    seq_update_settings(core_, settings, description);
    return result_ok;
}

int CVideoEncoderAVC::SetPerformanceLevel(internal_settings* settings, input_description* description) const {
    if (!settings || !description) return result_bad_arguments;
    // A positive answer tells the host that no error occurred but nothing was done.
    return seq_set_performance_level(*settings, *description) ? result_ok : result_not_done;
}

int CVideoEncoderAVC::GetParameterSets(uint8_t* buffer, uint32_t* size) const {
    if (!buffer || !size) return result_bad_arguments;
    core_settings derived;  // those of the engine may be in use
    seq_get_settings(core_, &derived.settings, &derived.description);
    seq_derive_all(derived);
    const std::vector<uint8_t> units = ps_parameter_set_units(derived.sps, pic_first_pps(derived));
    std::copy(units.begin(), units.end(), buffer);
    *size = static_cast<uint32_t>(units.size());
    return result_ok;
}

// ---- The encoding ----

int CVideoEncoderAVC::Start(void* (*)(size_t), void (*)(void*), IVideoCallback* callback, uint32_t user_record_size) {
    // Ends an encoding that is still running and takes over its pending update, so that the
    // derivation below starts from the latest settings.
    Close();
    // Must precede the construction, whose members are sized and chosen from the derived values.
    seq_derive_all(core_);
    encoding_ = std::make_unique<running_encoding>(core_, hooks_, statistics_, callback, user_record_size);
    return result_ok;
}

int CVideoEncoderAVC::Close() {
    // The encoding holds a reference to `core_` and its worker may be reading it, so it has to be
    // gone before the pending settings are applied.
    encoding_.reset();
    seq_apply_pending(core_);  // an update that met no IDR picture holds for the next encoding
    return result_ok;
}

int CVideoEncoderAVC::PutFrame(const input_frame* frame) {
    if (!frame) return result_bad_arguments;
    if (!encoding_) return result_failed;
    // A frame that carries a message is handled as that message alone; its other fields are not
    // passed on.
    return frame->message ? enc_put_message(*encoding_, *frame->message) : enc_put_picture(*encoding_, *frame);
}

int CVideoEncoderAVC::Flush() {
    if (!encoding_) return result_failed;
    // The waiting pictures are dealt with before the encoded input is finished.
    enc_code_waiting_pictures(*encoding_);
    return enc_finish_encoded_input(*encoding_);
}

int CVideoEncoderAVC::WriteEndOfSequence() {
    if (!encoding_) return result_failed;
    // The access unit buffer and rate control belong to the encode step, so the worker must be
    // idle before they are used from this thread.
    encoding_->worker.wait();
    // An exception here stops the encoding and is returned as a failure instead of reaching the
    // host.
    return enc_attempt(*encoding_, [this] { end_sequence(*encoding_); });
}

// Drops what is waiting, including user data, a splice packet and encoded input, without coding
// it. The encoding itself stays open for new frames. With none running there is nothing to drop,
// which counts as success.
int CVideoEncoderAVC::Abort() {
    if (!encoding_) return result_ok;
    encoding_->worker.wait();
    gop_reset(encoding_->gop);
    encoding_->encoder.sequence_user_data = nullptr;
    encoding_->splice_packet.clear();
    encoding_->encoded_input.reset();
    return result_ok;
}

// ---- Statistics ----

int CVideoEncoderAVC::GetStatistics(enc_stats* statistics) const {
    if (!statistics) return result_bad_arguments;
    const scoped_lock guard(statistics_.lock);
    *statistics = statistics_.figures;
    // The copied figures date from the last coded picture, so the live count of received frames
    // replaces theirs.
    statistics->frames_received = statistics_.frames_received;
    return result_ok;
}

int CVideoEncoderAVC::PrintStatistics(std::FILE* file) const {
    if (!file) return result_not_done;
    enc_stats statistics;
    internal_settings settings;
    GetStatistics(&statistics);
    // The description is not needed here, hence the null.
    GetSettings(&settings, nullptr);
    stats_write(file, statistics, settings, settings.PrintProgress);
    return result_ok;
}

}  // namespace quarnel
