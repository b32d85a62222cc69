// The options of h264QuarnelInit: the two-pass modes and the chapter list.
#include <cstdio>
#include <utility>

#include "api/instance.h"
#include "ratecontrol/statistics_file.h"

namespace quarnel {
namespace {

// Turns the option flags and value array given at init into the two-pass fields of the settings
// and the chapter list. State of earlier passes is dropped first; then one cursor walks the
// values, and the mode bits select a statistics object, a statistics file or a range of a first
// pass. The settings receive raw pointers into the instance's two-pass state, so that state must
// stay in place while they are used. The rate control mode must be set beforehand, because at
// constant QP the object, the file and the range are ignored.
constexpr const char* statistics_file_name = "avcstat.log";

/// Far more chapters than a stream has: one every ten seconds for a week at 25 frames per second.
constexpr uint32_t max_chapters = uint32_t{1} << 16;

void announce_pass(const enc_instance& instance) {
    instance.printers.inf_printf(instance.settings.Pass == pass_encoding ? "H.264/AVC: encoder pass ..."
                                                                         : "H.264/AVC: analyzer pass ...");
}

void begin_pass(enc_instance& instance, int pass) {
    instance.settings.Pass = pass;
    api_send_info(*instance.two_pass.object, H264Q_STATS_PREPARE_PASS);
    api_send_info(*instance.two_pass.object, H264Q_STATS_BEGIN_PASS);
}

/// False when the object has none.
bool fetch_first_pass_data(enc_instance& instance) {
    output_stream& object = *instance.two_pass.object;
    uint32_t size = 0;
    // A reply of 0 means that there is data. With any other reply the size stays 0, so a missing
    // and an empty first pass end alike below.
    if (api_send_info(object, H264Q_STATS_HAS_DATA) == 0) {
        api_send_info(object, H264Q_STATS_DATA_SIZE, &size, sizeof size);
    }
    if (size == 0) return false;
    // Checked before the resize, so that a size reported by the host cannot ask for an unbounded
    // allocation.
    if (size > rc_stats_max_size) {
        instance.printers.err_printf(
            "H.264/AVC Error: the statistics object holds %u bytes, more than the %llu of a first pass of %u pictures.",
            size, static_cast<unsigned long long>(rc_stats_max_size), rc_stats_max_pictures);
        return false;
    }

    std::vector<uint8_t>& data = instance.two_pass.first_pass_data;
    data.resize(size);
    // These point into the vector, so it must not be resized while the settings are in use.
    instance.settings.TwoPassInBuffer = data.data();
    instance.settings.TwoPassInSize = size;
    api_send_info(object, H264Q_STATS_READ, data.data(), size);
    api_send_info(object, H264Q_STATS_END);
    return true;
}

void use_statistics_object(enc_instance& instance, output_stream& object, uint32_t mode) {
    instance.two_pass.object = &object;
    instance.settings.TwoPassOutRecord = instance.two_pass.record.data();
    instance.settings.TwoPassOutSizeRef = &instance.two_pass.record_size;
    // With any other mode the object only gets the output record: no pass is begun and Pass keeps
    // its value.
    if (mode != H264Q_INIT_ANALYSIS_PASS && mode != H264Q_INIT_ENCODING_PASS) return;

    // The first pass is read to its end before begin_pass prepares the object for the next one.
    // Without usable data the encoding pass becomes an analysis pass, which the error text already
    // announces.
    if (mode == H264Q_INIT_ENCODING_PASS && !fetch_first_pass_data(instance)) {
        instance.printers.err_printf("H.264/AVC Error: No meta data found for multipass. Starting analyzer pass ...");
        return begin_pass(instance, pass_analysis);
    }
    begin_pass(instance, mode == H264Q_INIT_ENCODING_PASS ? pass_encoding : pass_analysis);
    announce_pass(instance);
}

void use_statistics_file(enc_instance& instance) {
    instance.settings.StatFile = statistics_file_name;
    std::FILE* const file = std::fopen(statistics_file_name, "rb");
    // Whether the file can be opened decides the pass: a run that finds none analyses, and one
    // that finds it encodes.
    instance.settings.Pass = file ? pass_encoding : pass_analysis;
    if (file) std::fclose(file);
    announce_pass(instance);
}

/// Nothing of an earlier encoding's passes reaches this one, except the first pass's data when a range of it is asked
/// for: that option has no other source.
void forget_earlier_passes(enc_instance& instance, uint32_t mode) {
    two_pass_settings& settings = instance.settings;
    two_pass_settings next;
    two_pass_state next_state;
    if (mode == H264Q_INIT_PASS_RANGE && settings.Pass == pass_encoding) {
        std::vector<uint8_t>& data = next_state.first_pass_data = std::move(instance.two_pass.first_pass_data);
        next.Pass = pass_encoding;
        next.StatFile = std::move(settings.StatFile);
        next.TwoPassInBuffer = data.data();
        next.TwoPassInSize = static_cast<uint32_t>(data.size());
    }
    // Only the two-pass part is replaced; the other settings stay.
    settings = std::move(next);
    // Moving the vector hands over its buffer, so TwoPassInBuffer still points at the same bytes.
    instance.two_pass = std::move(next_state);
}

void read_two_pass_option(enc_instance& instance, uint32_t mode, option_cursor& cursor) {
    internal_settings& settings = instance.settings;
    const bool has_rate_control = settings.RCMode != rc_mode_constant_qp;
    if (mode & H264Q_INIT_STATS_OBJECT) {
        // The entry is taken even if it then goes unused, or the chapter list would be read from
        // the wrong entry.
        output_stream* const object = cursor.take<output_stream>(H264Q_INIT_STATS_OBJECT);
        if (has_rate_control && object && object->info) use_statistics_object(instance, *object, mode);
    } else if (mode == H264Q_INIT_STATS_FILE) {
        if (has_rate_control) use_statistics_file(instance);
    } else if (mode == H264Q_INIT_PASS_RANGE) {
        const auto* const range = cursor.take<const h264q_pass_range>(H264Q_INIT_PASS_RANGE);
        if (!has_rate_control || !range) return;
        settings.TwoPassSkip = static_cast<int32_t>(range->skip);
        settings.TwoPassLimit = static_cast<int32_t>(range->limit);
    }
}

/// Every picture looks through the list, which ends with its own entry.
const chapter_list* bounded_chapters(const enc_instance& instance, const chapter_list* list) {
    // The bound is inclusive to leave room for the end entry: 65536 chapters with the end at index
    // 65536 pass, one more chapter is refused. A null list skips the loop and gives null without a
    // message.
    for (uint32_t i = 0; list && i <= max_chapters; ++i) {
        if (list[i].frame_number == H264Q_CHAPTER_END) return list;
    }
    if (list) {
        instance.printers.err_printf(
            "H.264/AVC Error: the chapter list is ignored: it has more than %u entries before its end entry.",
            max_chapters);
    }
    return nullptr;
}

}  // namespace

void api_read_init_options(enc_instance& instance, uint32_t options, void* const* values) {
    const uint32_t mode = options & H264Q_INIT_TWO_PASS_MASK;
    forget_earlier_passes(instance, mode);

    // Entries carry no tag and are matched by order alone, so the takes must keep this sequence:
    // reserved, two-pass, chapters.
    option_cursor cursor(options, values);
    cursor.take<void>(H264Q_INIT_RESERVED);
    read_two_pass_option(instance, mode, cursor);
    instance.options.chapters = bounded_chapters(instance, cursor.take<const chapter_list>(H264Q_INIT_CHAPTERS));
}

}  // namespace quarnel
