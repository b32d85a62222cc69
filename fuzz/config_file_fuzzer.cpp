// The configuration file: read, written and read back; then its settings code a few pictures.
//
// Input: the text of the file.
#include <random>
#include <sstream>

#include "fuzz_host.h"
#include "settings/config_file.h"
#include "support/temp_file.h"

namespace quarnel::fuzz {
namespace {

struct configuration {
    configuration() {
        seq_set_defaults(settings, description);
        description.width = description.height = 32;
    }

    bool read(const test::temp_file& file) {
        return cfg_load_file(file.path().c_str(), settings, description, io) == result_ok;
    }
    bool write(const test::temp_file& file) const {
        return cfg_write_file(file.path().c_str(), settings, description, io) == result_ok;
    }

    internal_settings settings;
    input_description description;
    config_io_block io;
};

void check_round_trip(const configuration& original) {
    const test::temp_file file;
    if (!original.write(file)) return;
    configuration copy;
    require(copy.read(file) && copy.settings == original.settings && copy.io == original.io,
            "what is written reads back");
}

void code_pictures(internal_settings settings, const input_description& description) {
    // The search must not open files of its own naming.
    settings.ScalingMatrixFile.clear();
    settings.OffsetsMatrixFile.clear();
    settings.StatFile.clear();
    settings.NumThreads = 1;
    settings.use_worker_thread = 0;

    host encoder(small_settings(H264Q_TYPE_HIGH));
    if (!encoder.set_engine_settings(settings, description)) return;
    if (!is_small(description.width, description.height)) return;
    // Filler makes every picture at a constant rate as large as its share of that rate.
    if (settings.NumUnitsInTick > settings.TimeScale) return;
    encoder.start();
    encoder.put_pictures(4);
    encoder.finish();
}

std::vector<std::string> all_keys() {
    const test::temp_file file;
    configuration().write(file);
    std::istringstream lines(file.text());
    std::vector<std::string> keys;
    for (std::string line; std::getline(lines, line);) {
        if (line[0] != '#') keys.push_back(line.substr(0, line.find(' ')));
    }
    return keys;
}

/// Mostly with a small number, sometimes with one that means something to some key.
std::string random_line(std::minstd_rand& random) {
    static const std::vector<std::string> keys = all_keys();
    constexpr int32_t values[] = {-1, 8,  9,   10,  16,  18,   19,      30,        51,
                                  66, 77, 100, 110, 122, 1001, 100'000, INT32_MAX, INT32_MIN};
    const std::string& key = keys[random() % keys.size()];
    const int32_t value = random() % 3 ? static_cast<int32_t>(random() % 4) : values[random() % std::size(values)];
    return '\n' + key + " = " + std::to_string(value) + '\n';
}

}  // namespace

std::vector<bytes> make_seeds() {
    return {bytes_of("# a comment\nSourceFileName = \"a b\", width = 48 ; another\n"),
            bytes_of("Profile = 122 ChromaFormat = 2 BitDepthLuma = 10 InterlaceMode = 2\n"),
            bytes_of("RCMode = 1 AvgBitrate = 50000 UseNalHRD = 1 BFramesCount = 3 InterlaceMode = 1\n"),
            bytes_of("VideoType = 18 Width = 16 Height = 160\n")};
}

void run(input in) {
    configuration config;
    if (!config.read(test::temp_file(in.take()))) return;
    check_round_trip(config);
    code_pictures(config.settings, config.description);
}

}  // namespace quarnel::fuzz

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

/// Changing bytes tries the parser but hardly ever spells a key, so every other mutation adds a line.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
    std::minstd_rand random(seed);
    const std::string line = quarnel::fuzz::random_line(random);
    if (seed % 2 || size + line.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    return size + line.copy(reinterpret_cast<char*>(data + size), line.size());
}
