// Zeroed, cache-line-aligned memory for planes, bit-writer buffers, macroblock contexts and tables.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace quarnel {

/// A zeroed block of `size` bytes at a multiple of 64, or null when memory is exhausted.
void* mem_alloc_aligned64(size_t size) noexcept;

/// Releases a block of mem_alloc_aligned64; ignores null.
void mem_free_aligned64(void* block) noexcept;

struct aligned_deleter {
    void operator()(void* block) const noexcept { mem_free_aligned64(block); }
};

/// Owner of an array from mem_alloc_aligned64.
template <typename T>
using aligned_array = std::unique_ptr<T[], aligned_deleter>;

/// `count` elements whose bytes are all zero. Throws std::bad_alloc, as every allocation below the exports does.
template <typename T>
aligned_array<T> make_aligned_array(size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T> && alignof(T) <= 64);
    void* block = count <= PTRDIFF_MAX / sizeof(T) ? mem_alloc_aligned64(count * sizeof(T)) : nullptr;
    if (!block) throw std::bad_alloc();
    return aligned_array<T>(static_cast<T*>(block));
}

}  // namespace quarnel
