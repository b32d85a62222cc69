// The slices that cover a picture, and the macroblock records that they share.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "pipeline/slice_job.h"
#include "settings/core_settings.h"

namespace quarnel {

struct slice_extent {
    int first_mb = 0;
    int mb_count = 0;

    bool operator==(const slice_extent&) const = default;
};

/// Whole rows (of pairs, in an MBAFF frame), spread evenly. The slices of AVC-Intra are of one size instead, and may
/// start inside a row. None is empty.
std::vector<slice_extent> pic_slice_layout(const core_settings& core);

/// The primary pictures of a stream have one set, its alpha pictures another, so that neither leaves a trace in the
/// other. The pool must be destroyed first.
struct slice_set {
    slice_set(const analysis_tools& tools, const edge_filter_pointers& filters, thread_pool& pool);

    int mb_count;  ///< of a frame or, where fields are coded, of a field
    aligned_array<mb_record> records;
    mb_grid grid;
    std::vector<std::unique_ptr<slice_ctx>> slices;
    bool left_unfiltered = false;  ///< the last pass has still to be deblocked
    thread_pool& pool;             ///< that codes the slices' rows
};

/// One coding pass. `description` is complete but for where each slice lies. Where the pool leaves the calling thread a
/// processor, it codes the last slice itself.
void pic_code_slices(slice_set& set, job_group& jobs, const picture_record& picture, const slice_desc& description,
                     std::span<uint8_t> mb_qps);

/// Deblocks the last pass, unless its slice jobs did or nothing will look at the result.
void pic_deblock_slices(slice_set& set);

}  // namespace quarnel
