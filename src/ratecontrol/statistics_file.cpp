// Writes the first pass's records, and reads them back as the outside input that they are.
#include "ratecontrol/statistics_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/h264_tables.h"

namespace quarnel {
namespace {

// Passes the first pass's records out picture by picture and takes them back whole before a second
// pass plans with them. Writing sends one record at a time to the host's buffer, the file or both,
// and frame 0 brings the header and opens the file. Reading runs in a fixed order: load the bytes,
// check the complete stream, then cut out the selected range. A failure at any of these steps ends
// in an empty list and a warning, not in a partial result.
static_assert(std::endian::native == std::endian::little, "records are stored as they lie in memory");

constexpr uint8_t format_version = 7;
using stats_header = std::array<uint8_t, 8>;
// The record size fills one byte here, and a size above 255 would not compile inside these braces.
// Fields rearranged at the same size go unnoticed unless format_version changes too.
constexpr stats_header expected_header = {'A', 'V', 'C', 'S', format_version, 0, sizeof(rc_frame_record), 0};
static_assert(rc_stats_max_size == sizeof expected_header + uint64_t{rc_stats_max_pictures} * sizeof(rc_frame_record));

constexpr uint32_t max_pic_struct = 8;
constexpr uint32_t max_ticks = 6;  ///< frame tripling
constexpr uint32_t max_detail = 100;

using record_list = std::vector<rc_frame_record>;

/// What the data held, if it ended with a whole record and within the longest first pass.
struct loaded_records {
    record_list records;
    // Tells an overlong stream from other bad data, which leaves both members at their defaults.
    bool too_long = false;
};

/// `read(destination, size)` returns the bytes that it delivered; a pipe may deliver them without end.
template <typename Read>
loaded_records parse(Read read) {
    stats_header header{};
    if (read(header.data(), header.size()) != header.size() || header != expected_header) return {};
    loaded_records loaded;
    for (rc_frame_record record;;) {
        const size_t size = read(&record, sizeof record);
        // Only an end exactly between two records counts as complete; a partial record discards
        // everything read before it.
        if (size == 0) return loaded;
        if (size < sizeof record) return {};
        // Tested after a further record has arrived, so a stream of exactly the maximum length
        // still passes.
        if (loaded.records.size() == rc_stats_max_pictures) return {{}, true};
        loaded.records.push_back(record);
    }
}

loaded_records load(const two_pass_settings& source) {
    if (source.TwoPassInBuffer) {
        // The position advances by no more than what is left, so the subtraction cannot wrap, and
        // at the end the size becomes 0, which parse takes as the end of the data.
        return parse([&source, position = size_t{0}](void* destination, size_t size) mutable {
            size = std::min(size, source.TwoPassInSize - position);
            std::memcpy(destination, source.TwoPassInBuffer + position, size);
            position += size;
            return size;
        });
    }
    const std::unique_ptr<std::FILE, file_closer> file(std::fopen(source.StatFile.c_str(), "rb"));
    if (!file) return {};
    return parse([&file](void* destination, size_t size) { return std::fread(destination, 1, size, file.get()); });
}

bool values_in_range(const rc_frame_record& record, bool fields) {
    return record.type_code <= static_cast<uint32_t>(picture_type::reference_b) &&
           record.la_class <= static_cast<uint32_t>(lookahead_class::flash) && record.pic_struct <= max_pic_struct &&
           record.qp <= max_qp && record.ticks >= 1 && record.ticks <= max_ticks && record.detail <= max_detail &&
           record.is_field() == fields;
}

/// The second pass repeats the types and the timing, so each picture must be there once, at a time that it can have.
bool is_whole_stream(const record_list& records, bool fields) {
    // Indexed by frame number, with as many slots as records. Since out-of-range and repeated
    // numbers are refused, every slot is filled after the loop and can be dereferenced: 0, 2, 1
    // passes, while 0, 2, 2 and 0, 1, 3 fail.
    std::vector<const rc_frame_record*> by_frame(records.size());
    for (const rc_frame_record& record : records) {
        if (!values_in_range(record, fields)) return false;
        if (record.frame_number >= by_frame.size() || by_frame[record.frame_number]) return false;
        by_frame[record.frame_number] = &record;
    }
    const auto out_of_step = [](const rc_frame_record* earlier, const rc_frame_record* later) {
        // Unsigned, so a time that runs backwards becomes a huge step: from 10 to 8 gives
        // 4294967294, which exceeds max_ticks.
        const uint32_t step = later->display_time - earlier->display_time;
        return step == 0 || step > max_ticks;
    };
    return !by_frame.empty() && by_frame[0]->display_time == 0 &&
           std::adjacent_find(by_frame.begin(), by_frame.end(), out_of_step) == by_frame.end();
}

// Counts in coding order, skip first: of 100 records, a skip of 10 and a limit of 5 keep positions
// 10 to 14. A limit of 0 keeps the rest, and a skip past the end leaves nothing.
void select_range(record_list& records, int32_t skip, int32_t limit) {
    if (skip > 0) {
        records.erase(records.begin(), records.begin() + std::min<ptrdiff_t>(skip, std::ssize(records)));
        for (rc_frame_record& record : records) record.frame_number -= skip;
    }
    if (limit > 0 && limit < std::ssize(records)) records.resize(limit);
}

}  // namespace

rc_stats_writer::rc_stats_writer(const two_pass_settings& two_pass)
    : destination(two_pass),
      active(two_pass.Pass != pass_single && two_pass.TwoPassSkip <= 0 && two_pass.TwoPassLimit <= 0) {}

void rc_stats_write(rc_stats_writer& writer, const rc_frame_record& record, const rc_warning_sink& warn) {
    if (!writer.active) return;
    const two_pass_settings& destination = writer.destination;
    const bool first = record.frame_number == 0;

    std::array<uint8_t, sizeof expected_header + sizeof record> own_buffer;
    // A host buffer must have room for the header as well as the record, because frame 0 delivers
    // both in one piece.
    uint8_t* bytes = destination.TwoPassOutRecord ? destination.TwoPassOutRecord : own_buffer.data();
    const size_t header_size = first ? sizeof expected_header : 0;
    const size_t size = header_size + sizeof record;
    std::memcpy(bytes, expected_header.data(), header_size);
    std::memcpy(bytes + header_size, &record, sizeof record);
    if (destination.TwoPassOutSizeRef) *destination.TwoPassOutSizeRef = static_cast<uint32_t>(size);

    const bool opening = first && !destination.StatFile.empty();
    // Mode "wb" empties an existing file, so earlier statistics under the same name must have been
    // read by now.
    if (opening) writer.file.reset(std::fopen(destination.StatFile.c_str(), "wb"));
    // Without a file, or after a failed write, the host's buffer is still served.
    if (!opening && !writer.file) return;
    // Flushing now lets a full disk be reported while the host still listens.
    std::FILE* file = writer.file.get();
    if (!file || std::fwrite(bytes, size, 1, file) != 1 || std::fflush(file) != 0) {
        // Dropping the file makes later pictures return above, so the warning comes once.
        writer.file.reset();
        warn("H.264/AVC Warning: the two-pass statistics file cannot be written.");
    }
}

void rc_stats_stop(rc_stats_writer& writer) {
    writer.active = false;
    // A size of 0 tells the host that its buffer holds no new record; later calls to
    // rc_stats_write return before they touch it.
    if (writer.destination.TwoPassOutSizeRef) *writer.destination.TwoPassOutSizeRef = 0;
}

record_list rc_stats_read(const two_pass_settings& source, bool fields, const rc_warning_sink& warn) {
    auto [records, too_long] = load(source);
    if (too_long) {
        std::array<char, 128> text;
        std::snprintf(text.data(), text.size(),
                      "H.264/AVC Error: the statistics file holds more than the %u pictures of the longest first pass.",
                      rc_stats_max_pictures);
        warn(text.data());
    }
    // Has to precede the selection, which renumbers the frames and breaks the completeness tested
    // here. An overlong stream arrives empty, fails too, and so gives both warnings.
    if (!is_whole_stream(records, fields)) records.clear();
    select_range(records, source.TwoPassSkip, source.TwoPassLimit);
    if (records.empty()) warn("H.264/AVC Warning: the first pass's statistics are unusable. Running an analyzer pass.");
    return records;
}

}  // namespace quarnel
