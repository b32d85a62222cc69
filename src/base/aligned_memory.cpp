#include "base/aligned_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quarnel {
namespace {

constexpr size_t alignment = 64;

// The byte before the aligned address tells how the block was made: its distance (1 to 64) from the start of a block
// of calloc, or 0 for a mapping of its own, whose length is then kept at the start of the page before the block.
//
// calloc, not an allocation and a memset: a large block comes straight from the system, whose pages are zero already
// and cost nothing until they are touched. Writing zeros over them touched every page of every frame store and
// worst-case buffer at once: at 1080p that took 12 ms of an encoder's start, and kept about 3 MB of pages that the
// encoding never reaches.
void* from_calloc(size_t size) noexcept {
    auto* start = static_cast<uint8_t*>(std::calloc(size + alignment, 1));
    if (!start) return nullptr;
    const size_t distance = alignment - reinterpret_cast<uintptr_t>(start) % alignment;
    start[distance - 1] = static_cast<uint8_t>(distance);
    return start + distance;
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)

constexpr size_t huge_page = size_t{2} << 20;

// A block of half a huge page or more (a luma plane from 720p up) starts at a huge page and asks to be backed by huge
// pages wherever it covers one whole; one smaller than a huge page is given a whole one. Motion search and
// interpolation read reference planes of megabytes along columns of blocks: with small pages each 16x16 block spans 16
// of them, and the planes' translations outgrow the processor's buffer of them. The system's pages are zero; the page
// before the block holds the mapping's length.
void* from_huge_mapping(size_t size) noexcept {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size = std::max(size, huge_page);
    const size_t length = page + huge_page + size;
    void* const mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* const start = static_cast<uint8_t*>(mapped);
    const size_t lead = (huge_page - (reinterpret_cast<uintptr_t>(start) + page) % huge_page) % huge_page;
    uint8_t* const first = start + lead;
    uint8_t* const block = first + page;
    uint8_t* const end = block + (size + page - 1) / page * page;
    if (first > start) munmap(start, static_cast<size_t>(first - start));
    if (start + length > end) munmap(end, static_cast<size_t>(start + length - end));
    madvise(block, static_cast<size_t>(end - block), MADV_HUGEPAGE);
    const auto kept = static_cast<size_t>(end - first);
    std::memcpy(first, &kept, sizeof kept);
    block[-1] = 0;
    return block;
}

void release_mapping(uint8_t* block) noexcept {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t kept;
    std::memcpy(&kept, block - page, sizeof kept);
    munmap(block - page, kept);
}

#else

constexpr size_t huge_page = SIZE_MAX;
void* from_huge_mapping(size_t) noexcept {
    return nullptr;
}
void release_mapping(uint8_t*) noexcept {}

#endif

}  // namespace

void* mem_alloc_aligned64(size_t size) noexcept {
    if (size > PTRDIFF_MAX - alignment) return nullptr;
    return size >= huge_page / 2 ? from_huge_mapping(size) : from_calloc(size);
}

void mem_free_aligned64(void* block) noexcept {
    if (!block) return;
    auto* aligned = static_cast<uint8_t*>(block);
    if (aligned[-1] == 0) {
        release_mapping(aligned);
    } else {
        std::free(aligned - aligned[-1]);
    }
}

}  // namespace quarnel
