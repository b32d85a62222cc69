// The entry points that libFuzzer calls.
#include "fuzzer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quarnel::fuzz {
namespace {

void write_seeds(const std::filesystem::path& folder) {
    int number = 0;
    // Files are numbered from seed-0, and each start overwrites those of the same name.
    for (const bytes& seed : make_seeds()) {
        std::ofstream file(folder / ("seed-" + std::to_string(number++)), std::ios::binary);
        file.write(reinterpret_cast<const char*>(seed.data()), std::ssize(seed));
    }
}

}  // namespace

void require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "Broken promise: %s\n", promise);
    // The abort makes libFuzzer report a crash and save the input.
    std::abort();
}

}  // namespace quarnel::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::span arguments(*argv + 1, *argv + *argc);
    // libFuzzer calls this before it reads the corpus, so the seeds are there in time. Options
    // such as -runs=10 normally name no directory and are passed over; without a folder nothing is
    // written.
    const auto corpus = std::find_if(arguments.begin(), arguments.end(),
                                     [](const char* argument) { return std::filesystem::is_directory(argument); });
    if (corpus != arguments.end()) quarnel::fuzz::write_seeds(*corpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quarnel::fuzz::run(quarnel::fuzz::input({data, size}));
    return 0;
}
