#include "base/aligned_memory.h"

#include <cstdint>
#include <cstdlib>

namespace quarnel {
namespace {
constexpr size_t alignment = 64;
}

// The byte before the aligned address holds its distance (1 to 64) from the start of the underlying block.
//
// calloc, not an allocation and a memset: a large block comes straight from the system, whose pages are zero already
// and cost nothing until they are touched. Writing zeros over them touched every page of every frame store and
// worst-case buffer at once: at 1080p that took 12 ms of an encoder's start, and kept about 3 MB of pages that the
// encoding never reaches.
void* mem_alloc_aligned64(size_t size) noexcept {
    if (size > PTRDIFF_MAX - alignment) return nullptr;
    auto* start = static_cast<uint8_t*>(std::calloc(size + alignment, 1));
    if (!start) return nullptr;
    const size_t distance = alignment - reinterpret_cast<uintptr_t>(start) % alignment;
    start[distance - 1] = static_cast<uint8_t>(distance);
    return start + distance;
}

void mem_free_aligned64(void* block) noexcept {
    if (!block) return;
    auto* aligned = static_cast<uint8_t*>(block);
    std::free(aligned - aligned[-1]);
}

}  // namespace quarnel
