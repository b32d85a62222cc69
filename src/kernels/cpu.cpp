// Feature detection through CPUID, which every x86-64 processor has.
#include "kernels/cpu.h"

#include <cpuid.h>

#include <cstddef>
#include <cstring>

namespace quarnel {
namespace {

// Turns CPUID answers into feature flags and cuts them down to what the caller's mask admits.
// Detection reads the standard and extended leaves, pairs flags with single bits of register words
// in a table, and ORs together those whose bit is set. Nothing is cached, so a repeated call
// queries the processor again.
struct cpuid_leaf {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

/// All zeros for a leaf that the processor does not have.
cpuid_leaf read_leaf(unsigned number) {
    cpuid_leaf leaf;
    // Leaves the four fields untouched when the leaf is out of range, so their zero initializers
    // become the result.
    __get_cpuid(number, &leaf.eax, &leaf.ebx, &leaf.ecx, &leaf.edx);
    return leaf;
}

bool vendor_is_amd() {
    const cpuid_leaf vendor = read_leaf(0);
    // CPUID spreads the vendor name over EBX, EDX and ECX in that order; the 12 bytes compared
    // leave out the literal's terminator.
    const unsigned name[] = {vendor.ebx, vendor.edx, vendor.ecx};
    return std::memcmp(name, "AuthenticAMD", sizeof name) == 0;
}

/// AVX2 needs the processor's instructions and a system that saves the upper halves of the 256-bit registers.
bool has_avx2(const cpuid_leaf& standard) {
    constexpr unsigned os_saves_state = 1u << 27, avx = 1u << 28;
    // Must come before xgetbv, which faults as an invalid instruction where the system has not
    // enabled it.
    if ((standard.ecx & (os_saves_state | avx)) != (os_saves_state | avx)) return false;
    unsigned saved_low = 0, saved_high = 0;
    __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
    constexpr unsigned sse_and_avx_state = 0x6;
    if ((saved_low & sse_and_avx_state) != sse_and_avx_state) return false;
    cpuid_leaf structured;
    __get_cpuid_count(7, 0, &structured.eax, &structured.ebx, &structured.ecx, &structured.edx);
    return structured.ebx >> 5 & 1;
}

struct feature_source {
    uint32_t features;
    unsigned word;
    int bit;
};

}  // namespace

cpu_flags cpu_detect(uint32_t mask) {
    const cpuid_leaf standard = read_leaf(1);
    const cpuid_leaf extended = read_leaf(0x80000001);
    // Bit 22 counts only on AMD; for other vendors the word is 0. The bool from has_avx2 serves as
    // a word whose bit 0 is the answer.
    const feature_source sources[] = {
        {cpu_mmx, standard.edx, 23},       {cpu_sse | cpu_mmx_ext, standard.edx, 25},
        {cpu_sse2, standard.edx, 26},      {cpu_sse3, standard.ecx, 0},
        {cpu_ssse3, standard.ecx, 9},      {cpu_sse41, standard.ecx, 19},
        {cpu_sse42, standard.ecx, 20},     {cpu_3dnow, extended.edx, 31},
        {cpu_lzcnt, extended.ecx, 5},      {cpu_mmx_ext, vendor_is_amd() ? extended.edx : 0, 22},
        {cpu_avx2, has_avx2(standard), 0},
    };
    cpu_flags flags = 0;
    for (const feature_source& source : sources) {
        if (source.word >> source.bit & 1) flags |= source.features;
    }
    return flags & mask;
}

cpu_flags cpu_detect_for_option(int cpu_opt) {
    // A negative setting wraps to a huge index and so falls back to entry 0, like one past the
    // table's end.
    const size_t index = static_cast<size_t>(cpu_opt);
    return cpu_detect(cpu_opt_masks[index < cpu_opt_masks.size() ? index : 0]);
}

}  // namespace quarnel
