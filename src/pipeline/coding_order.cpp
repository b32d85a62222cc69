#include "pipeline/coding_order.h"

#include <utility>

namespace quarnel {
namespace {

constexpr uint32_t first_avc_intra_idr_pic_id = 3;
constexpr uint32_t last_avc_intra_idr_pic_id = 5;
constexpr int64_t unlimited_intra_period = 300;  // as the chapter rule sees it
constexpr std::array<int, 4> pyramid_order = {3, 1, 0, 2};

// ---- Building a mini-GOP ----

std::optional<gop_frame> take_frame(gop_manager& gop) {
    if (gop.state.postponed) return std::exchange(gop.state.postponed, std::nullopt);
    const internal_settings& settings = gop.core.settings;
    const la_record* const record = la_take_oldest_ready(gop.ring, settings.BFramesCount < 1);
    if (!record) return std::nullopt;

    gop_frame frame;
    frame.record = record;
    if (const auto planned = rc_first_pass_picture(gop.rc, record->frame_number << gop.core.sps.field_pictures)) {
        frame.la_class = planned->la_class;
        frame.hint = planned->type;
        frame.pic_struct = planned->pic_struct;
        frame.display_time = planned->display_time;
        frame.ticks = planned->ticks;
    } else {
        frame.la_class = record->analysis.la_class;
        frame.pic_struct = gop_pic_struct(settings, record->frame_number, record->options.pic_struct);
        frame.display_time = gop.display_clock;
        frame.ticks = pic_struct_ticks(frame.pic_struct);
    }
    // The record of a first field tells only of that field.
    if (gop.core.sps.field_pictures) frame.ticks = 2;
    gop.display_clock = frame.display_time + frame.ticks;
    return frame;
}

bool needs_intra(const gop_manager& gop, const gop_frame& frame) {
    const internal_settings& settings = gop.core.settings;
    const uint32_t number = frame.record->frame_number;
    const int64_t since_i = number - gop.state.last_i;
    const int period = settings.MaxIntraPeriod;
    if (gop.state.idr_wanted || frame.hint == picture_type::i || frame.la_class == lookahead_class::chapter)
        return true;
    if (period > 0 && (since_i >= period || (settings.fixed_i_position && number % period == 0))) return true;
    if (settings.EnableSCD && frame.la_class == lookahead_class::scene_change && since_i >= settings.MinIntraPeriod) {
        return true;
    }
    // Half-way to a chapter that lies beyond this period, so that no very short GOP is left before it.
    const int64_t remaining = period > 0 ? period - since_i : unlimited_intra_period;
    const int32_t to_chapter = frame.record->options.chapter_distance;
    return remaining < to_chapter && to_chapter <= since_i;
}

picture_type gop_decide_frame_type(const gop_manager& gop, const gop_frame& frame) {
    if (needs_intra(gop, frame)) return picture_type::i;
    const internal_settings& settings = gop.core.settings;
    const int64_t since_anchor = frame.record->frame_number - gop.state.last_anchor;
    const bool poorly_interpolated = frame.la_class == lookahead_class::flash ||
                                     frame.la_class == lookahead_class::nearly_intra ||
                                     (frame.la_class == lookahead_class::fade && since_anchor > 1);
    const bool anchor = since_anchor > settings.BFramesCount || frame.hint == picture_type::p ||
                        (settings.AdaptiveB && poorly_interpolated);
    return anchor ? picture_type::p : picture_type::b;
}

/// The last frame listed becomes the anchor.
void close_minigop(gop_manager::counters& state) {
    gop_frame& anchor = state.minigop[state.frames_in_minigop - 1];
    if (anchor.type == picture_type::b) anchor.type = picture_type::p;
    state.last_anchor = anchor.record->frame_number;
    state.open = true;
    state.coding_position = 0;
}

void list_frame(gop_manager& gop, gop_frame frame) {
    gop_manager::counters& state = gop.state;
    frame.type = gop_decide_frame_type(gop, frame);
    frame.idr = frame.type == picture_type::i && (state.idr_wanted || state.i_count == gop.core.settings.IDRPeriod);
    if (frame.idr && state.frames_in_minigop > 0) {
        state.postponed = frame;
        close_minigop(state);
        return;
    }
    if (frame.type == picture_type::i) {
        state.last_i = frame.record->frame_number;
        state.i_count = frame.idr ? 1 : state.i_count + 1;
        state.idr_wanted = false;
    }
    gop.poc_base = frame.idr ? 0 : gop.poc_base + 2;
    frame.poc_base = gop.poc_base;
    state.minigop[state.frames_in_minigop++] = frame;
    if (frame.type != picture_type::b) close_minigop(state);
}

/// Lists frames until the mini-GOP has its anchor; returns whether it has.
bool fill_minigop(gop_manager& gop, bool flushing) {
    while (!gop.state.open) {
        if (const std::optional<gop_frame> frame = take_frame(gop)) {
            list_frame(gop, *frame);
        } else if (flushing && gop.state.frames_in_minigop > 0) {
            close_minigop(gop.state);
        } else {
            return false;
        }
    }
    return true;
}

// ---- Handing it out ----

/// A picture of the open mini-GOP.
struct minigop_picture {
    const gop_frame& frame;
    int rank;         ///< of the frame in coding order
    int field_index;  ///< 1 for a second field, else 0
    bool in_pyramid;

