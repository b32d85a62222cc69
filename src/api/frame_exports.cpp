// The exported functions that take pictures and messages, and their per-frame options.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "api/instance.h"

namespace quarnel {
namespace {

constexpr uint32_t max_pic_struct = 8;

/// Only the first item of a picture's user data reaches the stream, or in AVC-Intra the few that name its VANC data
/// and UMID packs. A longer list has lost its end, or loops back on itself.
constexpr int max_picture_user_items = 256;

struct source_format {
    uint32_t fourcc;
    colour_code code;
};

constexpr source_format source_formats[] = {
    {H264Q_FOURCC_YV12, colour_code::yv12}, {H264Q_FOURCC_I420, colour_code::i420},
    {H264Q_FOURCC_YUY2, colour_code::yuy2}, {H264Q_FOURCC_YUYV, colour_code::yuy2},
    {H264Q_FOURCC_UYVY, colour_code::uyvy}, {H264Q_FOURCC_VUYA, colour_code::vuya},
    {H264Q_FOURCC_BGR3, colour_code::bgr3}, {H264Q_FOURCC_BGR4, colour_code::bgr4},
    {H264Q_FOURCC_BGRA, colour_code::bgr4}, {H264Q_FOURCC_R24C, colour_code::r24c},
    {H264Q_FOURCC_R32C, colour_code::r32c}, {H264Q_FOURCC_V210, colour_code::v210},
    {H264Q_FOURCC_Y32F, colour_code::y32f}, {H264Q_FOURCC_B32F, colour_code::b32f},
    {H264Q_FOURCC_I422, colour_code::i422}, {H264Q_FOURCC_I444, colour_code::i444},
    {H264Q_FOURCC_H264, colour_code::h264},
};

std::optional<colour_code> colour_code_of(uint32_t fourcc) {
    for (const source_format& format : source_formats) {
        if (format.fourcc == fourcc) return format.code;
    }
    return std::nullopt;
}

/// 0 for a listed frame, else the frames to the next announced chapter, or -1.
int32_t api_frame_list_distance(const chapter_list* list, uint32_t frame_number) {
    int32_t nearest = -1;
    for (; list && list->frame_number != H264Q_CHAPTER_END; ++list) {
        if (list->frame_number == frame_number) return 0;
        if (!(list->flags & H264Q_CHAPTER_ANNOUNCED) || list->frame_number < frame_number) continue;
        const auto distance = static_cast<int32_t>(std::min<uint32_t>(list->frame_number - frame_number, INT32_MAX));
        if (nearest < 0 || distance < nearest) nearest = distance;
    }
    return nearest;
}

/// Noted in the instance's record only: rate control keeps the target that it was started or updated with.
void note_fullness_target(enc_instance& instance, uint32_t fullness) {
    constexpr uint32_t full_in_percent = 100;
    internal_settings& settings = instance.settings;
    switch (instance.fullness_units) {
        case H264Q_BUFFER_UNITS_PERCENT: fullness = full_in_percent - fullness; break;
        case H264Q_BUFFER_UNITS_BITS: fullness = settings.CpbSize - fullness; break;
        case H264Q_BUFFER_UNITS_90KHZ: break;
        default: return;
    }
    settings.CpbFullnessTarget = static_cast<int32_t>(fullness);
}

/// Those that stay go to the instance, the others to the frame.
void read_frame_options(enc_instance& instance, input_frame& frame, uint32_t options, void* const* values) {
    standing_options& standing = instance.options;
    option_cursor cursor(options, values);
    cursor.take<void>(H264Q_FRAME_RESERVED);
    cursor.replace(H264Q_FRAME_PREVIEW, standing.preview);

    sei_user_data* const sequence_sei = cursor.take<sei_user_data>(H264Q_FRAME_SEQUENCE_SEI);
    sei_user_data* const picture_sei = cursor.take<sei_user_data>(H264Q_FRAME_PICTURE_SEI);
    const int32_t stream_type = instance.settings.StreamType;
    if (stream_type >= H264Q_STREAM_SLICES_AND_SEI && stream_type != H264Q_STREAM_WITHOUT_SEI) {
        frame.options.sequence_user_data = sequence_sei;
        frame.options.picture_user_items = picture_sei;
    }

    frame.message = cursor.take<const input_message>(H264Q_FRAME_MESSAGE);
    if (const auto* target = cursor.take<const h264q_fullness_target>(H264Q_FRAME_FULLNESS_TARGET)) {
        note_fullness_target(instance, target->fullness);
    }
    cursor.replace(H264Q_FRAME_USER_DATA, standing.user_record);
    if (const auto* fields = cursor.take<const uint32_t>(H264Q_FRAME_FIELD_ADJUSTMENT)) {
        standing.field_adjustment += *fields;
    }
    if (const auto* pic_struct = cursor.take<const uint32_t>(H264Q_FRAME_PIC_STRUCT)) {
        frame.options.pic_struct = *pic_struct <= max_pic_struct ? *pic_struct : 0;
    }
    // The plane is converted during this call, and later pictures repeat the library's copy of it.
    if (cursor.gives(H264Q_FRAME_AUX_PICTURE)) {
        const auto* aux = cursor.take<const h264q_aux_picture>(H264Q_FRAME_AUX_PICTURE);
        if (!frame.message) {
            frame.alpha = aux && aux->plane_count >= 1 ? aux->plane : nullptr;
            standing.alpha_stays = frame.alpha != nullptr;
        }
    }
}

void attach_standing_options(const enc_instance& instance, input_frame& frame) {
    const standing_options& standing = instance.options;
    frame_options& options = frame.options;
    options.preview = standing.preview;
    options.field_adjustment = standing.field_adjustment;
    if (standing.user_record) options.user_record = *standing.user_record;
    frame.repeats_alpha = !frame.alpha && standing.alpha_stays;

    enc_stats stats;
    instance.engine->GetStatistics(&stats);
    const uint32_t number = (instance.settings.PicNumOffset + standing.field_adjustment) / 2 + stats.frames_received;
    options.chapter_distance = api_frame_list_distance(standing.chapters, number);
    options.starts_chapter = options.chapter_distance == 0;
}

/// A picture's rows must hold what the converter reads of them. An alpha plane, read only beside a planar 4:2:0
/// picture, has the rows of its luma at its stride, so the same bound holds it. A planar picture cannot be stored
/// bottom-up either, which the engine refuses.
bool has_whole_rows(const enc_instance& instance, const input_frame& frame, uint32_t fourcc) {
    const int64_t row = cvt_source_row(frame.code, frame.width);
    const int64_t stride = frame.stride;
    if (!frame.data || std::abs(stride) >= row) return true;
    const fourcc_letters name = letters_of(fourcc);
    instance.printers.err_printf(
        "H.264/AVC Error: stride %d is too small for a row of %d %c%c%c%c pixels, which needs %lld.", frame.stride,
        frame.width, name[0], name[1], name[2], name[3], static_cast<long long>(row));
    return false;
}

bool has_bounded_user_data(const enc_instance& instance, const input_frame& frame) {
    int count = 0;
    for (const sei_user_data* item = frame.options.picture_user_items; item; item = item->next) {
        if (++count > max_picture_user_items) {
            instance.printers.err_printf(
                "H.264/AVC Error: the picture's user data list has more than %d items; it must end with a null next.",
                max_picture_user_items);
            return false;
        }
    }
    return true;
}

void report_failure(const enc_instance& instance, int result, uint32_t fourcc) {
    const h264q_printer print = instance.printers.err_printf;
    if (result != result_conversion_failed) return print("H.264/AVC Error: failed to attach video data.");
    constexpr std::array<const char*, 4> format_names = {"I400", "I420", "I422", "I444"};
    const internal_settings& settings = instance.settings;
    const fourcc_letters name = letters_of(fourcc);
    print("H.264/AVC Error: failed to convert %c%c%c%c to %dbit %s.", name[0], name[1], name[2], name[3],
          std::max(settings.BitDepthLuma, settings.BitDepthChroma), format_names[settings.ChromaFormat]);
}

}  // namespace
}  // namespace quarnel

