// FFmpeg as the independent decoder and stream inspector.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::test {

struct ffmpeg_result {
    bool succeeded = false;
    std::string messages;         ///< standard error
    std::vector<uint8_t> output;  ///< standard output
};

/// `arguments` go through the shell. They must name the output's codec: `-c:v rawvideo` or `-c copy`.
ffmpeg_result run_ffmpeg(const std::string& arguments);

struct traced_field {
    std::string name;  ///< as FFmpeg prints it, with its subscripts: "bit_rate_value_minus1[0]"
    int64_t value = 0;
};

/// A NAL unit, or one message of an SEI unit.
struct traced_unit {
    std::string title;  ///< "Sequence Parameter Set", "Slice Header", "Picture Timing", ...
    int packet = 0;     ///< counts the access units from 0
    std::vector<traced_field> fields;

    /// Every value of that name, in order.
    std::vector<int64_t> all(std::string_view name) const;
    bool has(std::string_view name) const { return !all(name).empty(); }
    /// The first value of that name; throws when there is none.
    int64_t operator[](std::string_view name) const;
};

struct header_trace {
    std::vector<traced_unit> units;
    std::vector<int> packet_sizes;  ///< bytes of each access unit
    std::string complaints;         ///< whatever the header parser objected to

    std::vector<traced_unit> all(std::string_view title) const;
    /// The first unit with that title; throws when there is none.
    const traced_unit& operator[](std::string_view title) const;
};

inline constexpr std::string_view sps_title = "Sequence Parameter Set";
inline constexpr std::string_view pps_title = "Picture Parameter Set";

/// Every header field of an Annex B stream, which may consist of parameter sets alone.
header_trace trace_headers(std::span<const uint8_t> stream);

/// For a run that does more than trace: the options that go in front, the output to add, and the reader of its log.
inline constexpr const char* trace_log_options = "-loglevel repeat+level+info";
inline constexpr const char* trace_output = " -c copy -copyinkf -bsf:v trace_headers -f null -";
header_trace parse_trace(const std::string& messages);

}  // namespace quarnel::test
