// For the tests of the editing formats: streams taken apart into units, messages, and the AVC-Intra presets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "bitstream/nal.h"
#include "bitstream/nal_reader.h"
#include "support/test_encoder.h"

namespace quarnel::test {

using bytes = std::vector<uint8_t>;

inline void append(bytes& to, std::span<const uint8_t> more) {
    to.insert(to.end(), more.begin(), more.end());
}

struct nal_unit {
    size_t offset = 0;  ///< of the header byte, in the stream
    bytes data;         ///< from the header byte on, without trailing zeros

    int type() const { return data.front() & 0x1F; }
    bool operator==(const nal_unit& other) const { return data == other.data; }
};

inline std::vector<nal_unit> nal_units(std::span<const uint8_t> stream) {
    const bytes start_code = {0, 0, 1};
    const auto next_code = [&](auto from) {
        return std::search(from, stream.end(), start_code.begin(), start_code.end());
    };
    std::vector<nal_unit> units;
    for (auto code = next_code(stream.begin()); code != stream.end();) {
        const auto begin = code + std::ssize(start_code);
        auto end = code = next_code(begin);
        while (end[-1] == 0) --end;
        units.push_back({static_cast<size_t>(begin - stream.begin()), {begin, end}});
    }
    return units;
}

inline std::vector<nal_unit> nal_units(std::span<const uint8_t> stream, std::initializer_list<int> types) {
    std::vector<nal_unit> units = nal_units(stream);
    std::erase_if(units,
                  [&](const nal_unit& unit) { return std::count(types.begin(), types.end(), unit.type()) == 0; });
    return units;
}

inline bytes byte_stream(const std::vector<nal_unit>& units) {
    bytes stream;
    for (const nal_unit& unit : units) {
        for (const uint8_t byte : {0, 0, 0, 1}) stream.push_back(byte);
        append(stream, unit.data);
    }
    return stream;
}

/// The stream in the units that the host was handed.
inline std::vector<bytes> output_units(const encoding& coded) {
    std::vector<bytes> units;
    auto next = coded.stream.begin();
    for (const auto& info : coded.records_of<h264q_time_stamp_info>(H264Q_INFO_TIME_STAMPS)) {
        units.emplace_back(next, next + info.unit_size);
        next += info.unit_size;
    }
    return units;
}

/// From a buffer that is gone after the call, and that the call must leave as it was.
inline void put_message(test_encoder& encoder, uint16_t code, std::span<const uint8_t> data) {
    bytes buffer(data.begin(), data.end());
    input_message message{code, 0, static_cast<uint32_t>(buffer.size()), buffer.data()};
    void* values[] = {&message};
    encoder.put({.bytes = {}, .fourcc = H264Q_FOURCC_H264}, H264Q_FRAME_MESSAGE, values);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin())) << "the host's buffer was changed";
    std::fill(buffer.begin(), buffer.end(), 0xEE);
}

// ---- AVC-Intra ----

inline constexpr int class_50 = H264Q_TYPE_INTRA_CLASS_50;
inline constexpr int class_100 = H264Q_TYPE_INTRA_CLASS_100;

/// A rate of 50 or 59.94 at 1080 lines counts fields.
inline enc_settings avc_intra_settings(int video_type, int width, int height, double rate) {
    enc_settings settings{};
    h264QuarnelDefaultsExt(&settings, video_type, 0, width, height, rate);
    return settings;
}

/// Quick to code: a picture of no AVC-Intra size has the frame size of 1080 lines at 59.94 fields.
inline enc_settings small_avc_intra_settings(int video_type, double rate, int width = 64, int height = 160) {
    enc_settings settings = avc_intra_settings(video_type, 1920, 1080, rate);
    settings.def_horizontal_size = width;
    settings.def_vertical_size = height;
    return settings;
}

/// The data of a frame's two user-data messages, UMID and VANC, behind their UUID; empty where one is missing.
inline bytes user_data(const bytes& frame, size_t index) {
    const bytes uuid = {0xF7, 0x49, 0x3E, 0xB3, 0xD4, 0x00, 0x47, 0x96, 0x86, 0x86, 0xC9, 0x70, 0x7B, 0x64, 0x37, 0x2A};
    const std::vector<nal_unit> units = nal_units(frame, {nal_type_sei});
    if (index >= units.size()) return {};
    const bytes rbsp = nal_read_rbsp(units[index].data);
    const auto found = std::search(rbsp.begin(), rbsp.end(), uuid.begin(), uuid.end());
    return found == rbsp.end() ? bytes() : bytes(found + std::ssize(uuid), rbsp.end() - 1);
}

/// Hours, minutes, seconds and frames of the UMID block, in BCD with their flags: 0x10595924.
inline uint32_t umid_time_code(const bytes& frame) {
    const bytes block = user_data(frame, 0);
    return block.at(10) << 24 | block.at(9) << 16 | block.at(7) << 8 | block.at(6);
}

}  // namespace quarnel::test
