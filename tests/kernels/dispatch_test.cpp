// Feature detection, and which forms each `cpu_opt` setting binds.
#include <gtest/gtest.h>

#include <cstring>

#include "kernels/kernels.h"

namespace quarnel {
namespace {

// Checks which processor features are detected for each option value and which kernels are bound
// for them. The detected flags are compared with the compiler's own builtins, and then tables
// built by bind_kernels are compared with one another through bind_alike. A few single pointers
// are also tested for null, to pin down the level at which those kernels appear.
bool bind_alike(cpu_flags a, cpu_flags b) {
    const kernel_pointers first = bind_kernels(a), second = bind_kernels(b);
    // This compares raw bytes, so two tables are alike only if every pointer in them is the same.
    return std::memcmp(&first, &second, sizeof(first)) == 0;
}

TEST(dispatch, detection_agrees_with_the_compiler_runtime) {
    const cpu_flags flags = cpu_detect_for_option(0);
    EXPECT_TRUE(cpu_has(flags, cpu_sse2) && cpu_has(flags, cpu_mmx_ext));
    EXPECT_EQ(cpu_has(flags, cpu_ssse3), __builtin_cpu_supports("ssse3") != 0);
    EXPECT_EQ(cpu_has(flags, cpu_sse41), __builtin_cpu_supports("sse4.1") != 0);
    EXPECT_EQ(cpu_has(flags, cpu_sse42), __builtin_cpu_supports("sse4.2") != 0);
    EXPECT_EQ(cpu_has(flags, cpu_avx2), __builtin_cpu_supports("avx2") != 0);
    // Values outside 0 to 7 act like 0, which admits whatever was detected.
    EXPECT_EQ(cpu_detect_for_option(-1), flags);
    EXPECT_EQ(cpu_detect_for_option(8), flags);
}

TEST(dispatch, each_mask_admits_its_own_level) {
    // Options 1 to 4 must bind the same kernels as no flags at all.
    for (const int option : {1, 2, 3, 4}) EXPECT_TRUE(bind_alike(cpu_detect_for_option(option), 0)) << option;
    EXPECT_TRUE(bind_alike(cpu_detect_for_option(5), cpu_sse2));
    EXPECT_FALSE(bind_alike(cpu_sse2, 0));
    EXPECT_EQ(bind_kernels(cpu_sse2).narrow.kp_ipred_sad4x4, nullptr);
    EXPECT_EQ(bind_kernels(cpu_sse2).narrow.kp_ipred_satd4x4, nullptr);
    EXPECT_EQ(bind_kernels(cpu_sse2).narrow.kp_ipred_sad8x8, nullptr);
    // The skip leaves the test here, so the checks above still count on older processors.
    if (!__builtin_cpu_supports("sse4.2")) GTEST_SKIP() << "the higher levels need a newer processor";

    EXPECT_TRUE(bind_alike(cpu_detect_for_option(6), cpu_sse2 | cpu_ssse3));
    EXPECT_NE(bind_kernels(cpu_sse2 | cpu_ssse3).narrow.kp_ipred_sad4x4, nullptr);
    EXPECT_NE(bind_kernels(cpu_sse2 | cpu_ssse3).narrow.kp_ipred_satd4x4, nullptr);
    EXPECT_NE(bind_kernels(cpu_sse2 | cpu_ssse3).narrow.kp_ipred_sad8x8, nullptr);
    EXPECT_FALSE(bind_alike(cpu_detect_for_option(7), cpu_detect_for_option(6)));
    EXPECT_TRUE(bind_alike(cpu_detect_for_option(7), cpu_detect_for_option(0) & ~cpu_avx2));
    // Only the setting 0 admits AVX2.
    for (const int option : {1, 2, 3, 4, 5, 6, 7}) EXPECT_FALSE(cpu_has(cpu_detect_for_option(option), cpu_avx2));
    if (cpu_has(cpu_detect_for_option(0), cpu_avx2)) {
        EXPECT_FALSE(bind_alike(cpu_detect_for_option(0), cpu_detect_for_option(7)));
    }
}

}  // namespace
}  // namespace quarnel
