#include "base/aligned_memory.h"

#include <cstdint>
#include <cstring>

namespace quarnel {
namespace {
constexpr size_t alignment = 64;
}

// The byte before the aligned address holds its distance (1 to 64) from the start of the underlying block.
void* mem_alloc_aligned64(size_t size) noexcept {
    if (size > PTRDIFF_MAX - alignment) return nullptr;
    auto* start = static_cast<uint8_t*>(::operator new(size + alignment, std::nothrow));
    if (!start) return nullptr;
    const size_t distance = alignment - reinterpret_cast<uintptr_t>(start) % alignment;
    start[distance - 1] = static_cast<uint8_t>(distance);
    return std::memset(start + distance, 0, size);
}

void mem_free_aligned64(void* block) noexcept {
    if (!block) return;
    auto* aligned = static_cast<uint8_t*>(block);
    ::operator delete(aligned - aligned[-1]);
}

}  // namespace quarnel
