// Times every form of every row of the kernel table, and sums up how much faster than portable each family is.
//
//     kernel_bench --benchmark_min_time=0.02 --benchmark_filter='^satd/'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "kernels/kernel_table.h"

namespace quarnel::twins {
namespace {

/// Depth 9 runs the code of depth 10.
bool is_timed(const kernel_row& row) {
    // Rows left out here have no recorded time, so `print_ratios` passes over them too.
    return row.bit_depth != 9;
}

std::string name_of(const kernel_row& row, const kernel_form& form) {
    // Serves both as the name under which a form is registered and as the key by which its time is
    // found again. The family comes first, so a filter can select it by prefix.
    return row.family + "/" + row.name + "/" + std::to_string(row.bit_depth) + "bit/" + form.instruction_set;
}

void time_form(benchmark::State& state, const kernel_row& row, cpu_flags flags) {
    // Each pass of the loop counts as 256 iterations, so `run` must make as many calls for the
    // reported time to be that of one. It also spreads the cost of the loop.
    constexpr int batch = 256;
    // Declared before `call`, which is prepared on it, and therefore destroyed after it.
    workbench bench(row.bit_depth, 1, true);
    const kernel_call call = row.prepare(flags, bench);
    while (state.KeepRunningBatch(batch)) benchmark::DoNotOptimize(call.run(batch));
}

/// Prints as usual and keeps the best time of each benchmark.
class recording_reporter : public benchmark::ConsoleReporter {
public:
    recording_reporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Skips aggregates such as the mean and median of repetitions.
            if (run.run_type != Run::RT_Iteration) continue;
            // A new entry starts at infinity, so the first run always replaces it.
            double& best = times.try_emplace(run.run_name.function_name, HUGE_VAL).first->second;
            best = std::min(best, run.GetAdjustedCPUTime());
        }
    }

    std::map<std::string, double> times;
};

/// Compares the form that this processor would bind with the portable one.
void print_ratios(const std::map<std::string, double>& times) {
    std::map<std::pair<std::string, int>, std::vector<double>> families;
    for (const kernel_row& row : kernel_table()) {
        // Relies on the order of the forms: portable first, the one to compare with it last.
        const std::vector<kernel_form> forms = forms_of(row);
        const auto portable = times.find(name_of(row, forms.front()));
        const auto best = times.find(name_of(row, forms.back()));
        // Drops rows with a single form, and those that a filter kept from running.
        if (forms.size() > 1 && portable != times.end() && best != times.end()) {
            families[{row.family, row.bit_depth}].push_back(portable->second / best->second);
        }
    }
    std::printf("\nPortable time over SIMD time\n%-24s %5s %8s %9s %7s %8s\n", "family", "bits", "kernels", "geo. mean",
                "lowest", "highest");
    for (const auto& [family, ratios] : families) {
        // The geometric mean is taken through logarithms: ratios of 2 and 8 give 4. No list is
        // empty, as a family appears with its first ratio.
        double log_sum = 0;
        for (const double ratio : ratios) log_sum += std::log(ratio);
        const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("%-24s %5d %8d %9.1f %7.1f %8.1f\n", family.first.c_str(), family.second,
                    static_cast<int>(ratios.size()), std::exp(log_sum / ratios.size()), *lowest, *highest);
    }
}

}  // namespace
}  // namespace quarnel::twins

int main(int argc, char** argv) {
    using namespace quarnel::twins;
    benchmark::Initialize(&argc, argv);
    // `Initialize` has removed the flags it knows, so anything left is a mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const kernel_row& row : kernel_table()) {
        if (!is_timed(row)) continue;
        for (const kernel_form& form : forms_of(row)) {
            benchmark::RegisterBenchmark(name_of(row, form).c_str(), time_form, row, form.flags);
        }
    }
    recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter.times);
    benchmark::Shutdown();
}