using namespace quarnel;

int32_t h264QuarnelPutFrame(enc_instance* instance, const uint8_t* data, int32_t stride, uint32_t width,
                            uint32_t height, uint32_t fourcc, uint32_t options, void** values) {
    if (!instance || !instance->stream || instance->stream_refused) return H264Q_FAILED;
    const std::optional<colour_code> code = colour_code_of(fourcc);
    if (!code) {
        const fourcc_letters name = letters_of(fourcc);
        instance->printers.err_printf("H.264/AVC Error: %c%c%c%c color space isn't supported", name[0], name[1],
                                      name[2], name[3]);
        return H264Q_FAILED;
    }

    input_frame frame;
    frame.data = data;
    frame.width = static_cast<int>(width);  // a size beyond int turns negative, and is refused
    frame.height = static_cast<int>(height);
    frame.stride = stride;
    frame.code = *code;
    read_frame_options(*instance, frame, options, values);
    if (!has_bounded_user_data(*instance, frame)) return H264Q_FAILED;
    if (!frame.message) {
        attach_standing_options(*instance, frame);
        if (!has_whole_rows(*instance, frame, fourcc)) return H264Q_FAILED;
    }

    const int result = instance->engine->PutFrame(&frame);
    if (result == result_ok) return H264Q_OK;
    report_failure(*instance, result, fourcc);
    return H264Q_FAILED;
}

int32_t h264QuarnelPutFrameV(enc_instance* instance, host_frame* frame, uint32_t options, void** values) {
    if (!frame) return H264Q_FAILED;
    const int32_t result = h264QuarnelPutFrame(instance, frame->data, frame->stride, frame->width, frame->height,
                                               frame->fourcc, options, values);
    if (frame->release) frame->release(frame);
    return result;
}