    uint32_t display_time() const { return frame.display_time + field_index; }
};

int pictures_in_minigop(const gop_manager& gop) {
    return gop.state.frames_in_minigop << gop.core.sps.field_pictures;
}

minigop_picture gop_record_at_coding_position(const gop_manager& gop, int position) {
    const int fields = gop.core.sps.field_pictures;
    const int frames = gop.state.frames_in_minigop;
    const int rank = position >> fields;
    const bool pyramid = gop.core.settings.PyramidCoding && frames == static_cast<int>(pyramid_order.size());
    const int index = pyramid ? pyramid_order[rank] : rank == 0 ? frames - 1 : rank - 1;
    return {gop.state.minigop[index], rank, position & fields, pyramid};
}

/// Decided only now, because a settings update may come between the two fields of an IDR frame.
picture_type type_of(const internal_settings& settings, const minigop_picture& picture) {
    const picture_type type = picture.frame.type;
    if (type == picture_type::b) {
        const bool reference =
            settings.PyramidCoding ? picture.in_pyramid && picture.rank == 1 : settings.BFramesReference != 0;
        return reference ? picture_type::reference_b : type;
    }
    const bool both_fields_intra = settings.MaxIntraPeriod == 1 || settings.isolated_gops;
    return picture.field_index == 1 && !both_fields_intra ? picture_type::p : type;
}

/// An IDR picture, and every I frame whose parameter sets are repeated. HD DVD and live streams look at the SPS alone.
bool starts_buffering_period(const internal_settings& settings, const picture_record& record) {
    const bool pps_counts = settings.VideoType != video_type_hd_dvd && !settings.LiveMode;
    const bool repeats_sets =
        settings.WriteSPS == write_at_intra || (settings.WritePPS == write_at_intra && pps_counts);
    return record.is_idr() || (record.type == picture_type::i && !record.is_second_field() && repeats_sets);
}

void set_structure(const core_settings& core, const minigop_picture& picture, picture_record& record) {
    const frame_buffer& samples = picture.frame.record->samples;
    if (!core.sps.field_pictures) {
        record.flags = picture_frame;
        record.source = samples.planes();
        record.source_alpha = samples.alpha.window;
        record.pic_struct = picture.frame.pic_struct;
        record.ticks = picture.frame.ticks;
        return;
    }
    const int parity = core.settings.TopFieldFirst > 0 ? picture.field_index : 1 - picture.field_index;
    record.flags = parity ? picture_bottom_field : picture_top_field;
    if (picture.field_index == 0) record.flags |= picture_first_field;
    record.source = field_planes(samples.planes(), parity);
    record.source_alpha = samples.alpha.window.field(parity);
    record.pic_struct = 1 + parity;
    record.ticks = 1;
}

picture_record gop_fill_record(const core_settings& core, const minigop_picture& picture) {
    const gop_frame& frame = picture.frame;
    picture_record record;
    set_structure(core, picture, record);
    record.type = type_of(core.settings, picture);
    if (record.type != picture_type::b) record.flags |= picture_reference;
    if (frame.idr && picture.field_index == 0) record.flags |= picture_idr;
    if (starts_buffering_period(core.settings, record)) record.flags |= picture_buffering_period;
    record.la_class = frame.la_class;
    record.analysis = frame.record->analysis.costs;
    record.poc_base = frame.poc_base + picture.field_index;
    record.display_number = 2 * frame.record->frame_number + picture.field_index;
    record.display_time = picture.display_time();
    return record;
}

void number_picture(gop_manager& gop, picture_record& record) {
    if (record.is_idr()) gop.frame_num = 0;
    record.frame_num = gop.frame_num;
    record.idr_pic_id = gop.idr_pic_id;
    record.decode_number = 2 * gop.state.frames_coded + record.is_second_field();
    if (record.is_idr()) {
        const bool wraps = gop.core.settings.is_avc_intra() && gop.idr_pic_id == last_avc_intra_idr_pic_id;
        gop.idr_pic_id = wraps ? first_avc_intra_idr_pic_id : gop.idr_pic_id + 1;
    }
    if (record.is_first_field()) return;
    if (record.is_reference()) ++gop.frame_num;
    ++gop.state.frames_coded;
}

/// Sequence user data applies from its frame on in display order, so the anchor takes on the last that came with the
/// mini-GOP. A frame's own items go out with its first field.
frame_options options_of(const gop_manager::counters& state, const minigop_picture& picture) {
    frame_options options = picture.frame.record->options;
    if (picture.field_index == 1) options.picture_user_items = nullptr;
    options.sequence_user_data = nullptr;
    for (int i = 0; i < state.frames_in_minigop && state.coding_position == 0; ++i) {
        if (sei_user_data* item = state.minigop[i].record->options.sequence_user_data)
            options.sequence_user_data = item;
    }
    return options;
}

void gop_take_next_record(gop_manager& gop, queued_picture& queued) {
    gop_manager::counters& state = gop.state;
    const minigop_picture picture = gop_record_at_coding_position(gop, state.coding_position);
    queued.record = gop_fill_record(gop.core, picture);
    queued.frame = picture.frame.record;
    queued.options = options_of(state, picture);
    number_picture(gop, queued.record);

    std::optional<uint32_t> next_display_time;
    if (++state.coding_position < pictures_in_minigop(gop)) {
        next_display_time = gop_record_at_coding_position(gop, state.coding_position).display_time();
    } else {
        state.open = false;
        state.frames_in_minigop = 0;
    }
    gop_time_picture(gop.cpb_clock, queued.record, next_display_time);
}

}  // namespace

gop_manager::gop_manager(const core_settings& settings, const rc_facade& rate_control, const kernel_pointers& kernels,
                         const convert_table& converters, const me_tables& tables, thread_pool& pool)
    : core(settings),
      rc(rate_control),
      ring(settings, kernels, converters, tables, pool),
      idr_pic_id(settings.settings.is_avc_intra() ? first_avc_intra_idr_pic_id : 0),
      cpb_clock(settings) {}

queued_picture* gop_get_next_picture(gop_manager& gop) {
    const internal_settings& settings = gop.core.settings;
    const uint32_t frames_put = la_frames_put(gop.ring);
    const bool flushing = gop.state.flushed_at == frames_put;
    const bool hold_back = !flushing && settings.Pass < pass_encoding && settings.BFramesCount > 0;
    const uint32_t depth = frames_in_seconds(settings, settings.encoding_buffering);
    if (hold_back && frames_put - gop.state.frames_coded < depth) return nullptr;
    if (!fill_minigop(gop, flushing)) return nullptr;

    gop_take_next_record(gop, gop.current);
    gop.current.not_holding_back = !hold_back;
    gop.current.frames_in_flight = flushing ? static_cast<int>(frames_put - gop.state.frames_coded) : 0;
    return &gop.current;
}

void gop_release_picture(gop_manager& gop, const queued_picture& picture) {
    if (!picture.record.is_first_field()) la_release_record(gop.ring, *picture.frame);
}

void gop_flush_begin(gop_manager& gop) {
    la_flush_newest(gop.ring);
    gop.state.flushed_at = la_frames_put(gop.ring);
}

void gop_request_idr(gop_manager& gop) {
    gop.state.idr_wanted = true;
}

void gop_reset(gop_manager& gop) {
    la_reset(gop.ring);
    gop.state = {};
}

}  // namespace quarnel
