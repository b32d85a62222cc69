// Splice packets, in the first picture or a later one, and once more in the picture after it.
//
// Input: a byte of choices, the frame number, then the packet. The fuzzer stands just below the engine, which takes far
// longer to start than a packet takes to splice; frame_options_fuzzer sends its messages through that.
#include <map>

#include "api/instance.h"
#include "fuzz_host.h"
#include "pipeline/splice.h"

namespace quarnel::fuzz {
namespace {

enum choice : uint8_t { class_100 = 1, interlaced = 2, ntsc = 4, all_choices = 7 };

enc_settings settings_of(uint8_t choices) {
    enc_settings settings =
        small_settings(choices & class_100 ? H264Q_TYPE_INTRA_CLASS_100 : H264Q_TYPE_INTRA_CLASS_50);

    settings.interlace_mode = choices & interlaced ? H264Q_INTERLACE_MBAFF : H264Q_INTERLACE_PROGRESSIVE;
    settings.frame_mbs_mode = choices & interlaced ? H264_FRAME_MBS_OFF : H264_FRAME_MBS_ON;
    if (choices & ntsc) settings.frame_rate = 29.97;
    settings.drop_frame_timecode = 1;
    require(correct(settings), "the fuzzer's own settings are valid");
    return settings;
}

/// Without the fill and the blank VANC data, in which mutations would be wasted.
bytes without_padding(const bytes& unit) {
    constexpr size_t longest_run = 500;  // the unused part of the UMID block stays
    const bytes start_code = {0, 0, 0, 1};
    bytes kept;
    for (auto nal = unit.begin(), next = nal; nal != unit.end(); nal = next) {
        next = std::search(nal + 1, unit.end(), start_code.begin(), start_code.end());
        const bytes fill = {0, 0, 3, 0, 0, 3};  // cabac_zero_words
        auto end = std::search(nal, next, fill.begin(), fill.end());
        while (end[-1] == 0) --end;
        if (std::search_n(nal, end, longest_run, 0xFF) == end) kept.insert(kept.end(), nal, end);
    }
    return kept;
}

const core_settings& core_of(uint8_t choices) {
    static std::map<uint8_t, core_settings> cores;
    const auto [place, is_new] = cores.try_emplace(choices);
    core_settings& core = place->second;
    if (is_new) {
        host(settings_of(choices)).instance()->engine->GetSettings(&core.settings, &core.description);
        seq_derive_all(core);
    }
    return core;
}

/// Empty when the packet is rejected.
bytes splice(splice_state& state, const core_settings& core, uint32_t frame, std::span<const uint8_t> packet) {
    picture_record picture;
    picture.display_number = picture.decode_number = 2 * frame;
    picture.idr_pic_id = 3 + frame % 3;
    bit_writer rbsp;
    bit_writer out;
    const bool accepted = pic_splice_access_unit(state, core, picture, packet, rbsp, out);
    require(accepted != bs_bytes(out).empty(), "just the accepted packets give an access unit");
    return bytes() + bs_bytes(out);
}

}  // namespace

std::vector<bytes> make_seeds() {
    std::vector<bytes> seeds;
    for (const uint8_t choices : bytes{0, class_100 | ntsc, interlaced}) {
        for (const bytes& unit : encode(settings_of(choices), 2)) {
            for (const uint8_t frame : bytes{0, 5}) seeds.push_back(bytes{choices, frame, 0} + without_padding(unit));
        }
    }
    return seeds;
}

void run(input in) {
    const core_settings& core = core_of(in.byte() & all_choices);
    const uint32_t frame = in.value<uint16_t>();
    const std::span<const uint8_t> packet = in.take();

    splice_state state;
    if (splice(state, core, frame, packet).empty()) return;
    const std::optional<uint32_t> first_id = state.last_idr_pic_id;
    const bytes next = splice(state, core, frame + 1, packet);
    if (next.empty()) return;
    require(state.last_idr_pic_id != first_id, "neighbours differ in idr_pic_id");
    const bytes again = splice(state, core, frame + 2, next);
    require(again.empty() || again.size() == next.size(), "a frame keeps its size");
}

}  // namespace quarnel::fuzz
