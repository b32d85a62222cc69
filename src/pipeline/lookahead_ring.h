// The frames that wait to be coded: converted and analysed on the host's thread, taken by the encode step.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "pipeline/band_jobs.h"
#include "pipeline/input_frame.h"
#include "pipeline/lookahead_analysis.h"

namespace quarnel {

/// One input frame. Nothing in it changes while it is taken.
struct la_record {
    explicit la_record(const frame_format& format) : samples(format) {}

    enum class stage : uint8_t { free, loaded, taken };

    stage state = stage::free;
    uint32_t frame_number = 0;  ///< display order, from 0
    frame_buffer samples;
    frame_options options;
    std::vector<uint8_t> splice_packet;
    frame_analysis analysis;
};

/// Converts pictures in bands of rows, on the calling thread and on those of the pool's threads that are free.
class la_band_converter {
public:
    la_band_converter(const convert_table& table, thread_pool& pool)
        : table_(table), bands_(pool, pool.thread_count()) {}

    /// Used by one thread at a time. As dsp_convert_input.
    bool convert(const convert_job& job, colour_code code, chroma_format format);

private:
    static constexpr int band_rows = 16 * band_row_unit;

    const convert_table& table_;
    band_jobs bands_;
};

/// One thread puts frames while another takes and releases them. The lock is not held while a frame is converted and
/// analysed, so that this overlaps with coding. The ring copies what it needs of the settings.
struct la_ring {
    /// The kernels, the converters, the tables and the pool must outlive the ring.
    la_ring(const core_settings& core, const kernel_pointers& kernels, const convert_table& converters,
            const me_tables& tables, thread_pool& pool);

    const frame_format format;
    const bool progressive;
    std::optional<la_analyser> analyser;  ///< none for AVC-Intra and in a second pass
    la_band_converter converter;
    size_t capacity = 0;
    /// The alpha plane of the last frame that came with one, as converted, for the frames that repeat it: the host's
    /// is read only during its call. Only the loading of a frame touches it.
    plane_buffer last_alpha;
    job_group loading;  ///< of a frame on the pool

    mutable critical_section lock;                    ///< guards what follows, and the state of every record
    std::vector<std::unique_ptr<la_record>> records;  ///< grows only when all are in use
    la_record* newest = nullptr;  ///< the next frame is compared with it and may still change its class
    uint32_t frame_counter = 0;
};

/// The whole frames in so many seconds of the stream.
uint32_t frames_in_seconds(const internal_settings& settings, int seconds);

enum class put_result : uint8_t { accepted, full, conversion_failed };

/// Unless the frame is accepted nothing changes, also when std::bad_alloc is thrown. `beside_coding`: the encode step
/// runs on another thread meanwhile, so the frame is converted and analysed by a job of the pool while the calling
/// thread waits. A thread that took a processor from the pool's would stall the rows that it holds, where a job waits
/// until a thread of the pool is free.
put_result la_put_frame(la_ring& ring, const input_frame& input, bool beside_coding);

/// The number of frames accepted since the start or the last reset.
uint32_t la_frames_put(const la_ring& ring);

/// The loaded frame with the lowest number, now taken; null when there is none.
const la_record* la_take_oldest_ready(la_ring& ring, bool allow_newest);

void la_release_record(la_ring& ring, const la_record& record);

/// No frame follows the newest one for now: its class is final, and the next frame is compared with none.
void la_flush_newest(la_ring& ring);

/// Drops every frame and counts from 0 again.
void la_reset(la_ring& ring);

}  // namespace quarnel
