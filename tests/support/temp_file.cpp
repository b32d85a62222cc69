// Temporary files on the standard library.
#include "support/temp_file.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace quarnel::test {

// Writes the given bytes to a randomly named file in the temporary folder, reads them back on
// request, and removes the file on destruction.
temp_file::temp_file(std::string_view text) {
    std::random_device random;
    const std::string name = "quarnel-" + std::to_string(random()) + "-" + std::to_string(random());
    path_ = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream file;
    // Set before open(), so that a failure to open, write or flush throws from the constructor.
    file.exceptions(std::ios::failbit | std::ios::badbit);
    file.open(path_, std::ios::binary);
    file << text << std::flush;
}

temp_file::temp_file(std::span<const uint8_t> bytes)
    : temp_file(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {}

temp_file::~temp_file() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove(path_, ignored);
}

std::string temp_file::text() const {
    const std::vector<uint8_t> contents = bytes();
    return {contents.begin(), contents.end()};
}

std::vector<uint8_t> temp_file::bytes() const {
    // file_size() throws if the file is gone.
    std::vector<uint8_t> contents(std::filesystem::file_size(path_));
    std::ifstream(path_, std::ios::binary).read(reinterpret_cast<char*>(contents.data()), std::ssize(contents));
    return contents;
}

}  // namespace quarnel::test
