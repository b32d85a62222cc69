/*
 * Divides a picture into slices, codes them side by side and deblocks across their borders
 * afterwards where that is needed. The slices share one array of macroblock records, and each has
 * its own range of addresses in it. A pass first completes a slice's description, header and
 * statistics and only then queues its job. Deblocking that was put off is noted in the set, and
 * pic_deblock_slices does it after the pass.
 */
#include "pipeline/slice_set.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "ratecontrol/rate_control.h"

namespace quarnel {
namespace {

int mbs_per_picture(const core_settings& core) {
    // The flag shifts by one, so a field has half the macroblocks of the frame.
    return core.mb_geometry.area >> core.sps.field_pictures;
}

}  // namespace

std::vector<slice_extent> pic_slice_layout(const core_settings& core) {
    const bool equal_sizes = core.settings.is_avc_intra();
    const int total = mbs_per_picture(core);
    const int unit = (equal_sizes ? 1 : core.mb_geometry.width) << core.sps.mb_adaptive_frame_field_flag;
    const int units = total / unit;
    // There is at least one slice, and never more than there are units, so that each gets one or
    // more.
    const int count = std::clamp(core.settings.SliceArgument, 1, units);
    // Equal slices use a whole number of units each; what does not divide evenly goes to the last
    // slice.
    const double share = static_cast<double>(equal_sizes ? units - units % count : units) / count;

    std::vector<slice_extent> layout;
    int address = 0;
    // The fraction that a slice does not get is carried to the next: 68 rows in 8 slices give a
    // share of 8.5 and sizes of 8, 9, 8, 9, 8, 9, 8 and, for the last, the remaining 9.
    for (double due = share; static_cast<int>(layout.size()) < count - 1; address += layout.back().mb_count) {
        const int taken = static_cast<int>(due);
        layout.push_back({address, taken * unit});
        due += share - taken;
    }
    layout.push_back({address, total - address});
    return layout;
}

slice_set::slice_set(const analysis_tools& tools, const edge_filter_pointers& filters, thread_pool& row_pool)
    : mb_count(mbs_per_picture(*tools.core)),
      records(make_aligned_array<mb_record>(mb_count)),
      grid{records.get(), tools.core->mb_geometry.width, tools.core->sps.mb_adaptive_frame_field_flag},
      pool(row_pool) {
    mb_grid_number_records(grid, mb_count);
    for (const slice_extent extent : pic_slice_layout(*tools.core)) {
        auto slice = std::make_unique<slice_ctx>(tools, filters, row_pool, extent.first_mb, extent.mb_count);
        slice->desc.grid = grid;
        // The copied grid still points to the shared records; only the first address is the
        // slice's own.
        slice->desc.grid.first_mb = extent.first_mb;
        slice->desc.mb_count = extent.mb_count;
        slices.push_back(std::move(slice));
    }
}

void pic_code_slices(slice_set& set, job_group& jobs, const picture_record& picture, const slice_desc& description,
                     std::span<uint8_t> mb_qps) {
    const core_settings& core = set.slices.front()->core;
    // Whatever reads the samples gets them as a decoder makes them.
    const bool filtered = description.deblocking != deblock_mode::off && description.keeps_samples;
    // Filtering all edges reaches into the neighbouring slices, whose samples may not be coded
    // yet, so with several slices it waits until all are done. A single slice has no such
    // neighbour and can filter itself.
    set.left_unfiltered = filtered && description.deblocking == deblock_mode::all_edges && set.slices.size() > 1;

    // A thread that the pool would have to wake for the last slice, and that would then have to wake this one, would
    // hold up the next picture twice.
    slice_ctx* const own_slice = set.pool.leaves_a_processor() ? set.slices.back().get() : nullptr;
    for (const auto& slice : set.slices) {
        slice_desc own = description;
        own.grid = slice->desc.grid;
        own.mb_count = slice->desc.mb_count;
        slice->desc = own;
        slice->header = row_fill_slice_header(core, picture, own);
        slice->mb_qps = mb_qps;
        slice->deblock = filtered && !set.left_unfiltered;
        rc_slice_begin(slice->stats);
        // The job may start as soon as it is added, so everything it reads has been set above.
        if (slice.get() != own_slice) {
            tp_group_add(jobs, row_job_encode_slice, slice.get(), reinterpret_cast<uintptr_t>(slice.get()));
        }
    }
    // The other slices' jobs name the set, so they end before a failure leaves.
    std::exception_ptr failure;
    try {
        if (own_slice) row_encode_slice_here(*own_slice);
    } catch (...) {
        failure = std::current_exception();
    }
    tp_group_wait(jobs);
    if (failure) std::rethrow_exception(failure);
}

void pic_deblock_slices(slice_set& set) {
    // Clearing the flag as it is read keeps a second call from filtering the same picture twice.
    if (std::exchange(set.left_unfiltered, false)) row_deblock_picture(set.slices, set.pool);
}

}  // namespace quarnel
