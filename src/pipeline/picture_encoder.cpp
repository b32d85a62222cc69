/*
 * Turns one queued picture into one access unit, either by splicing in a packet that came with the
 * frame or by coding it in repeated passes. A coded picture gets its QP from rate control; each
 * pass then rewrites the whole access unit and measures it, and the QP rises until the result fits
 * or no further pass is allowed. Only then is rate control told the final size, are the slices
 * deblocked and is the filler written, in that order. A picture_job carries the state of one
 * picture, while the encoder keeps what passes to the next: the forced flag, the refresh row and
 * user data not yet written.
 */
#include "pipeline/picture_encoder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "bitstream/nal.h"
#include "pipeline/access_unit_headers.h"

namespace quarnel {
namespace {

// One above the highest real QP, so that job.qp alone marks the last step. describe_primary()
// clamps it back for the slices, and code_until_it_fits() reads it as the sign to force modes.
constexpr int last_resort_qp = max_qp + 1;  // QP 51, with forced macroblock modes
constexpr int hd_dvd_filler_bytes = 6;      // every HD DVD picture ends with a filler unit
constexpr int tall_picture_rows = 45;       // from here on the refresh band is twice as high

/// One picture on its way through its coding passes.
struct picture_job {
    picture_encoder& encoder;
    const internal_settings& settings;
    queued_picture& queued;
    picture_record& picture;
    const reconstruction_target& target;

