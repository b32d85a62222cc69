// Work cut into bands, which whoever hands it down may run side by side on threads of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace quarnel {

/// Runs the bands of one piece of work at a time.
class row_bands {
public:
    /// Calls `work(band)` once for every band from 0 to `count` - 1, and returns when every call has. `work` must not
    /// throw. Bands start in the order of their numbers, each on the thread that then runs it, so a band may wait for
    /// an earlier one.
    template <typename Work>
    void run(int count, const Work& work) {
        run_bands(
            count, [](const void* context, int band) { (*static_cast<const Work*>(context))(band); }, &work);
    }

    /// Calls `work(first, end)` for the bands of `band_rows` rows from `first_row` to `end_row`, the last one shorter
    /// if need be, as run() calls its work.
    template <typename Work>
    void run_rows(int first_row, int end_row, int band_rows, const Work& work) {
        run((end_row - first_row + band_rows - 1) / band_rows, [&](int band) {
            const int first = first_row + band * band_rows;
            work(first, std::min(first + band_rows, end_row));
        });
    }

protected:
    using band_function = void (*)(const void* context, int band);

    ~row_bands() = default;
    virtual void run_bands(int count, band_function function, const void* context) = 0;
};

/// Calls `work(first, end)` for the bands of `band_rows` rows from `first_row` to `end_row` on `bands`, or for all of
/// them at once on the calling thread if `bands` is null.
template <typename Work>
void in_row_bands(row_bands* bands, int first_row, int end_row, int band_rows, const Work& work) {
    if (!bands) return work(first_row, end_row);
    bands->run_rows(first_row, end_row, band_rows, work);
}

/// The sum of `band_sum(first, end)` over the bands that in_row_bands() calls `work` for. The sums are whole numbers,
/// so the order in which the bands end does not change the total.
template <typename BandSum>
uint64_t sum_in_row_bands(row_bands* bands, int first_row, int end_row, int band_rows, const BandSum& band_sum) {
    std::atomic<uint64_t> sum = 0;
    in_row_bands(bands, first_row, end_row, band_rows,
                 [&](int first, int end) { sum.fetch_add(band_sum(first, end), std::memory_order_relaxed); });
    return sum.load(std::memory_order_relaxed);
}

}  // namespace quarnel
