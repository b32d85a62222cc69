// The data of a first pass, as a second pass reads it from the host's statistics object.
//
// Input: a byte of choices, the number of frames, a byte that with its lowest bit set is followed by the size that the
// object claims, then the data. It need not stem from the same settings or frames, nor have the size claimed.
#include "fuzz_host.h"

namespace quarnel::fuzz {
namespace {

enum choice : uint8_t { fields = 1, constant_rate = 2, pyramid = 4, pulldown = 8, no_b_pictures = 16 };

constexpr uint8_t max_frames = 9;

enc_settings settings_of(uint8_t choices) {
    enc_settings settings = small_settings(H264Q_TYPE_HIGH);
    h264QuarnelPerformance(&settings, 0, H264Q_PERFORMANCE_FASTEST);
    settings.def_horizontal_size = 16;
    settings.interlace_mode = choices & fields ? H264Q_INTERLACE_FIELDS : H264Q_INTERLACE_PROGRESSIVE;
    settings.bit_rate_mode = choices & constant_rate ? H264Q_RATE_CBR : H264Q_RATE_VBR;
    settings.bit_rate = 50'000;
    settings.max_bit_rate = choices & constant_rate ? settings.bit_rate : 2 * settings.bit_rate;
    settings.bit_rate_buffer_size = settings.max_bit_rate / 8;
    settings.idr_interval = 6;
    settings.use_b_slices = !(choices & no_b_pictures);
    settings.reordering_delay = choices & no_b_pictures ? 1 : 4;
    settings.num_reference_frames = 3;
    settings.b_slice_reference = settings.b_slice_pyramid = (choices & pyramid) != 0;
    if ((choices & pulldown) && !(choices & fields)) {
        settings.frame_rate = 24;
        settings.video_pulldown_flag = H264Q_PULLDOWN_23;
    }
    require(correct(settings), "the fuzzer's own settings are valid");
    return settings;
}

void code_pass(uint8_t choices, int frame_count, uint32_t pass, recorder& object) {
    host encoder(settings_of(choices));
    void* values[] = {&object.calls};
    encoder.start(pass, values);
    encoder.put_pictures(frame_count);
    encoder.finish();
}

}  // namespace

std::vector<bytes> make_seeds() {
    std::vector<bytes> seeds;
    for (const uint8_t choices : bytes{0, fields, constant_rate | pyramid, fields | pyramid, pulldown, no_b_pictures}) {
        for (const uint8_t frame_count : bytes{2, max_frames}) {
            recorder object;
            code_pass(choices, frame_count, H264Q_INIT_ANALYSIS_PASS, object);
            seeds.push_back(bytes{choices, frame_count, 0} + object.statistics);
        }
    }
    seeds.push_back(bytes{0, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF} + bytes(seeds.front().begin() + 3, seeds.front().end()));
    return seeds;
}

void run(input in) {
    const uint8_t choices = in.byte();
    const int frame_count = in.byte() % (max_frames + 1);
    recorder object;
    if (in.byte() & 1) object.declared_size = in.value<uint32_t>();
    object.statistics = bytes() + in.take();
    code_pass(choices, frame_count, H264Q_INIT_ENCODING_PASS, object);
}

}  // namespace quarnel::fuzz
