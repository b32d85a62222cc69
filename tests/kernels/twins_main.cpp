// One test per family of the kernel table: every SIMD form gives what its portable twin gives, and stays in bounds.
#include <gtest/gtest.h>

#include <set>

#include "kernels/kernel_table.h"

namespace quarnel::twins {
namespace {

constexpr uint32_t trials = 300;

void compare_with_portable(const kernel_row& row, const kernel_form& form) {
    for (uint32_t trial = 1; trial <= trials; ++trial) {
        // The product wraps at 32 bits. The multiplier is odd, so different trials cannot share a
        // seed.
        const uint32_t seed = trial * 2654435761u;
        // Equal seeds make equal operands, provided that prepare draws the same sequence whatever
        // the flags.
        workbench portable(row.bit_depth, seed), simd(row.bit_depth, seed);
        const uint64_t expected = row.prepare(0, portable).run(1);
        const uint64_t result = row.prepare(form.flags, simd).run(1);
        ASSERT_EQ(result, expected) << "trial " << trial;
        // Has to come last, because the check overwrites the operands.
        ASSERT_EQ(simd.fault_against(portable), "") << "trial " << trial;
    }
}

class family_test : public ::testing::Test {
public:
    explicit family_test(std::string family) : family_(std::move(family)) {}

    void TestBody() override {
        int compared = 0;
        for (const kernel_row& row : kernel_table()) {
            if (row.family != family_) continue;
            for (const kernel_form& form : forms_of(row)) {
                // Flags of 0 mean the portable kernel itself.
                if (form.flags == 0) continue;
                SCOPED_TRACE(row.name + ", " + std::to_string(row.bit_depth) + " bits, " + form.instruction_set);
                compare_with_portable(row, form);
                // Counted even after a failed comparison: ASSERT leaves compare_with_portable, not
                // this loop.
                ++compared;
            }
        }
        if (compared == 0) GTEST_SKIP() << "no SIMD form for this processor";
    }

private:
    std::string family_;
};

void register_families() {
    std::set<std::string> families;
    // The set merges rows of one family, across sizes and bit depths, into one test.
    for (const kernel_row& row : kernel_table()) families.insert(row.family);
    for (const std::string& family : families) {
        ::testing::RegisterTest("simd_equals_portable", family.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [family] { return new family_test(family); });
    }
}

}  // namespace
}  // namespace quarnel::twins

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Tests must be registered before RUN_ALL_TESTS. By now the rows defined at namespace scope
    // have been constructed.
    quarnel::twins::register_families();
    return RUN_ALL_TESTS();
}
