// The settings record: through the validator, the parameter sets, creation, a few pictures and an update.
//
// Input: a preset, a byte of choices, a performance level, then changes to the preset's words.
#include <cstring>

#include "fuzz_host.h"

namespace quarnel::fuzz {
namespace {

enum choice : uint8_t { pal = 1, corrected = 2, find_level = 4, own_size = 8, free_type = 16, tuned = 32 };

/// Makes the changes after it those of an update.
constexpr uint8_t update_mark = 0xFF;

/// The places of the record's words, but for the reserved ones.
std::vector<size_t> settings_words() {
    using S = enc_settings;
    constexpr std::pair<size_t, size_t> ranges[] = {
        {0, offsetof(S, reserved_140)},
        {offsetof(S, hrd_bit_rate_scale), offsetof(S, reserved_180)},
        {offsetof(S, use_deblocking_filter), offsetof(S, reserved_272)},
        {offsetof(S, video_type), offsetof(S, reserved_1812)},
        {offsetof(S, stream_type), offsetof(S, reserved_2220)},
        {offsetof(S, bit_depth_luma), offsetof(S, reserved_2256)},
        {offsetof(S, vui_flags), offsetof(S, reserved_2372)},
        {offsetof(S, use_scene_detection), offsetof(S, reserved_2960)},
        {offsetof(S, min_idr_interval), offsetof(S, reserved_4124)},
        {offsetof(S, fast_multi_ref_me), offsetof(S, reserved_4332)},
        {offsetof(S, enable_intra_16x16), offsetof(S, reserved_4748)},
        {offsetof(S, fast_rd_optimization), offsetof(S, reserved_5132)},
        {offsetof(S, masking_strength_luma), offsetof(S, reserved_5536)},
        {offsetof(S, aux_format_idc), offsetof(S, reserved_6068)},
        {offsetof(S, use_scaling_matrix), offsetof(S, reserved_6728)},
    };
    std::vector<size_t> places;
    for (const auto& [begin, end] : ranges) {
        for (size_t place = begin; place < end; place += sizeof(int32_t)) places.push_back(place);
    }
    return places;
}

/// Most settings are small numbers, so those take one byte; the highest few bytes stand for the others.
int32_t take_value(input& in) {
    constexpr int32_t small_values = 240, extremes[] = {INT32_MIN, INT32_MAX, -1, -100, 1 << 16, 1 << 24};
    const uint8_t first = in.byte();
    if (first < small_values) return first < 128 ? first % 4 : first - 128;
    if (first % 4 == 0) return in.one_of(extremes);
    return first % 4 == 1 ? in.value<int16_t>() : in.value<int32_t>();
}

void change_words(enc_settings& settings, input& in) {
    static const std::vector<size_t> places = settings_words();
    for (uint8_t word; !in.empty() && (word = in.byte()) != update_mark;) {
        const int32_t value = take_value(in);
        std::memcpy(reinterpret_cast<uint8_t*>(&settings) + places[word % places.size()], &value, sizeof value);
    }
}

void get_parameter_sets(enc_settings settings) {
    bytes buffer(H264Q_MAX_PARAMETER_SETS_SIZE);
    uint32_t size = 0;
    h264QuarnelGetParSets(nullptr, &settings, buffer.data(), &size);
}

}  // namespace

std::vector<bytes> make_seeds() {
    std::vector<bytes> seeds;
    for (uint8_t preset = 0; preset < H264Q_TYPE_MAX; ++preset) {
        const bytes changes = {preset, 1, static_cast<uint8_t>(preset * 5), 2, update_mark, preset, 1};
        seeds.push_back(bytes{preset, pal | corrected | free_type, 0} + changes);
        seeds.push_back(bytes{preset, corrected | tuned, preset} + changes);
    }
    return seeds;
}

void run(input in) {
    const int preset = in.byte();
    const uint8_t choices = in.byte();
    const uint8_t performance = in.byte();

    enc_settings settings{};
    h264QuarnelDefaults(&settings, preset, choices & pal);
    settings.num_threads = 1;
    if (!(choices & own_size)) shrink(settings);
    if (choices & free_type) settings.video_type = H264Q_TYPE_HIGH;
    change_words(settings, in);
    if (choices & tuned) h264QuarnelPerformance(&settings, 0, performance % (H264Q_PERFORMANCE_BEST + 2));
    get_parameter_sets(settings);
    if (choices & corrected) correct(settings, choices & find_level ? H264Q_CHECK_FIND_LEVEL : 0);

    host encoder(settings);
    if (!encoder.instance() || !is_small(settings.def_horizontal_size, settings.def_vertical_size)) return;
    // Filler makes every picture at a constant rate as large as its share of that rate.
    constexpr double max_picture_bits = 1 << 24;
    if (settings.max_bit_rate > max_picture_bits * settings.frame_rate) return;

    encoder.start();
    encoder.put_pictures(3);
    if (!in.empty()) {
        change_words(settings, in);
        h264QuarnelUpdateSettings(encoder.instance(), &settings);
        require(h264QuarnelFlush(encoder.instance(), 0) == H264Q_OK, "an update does not stop the encoding");
    }
    encoder.put_pictures(2);
    encoder.finish();
}

}  // namespace quarnel::fuzz
