// Requests for cache lines ahead of their use, for data that another thread wrote or read last.
#pragma once

#include <cstddef>

namespace quarnel {

inline constexpr size_t cache_line_size = 64;

// Written out, since the compiler may drop a prefetch that it sees no use in, and since it turns a prefetch for
// writing into a plain one unless it may use instructions beyond the baseline. PREFETCHW is a no-op where the
// processor lacks it.

/// Asks for the line that holds `byte`, to read.
inline void prefetch_line(const void* byte) {
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(byte)));
}

/// Asks for the line that holds `byte`, to write: it comes without the copies that other processors hold, so that the
/// store does not wait for them to be given up.
inline void prefetch_line_to_write(const void* byte) {
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(byte)));
}

/// Asks for every line of `count` bytes from `first`, to write if `ToWrite`.
template <bool ToWrite>
void prefetch_bytes(const void* first, size_t count) {
    const char* const bytes = static_cast<const char*>(first);
    const auto request = [](const char* byte) { ToWrite ? prefetch_line_to_write(byte) : prefetch_line(byte); };
    for (size_t at = 0; at < count; at += cache_line_size) request(bytes + at);
    request(bytes + count - 1);  // where the bytes do not begin a line
}

/// Asks for the lines of `object`.
template <typename T>
void prefetch(const T* object) {
    prefetch_bytes<false>(object, sizeof(T));
}

/// Asks for the lines of `object`, which is to be written.
template <typename T>
void prefetch_to_write(const T* object) {
    prefetch_bytes<true>(object, sizeof(T));
}

}  // namespace quarnel
