// What exists from Start to Close, and the loop that turns its waiting frames into output units.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "analysis/motion/me_tables.h"
#include "api/engine_interface.h"
#include "api/frame_worker.h"
#include "pipeline/avc_input.h"
#include "pipeline/picture_encoder.h"

namespace quarnel {

/// The statistics as any thread may read them. They outlast the encoding.
struct published_stats {
    std::atomic<uint32_t> frames_received = 0;  ///< counted by the host's thread
    mutable critical_section lock;
    enc_stats figures;  ///< the rest, as of the last picture; the times are milliseconds
};

/// The members stand in the order in which they need each other.
struct running_encoding {
    /// `settings` has been through seq_derive_all. The arguments must outlive the encoding; the callback may be null.
    running_encoding(core_settings& settings, const engine_hooks& engine_hooks, published_stats& statistics,
                     IVideoCallback* output, uint32_t user_record_bytes);
    /// Lets the worker finish the picture that it is coding, and no other.
    ~running_encoding() { stopped = true; }

    core_settings& core;
    const engine_hooks& hooks;
    published_stats& published;
    IVideoCallback* const callback;
    const size_t user_record_size;

    const cpu_flags cpu;
    const kernel_pointers kernels;
    const edge_filter_pointers filters;
    const convert_table converters;
    const me_tables motion_tables;

    // The encode step's; the host's thread uses them only after worker.wait(). The ring inside `gop` is shared.
    rc_facade rc;
    picture_encoder encoder;
    gop_manager gop;
    std::optional<dpb> references;
    output_unit unit;
    bool sequence_ended = true;  ///< there is none to end: the last unit did that, or there has been no unit
    preview_record preview;
    enc_stats stats;
    const bool precise_clock;
    const uint64_t start_time;

    // The host's thread's.
    bool conversion_failed = false;
    std::vector<uint8_t> splice_packet;  ///< waits for the next picture
    std::optional<avc_input> encoded_input;
    uint32_t units_passed = 0;

    std::atomic<bool> stopped = false;             ///< for good: the output was refused, or memory ran out
    event progress{event::reset_mode::automatic};  ///< a frame went back to the ring, or a step ended
    frame_worker worker;
};

/// Codes and delivers every picture that can be coded now. A failure sets `stopped`.
void enc_encode_step(running_encoding& encoding) noexcept;

/// Delivers bytes that are no coded picture of ours. A refusal sets `stopped`.
void enc_deliver_bytes(running_encoding& encoding, std::span<const uint8_t> bytes);

/// Runs `work` unless the encoding has stopped, and stops it when `work` throws: the pipeline is then in mid-picture.
/// Returns result_ok when the encoding goes on, else result_failed.
template <typename Work>
int enc_attempt(running_encoding& encoding, Work work) noexcept {
    try {
        if (!encoding.stopped) work();
    } catch (...) {
        encoding.stopped = true;
    }
    return encoding.stopped ? result_failed : result_ok;
}

}  // namespace quarnel
