// A file that lives as long as a test needs it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::test {

/// Has a name of its own in the temporary folder, so that tests can run side by side. Failures throw.
class temp_file {
public:
    explicit temp_file(std::string_view text = "");
    explicit temp_file(std::span<const uint8_t> bytes);
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    ~temp_file();

    const std::string& path() const { return path_; }
    std::string text() const;
    std::vector<uint8_t> bytes() const;

private:
    std::string path_;
};

}  // namespace quarnel::test
