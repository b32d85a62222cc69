/*
 * Checks the helpers the encoder rests on: aligned memory, events between threads and the chroma
 * quantiser table. Each test stands alone and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/aligned_memory.h"
#include "base/h264_tables.h"
#include "base/platform.h"

namespace quarnel {
namespace {

TEST(AlignedMemory, BlocksAreAlignedAndZeroed) {
    // From (1 << 20) - 1 they are made around half a huge page and a whole one, where the system's pages are mapped
    // for the block.
    for (const size_t size :
         {1, 63, 64, 5000, (1 << 20) - 1, 1 << 20, (2 << 20) - 1, 2 << 20, (2 << 20) + 1, 1 << 22}) {
        const auto block = make_aligned_array<uint8_t>(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % 64, 0u);
        EXPECT_EQ(static_cast<size_t>(std::count(block.get(), block.get() + size, 0)), size);
        // Dirties the block, so that a later one made from the same memory passes the zero check
        // only if it is really cleared.
        std::fill_n(block.get(), size, 0xFF);
    }
}

TEST(AlignedMemory, ASizeThatWouldWrapIsRefused) {
    EXPECT_EQ(mem_alloc_aligned64(SIZE_MAX - 8), nullptr);
    // 2^61 + 1 elements of 8 bytes make 2^64 + 8 bytes, which would wrap to a request for 8.
    EXPECT_THROW(make_aligned_array<uint64_t>(SIZE_MAX / 8 + 2), std::bad_alloc);
}

TEST(Event, OnlyAnAutomaticEventIsClearedByAWait) {
    event manual;
    event automatic(event::reset_mode::automatic);
    thread setter([&] {
        manual.set();
        automatic.set();
    });
    manual.wait();
    automatic.wait();
    setter.join();
    // A manual event is still set after its wait, while the wait on the automatic one has used it
    // up.
    EXPECT_TRUE(manual.poll());
    EXPECT_FALSE(automatic.poll());
}

TEST(ChromaQp, IsClippedAtMinusTheBitDepthOffset) {
    // 2 - 12 is -10. The lower bound is 0 at 8 bits, -6 at 9 and -12 at 10, so only the last case
    // keeps -10.
    EXPECT_EQ(chroma_qp(2, -12, 8), 0);
    EXPECT_EQ(chroma_qp(2, -12, 9), -6);
    EXPECT_EQ(chroma_qp(2, -12, 10), -10);
    // 50 + 12 is clipped to 51, which the table maps to 39.
    EXPECT_EQ(chroma_qp(50, 12, 10), 39);
}

}  // namespace
}  // namespace quarnel
