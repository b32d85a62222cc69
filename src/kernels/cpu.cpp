// Feature detection through CPUID, which every x86-64 processor has.
#include "kernels/cpu.h"

#include <cpuid.h>

#include <cstddef>
#include <cstring>

namespace quarnel {
namespace {

struct cpuid_leaf {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

/// All zeros for a leaf that the processor does not have.
cpuid_leaf read_leaf(unsigned number) {
    cpuid_leaf leaf;
    __get_cpuid(number, &leaf.eax, &leaf.ebx, &leaf.ecx, &leaf.edx);
    return leaf;
}

bool vendor_is_amd() {
    const cpuid_leaf vendor = read_leaf(0);
    const unsigned name[] = {vendor.ebx, vendor.edx, vendor.ecx};
    return std::memcmp(name, "AuthenticAMD", sizeof name) == 0;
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
    const feature_source sources[] = {
        {cpu_mmx, standard.edx, 23},   {cpu_sse | cpu_mmx_ext, standard.edx, 25},
        {cpu_sse2, standard.edx, 26},  {cpu_sse3, standard.ecx, 0},
        {cpu_ssse3, standard.ecx, 9},  {cpu_sse41, standard.ecx, 19},
        {cpu_sse42, standard.ecx, 20}, {cpu_3dnow, extended.edx, 31},
        {cpu_lzcnt, extended.ecx, 5},  {cpu_mmx_ext, vendor_is_amd() ? extended.edx : 0, 22},
    };
    cpu_flags flags = 0;
    for (const feature_source& source : sources) {
        if (source.word >> source.bit & 1) flags |= source.features;
    }
    return flags & mask;
}

cpu_flags cpu_detect_for_option(int cpu_opt) {
    const size_t index = static_cast<size_t>(cpu_opt);
    return cpu_detect(cpu_opt_masks[index < cpu_opt_masks.size() ? index : 0]);
}

}  // namespace quarnel
