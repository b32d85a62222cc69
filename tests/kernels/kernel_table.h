// The one table of kernels behind both the comparison of SIMD and portable forms and the benchmark.
//
// A folder lists its kernels in a file of its own, declared to CMake with quarnel_kernel_rows():
//
//     const kernel_rows rows([]<typename Sample>(row_adder& table) {
//         table.add("sad", "8x8", [](cpu_flags flags, workbench& bench) {
//             const auto cur = bench.input<Sample>(packed_shape(8, 8));
//             const auto ref = bench.input<Sample>(packed_shape(8, 8));
//             return call_of(bind_kernels(flags).of<Sample>().kp_sad.packed[width_8], cur.at, ref.at);
//         });
//     });
#pragma once

#include <array>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernels/cpu.h"
#include "kernels/workbench.h"

namespace quarnel::twins {

/// One form of a kernel together with its arguments.
struct kernel_call {
    uintptr_t form;                          ///< its address: instruction sets that share a form are tried once
    std::function<uint64_t(int times)> run;  ///< calls it; returns the last result, or 0 if it has none
};

/// The arguments are kept by value; wrap a reference to a workbench record in std::ref.
template <typename Result, typename... Parameters, typename... Arguments>
kernel_call call_of(Result (*kernel)(Parameters...), Arguments... arguments) {
    return {reinterpret_cast<uintptr_t>(kernel), [=](int times) mutable {
                uint64_t result = 0;
                for (int i = 0; i < times; ++i) {
                    if constexpr (std::is_void_v<Result>) {
                        kernel(arguments...);
                    } else {
                        result = static_cast<uint64_t>(kernel(arguments...));
                    }
                }
                return result;
            }};
}

struct kernel_row {
    std::string family;  ///< one test, and one ratio of the benchmark; letters, digits and underscores
    std::string name;
    int bit_depth;
    /// Binds the kernel for `flags` and takes its operands from `bench`, the same ones whatever the flags.
    std::function<kernel_call(cpu_flags flags, workbench& bench)> prepare;
};

inline std::vector<kernel_row>& kernel_table() {
    static std::vector<kernel_row> rows;
    return rows;
}

struct row_adder {
    int bit_depth;

    void add(std::string family, std::string name, decltype(kernel_row::prepare) prepare) const {
        kernel_table().push_back({std::move(family), std::move(name), bit_depth, std::move(prepare)});
    }
};

/// A static object of this type calls `list.operator()<Sample>(row_adder&)` for the bit depths 8, 9 and 10.
struct kernel_rows {
    explicit kernel_rows(auto list) {
        row_adder depth8{8}, depth9{9}, depth10{10};
        list.template operator()<uint8_t>(depth8);
        list.template operator()<uint16_t>(depth9);
        list.template operator()<uint16_t>(depth10);
    }
};

struct kernel_form {
    const char* instruction_set;
    cpu_flags flags;
};

/// The distinct forms of a row that this processor can run, the portable one first.
inline std::vector<kernel_form> forms_of(const kernel_row& row) {
    static const std::array<kernel_form, 5> levels = {{{"portable", 0},
                                                       {"sse2", cpu_detect_for_option(5)},
                                                       {"ssse3", cpu_detect_for_option(6)},
                                                       {"sse41", cpu_detect_for_option(7)},
                                                       {"avx2", cpu_detect_for_option(0)}}};
    std::vector<kernel_form> forms;
    uintptr_t previous = 0;
    for (const kernel_form& level : levels) {
        workbench bench(row.bit_depth, 1, true);
        const uintptr_t form = row.prepare(level.flags, bench).form;
        if (std::exchange(previous, form) != form) forms.push_back(level);
    }
    return forms;
}

}  // namespace quarnel::twins
