// Compares a frame with the one before it by a cheap motion search, to find scene changes and fades.
#pragma once

#include <condition_variable>
#include <vector>

#include "analysis/motion/me_tables.h"
#include "kernels/kernels.h"
#include "picture/picture_record.h"
#include "pipeline/band_jobs.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/plane_weighting.h"

namespace quarnel {

/// What the analysis knows of one frame.
struct frame_analysis {
    plane_statistics luma;
    lookahead_costs costs;
    lookahead_class la_class = lookahead_class::plain;
};

/// Sees a frame as its top field, in blocks of 16x16, and leaves out the blocks along the edges. Used by one thread at
/// a time. Must be destroyed before its pool, whose threads help with deep samples.
class la_analyser {
public:
    la_analyser(const frame_format& format, int search_range, const kernel_pointers& kernels, const me_tables& tables,
                thread_pool& pool);

    /// For a frame that has none before it.
    frame_analysis la_first_frame_cost(const plane& luma) const;

    /// The border of `previous` must be filled.
    frame_analysis la_classify_frame(const plane& luma, const plane& previous, plane_statistics previous_statistics);

private:
    struct cost_sums {
        uint64_t intra = 0;
        uint64_t inter = 0;
        uint64_t weighted_inter = 0;
        uint64_t mixed = 0;
        uint64_t weighted_mixed = 0;

        void add(const cost_sums& other);
    };

    plane weighted_reference(const plane& previous, const sample_weighting& weighting);
    cost_sums search_frame();
    template <SampleType Sample>
    void la_classify_row(int row);
    template <SampleType Sample>
    int la_search_block(const Sample* block, int column, int row, const plane& reference);
    motion_vector& vector_at(int column, int row) { return vectors_[row * (end_column_ + 1) + column]; }

    const frame_format format_;
    const int search_range_;
    const kernel_pointers& kernels_;
    const me_tables& tables_;
    const int end_column_;  ///< the blocks are those from (1, 1) up to, not including, these
    const int end_row_;
    plane_buffer weighted_previous_;  ///< allocated by the first frame that needs it
    std::vector<motion_vector> vectors_;

    // The fields being compared.
    plane current_;
    plane previous_;
    plane weighted_;  ///< absent when weighting would change nothing

    // A block starts from the vectors above it, so the rows run as a wavefront. They start in order on threads that
    // are already running, so no row ever waits for a job in the queue.
    critical_section lock_;
    std::condition_variable progressed_;
    std::vector<int> progress_;  ///< per row, the first column that is not searched yet
    cost_sums sums_;

    band_jobs rows_;
};

/// A scene change right after a frame that was just as hard to predict is only more of the same.
lookahead_class la_class_after(const frame_analysis& current, const frame_analysis& previous);

}  // namespace quarnel