    int qp = 0;
    kept_coefficients kept = kept_coefficients::all;
    bool wrote_sequence_user_data = false;
    int excess_slice_bytes = 0;  ///< beyond the fixed size of AVC-Intra
};

// A field has half the rows of its frame: 68 rows become 34 when pictures are fields.
int mb_rows_per_picture(const core_settings& core) {
    return core.mb_geometry.height >> core.sps.field_pictures;
}

// With AIRMode 2 the band is 2 rows high in a picture of 44 rows and 4 in one of 68. AIRMode 0
// gives an empty band, which never moves.
int refresh_band_rows(const core_settings& core) {
    return core.settings.AIRMode * (mb_rows_per_picture(core) < tall_picture_rows ? 1 : 2);
}

int fixed_filler_bytes(const internal_settings& settings) {
    return settings.VideoType == video_type_hd_dvd ? hd_dvd_filler_bytes : 0;
}

// Counts the fixed filler before pic_finish() writes it, 48 bits for HD DVD, so that the size
// checks and rate control see the size with that filler in it. What rc_filler_bytes() asks for
// later is not included.
int64_t access_unit_bits(const picture_job& job) {
    return static_cast<int64_t>(bs_bit_position(job.encoder.access_unit)) + 8 * fixed_filler_bytes(job.settings);
}

// ---- Coding the slices ----

slice_desc describe_primary(const picture_job& job) {
    const core_settings& core = job.encoder.core;
    const picture_record& picture = job.picture;
    slice_desc slice;
    slice.kind = picture.type == picture_type::i   ? slice_kind::i
                 : picture.type == picture_type::p ? slice_kind::p
                                                   : slice_kind::b;
    slice.qp = std::clamp(job.qp, 0, max_qp);

    slice.format = job.settings.format();
    slice.bit_depth = job.settings.BitDepthLuma;
    slice.cabac = core.pps.entropy_coding_mode_flag;
    slice.transform_8x8_mode = core.pps.transform_8x8_mode_flag;
    slice.constrained_intra_pred = core.pps.constrained_intra_pred_flag;
    slice.long_level_escapes = core.sps.is_high_profile();
    slice.chroma_qp_offset = {core.pps.chroma_qp_index_offset, core.pps.second_chroma_qp_index_offset};

    slice.deblocking = static_cast<deblock_mode>(job.settings.DeblockMode);
    slice.filter_offset_a = slice_filter_offset(job.settings.AlphaC0Offset, job.settings.AdaptiveStrength, slice.qp);
    slice.filter_offset_b = slice_filter_offset(job.settings.BetaOffset, job.settings.AdaptiveStrength, slice.qp);

    slice.la_class = picture.la_class;
    slice.forced = job.encoder.forced;
    slice.kept = job.kept;
    // Other pictures keep the default rows of slice_desc. advance_refresh_band() passes over them
    // too, so the band moves only with pictures that later ones can refer to.
    if (picture.is_reference()) {
        slice.refresh_first_row = job.encoder.refresh_row;
        slice.refresh_end_row = job.encoder.refresh_row + refresh_band_rows(core);
    }

    slice.source = picture.source;
    slice.view = job.target.view;
    slice.keeps_samples = job.target.keeps_samples;
    slice.references = &picture.references;
    slice.weights = picture.weighted ? &picture.weights : nullptr;
    return slice;
}

// Starts from the primary description, so that QP, filter offsets, refresh rows and kept
// coefficients agree in both. Only what belongs to the plane differs: a single monochrome source,
// its own view and references, and no weights, as those were made for the primary picture.
slice_desc describe_alpha(const picture_job& job) {
    slice_desc slice = describe_primary(job);
    slice.auxiliary = true;
    slice.format = chroma_format::monochrome;
    slice.source = {job.picture.source_alpha};
    slice.view = job.target.alpha_view;
    slice.references = job.target.alpha_references;
    slice.weights = nullptr;
    return slice;
}

aq_settings aq_settings_of(const core_settings& core, const rc_facade& rc) {
    const internal_settings& settings = core.settings;
    return {.brightness = settings.MaskingStrengthLuma,
            .contrast = settings.MaskingStrengthContr,
            .texture = settings.MaskingStrengthCplx,
            .qp_min = settings.QuantMin,
            .qp_max = settings.QuantMax,
            .bit_depth = settings.BitDepthLuma,
            .mbaff = core.sps.mb_adaptive_frame_field_flag,
            .keep_mean = rc_plans_rate(rc)};
}

// Both slice sets share adaptive_qps, which is filled anew on every call. The QPs of a set
// therefore hold only until the next call, and a pass at another job.qp gets its own.
void pic_encode_slices(const picture_job& job, slice_set& set, const slice_desc& description) {
    picture_encoder& encoder = job.encoder;
    const aq_settings masking = aq_settings_of(encoder.core, encoder.rc);
    aq_picture(encoder.adaptive_qps, *encoder.tools.kernels, job.picture, job.qp, masking, &encoder.bands);
    pic_code_slices(set, encoder.slice_jobs, job.picture, description, encoder.adaptive_qps.qps);
}

void collect_statistics(const picture_job& job) {
    const slice_set& set = *job.encoder.primary;
    picture_record& picture = job.picture;
    // The extremes start at the wrong ends, so that the first slice replaces both.
    picture.qp_min = max_qp;
    picture.qp_max = 0;
    int64_t qp_sum = 0;
    // Each pass collects from zero, as otherwise the slices of a rejected pass would be counted
    // with those of the next. The alpha slices are left out of these figures.
    rc_picture_stats_reset(job.encoder.rc);
    for (const auto& slice : set.slices) {
        rc_slice_done(job.encoder.rc, slice->stats);
        picture.qp_min = std::min(picture.qp_min, slice->stats.qp_min);
        picture.qp_max = std::max(picture.qp_max, slice->stats.qp_max);
        qp_sum += slice->stats.qp_sum;
    }
    // The sum runs over macroblocks, so slices of unequal size weigh by their macroblock count.
    picture.qp_avg = static_cast<double>(qp_sum) / set.mb_count;
}

// ---- Writing them ----

nal_header_args nal_args_of(const picture_job& job, const slice_ctx& slice, int nal_unit_type) {
    const int ref_idc = job.picture.is_idr()         ? nal_ref_highest
                        : job.picture.is_reference() ? nal_ref_reference
                                                     : nal_ref_none;
    return {ref_idc, nal_unit_type, static_cast<int>(slice.min_payload), job.settings.AnnexB != 0};
}

/// Returns the bytes written.
int write_slices(const picture_job& job, std::span<const std::unique_ptr<slice_ctx>> slices, int nal_unit_type) {
    // Sizes are taken from the position in the output, so they include what nal_write_unit() adds
    // to the RBSP. The alpha slices come through here as well and can raise largest_slice_bits.
    bit_writer& out = job.encoder.access_unit;
    size_t total_bits = 0;
    for (const auto& slice : slices) {
        const size_t start = bs_bit_position(out);
        nal_write_unit(slice->rbsp, out, nal_args_of(job, *slice, nal_unit_type));
        const size_t bits = bs_bit_position(out) - start;
        job.picture.largest_slice_bits = std::max(job.picture.largest_slice_bits, static_cast<uint32_t>(bits));
        total_bits += bits;
    }
    return static_cast<int>(total_bits / 8);
}

/// Fills the slice budget exactly: class 50 inside its last slice, class 100 with zero bytes after it. Slices that do
/// not fit are written whole.
void write_fixed_size_slices(picture_job& job) {
    // Needs at least one slice. All but the last are written first, because only their final sizes
    // tell what room is left. With a budget of 1000 bytes and 700 written, room is 300; a last
    // unit of 280 leaves 20 unused, while one of 330 gives an excess of 30, which makes the
    // callers try again.
    rc_facade& rc = job.encoder.rc;
    bit_writer& out = job.encoder.access_unit;
    const std::span<const std::unique_ptr<slice_ctx>> slices = job.encoder.primary->slices;
    const slice_ctx& last = *slices.back();
    const nal_header_args args = nal_args_of(job, last, nal_type_idr_slice);
    const int room =
        rc.intra_budget.slice_bytes - write_slices(job, slices.first(slices.size() - 1), nal_type_idr_slice);
    const int unused = room - static_cast<int>(nal_unit_size(last.rbsp, args));
    job.excess_slice_bytes = std::max(-unused, 0);

    const bool pads_inside = job.settings.VideoType == video_type_intra_class50;
    // For class 50 the remainder is the size of the last unit without its prefix, which is also
    // the size it is padded to. For class 100 it is the count of bytes left over after that unit.
    rc.intra_remainder = pads_inside ? room - nal_prefix_size(args.start_code) : unused;
    if (pads_inside && unused > 0) {
        nal_write_unit_fixed_size(last.rbsp, out, args, rc.intra_remainder);
    } else {
        write_slices(job, slices.last(1), nal_type_idr_slice);
        nal_put_zero_bytes(out, unused);
    }
}

// ---- The passes ----

void code_pass(picture_job& job) {
    picture_encoder& encoder = job.encoder;
    // A pass starts over: the headers and slices of the one before are discarded, and
    // largest_slice_bits must go back to zero because write_slices() only ever raises it.
    bs_reset(encoder.access_unit);
    job.picture.largest_slice_bits = 0;
    // The encoder keeps its pointer to the user data until release_user_data(), so a repeated pass
    // can write the same data again. The flag reflects the last pass, the one whose output is
    // kept.
    job.wrote_sequence_user_data = pic_write_headers(encoder.scratch, encoder.access_unit, encoder.core, job.picture,
                                                     job.queued.options, encoder.sequence_user_data);

    // Statistics and writing both read the results of the slices, so the coding comes first.
    pic_encode_slices(job, *encoder.primary, describe_primary(job));
    collect_statistics(job);
    if (job.settings.is_avc_intra()) {
        write_fixed_size_slices(job);
    } else {
        write_slices(job, encoder.primary->slices, job.picture.is_idr() ? nal_type_idr_slice : nal_type_slice);
    }

    // The auxiliary slices follow all the primary ones in the access unit. They are coded after
    // the statistics were collected, but their bits count towards the picture's size.
    if (encoder.alpha) {
        pic_encode_slices(job, *encoder.alpha, describe_alpha(job));
        write_slices(job, encoder.alpha->slices, nal_type_auxiliary_slice);
    }
}

// The largest of up to three overruns, in bits: of the rate control's limit, of the slice size
// limit, and of the fixed AVC-Intra size. An excess of 30 bytes in the last counts as 240.
// Anything below 1 means that the picture fits.
int64_t excess_bits(const picture_job& job) {
    int64_t excess = rc_overflow_bits(job.encoder.rc, job.picture, access_unit_bits(job), job.queued.not_holding_back,
                                      job.queued.frames_in_flight);
    if (job.settings.slice_size_limit > 0) {
        excess = std::max(excess, int64_t{job.picture.largest_slice_bits} - job.settings.slice_size_limit);
    }
    return std::max(excess, int64_t{8} * job.excess_slice_bytes);
}

/// Raises the QP when the last pass was too large and another can help.
bool requantise(picture_job& job) {
    if (job.qp >= last_resort_qp || job.settings.LiveMode) return false;
    const int64_t excess = excess_bits(job);
    if (excess < 1) return false;
    const int64_t bits = access_unit_bits(job);
    // The step grows with the share of the picture that is too much. Of 100000 bits, an excess of
    // 80000 adds 8, one of 60000 adds 3 and one of 20000 adds 1. The cap makes the last resort the
    // final value, at which the first test above ends the loop.
    job.qp = std::min(job.qp + (excess > bits * 3 / 4 ? 8 : excess > bits / 2 ? 3 : 1), last_resort_qp);

    // The QP is already raised here, so the message names that of the pass to come.
    if (!job.encoder.note) return true;
    constexpr std::array<const char*, 4> type_names = {"I", "P", "B", "BR"};
    std::array<char, 64> text;
    std::snprintf(text.data(), text.size(), "requant frame %d with qp %d\t pic type %s",
                  static_cast<int>(job.picture.display_number), job.qp, type_names[static_cast<int>(job.picture.type)]);
    job.encoder.note(text.data());
    return true;
}

void code_until_it_fits(picture_job& job) {
    bool& forced = job.encoder.forced;
    const picture_type type = job.picture.type;
    // A reference starts without forced modes and leaves the flag as its last pass had it. The
    // next B picture starts with that value and clears it when done, so a second B picture in a
    // row starts without.
    if (type != picture_type::b) forced = false;
    do {
        if (job.qp > max_qp) forced = type != picture_type::i;
        code_pass(job);
    } while (requantise(job));
    if (type == picture_type::b) forced = false;

    // Only AVC-Intra sets excess_slice_bytes, so others leave at once. If its slices are still too
    // large when the QP can rise no more, or in live mode after a single pass, coefficients are
    // dropped: first all but DC, then all. The QP stays as it was.
    for (const kept_coefficients kept : {kept_coefficients::dc_only, kept_coefficients::none}) {
        if (job.excess_slice_bytes == 0) break;
        job.kept = kept;
        code_pass(job);
    }
}

void advance_refresh_band(picture_encoder& encoder, const picture_record& picture) {
    if (!picture.is_reference()) return;
    encoder.refresh_row += refresh_band_rows(encoder.core);
    if (picture.type == picture_type::i || encoder.refresh_row >= mb_rows_per_picture(encoder.core)) {
        encoder.refresh_row = 0;
    }
}

// Runs once, after the last pass, so a rejected pass is never deblocked. rc_picture_done() must
// come before it, as the filler is asked for after rate control knows the final size, and the
// report is fetched last.
void pic_finish(const picture_job& job) {
    picture_encoder& encoder = job.encoder;
    pic_deblock_slices(*encoder.primary);
    if (encoder.alpha) pic_deblock_slices(*encoder.alpha);
    nal_write_filler(encoder.scratch, encoder.access_unit,
                     rc_filler_bytes(encoder.rc) + fixed_filler_bytes(job.settings), job.settings.AnnexB != 0);
    advance_refresh_band(encoder, job.picture);

    const cpb_fullness fullness = rc_picture_report(encoder.rc);
    job.picture.fullness_before = fullness.before;
    job.picture.fullness_after = fullness.after;
}

void code_picture(picture_job& job) {
    picture_encoder& encoder = job.encoder;
    // A picture that is coded ends a run of spliced ones, so the next splice starts from a fresh
    // state.
    encoder.splice = {};
    if (job.settings.FGOStrength != 0) {
        job.picture.detail = aq_detail_measure(*encoder.tools.kernels, job.picture, &encoder.bands);
    }
    job.qp = std::min(rc_picture_qp(encoder.rc, job.picture), last_resort_qp);
    code_until_it_fits(job);
    rc_picture_done(encoder.rc, job.picture, access_unit_bits(job), job.qp);
    pic_finish(job);
}

// Returns false when there is nothing to splice or the packet is not accepted, and the picture is
// then coded; the first pass resets whatever the access unit holds. A spliced picture skips
// code_picture() altogether, and with it rate control, deblocking and filler. Its QP figures are
// set to 1, as no macroblock was coded here.
bool splice_picture(const picture_job& job) {
    picture_encoder& encoder = job.encoder;
    picture_record& picture = job.picture;
    const std::vector<uint8_t>& packet = job.queued.frame->splice_packet;
    picture.spliced =
        job.settings.is_avc_intra() && !packet.empty() &&
        pic_splice_access_unit(encoder.splice, encoder.core, picture, packet, encoder.scratch, encoder.access_unit);
    if (picture.spliced) picture.qp_avg = picture.qp_min = picture.qp_max = 1;
    return picture.spliced;
}

/// The host may free an item as soon as it sees it released.
void release_user_data(const picture_job& job) {
    // Data that no header has carried yet stays with the encoder for a later picture. Clearing the
    // pointer keeps it from being written or released twice.
    if (job.wrote_sequence_user_data) {
        set_user_data_state(*std::exchange(job.encoder.sequence_user_data, nullptr), H264Q_SEI_RELEASED);
    }
    // The exchange reads the next pointer before the item is marked, since the item must not be
    // touched afterwards.
    for (sei_user_data* item = job.queued.options.picture_user_items; item;) {
        set_user_data_state(*std::exchange(item, item->next), H264Q_SEI_RELEASED);
    }
}

}  // namespace

picture_encoder::picture_encoder(core_settings& settings, rc_facade& rate_control, const analysis_tools& borrowed,
                                 const edge_filter_pointers& filters)
    : core(settings),
      rc(rate_control),
      quant(qm_config_of(settings)),
      tools(borrowed),
      adaptive_qps(settings.mb_geometry.area),
      pool(settings.settings.NumThreads, true, pool_caller::works),
      slice_jobs(pool, std::max(settings.settings.SliceArgument, 1)),
      bands(pool, pool.thread_count()) {
    // The copied tools now point into this object, so it must stay at its address. Both pointers
    // are set before the slice sets are built from them.
    tools.core = &core;
    tools.quant = &quant;
    // The sets need the pool to be built but must be destroyed after it. They are therefore
    // declared before it as optionals and filled here, once it exists.
    primary.emplace(tools, filters, pool);
    if (core.sps_ext.has_alpha()) alpha.emplace(tools, filters, pool);
}

void pic_encode_picture(picture_encoder& encoder, queued_picture& picture, const reconstruction_target& target) {
    picture_job job{encoder, encoder.core.settings, picture, picture.record, target};
    if (picture.options.sequence_user_data) encoder.sequence_user_data = picture.options.sequence_user_data;
    // Asked for before anything is written, so that the delay is in the record when the headers
    // are made.
    if (job.picture.flags & picture_buffering_period) {
        job.picture.initial_cpb_delay = rc_initial_cpb_delay(encoder.rc, job.picture);
    }
    if (!splice_picture(job)) code_picture(job);
    // Comes after the last pass, because each pass reads the user data again.
    release_user_data(job);
}

}  // namespace quarnel
