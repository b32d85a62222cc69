// The road of one macroblock through analysis, commit and deblocking, row by row.
#include "analysis/mode_decision.h"
#include "base/aligned_memory.h"
#include "entropy/mb_packing.h"
#include "pipeline/wavefront.h"

namespace quarnel {
namespace {

template <SampleType Sample>
class typed_row_workers final : public row_workers {
public:
    typed_row_workers(const analysis_tools& tools, int worker_count, int row_count)
        : luma_width_(tools.core->luma.width),
          edge_samples_per_row_(edge_store<Sample>::samples_per_row(luma_width_)),
          edge_lines_(make_aligned_array<Sample>(edge_samples_per_row_ * (row_count + 1))),
          workers_(worker_count),
          rows_(row_count) {
        const size_t mbs_per_row = tools.core->mb_geometry.width << tools.core->sps.mb_adaptive_frame_field_flag;
        for (row_worker& worker : workers_) {
            worker.mb = std::make_unique<mb_ctx<Sample>>(tools);
            worker.levels =
                make_aligned_array<int16_t>(mbs_per_row * max_packed_mb_values_for(tools.core->settings.format()));
        }
    }

    void begin_pass(const row_pass& pass) override {
        pass_ = pass;
        for (row_worker& worker : workers_) mb_ctx_slice_setup(*worker.mb, *pass.slice);
    }

    bool row_encode_while_ready(int row, bool begin, bool wait_for_first, const row_span& span, row_progress* above,
                                row_progress& own) noexcept override {
        row_in_progress& state = rows_[row];
        if (begin) state = {begin_row(row, span), {span.first_column, span.end_column}};
        return row_walk_while_ready(above, own, state.cursor, wait_for_first, [&](int) { encode_column(state.run); });
    }

    const int16_t* levels_of(int row) const override { return worker_of(row).levels.get(); }

private:
    struct row_worker {
        std::unique_ptr<mb_ctx<Sample>> mb;
        aligned_array<int16_t> levels;
    };

    /// One row in progress.
    struct row_run {
        mb_ctx<Sample>* mb;
        int address;  ///< of the next macroblock
        bool field;   ///< of the last MBAFF pair, or of the picture
        int16_t* cursor;
    };

    /// Where a row has come to, so that any thread can go on with it. Each has a cache line of its own: the rows are
    /// coded side by side, and each moves on with every macroblock.
    struct alignas(64) row_in_progress {
        row_run run;
        row_cursor cursor;
    };

    const row_worker& worker_of(int row) const { return workers_[row % workers_.size()]; }

    row_run begin_row(int row, const row_span& span) const {
        const row_worker& worker = worker_of(row);
        Sample* const lines_above = edge_lines_.get() + row * edge_samples_per_row_;
        worker.mb->edges.begin_row(lines_above, lines_above + edge_samples_per_row_, luma_width_);
        return {worker.mb.get(), span.first_mb, pass_.slice->grid.mbaff || pass_.slice->is_field_picture(),
                worker.levels.get()};
    }

    void encode_column(row_run& run) const {
        if (pass_.slice->grid.mbaff) {
            mb_set_qp(*run.mb, pass_.mb_qps[run.address]);
            run.field = row_decide_pair_field(*run.mb, run.address, run.field);
            run.cursor = row_encode_mb(*run.mb, run.address++, run.field, run.cursor);
        }
        run.cursor = row_encode_mb(*run.mb, run.address++, run.field, run.cursor);
    }

    int16_t* row_encode_mb(mb_ctx<Sample>& mb, int address, bool field, int16_t* cursor) const {
        mb_set_qp(mb, pass_.mb_qps[address]);
        mb_load(mb, address, field);
        mbd_decide_mb(mb);
        cursor = mb_commit(mb, cursor);
        if (pass_.deblocking) dbf_filter_mb(*pass_.deblocking, *mb.cur_record);
        return cursor;
    }

    const int luma_width_;
    const size_t edge_samples_per_row_;
    const aligned_array<Sample> edge_lines_;  ///< what each row leaves for the next, after an unused set for the first
    std::vector<row_worker> workers_;
    std::vector<row_in_progress> rows_;  ///< by row of the slice
    row_pass pass_;
};

}  // namespace

std::unique_ptr<row_workers> row_init_workers(const analysis_tools& tools, int worker_count, int row_count) {
    if (tools.core->settings.BitDepthLuma == 8)
        return std::make_unique<typed_row_workers<uint8_t>>(tools, worker_count, row_count);
    return std::make_unique<typed_row_workers<uint16_t>>(tools, worker_count, row_count);
}

}  // namespace quarnel
