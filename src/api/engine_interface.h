// The engine as its owner sees it: its operations, and what it hands back.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/row_bands.h"
#include "kernels/cpu.h"
#include "pipeline/input_frame.h"
#include "pipeline/statistics.h"
#include "ratecontrol/rate_control.h"
#include "settings/config_file.h"

namespace quarnel {

/// An access unit, an end of sequence or a piece of encoded input. Valid during OnOutput.
struct output_unit {
    std::span<const uint8_t> bytes;
    picture_user_data user_record{};
    size_t user_record_length = 0;     ///< 0 when the host gave none
    std::optional<picture_type> type;  ///< none when the unit carries no coded picture
    lookahead_class event_code = lookahead_class::plain;
    uint32_t pic_struct = 0;
    bool idr = false;
    bool has_sps = false;
    bool has_pps = false;

    // In fields. A unit without a picture has those of the unit before it, and unless it is encoded input also its user
    // record, so that its time stamps are the same.
    uint32_t display_number = 0;
    uint32_t coding_number = 0;
    uint32_t ticks = 0;
    uint32_t presentation_time = 0;
    uint32_t decoding_time = 0;
};

/// A reconstructed frame, cropped to the source size.
struct preview_record {
    bool ready = false;              ///< there is a frame this time: no first field, no spliced unit
    preview_frame* frame = nullptr;  ///< the host's
    std::vector<uint8_t> samples;    ///< Y, Cb, Cr without gaps; empty for deep samples, which no host frame can take
    int width = 0;
    int height = 0;
    chroma_format format = chroma_format::yuv420;  ///< monochrome is shown as grey 4:2:0
    /// The encoder's, free while the preview is written; null: the writing thread converts the preview alone.
    row_bands* bands = nullptr;
    cpu_flags cpu = 0;  ///< the instruction sets that the conversion may use
};

/// Called by one thread at a time: the host's or the frame-level worker.
class IVideoCallback {
public:
    virtual ~IVideoCallback() = default;
    /// result_ok, or output_refused when nothing more may be delivered.
    virtual int OnOutput(const output_unit* unit) = 0;
    virtual int OnPreview(const preview_record* record) = 0;
};

inline constexpr int output_refused = 1;

/// A frame or field just coded, as only the engine can see it. Valid during the observer's call.
struct coded_picture {
    const core_settings& core;
    const picture_record& record;  ///< when it is `spliced`, the views and the macroblocks mean nothing
    std::span<const uint8_t> access_unit;

    struct layer {
        const picture_view* view = nullptr;      ///< the frame or field, at the coded size
        const picture_view* frame = nullptr;     ///< the frame that it completes; null after a first field
        std::span<const mb_record> macroblocks;  ///< by address
    };
    layer primary;
    layer alpha;  ///< empty in a stream without alpha
};

/// Both are optional, and are called on the encode step's thread.
struct engine_hooks {
    rc_warning_sink warn;
    /// The host's debug printer, for notes on the coding of single pictures.
    std::function<void(const char* message)> note;
    /// Lets a test hold the reconstruction against a decoder's. Called before the picture is delivered.
    std::function<void(const coded_picture&)> observe_picture;
};

/// Operations give a result_* code and come from one thread; GetSettings and GetStatistics may also be called from the
/// callback. Those that copy settings, and Start, throw when memory or threads are short. A shortage while pictures are
/// coded, like a refused output, stops the encoding: PutFrame, Flush and WriteEndOfSequence fail until the next Start.
class IAVCEncoder {
public:
    virtual ~IAVCEncoder() = default;
    /// Always 0.
    virtual uint32_t GetState() const = 0;

    virtual int ReadConfigFile(const char* file_name, internal_settings* settings, input_description* description,
                               config_io_block* io) const = 0;
    virtual int ParseConfigStrings(const char* const* strings, internal_settings* settings,
                                   input_description* description, config_io_block* io) const = 0;
    virtual int WriteConfigFile(const char* file_name, const internal_settings* settings,
                                const input_description* description, const config_io_block* io) const = 0;

    virtual int GetDefaultSettings(internal_settings* settings, input_description* description) const = 0;
    /// Checks the records, which clamps them, and makes them the current ones. Fails while an encoding runs.
    virtual int SetSettings(internal_settings* settings, input_description* description) = 0;
    /// Either pointer may be null.
    virtual int GetSettings(internal_settings* settings, input_description* description) const = 0;
    virtual int CheckSettings(internal_settings* settings, input_description* description) const = 0;
    /// Checks the records and leaves them pending for the pictures that cannot be coded yet, or for the next encoding.
    virtual int UpdateSettings(internal_settings* settings, input_description* description) = 0;
    /// Gives 1, and changes nothing, when the record's level is locked or out of range.
    virtual int SetPerformanceLevel(internal_settings* settings, input_description* description) const = 0;

    /// The allocator is not used. Without a callback the output is dropped. Closes an encoding that still runs.
    virtual int Start(void* (*allocate)(size_t), void (*release)(void*), IVideoCallback* callback,
                      uint32_t user_record_size) = 0;
    /// Stops the threads and drops whatever has not been delivered. The settings and the statistics stay.
    virtual int Close() = 0;
    /// After Flush. Writes nothing unless the settings ask for it, nor before the first unit, nor twice in a row.
    virtual int WriteEndOfSequence() = 0;
    virtual int Flush() = 0;
    virtual int Abort() = 0;
    virtual int PutFrame(const input_frame* frame) = 0;

    /// H264Q_MAX_PARAMETER_SETS_SIZE bytes always suffice.
    virtual int GetParameterSets(uint8_t* buffer, uint32_t* size) const = 0;
    /// The times are in milliseconds.
    virtual int GetStatistics(enc_stats* statistics) const = 0;
    virtual int ReturnOne() const = 0;
    /// Gives 1 for a null file.
    virtual int PrintStatistics(std::FILE* file) const = 0;
};

/// The hooks must outlive the engine. Throws std::bad_alloc.
std::unique_ptr<IAVCEncoder> enc_create(const engine_hooks& hooks);

}  // namespace quarnel
