// A host that drives the exported functions and keeps all that it is told.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "h264quarnel.h"

namespace quarnel::test {

using bytes = std::vector<uint8_t>;

/// High profile, 48x32 at 25 frames per second, constant QP, `b_frames` B pictures in a row, every picture deblocked.
enc_settings small_settings(int b_frames = 0);
/// The same at a variable bit rate, with an HRD.
enc_settings rate_controlled_settings(int b_frames = 0);

/// Frame `number` of a moving texture, as I420.
bytes test_picture(const enc_settings& settings, int number);

/// Stands among the ids of a unit's records for its bytes.
inline constexpr uint32_t the_bytes = 0;

/// What came up to and including a time-stamp record.
struct received_unit {
    std::vector<uint32_t> order;
    std::map<uint32_t, bytes> records;
    bytes data;

    bool has(uint32_t id) const { return records.count(id) > 0; }
    /// Throws when there is none of that id and size.
    template <typename Record>
    Record record(uint32_t id) const {
        const bytes& stored = records.at(id);
        if (stored.size() != sizeof(Record)) throw std::length_error("record of the wrong size");
        Record result;
        std::memcpy(&result, stored.data(), sizeof result);
        return result;
    }
    h264q_time_stamp_info time_stamps() const { return record<h264q_time_stamp_info>(H264Q_INFO_TIME_STAMPS); }
    /// nal_unit_type of each NAL unit.
    std::vector<int> nal_types() const;
};

struct recording_stream : output_stream {
    recording_stream();

    int32_t chunk = 1000;
    size_t accepts = SIZE_MAX;         ///< requests are refused once this many bytes have come
    std::function<void()> on_picture;  ///< called before each picture's bytes

    bytes data;
    std::vector<received_unit> units;
    received_unit current;
    bytes buffer;
};

/// Owns an instance. One host at a time: the printers carry no context.
struct host {
    explicit host(const enc_settings& record = small_settings());
    ~host() { h264QuarnelFree(instance); }
    host(const host&) = delete;
    host& operator=(const host&) = delete;

    int init(uint32_t options = 0, std::vector<void*> values = {});
    /// The next test picture.
    int put(uint32_t options = 0, std::vector<void*> values = {});
    /// Fails when any of them does.
    int put_frames(int count);
    /// Init, then so many pictures.
    int start(int count) { return init() == H264Q_OK ? put_frames(count) : H264Q_FAILED; }
    int put_message(uint16_t code, const bytes& data);
    int flush(uint32_t abort = 0) { return h264QuarnelFlush(instance, abort); }
    int done(uint32_t abort = 0) { return h264QuarnelDone(instance, abort); }

    /// Init, so many pictures, Done. Returns the stream; nothing when a call failed.
    bytes encode(int frames, uint32_t options = 0, std::vector<void*> values = {});
    /// The units that carry a picture.
    std::vector<received_unit> pictures() const;
    /// How often this line has been printed, by any printer, since the host was made.
    static int printed(const std::string& line);

    enc_settings settings;
    recording_stream stream;
    enc_instance* instance;
    int frames_put = 0;
};

}  // namespace quarnel::test
