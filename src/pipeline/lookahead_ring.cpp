/*
 * Keeps converted copies of the host's frames from the call that queues them until the coder has
 * finished with them. A frame is loaded into a free record, analysed against the newest one and
 * then published with a number; the coder takes records in the order of these numbers and releases
 * them for reuse. The ring's lock guards the states, the list and the counter, but not the
 * loading, so frames must be put by one thread at a time. With an analyser, the newest frame is
 * normally held back, because the next one is compared with it and may still change its class.
 */
#include "pipeline/lookahead_ring.h"

#include <algorithm>

namespace quarnel {
namespace {

using stage = la_record::stage;

constexpr size_t longest_minigop = 4;

/// The first free record is the one most likely to be in the cache.
la_record* find_free_record(la_ring& ring) {
    {
        const scoped_lock guard(ring.lock);
        for (const auto& record : ring.records) {
            // The newest record may already be released, yet its samples are still the reference
            // for the next analysis, so it must not be overwritten.
            if (record->state == stage::free && record.get() != ring.newest) return record.get();
        }
        if (ring.records.size() == ring.capacity) return nullptr;
    }
    // Allocated outside the lock, so that taking and releasing need not wait for it. Growing the
    // list moves only the pointers, and records keep their addresses.
    auto record = std::make_unique<la_record>(ring.format);
    const scoped_lock guard(ring.lock);
    return ring.records.emplace_back(std::move(record)).get();
}

/// Fills the coded size beyond a smaller source. Of the borders only that of luma is ever read, by the analysis.
void la_pad_edges(const la_ring& ring, const frame_buffer& samples, const input_frame& input) {
    const picture_planes planes = samples.planes();
    const plane& luma = planes[0];
    const int width = std::min(luma.width, input.width);
    const int height = std::min(luma.height, input.height);
    const int border = ring.analyser ? luma.border : 0;
    plane_extend_edges(luma, width, height, {border, border});
    plane_extend_edges(samples.alpha.window, width, height, {});
    for (const plane& chroma : {planes[1], planes[2]}) {
        // Subsampled sizes round up, so that an odd last column or row keeps its chroma: 1919x1079
        // in 4:2:0 has 960x540.
        plane_extend_edges(chroma, chroma.width < luma.width ? (width + 1) / 2 : width,
                           chroma.height < luma.height ? (height + 1) / 2 : height, {});
    }
}

bool la_capture(la_ring& ring, la_record& record, const input_frame& input) {
    convert_job job;
    job.planes = record.samples.planes();
    job.alpha = record.samples.alpha.window;
    job.bit_depth = ring.format.bit_depth;
    job.src = input.data;
    job.src_aux = input.alpha;
    job.src_width = input.width;
    job.src_height = input.height;
    job.src_stride = input.stride;
    job.progressive = ring.progressive;

    // Which frame a record held before depends on timing, so none of it may show through.
    plane_clear(job.alpha);
    // A frame without samples still gets defined planes.
    if (!job.src) std::for_each(job.planes.begin(), job.planes.end(), plane_clear);
    if (!ring.converter.convert(job, input.code, ring.format.sampling)) return false;
    // Comes after the conversion and before the padding, which then treats a repeated plane like a
    // new one.
    if (input.repeats_alpha) plane_copy(job.alpha, ring.last_alpha.window);
    la_pad_edges(ring, record.samples, input);
    // Saved after the padding, so what later frames repeat is filled to the coded size.
    if (input.alpha) plane_copy(ring.last_alpha.window, job.alpha);

    record.options = input.options;
    // The host's packet is valid only during this call, so its bytes are copied.
    record.splice_packet.assign(input.splice_packet.begin(), input.splice_packet.end());
    return true;
}

frame_analysis analyse(la_ring& ring, const la_record& record) {
    if (!ring.analyser) return {};
    const plane& luma = record.samples.components[0].window;
    // There is no newest record at the start, after a flush or after a reset; the frame is then
    // judged alone.
    if (!ring.newest) return ring.analyser->la_first_frame_cost(luma);
    const frame_analysis& previous = ring.newest->analysis;
    frame_analysis analysis =
        ring.analyser->la_classify_frame(luma, ring.newest->samples.components[0].window, previous.luma);
    analysis.la_class = la_class_after(analysis, previous);
    return analysis;
}

// Carries the arguments through the pool's void pointer. It refers to objects of the calling
// function, which must therefore wait for the job.
struct frame_load {
    la_ring& ring;
    la_record& record;
    const input_frame& input;
    bool converted = false;
};

void load_frame(void* argument) {
    frame_load& load = *static_cast<frame_load*>(argument);
    load.converted = la_capture(load.ring, load.record, load.input);
    if (load.converted) load.record.analysis = analyse(load.ring, load.record);
}

// Runs after a successful conversion, so the items of a rejected frame keep their state, and
// before publishing, as another thread may take the record from then on.
void attach_user_data(frame_options& options) {
    if (!has_data(options.sequence_user_data)) options.sequence_user_data = nullptr;
    for (sei_user_data* item : {options.sequence_user_data, options.picture_user_items}) {
        if (item) set_user_data_state(*item, H264Q_SEI_ATTACHED);
    }
}

void publish(la_ring& ring, la_record& record) {
    const scoped_lock guard(ring.lock);
    const auto changes_scene = [](const la_record& frame) {
        return frame.analysis.la_class == lookahead_class::scene_change;
    };
    // Two scene changes in a row mean that the earlier frame was a flash. It can be changed only
    // while it is still waiting; once taken, its class may be in use.
    if (ring.newest && ring.newest->state == stage::loaded && changes_scene(*ring.newest) && changes_scene(record)) {
        ring.newest->analysis.la_class = lookahead_class::flash;
    }
    // Set after the flash test, which needs the class from the analysis: a chapter that is also a
    // scene change still turns its predecessor into a flash.
    if (record.options.starts_chapter) record.analysis.la_class = lookahead_class::chapter;
    record.frame_number = ring.frame_counter++;
    record.state = stage::loaded;
    // Without an analyser there is never a newest record, so no frame is held back.
    if (ring.analyser) ring.newest = &record;
}

}  // namespace

bool la_band_converter::convert(const convert_job& job, colour_code code, chroma_format format) {
    const int rows = std::min(job.planes[0].height, job.src_height);
    // A picture of no more than one band is not worth dividing, and the format must allow it.
    if (!bands_.has_helpers() || !job.src || rows <= band_rows || !dsp_converts_in_bands(code, format)) {
        return dsp_convert_input(table_, job, code, format);
    }
    // Each band works on its own copy of the job. The results of the bands are not looked at, so
    // dsp_converts_in_bands may accept only pairs that dsp_convert_input can convert.
    bands_.run_rows(0, rows, band_rows, [&](int first_row, int end_row) {
        convert_job band = job;
        band.first_row = first_row;
        band.end_row = end_row;
        dsp_convert_input(table_, band, code, format);
    });
    return true;
}

la_ring::la_ring(const core_settings& core, const kernel_pointers& kernels, const convert_table& converters,
                 const me_tables& tables, thread_pool& pool)
    : format(frame_format_of(core)),
      progressive(core.settings.InterlaceMode == interlace_none),
      converter(converters, pool),
      last_alpha(format.has_alpha ? format.luma : plane_geometry{}, 8),
      loading(pool, 1) {
    const internal_settings& settings = core.settings;
    if (!settings.is_avc_intra() && settings.Pass < pass_encoding) {
        analyser.emplace(format, settings.SearchRange, kernels, tables, pool);
    }
    // Room for the longest group, the buffered seconds and the frame held back for the analyser.
    // With 50 buffered frames that makes 4 + 50 + 1 = 55, or 51 for AVC-Intra, which has no
    // analyser.
    capacity = (settings.is_avc_intra() ? 1 : longest_minigop) + frames_in_seconds(settings, settings.Buffering) +
               (analyser ? 1 : 0);
}

// Rounds down: 2 seconds at 30000/1001 are 59 frames. The product is formed in 64 bits, as a large
// time scale would overflow 32. NumUnitsInTick must not be 0.
uint32_t frames_in_seconds(const internal_settings& settings, int seconds) {
    return static_cast<uint32_t>(int64_t{seconds} * settings.TimeScale / settings.NumUnitsInTick);
}

put_result la_put_frame(la_ring& ring, const input_frame& input, bool beside_coding) {
    // A free record is no other thread's concern until it is published.
    la_record* const record = find_free_record(ring);
    if (!record) return put_result::full;
    frame_load load{ring, *record, input};
    if (beside_coding) {
        // The load lives on this function's stack, and the wait below keeps it alive until the job
        // is done.
        tp_group_add(ring.loading, load_frame, &load, tp_urgent_tag);
        tp_group_wait(ring.loading);
    } else {
        load_frame(&load);
    }
    // The record was never marked as loaded, so it is still free, and no frame number is used up.
    if (!load.converted) return put_result::conversion_failed;
    attach_user_data(record->options);
    publish(ring, *record);
    return put_result::accepted;
}

uint32_t la_frames_put(const la_ring& ring) {
    const scoped_lock guard(ring.lock);
    return ring.frame_counter;
}

// Records are reused in any order, so the smallest frame number decides, not the place in the
// list. Returns null when nothing is ready; a lone newest frame counts only with allow_newest.
const la_record* la_take_oldest_ready(la_ring& ring, bool allow_newest) {
    const scoped_lock guard(ring.lock);
    la_record* oldest = nullptr;
    for (const auto& record : ring.records) {
        if (record->state != stage::loaded || (record.get() == ring.newest && !allow_newest)) continue;
        if (!oldest || record->frame_number < oldest->frame_number) oldest = record.get();
    }
    if (oldest) oldest->state = stage::taken;
    return oldest;
}

// The search by address gives write access to a record the caller knows only as const. A record of
// another ring changes nothing.
void la_release_record(la_ring& ring, const la_record& record) {
    const scoped_lock guard(ring.lock);
    for (const auto& own : ring.records) {
        if (own.get() == &record) own->state = stage::free;
    }
}

// Lets the frame held back be taken and its record be reused later. The next frame is analysed as
// a first one.
void la_flush_newest(la_ring& ring) {
    const scoped_lock guard(ring.lock);
    ring.newest = nullptr;
}

// Frees taken records too, so the coder must be done with them. The memory is kept, and numbering
// starts again at 0.
void la_reset(la_ring& ring) {
    const scoped_lock guard(ring.lock);
    for (const auto& record : ring.records) record->state = stage::free;
    ring.newest = nullptr;
    ring.frame_counter = 0;
}

}  // namespace quarnel
