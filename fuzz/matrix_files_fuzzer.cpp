// The scaling-matrix and rounding-offset files, and pictures quantised with what they hold.
//
// Input: the QP, a byte of choices, the scaling-matrix file, a zero byte, the rounding-offset file.
#include <string>

#include "api/instance.h"
#include "fuzz_host.h"
#include "support/temp_file.h"

namespace quarnel::fuzz {
namespace {

enum choice : uint8_t { deep = 1, cavlc = 2, portable = 4 };

// A list gets 64 values when its name contains "8X8" and 16 otherwise: first 6 with step 2 runs
// from 6 to 132, or from 6 to 36.
bytes matrix_file(std::initializer_list<std::string_view> names, int first, int step) {
    std::string text = "# a comment\n";
    for (const std::string_view name : names) {
        text.append(name) += " =\n";
        const int count = name.find("8X8") == std::string_view::npos ? 16 : 64;
        for (int i = 0; i < count; ++i) text += std::to_string(first + i * step) + ",";
        text += '\n';
    }
    return bytes_of(text);
}

}  // namespace

// Between them the seeds use all three choices, and the last one's offsets run from -5 to 10, so
// that signs occur too.
std::vector<bytes> make_seeds() {
    const bytes separator = {0};
    return {
        bytes{26, 0} + matrix_file({"INTRA4X4_LUMA", "INTER8X8_LUMA"}, 6, 2) + separator +
            matrix_file({"INTRA4X4_LUMA_INTRA", "INTER8X8_LUMA"}, 100, 9),
        bytes{0, deep | cavlc} + matrix_file({"INTRA8X8_LUMA", "INaTRA4X4_CHROMAU", "INTER4X4_CHROMAV"}, 1, 0) +
            separator + matrix_file({"INTRA8X8_LUMA_INTRA", "INTRA4X4_CHROMAU_INTRA"}, 1024, 0),
        bytes{51, portable} + matrix_file({"INTER4X4_LUMA", "INaTRA4X4_CHROMAV", "INTER4X4_CHROMAU"}, 255, -1) +
            separator + matrix_file({"INTER4X4_LUMA", "INTRA4X4_LUMA_INTER", "INTER4X4_CHROMAV"}, -5, 1),
    };
}

void run(input in) {
    const int qp = in.byte() % (max_qp + 1);
    const uint8_t choices = in.byte();
    const std::span<const uint8_t> text = in.take();
    const auto separator = std::find(text.begin(), text.end(), 0);
    const test::temp_file scaling(std::span<const uint8_t>(text.begin(), separator));
    // Steps over the zero byte if there is one: "A", 0, "B" gives the files A and B, while "A"
    // alone leaves the offsets file empty. Later zeros stay in the second file.
    const test::temp_file offsets(std::span<const uint8_t>(separator + (separator != text.end()), text.end()));

    host encoder(small_settings(H264Q_TYPE_HIGH));
    internal_settings settings;
    input_description description;
    // Starting from the engine's own records keeps the fields that are not set below.
    encoder.instance()->engine->GetSettings(&settings, &description);
    description.width = 16;
    // High 4:2:2 allows scaling matrices and both of the bit depths chosen next; High stops at 8
    // bits.
    settings.Profile = profile_idc_high422;
    settings.BitDepthLuma = settings.BitDepthChroma = choices & deep ? 10 : 8;
    settings.EntropyMode = !(choices & cavlc);
    settings.CpuOpt = choices & portable ? H264Q_CPU_PORTABLE : H264Q_CPU_AUTO;
    // One QP for all picture types, which small_settings() has put at constant QP.
    settings.QuantI = settings.QuantP = settings.QuantB = qp;
    settings.UseScalingMatrix = settings.UseOffsetsMatrix = 1;
    settings.ScalingMatrixFile = scaling.path();
    settings.OffsetsMatrixFile = offsets.path();
    require(encoder.set_engine_settings(settings, description), "a bad matrix file is passed over");
    encoder.start();
    // Five pictures go once through the contents that put_pictures() cycles through.
    encoder.put_pictures(5);
    encoder.finish();
}

}  // namespace quarnel::fuzz
