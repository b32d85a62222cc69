// What the readers of the configuration and matrix files share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quarnel {

/// A file with more tokens is refused.
inline constexpr size_t max_file_tokens = 1000;

/// The text up to its first zero byte; nothing when the file is unreadable or longer than `max_size` bytes.
std::optional<std::string> cfg_read_file(const char* file_name, size_t max_size);

/// The decimal number that `token` starts with, held to 32 bits; whatever follows the digits is ignored.
std::optional<int32_t> leading_integer(const char* token);

}  // namespace quarnel
