// Bounded reading of small text files and of the numbers in them.
#include "settings/text_file.h"

#include <cstdlib>
#include <fstream>

#include "base/saturate.h"

namespace quarnel {

std::optional<std::string> cfg_read_file(const char* file_name, size_t max_size) {
    if (!file_name) return std::nullopt;
    std::ifstream file(file_name, std::ios::binary);
    if (!file) return std::nullopt;
    // The extra byte tells a full file from one that is too long: with a limit of 10, a 10-byte
    // file reaches its end, an 11-byte one does not. It also guarantees that find() meets a zero.
    std::string text(max_size + 1, '\0');
    file.read(text.data(), std::ssize(text));
    if (file.bad() || !file.eof()) return std::nullopt;
    text.resize(text.find('\0'));
    return text;
}

std::optional<int32_t> leading_integer(const char* token) {
    char* end = nullptr;
    const long long value = std::strtoll(token, &end, 10);
    // No digits were read, as in "abc"; "12abc" gives 12.
    if (end == token) return std::nullopt;
    return saturate_int32(value);
}

}  // namespace quarnel
