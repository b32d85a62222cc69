// Host memory that ends where an inaccessible page begins, so that a read or a write past it faults in every build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel::test {

class guarded_block {
public:
    /// `size` bytes, zeroed, the last of them just before the inaccessible page. Throws when memory is short.
    explicit guarded_block(size_t size);
    ~guarded_block();
    guarded_block(const guarded_block&) = delete;
    guarded_block& operator=(const guarded_block&) = delete;

    uint8_t* data() const { return first_; }
    size_t size() const { return size_; }

private:
    void* mapping_;
    size_t mapped_;
    uint8_t* first_;
    size_t size_;
};

}  // namespace quarnel::test
