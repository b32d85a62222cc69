// All that comes with PutFrame: the picture's format and shape, user data, messages and every other option.
//
// Input: the kind of stream, a pulldown mode, a stream type, two chapters, then the calls.
#include <cstdlib>

#include "fuzz_host.h"

namespace quarnel::fuzz {
namespace {

// stream_kinds is the count, by which settings_of reduces its byte and up to which make_seeds
// loops.
enum stream_kind : uint8_t { baseline, b_pictures, fields, alpha, deep_422, avc_intra, stream_kinds };

constexpr int max_calls = 6;
// An exclusive limit: sizes run from 0 to 47, so empty and odd ones occur too.
constexpr int max_side = 48;

/// A row takes `group_bytes` for every `group_width` pixels begun.
struct layout {
    uint32_t fourcc;
    int group_width;
    int group_bytes;
    int chroma_x_shift = -1;  ///< of the two further planes of a planar format
    int chroma_y_shift = 0;

    bool is_planar() const { return chroma_x_shift >= 0; }
    // Begun groups count in full: 7 pixels of V210 take two groups, or 32 bytes.
    int row_bytes(int width) const { return (width + group_width - 1) / group_width * group_bytes; }
};

// A packed format leaves the shifts out and so keeps -1, which is_planar tests. I420 and YV12
// halve chroma both ways, I422 and YV16 only across, I444 not at all.
constexpr layout layouts[] = {
    {H264Q_FOURCC_I420, 1, 1, 1, 1}, {H264Q_FOURCC_YV12, 1, 1, 1, 1}, {H264Q_FOURCC_I422, 1, 1, 1},
    {H264Q_FOURCC_I444, 1, 1, 0},    {H264Q_FOURCC_YV16, 1, 1, 1},    {H264Q_FOURCC_YUY2, 2, 4},
    {H264Q_FOURCC_UYVY, 2, 4},       {H264Q_FOURCC_VUYA, 1, 4},       {H264Q_FOURCC_BGR3, 1, 3},
    {H264Q_FOURCC_BGR4, 1, 4},       {H264Q_FOURCC_R24C, 1, 3},       {H264Q_FOURCC_R32C, 1, 4},
    {H264Q_FOURCC_V210, 6, 16},      {H264Q_FOURCC_Y32F, 1, 16},      {H264Q_FOURCC_B32F, 1, 16},
    {H264Q_FOURCC_H264, 1, 1},
};

// Rounds up, so that an odd size keeps its last chroma sample: 7 with a shift of 1 gives 4.
int shifted_up(int size, int shift) {
    return (size + (1 << shift) - 1) >> shift;
}

/// What the host owns. Every block is just as large as the library may expect, and lasts until the end.
class host_memory {
public:
    template <typename Record>
    Record* keep(Record record) {
        // Each record has its own allocation, so pointers to it hold while records_ grows. The
        // shared_ptr<void> still destroys it as the Record it was made as.
        const auto kept = std::make_shared<Record>(std::move(record));
        records_.push_back(kept);
        return kept.get();
    }

