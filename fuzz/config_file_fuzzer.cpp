// The configuration file: read, written and read back; then its settings code a few pictures.
//
// Input: the text of the file.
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

}  // namespace

std::vector<bytes> make_seeds() {
    const test::temp_file file;
    configuration().write(file);
    std::vector<bytes> seeds = {
        bytes_of("# a comment\nSourceFileName = \"a b\", width = 48 ; another\nProfile = 122 ChromaFormat = 2\n."),
        file.bytes()};
    // In a short text a mutation is more likely to hit a value, and two of them cross into a pair of settings.
    const std::string text = file.text();
    for (size_t line = 0, end; (end = text.find('\n', line)) != std::string::npos; line = end + 1) {
        const std::string key = text.substr(line, text.find(' ', line) - line);
        if (text[line] != '#') seeds.push_back(bytes_of(key + " = 2\n"));
    }
    return seeds;
}

void run(input in) {
    configuration config;
    if (!config.read(test::temp_file(in.take()))) return;
    check_round_trip(config);
    code_pictures(config.settings, config.description);
}

}  // namespace quarnel::fuzz
