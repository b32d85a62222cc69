/*
 * Codes the waiting pictures one after another until the gop manager has none ready or the
 * encoding stops. Each picture first lets a pending settings update take effect, is then coded
 * into the encoder's access unit, counted, and handed to the callback, and enters the reference
 * store last. The access unit buffer is shared by pictures, late filler and the end of sequence,
 * so its bytes hold only until the next of them is written. A refused unit or an exception sets
 * `stopped`, which ends the loop.
 */
#include "api/encode_step.h"

#include <algorithm>

#include "api/previews.h"
#include "bitstream/nal.h"

namespace quarnel {
namespace {

/// Lengthens the access unit that was delivered last. Only zero bytes may follow an end of sequence.
void deliver_late_filler(running_encoding& encoding, int bytes) {
    if (bytes == 0) return;
    // The buffer is free to reuse: this runs before the next picture is coded, and the previous
    // unit has already been delivered.
    bit_writer& out = encoding.encoder.access_unit;
    bs_reset(out);
    if (encoding.sequence_ended) {
        nal_put_zero_bytes(out, bytes);
    } else {
        nal_write_filler(encoding.encoder.scratch, out, bytes, encoding.core.settings.AnnexB != 0);
    }
    enc_deliver_bytes(encoding, bs_bytes(out));
}

/// A constant rate that rises where the buffer is full at the last picture's removal brings more than it holds, however
/// that picture ends. The update then waits for an IDR picture where the buffer has room.
bool update_must_wait(running_encoding& encoding) {
    core_settings updated;
    // The pending settings are derived into a local copy, so the running ones stay untouched if
    // the update has to wait.
    if (!seq_derive_pending(encoding.core, updated) || !rc_update_overflows(encoding.rc, updated)) return false;
    encoding.rc.warn(
        "H.264/AVC Warning: the update waits for a later IDR picture: at the new constant bit rate, the buffer would "
        "overflow before the pictures in it are removed.");
    return true;
}

void apply_pending_update(running_encoding& encoding, picture_record& picture) {
    // This part of an update takes effect at any picture, the remainder only at an IDR picture.
    seq_apply_pending_light(encoding.core);
    // The order of the tests matters: the pending settings replace the running ones only for an
    // IDR picture that passes the buffer check, and the steps below run only if that has happened.
    if (!picture.is_idr() || update_must_wait(encoding) || !seq_apply_pending(encoding.core)) return;
    // The removal clock is retimed with the new settings before rate control takes them over. Rate
    // control may then defer the removal of this picture further, and whatever filler it still
    // asks for lengthens the unit before this one.
    const uint32_t postponement = gop_retime_after_update(encoding.gop.cpb_clock, encoding.core, picture);
    rc_update_settings(encoding.rc, encoding.core);
    gop_defer_removal(encoding.gop.cpb_clock, picture, rc_defer_removal(encoding.rc, picture, postponement));
    deliver_late_filler(encoding, rc_filler_bytes(encoding.rc));
    // The reference store is built anew from the updated settings. An IDR picture allows this, as
    // nothing from it on refers to earlier pictures.
    encoding.references.emplace(encoding.core, encoding.kernels, encoding.encoder.pool);
}

void publish_statistics(running_encoding& encoding) {
    const enc_stats& stats = encoding.stats;
    // The host may read the figures from its own thread at any moment, so they change only under
    // the lock.
    const scoped_lock guard(encoding.published.lock);
    enc_stats& figures = encoding.published.figures = stats;
    // Only the published copy is converted to milliseconds. The running statistics stay in clock
    // ticks, so that sums do not gather rounding errors.
    figures.elapsed_time = clock_ticks_to_milliseconds(stats.elapsed_time, encoding.precise_clock);
    figures.encoding_time = clock_ticks_to_milliseconds(stats.encoding_time, encoding.precise_clock);
}

void count_picture(running_encoding& encoding, const picture_record& picture, const reconstruction_target& target,
                   uint64_t begun_at) {
    enc_stats& stats = encoding.stats;
    stats_count_picture(stats, encoding.core, picture, bs_bytes(encoding.encoder.access_unit).size());
    if (encoding.core.settings.CalcQuality) {
        enc_accumulate_quality(stats, encoding.core, encoding.kernels, picture, *target.view, target.alpha_view,
                               &encoding.encoder.bands);
    }
    const uint64_t now = clock_ticks(encoding.precise_clock);
    // Taken before delivery, so the time that the callback spends on this picture's unit is not
    // counted as encoding time.
    stats.encoding_time += now - begun_at;
    stats.elapsed_time = now - encoding.start_time;
    publish_statistics(encoding);
}

void show_to_observer(const running_encoding& encoding, const picture_record& picture,
                      const reconstruction_target& target) {
    // A layer without slices, such as the alpha of a picture that has none, is reported empty.
    // After a first field the stored frame is withheld, because its second field is still to come.
    const auto layer_of = [&](const picture_view* view, const stored_picture& stored,
                              const std::optional<slice_set>& slices) -> coded_picture::layer {
        if (!slices) return {};
        return {view,
                picture.is_first_field() ? nullptr : &stored.frame,
                {slices->records.get(), static_cast<size_t>(slices->mb_count)}};
    };
    const picture_encoder& encoder = encoding.encoder;
    const picture_store& store = encoding.references->stores[encoding.references->current];
    encoding.hooks.observe_picture({encoding.core, picture, bs_bytes(encoder.access_unit),
                                    layer_of(target.view, store.primary, encoder.primary),
                                    layer_of(target.alpha_view, store.alpha, encoder.alpha)});
}

output_unit unit_of(const running_encoding& encoding, const queued_picture& queued) {
    const internal_settings& settings = encoding.core.settings;
    const picture_record& picture = queued.record;
    // The same offset goes into presentation and decoding time, so their distance does not change.
    const uint32_t time_offset = queued.options.field_adjustment + settings.PulldownTimestampOffset;
    const std::optional<picture_user_data>& user_record = queued.options.user_record;
    return {.bytes = bs_bytes(encoding.encoder.access_unit),
            .user_record = user_record.value_or(picture_user_data{}),
            .user_record_length = user_record ? encoding.user_record_size : 0,
            .type = picture.type,
            .event_code = picture.la_class,
            .pic_struct = picture.pic_struct,
            .idr = picture.is_idr(),
            .has_sps = picture.sps_written,
            .has_pps = picture.pps_written,
            .display_number = picture.display_number + settings.PicNumOffset,
            .coding_number = picture.decode_number + settings.PicNumOffset,
            .ticks = picture.ticks,
            .presentation_time = picture.display_time + time_offset,
            .decoding_time = picture.cpb_time + time_offset};
}

/// Returns whether the unit was taken.
bool deliver_unit(running_encoding& encoding) {
    // Once a unit goes out there is a sequence to end. The end of sequence itself passes through
    // here too, and its writer therefore sets the flag again after delivery.
    encoding.sequence_ended = false;
    // Without a callback the unit counts as taken.
    if (!encoding.callback || encoding.callback->OnOutput(&encoding.unit) != output_refused) return true;
    encoding.stopped = true;
    return false;
}

void deliver_preview(running_encoding& encoding, const queued_picture& queued) {
    if (!queued.options.preview || !encoding.callback) return;
    encoding.preview.frame = queued.options.preview;
    // A spliced picture has no reconstruction from this encoder, so the preview gets a null
    // picture.
    enc_build_preview(encoding.preview, encoding.core, encoding.kernels,
                      queued.record.spliced ? nullptr : dpb_get_recon_picture(*encoding.references));
    encoding.callback->OnPreview(&encoding.preview);
}

/// The samples of a picture that is not a reference are read only to measure its quality, for a preview, or by a
/// test that compares them with a decoder's.
bool keeps_samples(const running_encoding& encoding, const queued_picture& queued) {
    return queued.record.is_reference() || encoding.core.settings.CalcQuality || queued.options.preview ||
           encoding.hooks.observe_picture;
}

void encode_picture(running_encoding& encoding, queued_picture& queued) {
    picture_record& picture = queued.record;
    const uint64_t begun_at = clock_ticks(encoding.precise_clock);
    apply_pending_update(encoding, picture);
    // Late filler may just have been refused, and then this picture must not be coded.
    if (encoding.stopped) return;

    // Fetched after the update, which may have replaced the whole reference store.
    reconstruction_target target = dpb_get_store(*encoding.references, picture);
    target.keeps_samples = keeps_samples(encoding, queued);
    dpb_prepare_picture(*encoding.references, picture);
    pic_encode_picture(encoding.encoder, queued, target);
    count_picture(encoding, picture, target, begun_at);
    if (encoding.hooks.observe_picture) show_to_observer(encoding, picture, target);

    // The frame goes back to the ring only after the statistics and the observer are done with the
    // picture. Signalling before delivery lets a waiting host go on without waiting for the
    // callback.
    gop_release_picture(encoding.gop, queued);
    encoding.progress.set();

    encoding.unit = unit_of(encoding, queued);
    // A refusal is final, so the preview and the storing of a reference can be skipped.
    if (!deliver_unit(encoding)) return;
    deliver_preview(encoding, queued);
    // Comes after the preview, which asks the store for the picture just reconstructed.
    dpb_store_picture(*encoding.references);
}

}  // namespace

// The worker is built last and so destroyed first, while everything that its step uses still
// exists. The user record size is capped at the size of the structure that holds it, so the length
// reported with a unit cannot exceed it.
running_encoding::running_encoding(core_settings& settings, const engine_hooks& engine_hooks,
                                   published_stats& statistics, IVideoCallback* output, uint32_t user_record_bytes)
    : core(settings),
      hooks(engine_hooks),
      published(statistics),
      callback(output),
      user_record_size(std::min<size_t>(user_record_bytes, sizeof(picture_user_data))),
      cpu(cpu_detect_for_option(core.settings.CpuOpt)),
      kernels(bind_kernels(cpu)),
      filters(dbf_init_dispatch(cpu)),
      converters(cvt_init_dispatch(cpu)),
      motion_tables(core.luma.width),
      rc(core, hooks.warn),
      encoder(core, rc, {.kernels = &kernels, .cpu = cpu, .motion_tables = &motion_tables}, filters),
      gop(core, rc, kernels, converters, motion_tables, encoder.pool),
      references(std::in_place, core, kernels, encoder.pool),
      precise_clock(core.settings.PreciseTimeMeasurement != 0),
      start_time(clock_ticks(precise_clock)),
      worker(core.settings.use_worker_thread != 0, [this] { enc_encode_step(*this); }) {
    encoder.note = hooks.note;
    preview.bands = &encoder.bands;
    preview.cpu = cpu;
    // The cast avoids an integer division: 30000 / 1001 gives 29.97, not 29.
    stats.frame_rate = static_cast<double>(core.settings.TimeScale) / core.settings.NumUnitsInTick;
    // The published statistics outlast an encoding, so the count and figures of the previous one
    // are cleared here.
    published.frames_received = 0;
    publish_statistics(*this);
}

void enc_encode_step(running_encoding& encoding) noexcept {
    enc_attempt(encoding, [&] {
        // `stopped` is tested before each picture, so closing waits for one picture at most, not
        // for the whole queue.
        while (!encoding.stopped) {
            queued_picture* const picture = gop_get_next_picture(encoding.gop);
            if (!picture) break;
            encode_picture(encoding, *picture);
        }
    });
    // Set after a failure as well, or a host waiting for progress would not wake up.
    encoding.progress.set();
}

// Only the bytes, type and flags are replaced. Numbers and times keep the values of the last
// picture.
void enc_deliver_bytes(running_encoding& encoding, std::span<const uint8_t> bytes) {
    output_unit& unit = encoding.unit;
    unit.bytes = bytes;
    unit.type.reset();
    unit.idr = unit.has_sps = unit.has_pps = false;
    deliver_unit(encoding);
}

}  // namespace quarnel
