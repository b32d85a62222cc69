// Runs FFmpeg and reads the log of its trace_headers filter.
#include "support/ffmpeg.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/temp_file.h"

namespace quarnel::test {
namespace {

/// "position  name  bits = value"
traced_field parse_field(const std::string& line) {
    traced_field field;
    int position = 0;
    std::istringstream(line) >> position >> field.name;
    // The bits come before the last "=" and the decimal value after it: "8  profile_idc  01100100
    // = 100" gives the name profile_idc and the value 100.
    field.value = std::stoll(line.substr(line.rfind('=') + 1));
    return field;
}

// Sorts a line by its start: a packet mark opens an access unit, a digit means a field, and other
// text is the title of a new unit. When no packet follows, the units shown as extradata stay,
// which is how a stream of parameter sets alone gets its trace.
void parse_line(header_trace& trace, const std::string& line) {
    constexpr std::string_view packet_mark = "Packet: ";
    if (line.starts_with(packet_mark)) {
        // Before the first packet FFmpeg shows a copy of its parameter sets, as "extradata".
        if (trace.packet_sizes.empty()) trace.units.clear();
        trace.packet_sizes.push_back(std::stoi(line.substr(packet_mark.size())));
    } else if (std::isdigit(static_cast<unsigned char>(line[0]))) {
        // A field belongs to the latest title, so a title line must have come before it.
        trace.units.back().fields.push_back(parse_field(line));
    } else if (line != "Extradata") {
        // Units after the third packet mark get packet 2. Units before the first mark get 0, as
        // there is no packet to count yet.
        const int packet = trace.packet_sizes.empty() ? 0 : static_cast<int>(trace.packet_sizes.size()) - 1;
        trace.units.push_back({line, packet, {}});
    }
}

}  // namespace

ffmpeg_result run_ffmpeg(const std::string& arguments) {
    const temp_file output;
    const temp_file messages;
    // The output and the log go to separate files, so binary pictures never mix with text.
    // std::system waits for FFmpeg to end, so both files are complete when they are read.
    const std::string command = "ffmpeg -nostdin -hide_banner -nostats " + arguments + " >\"" + output.path() +
                                "\" 2>\"" + messages.path() + '"';
    const bool succeeded = std::system(command.c_str()) == 0;
    return {succeeded, messages.text(), output.bytes()};
}

std::vector<int64_t> traced_unit::all(std::string_view name) const {
    std::vector<int64_t> values;
    for (const traced_field& field : fields) {
        if (field.name == name) values.push_back(field.value);
    }
    return values;
}

int64_t traced_unit::operator[](std::string_view name) const {
    // Calling front() on an empty vector is undefined, so a missing name has to throw first.
    if (!has(name)) throw std::out_of_range(title + " has no " + std::string(name));
    return all(name).front();
}

// Returns copies, which stay valid without the trace; the operator below returns a reference that
// lives no longer than the trace's units.
std::vector<traced_unit> header_trace::all(std::string_view title) const {
    std::vector<traced_unit> found;
    for (const traced_unit& unit : units) {
        if (unit.title == title) found.push_back(unit);
    }
    return found;
}

const traced_unit& header_trace::operator[](std::string_view title) const {
    for (const traced_unit& unit : units) {
        if (unit.title == title) return unit;
    }
    // The complaints are added because a unit may be missing just where the parser objected.
    throw std::out_of_range("the trace has no " + std::string(title) + "\n" + complaints);
}

header_trace trace_headers(std::span<const uint8_t> stream) {
    const temp_file input(stream);
    // The exit status says nothing: without a picture FFmpeg fails after it has traced the parameter sets.
    return parse_trace(run_ffmpeg(trace_log_options + (" -f h264 -i \"" + input.path() + '"') + trace_output).messages);
}

header_trace parse_trace(const std::string& messages) {
    std::istringstream log(messages);
    constexpr std::string_view info_mark = "] [info] ";
    header_trace trace;
    for (std::string line; std::getline(log, line);) {
        if (!line.starts_with("[trace_headers")) continue;
        // "[trace_headers @ 0x55] [info] Slice Header" passes on "Slice Header". A line of the
        // filter at another level is an objection and is kept whole.
        if (const size_t mark = line.find(info_mark); mark != std::string::npos) {
            parse_line(trace, line.substr(mark + info_mark.size()));
        } else {
            trace.complaints += line + '\n';
        }
    }
    return trace;
}

}  // namespace quarnel::test
