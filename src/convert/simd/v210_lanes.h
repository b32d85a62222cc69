// Where the codes of a v210 group lie, as the byte shuffles and factors that gather them into 16-bit lanes. Only data:
// the SIMD files of each instruction set build their vectors from it.
#pragma once

#include <array>
#include <cstdint>

namespace quarnel::v210_lanes {

inline constexpr int group_bytes = 16;
inline constexpr int lanes = 8;  ///< 16-bit samples in 128 bits
/// The fewest groups whose samples fill whole vectors: 48 luma samples and 24 of each chroma component.
inline constexpr int block_groups = 8;

enum component { luma, cb, cr };

constexpr int per_group(int component) {
    return component == luma ? 6 : 3;
}

/// The vectors of one component that a block fills.
constexpr int vectors(int component) {
    return block_groups * per_group(component) / lanes;
}

/// Sample `n` of a component of the group: the group's twelve codes go Cb Y Cr Y, three times over.
constexpr int code_index(int component, int n) {
    return component == luma ? 2 * n + 1 : 4 * n + 2 * (component - cb);
}

/// Three codes of 10 bits from the bottom of each little-endian 32-bit word.
constexpr int code_bit(int component, int n) {
    const int index = code_index(component, n);
    return 32 * (index / 3) + 10 * (index % 3);
}

/// The groups of the block from which vector `vector` of `component` takes its samples.
constexpr int first_group(int component, int vector) {
    return vector * lanes / per_group(component);
}
constexpr int last_group(int component, int vector) {
    return (vector * lanes + lanes - 1) / per_group(component);
}

/// A byte-shuffle control that puts in each 16-bit lane of the vector the two bytes that hold its code, if the code
/// lies in group `group` of the block, and zero otherwise. A code starts 0, 2 or 4 bits into its first byte.
constexpr std::array<int8_t, 16> gather_control(int component, int vector, int group) {
    constexpr int8_t zero = -128;
    std::array<int8_t, 16> control{};
    for (int lane = 0; lane < lanes; ++lane) {
        const int sample = vector * lanes + lane;
        const int byte = code_bit(component, sample % per_group(component)) / 8;
        const bool here = sample / per_group(component) == group;
        control[2 * lane] = here ? static_cast<int8_t>(byte) : zero;
        control[2 * lane + 1] = here ? static_cast<int8_t>(byte + 1) : zero;
    }
    return control;
}

/// Multiplied by its factor, each lane's code moves to bits 4 to 13, and the bits of its neighbours to the others or
/// out of the lane; a shift right by `aligned_bit` and `code_mask` then leave the code alone.
inline constexpr int aligned_bit = 4;
constexpr std::array<int16_t, lanes> align_factors(int component, int vector) {
    std::array<int16_t, lanes> factors{};
    for (int lane = 0; lane < lanes; ++lane) {
        const int sample = vector * lanes + lane;
        factors[lane] =
            static_cast<int16_t>(1 << (aligned_bit - code_bit(component, sample % per_group(component)) % 8));
    }
    return factors;
}

inline constexpr int16_t code_mask = 0x3FF;

}  // namespace quarnel::v210_lanes
