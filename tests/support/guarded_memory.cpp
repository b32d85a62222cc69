/*
 * Maps enough whole pages for a block plus one more, makes that last page inaccessible, and places
 * the block directly against it.
 */
#include "support/guarded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace quarnel::test {

guarded_block::guarded_block(size_t size) : size_(size) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t usable = (size + page - 1) / page * page;
    mapped_ = usable + page;
    mapping_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::bad_alloc();
    auto* const start = static_cast<uint8_t*>(mapping_);
    if (mprotect(start + usable, page, PROT_NONE) != 0) {
        // The destructor does not run when a constructor throws, so the mapping is released here.
        munmap(mapping_, mapped_);
        throw std::bad_alloc();
    }
    // With pages of 4096 bytes, 5000 bytes get 8192 usable ones and start at offset 3192.
    first_ = start + usable - size;
}

guarded_block::~guarded_block() {
    munmap(mapping_, mapped_);
}

}  // namespace quarnel::test
