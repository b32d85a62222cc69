// The operands of one kernel call: made from a seed, so that two forms of a kernel can be given the same ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/sample.h"

namespace quarnel::twins {

/// Size and place in memory of a block. Sizes count elements.
struct block_shape {
    int width = 0;
    int height = 1;
    int stride = 0;        ///< 0 lets the workbench vary it
    bool aligned = false;  ///< the first sample, and every row of a varied stride, at a multiple of 16 bytes
    int left = 0;          ///< margins, which belong to the block
    int right = 0;
    int above = 0;
    int below = 0;
};

/// Aligned, without gaps between the rows.
constexpr block_shape packed_shape(int width, int height) {
    return {.width = width, .height = height, .stride = width, .aligned = true};
}

template <typename T>
struct operand {
    T* at;  ///< row 0, column 0
    int stride;

    T& operator()(int x, int y) const { return at[y * stride + x]; }
};

class workbench {
public:
    /// For `timing`, samples are random and every choice is the typical one.
    workbench(int bit_depth, uint32_t seed, bool timing = false)
        : bit_depth_(bit_depth), timing_(timing), random_(seed) {}

    int bit_depth() const { return bit_depth_; }
    int max() const { return max_sample_value(bit_depth_); }
    bool timing() const { return timing_; }

    /// Any value of low..high.
    int random(int low, int high);
    /// The same, but `typical` for timing.
    int vary(int typical, int low, int high) { return timing_ ? typical : random(low, high); }
    /// One of `values`; the first for timing.
    int choose(std::initializer_list<int> values);

    /// Samples that the kernel reads: random, all 0, all maximum, alternating, a mix of both extremes, or nearly flat.
    /// The memory ends with the block, so that a sanitizer sees reads past it.
    template <SampleType Sample>
    operand<Sample> input(const block_shape& shape) {
        return filled<Sample>(shape, false);
    }

    /// Samples, filled likewise, that the kernel may also write, with guards all around.
    template <SampleType Sample>
    operand<Sample> output(const block_shape& shape) {
        return filled<Sample>(shape, true);
    }

    /// Zeroed, aligned and guarded records or numbers that the kernel may write. They are compared byte for byte, so
    /// keep what holds pointers in the call instead.
    template <typename T>
    T* records(int count = 1) {
        return reinterpret_cast<T*>(allocate(packed_shape(count, 1), sizeof(T), true).at);
    }

    /// Leaves part of an output out of the comparison.
    template <typename T>
    void ignore(T* at, int width, int height = 1, int stride = 0) {
        for (int y = 0; y < height; ++y) ignored_.push_back({bytes(at + y * stride), width * sizeof(T)});
    }

    /// After the calls: the first broken guard or the first difference from `twin`, or nothing.
    std::string fault_against(workbench& twin);

private:
    struct span {
        std::byte* first;
        size_t size;
    };
    struct release {
        void operator()(std::byte* memory) const;
    };
    struct buffer {
        std::unique_ptr<std::byte, release> memory;
        size_t size;
        std::vector<span> rows;  ///< everything else is guard
    };
    enum class pattern { noise, zero, maximum, checkers, columns, rows, six_tap_peaks, extremes, nearly_flat, count };

    static std::byte* bytes(void* pointer) { return static_cast<std::byte*>(pointer); }
    operand<std::byte> allocate(const block_shape& shape, int element_size, bool guarded);
    int sample(pattern kind, int level, int x, int y);

    template <SampleType Sample>
    operand<Sample> filled(const block_shape& shape, bool guarded) {
        const operand<std::byte> block = allocate(shape, sizeof(Sample), guarded);
        Sample* const origin = reinterpret_cast<Sample*>(block.at);
        const auto kind = static_cast<pattern>(vary(0, 0, static_cast<int>(pattern::count) - 1));
        const int level = random(0, max());
        for (int y = -shape.above; y < shape.height + shape.below; ++y) {
            for (int x = -shape.left; x < shape.width + shape.right; ++x) {
                origin[y * block.stride + x] = static_cast<Sample>(sample(kind, level, x, y));
            }
        }
        return {origin, block.stride};
    }

    int bit_depth_;
    bool timing_;
    std::minstd_rand random_;
    std::vector<buffer> buffers_;
    std::vector<span> ignored_;
};

}  // namespace quarnel::twins
