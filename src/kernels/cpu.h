// The processor's features, which decide the form of every kernel.
#pragma once

#include <array>
#include <cstdint>

namespace quarnel {

/// A set of cpu_feature bits. Each engine keeps its own and hands it to the binders.
using cpu_flags = uint32_t;

enum cpu_feature : uint32_t {
    cpu_mmx = 0x20,
    cpu_3dnow = 0x80,
    cpu_mmx_ext = 0x200,  ///< the integer instructions of SSE
    cpu_sse = 0x2000,
    cpu_sse2 = 0x4000,
    cpu_sse3 = 0x8000,
    cpu_ssse3 = 0x10000,
    cpu_sse42 = 0x20000,
    cpu_sse41 = 0x40000,
    cpu_lzcnt = 0x80000,
    cpu_avx2 = 0x100000,  ///< with the system saving the 256-bit registers
};

/// The features that each value of the `cpu_opt` setting admits. Values 1 to 4 leave only portable kernels; only 0
/// admits AVX2.
inline constexpr std::array<uint32_t, 8> cpu_opt_masks = {
    0xFFFFFFFF,  // whatever the processor has
    0x0,         // nothing
    0x60,        // MMX
    0x260,       // and its extensions
    0x2260,      // and SSE
    0x6260,      // and SSE2
    0x1E260,     // and SSE3, SSSE3
    0x3E260,     // and SSE4
};

/// The features of this processor that `mask` admits.
cpu_flags cpu_detect(uint32_t mask);

/// cpu_detect under the mask of a `cpu_opt` setting; a value outside the table counts as 0.
cpu_flags cpu_detect_for_option(int cpu_opt);

/// Whether any of `features` is present.
constexpr bool cpu_has(cpu_flags flags, uint32_t features) {
    return (flags & features) != 0;
}

}  // namespace quarnel