    /// Filled with repeats of `pattern`.
    uint8_t* block(size_t size, std::span<const uint8_t> pattern = {}) {
        bytes& kept = *keep(bytes(size));
        for (size_t i = 0; i < size && !pattern.empty(); ++i) kept[i] = pattern[i % pattern.size()];
        return kept.data();
    }

private:
    std::vector<std::shared_ptr<void>> records_;
};

// Takes the first three bytes of the input: kind, pulldown, stream type. The seeds begin with them
// in this order.
enc_settings settings_of(input& in) {
    const int kind = in.byte() % stream_kinds;
    enc_settings settings = small_settings(kind == baseline    ? H264Q_TYPE_BASELINE
                                           : kind == avc_intra ? H264Q_TYPE_INTRA_CLASS_100
                                                               : H264Q_TYPE_HIGH);
    h264QuarnelPerformance(&settings, 0, 2);
    settings.def_horizontal_size -= 2;  // cropped
    settings.def_vertical_size -= 4;
    settings.write_timestamps = 1;
    // Intra class streams keep the interlace mode that their preset came with.
    if (kind != avc_intra)
        settings.interlace_mode = kind == fields ? H264Q_INTERLACE_FIELDS : H264Q_INTERLACE_PROGRESSIVE;
    if (kind == b_pictures || kind == fields) {
        settings.use_b_slices = 1;
        settings.reordering_delay = 3;
        settings.bit_rate_mode = H264Q_RATE_VBR;
    }
    if (kind == alpha) settings.aux_format_idc = 1;
    if (kind == deep_422) {
        settings.profile_id = H264Q_PROFILE_HIGH_422;
        settings.chroma_format = H264Q_CHROMA_422;
        settings.bit_depth_luma = settings.bit_depth_chroma = 10;
    }
    settings.video_pulldown_flag = in.byte() % (H264Q_PULLDOWN_TRIPLING + 1);
    // The offset lets a zero byte, as in the seeds, choose H264Q_STREAM_COMPLETE.
    settings.stream_type = (in.byte() + H264Q_STREAM_COMPLETE) % (H264Q_STREAM_WITHOUT_SEI + 1);
    require(correct(settings), "the fuzzer's own settings are valid");
    return settings;
}

// Recursive: an item's own bytes are read before those of its successors, but it is kept only
// after them, when its next pointer is known.
sei_user_data* take_user_data(input& in, host_memory& memory, int count) {
    if (count == 0) return nullptr;
    sei_user_data item{};
    item.kind = in.byte() % 4;
    item.size = in.value<uint16_t>() % 12'000;  // beyond the room for VANC data
    // The size does not depend on how much input is left: at most 255 bytes are taken and repeated
    // to fill the block.
    item.data = memory.block(item.size, in.take(in.byte()));
    item.next = take_user_data(in, memory, count - 1);
    return memory.keep(item);
}

/// A list of picture user data, which may loop back to its first item or be far longer than any picture carries.
sei_user_data* take_user_list(input& in, host_memory& memory) {
    // The two lowest bits of the shape give 0 to 3 items from the input, and the next two bits are
    // the flags. With both flags set, the 300 extra items lead into the loop.
    constexpr int loops = 4, overlong = 8, overlong_items = 300;
    const uint8_t shape = in.byte();
    sei_user_data* first = take_user_data(in, memory, shape % 4);
    if ((shape & loops) && first) {
        sei_user_data* last = first;
        while (last->next) last = last->next;
        // Closed only after the walk to the last item, which would not end otherwise. A single
        // item then points to itself.
        last->next = first;
    }
    for (int i = 0; (shape & overlong) && i < overlong_items; ++i) {
        // Put in front each time, so the items from the input come last.
        first = memory.keep(sei_user_data{H264Q_SEI_UNREGISTERED, 0, nullptr, 0, 0, first});
    }
    return first;
}

preview_frame* take_preview(input& in, host_memory& memory) {
    const layout format = in.one_of(layouts);
    preview_frame frame{};
    frame.fourcc = format.fourcc;
    frame.width = in.byte() % max_side;
    frame.height = in.byte() % max_side;
    // A packed format fills plane 0 only; the others keep the zeros of the initialiser.
    for (int i = 0; i < (format.is_planar() ? 3 : 1); ++i) {
        const int width = static_cast<int>(frame.width), height = static_cast<int>(frame.height);
        // The pitch must be set first, since the size of the plane's block is worked out from it.
        frame.pitches[i] = i ? shifted_up(width, format.chroma_x_shift) : format.row_bytes(width);
        frame.planes[i] = memory.block(frame.pitches[i] * (i ? shifted_up(height, format.chroma_y_shift) : height));
    }
    return memory.keep(frame);
}

input_message* take_message(input& in, host_memory& memory) {
    constexpr uint16_t codes[] = {H264Q_MESSAGE_ENCODED, H264Q_MESSAGE_SPLICE, H264Q_MESSAGE_REFUSE, 2};
    const uint16_t code = in.one_of(codes);
    const std::span<const uint8_t> data = in.take(in.byte());
    // Pattern and block have the same size, so this is a plain copy of the data.
    return memory.keep(input_message{code, 0, static_cast<uint32_t>(data.size()), memory.block(data.size(), data)});
}

/// The options in the order of their values.
struct frame_option {
    // PutFrame gets one pointer for each flag set, so flag and value have to be added together and
    // in this order.
    uint32_t flag;
    void* (*take)(input&, host_memory&);
};

template <typename Record>
void* take_record(input& in, host_memory& memory) {
    // The record's fields come straight from the input, with no check of their ranges.
    return memory.keep(in.value<Record>());
}

// The index of an entry is its bit in the 16-bit choice of put_frame: 0x0E, for example, picks the
// preview and both kinds of SEI. Bits beyond the table have no effect. The reserved option sets
// its flag with a null value.
constexpr frame_option frame_options[] = {
    {H264Q_FRAME_RESERVED, [](input&, host_memory&) -> void* { return nullptr; }},
    {H264Q_FRAME_PREVIEW, [](input& in, host_memory& memory) -> void* { return take_preview(in, memory); }},
    {H264Q_FRAME_SEQUENCE_SEI, [](input& in, host_memory& memory) -> void* { return take_user_data(in, memory, 1); }},
    {H264Q_FRAME_PICTURE_SEI, [](input& in, host_memory& memory) -> void* { return take_user_list(in, memory); }},
    {H264Q_FRAME_MESSAGE, [](input& in, host_memory& memory) -> void* { return take_message(in, memory); }},
    {H264Q_FRAME_FULLNESS_TARGET, take_record<h264q_fullness_target>},
    {H264Q_FRAME_USER_DATA, take_record<picture_user_data>},
    {H264Q_FRAME_FIELD_ADJUSTMENT, take_record<uint32_t>},
    {H264Q_FRAME_PIC_STRUCT, take_record<uint32_t>},
};

void put_frame(enc_instance* instance, input& in, host_memory& memory) {
    const layout format = in.one_of(layouts);
    const int width = in.byte() % max_side;
    const int height = in.byte() % max_side;
    const int slack = static_cast<int8_t>(in.byte());  // negative for a picture that is stored bottom-up
    // The sign of the slack gives the direction and its size modulo 8 the padding: -3 means
    // bottom-up rows with 3 spare bytes each.
    const int stride = format.row_bytes(width) + std::abs(slack) % 8;
    const int chroma_size =
        format.is_planar() ? shifted_up(stride, format.chroma_x_shift) * shifted_up(height, format.chroma_y_shift) : 0;
    // All planes lie in one block. For I420 at 18x28 without padding that is 504 bytes of luma and
    // twice 9 * 14 = 126 of chroma, 756 in all.
    const uint8_t* data = memory.block(stride * height + 2 * chroma_size, in.take(in.byte() % 32));
    // Points to the row stored last, from which the negative stride passed below leads back to the
    // start. An empty block has no such row.
    if (slack < 0 && height > 0 && data) data += stride * (height - 1);

    const auto chosen = in.value<uint16_t>();
    uint32_t options = H264Q_FRAME_AUX_PICTURE;  // always: the one before was for a picture of another shape
    std::vector<void*> values;
    for (size_t i = 0; i < std::size(frame_options); ++i) {
        if (!(chosen >> i & 1)) continue;
        options |= frame_options[i].flag;
        values.push_back(frame_options[i].take(in, memory));
    }
    // Comes after the values of the table, whatever was chosen there. Its samples have a block of
    // their own, with the picture's stride and height.
    values.push_back(memory.keep(h264q_aux_picture{in.byte() % 2u, {}, memory.block(stride * height)}));
    h264QuarnelPutFrame(instance, data, slack < 0 ? -stride : stride, width, height, format.fourcc, options,
                        values.data());
}

}  // namespace

std::vector<bytes> make_seeds() {
    // The bytes of the two chapter_list records that run reads, numbers in little-endian order.
    const bytes chapters = {2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, H264Q_CHAPTER_ANNOUNCED, 0, 0, 0};
    // Mirrors the order in which put_frame reads: format, width 18, height 28, no slack, three
    // pattern bytes, the choice with its low byte first, the values of the options, and one byte
    // for the auxiliary picture.
    const auto call = [](uint8_t format, uint16_t chosen, const bytes& values) {
        return bytes{
                   format, 18, 28, 0, 3, 16, 200, 90, static_cast<uint8_t>(chosen), static_cast<uint8_t>(chosen >> 8)} +
               values + bytes{1};
    };
    // A kind, a size of 40, then a pattern of three bytes that is repeated to fill it.
    const bytes item = {H264Q_SEI_UNREGISTERED, 40, 0, 3, 0, 0, 1};
    // The leading 3 is the shape: three items and neither flag. The first has 20 * 256 = 5120
    // bytes filled with "VANC"; the other two have 13 each, just the length of their text.
    const bytes editing_items = bytes{3, H264Q_SEI_UNREGISTERED, 0, 20, 4} + bytes_of("VANC") +
                                bytes{H264Q_SEI_UNREGISTERED, 13, 0, 13} + bytes_of("UMID TIME1234") +
                                bytes{H264Q_SEI_REGISTERED, 13, 0, 13} + bytes_of("UMID BINA1234");
    std::vector<bytes> seeds;
    for (uint8_t kind = 0; kind < stream_kinds; ++kind) {
        // The values must follow in table order. For 0x0E these are a 30x30 preview, one sequence
        // item and the list of picture items; for 0x10, a message code, the length 11 and that
        // many bytes.
        seeds.push_back(bytes{kind, 0, 0} + chapters + call(kind, 0x0E, bytes{kind, 30, 30} + item + editing_items) +
                        call(kind + 7, 0x10, {0, 11, 0, 0, 1, 0x65, 0x88, 0x80, 0, 0, 1, 0x41, 0x9A}) + call(0, 0, {}));
        seeds.push_back(bytes{kind, H264Q_PULLDOWN_PER_FRAME, 0} + chapters + call(12, 0x1E0, bytes(40, 1)) +
                        call(6, 0x100, {5, 0, 0, 0}) + call(13, 0x100, {8, 0, 0, 0}) + call(0, 0, {}));
    }
    for (const uint8_t shape : {3 | 4, 1 | 8}) {  // a list that loops back, one that is far too long
        bytes items = editing_items;
        // Only the shape byte is replaced. 3 | 4 closes the three items into a loop, while 1 | 8
        // reads one and puts the 300 in front.
        items[0] = shape;
        seeds.push_back(bytes{avc_intra, 0, 0} + chapters + call(0, 0x08, items) + call(0, 0x08, items));
    }
    const bytes splice_message = {1, 10, 0, 0, 0, 1, 0x65, 0x88, 0x80, 0x84, 0x21, 0x80};
    // The pictures after the splice carry no options from the table, so the encoder has to go on
    // from the message by itself.
    seeds.push_back(bytes{avc_intra, 0, 0} + chapters + call(0, 0x10, splice_message) + call(12, 0, {}) +
                    call(12, 0, {}));
    return seeds;
}

void run(input in) {
    // Declared before the encoder and so destroyed after it: pointers handed to the library stay
    // valid for as long as the encoder exists.
    host_memory memory;
    host encoder(settings_of(in));
    // Braced initialisers are evaluated from left to right, so the two chapters are read in input
    // order. The fixed last entry ends the list whatever they contain.
    chapter_list chapters[] = {in.value<chapter_list>(), in.value<chapter_list>(), {H264Q_CHAPTER_END, 0}};
    void* values[] = {chapters};
    encoder.start(H264Q_INIT_CHAPTERS, values);
    // A call may be refused, but Done shows that the encoding has gone on.
    for (int call = 0; call < max_calls && !in.empty(); ++call) put_frame(encoder.instance(), in, memory);
    encoder.finish();
}

}  // namespace quarnel::fuzz
