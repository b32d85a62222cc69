// An H.264 byte stream that is passed through. Where it is cut into blocks must not matter.
//
// Input: the size of the blocks, less one, then the stream. The fuzzer stands just below the engine, which takes a
// thousand times longer to start than a stream takes to pass; frame_options_fuzzer sends its messages through that.
#include "fuzz_host.h"
#include "pipeline/avc_input.h"

namespace quarnel::fuzz {
namespace {

std::vector<bytes> pass_through(input stream, size_t block_size) {
    avc_input state = avcin_create(0, 25, 1);
    std::vector<bytes> units;
    const auto take_unit = [&] {
        if (state.state == avcin_state::unit_ready) units.push_back(bytes() + avcin_unit(state));
    };
    while (!stream.empty()) {
        const bytes block = bytes() + stream.take(block_size);  // with nothing readable around it
        for (std::span rest(block); !rest.empty(); take_unit()) rest = rest.subspan(avcin_put_bytes(state, rest));
    }
    avcin_finish(state);
    take_unit();
    return units;
}

/// Only the headers are parsed, so the slices are cut short.
bytes seed_of(enc_settings settings) {
    constexpr size_t kept_of_unit = 160;
    settings.write_timestamps = 1;
    require(correct(settings), "the fuzzer's own settings are valid");
    bytes seed = {6};
    for (const bytes& unit : encode(settings, 3)) seed = seed + input(unit).take(kept_of_unit);
    return seed;
}

}  // namespace

std::vector<bytes> make_seeds() {
    enc_settings with_hrd = small_settings(H264Q_TYPE_MAIN);
    with_hrd.bit_rate_mode = H264Q_RATE_VBR;
    with_hrd.hrd_maintain = 1;
    enc_settings fields = small_settings(H264Q_TYPE_HIGH);
    fields.interlace_mode = H264Q_INTERLACE_FIELDS;
    fields.use_scaling_matrix = fields.scaling_matrix_data.list_present[1] = 1;
    std::fill_n(fields.scaling_matrix_data.list_4x4[1], 16, 20);
    return {seed_of(small_settings(H264Q_TYPE_BASELINE)), seed_of(with_hrd), seed_of(fields)};
}

void run(input in) {
    const size_t block_size = in.byte() + 1;
    const std::vector<bytes> units = pass_through(in, SIZE_MAX);
    require(pass_through(in, block_size) == units, "the cuts between blocks leave no trace");
    for (const bytes& unit : units) require(!unit.empty(), "no unit is empty");
}

}  // namespace quarnel::fuzz
