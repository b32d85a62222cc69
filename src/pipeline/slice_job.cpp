/*
 * Codes a slice over and over until no macroblock that could still take a higher QP exceeds the
 * bit limit. Each pass rewrites the header and all macroblocks: the wavefront's workers decide and
 * commit the rows, and a callback writes their levels and raises the QPs for the next pass.
 * Deblocking happens along with the coding, after the writing of each row, or not at all in the
 * slice job; in the last case a separate wavefront can filter the whole picture once every slice
 * is coded.
 */
#include "pipeline/slice_job.h"

#include <algorithm>
#include <atomic>

#include "entropy/slice_coder.h"
#include "pipeline/wavefront.h"
#include "settings/core_settings.h"

namespace quarnel {
namespace {

/// The most bits that a macroblock may take: 128 more than its raw samples (H.264 E.2.1).
int mb_bit_limit(const slice_ctx& slice) {
    const chroma_format format = slice.desc.format;
    const int raw_bits = (256 + 2 * chroma_mb_width(format) * chroma_mb_height(format)) * slice.desc.bit_depth;
    // A denominator of 0 counts as 1. For 8-bit 4:2:0 the raw samples take 384 * 8 = 3072 bits, so
    // the limit is 3200 bits, or 1600 with a denominator of 2.
    return (128 + raw_bits) / std::max(slice.core.sps.vui.max_bits_per_mb_denom, 1);
}

int raised_qp(int qp, int bits, int limit) {
    // The further over the limit, the larger the step: with a limit of 3200, more than 3600 bits
    // add 8, more than 3300 add 3, and anything less adds 1.
    const int step = bits > 9 * limit / 8 ? 8 : bits > 33 * limit / 32 ? 3 : 1;
    return std::min(qp + step, max_qp);
}

/// How a coding pass deblocks the slice.
enum class pass_deblocking { none, as_coded, once_written };

/// Codes and writes the slice once. Returns false when it raised the QP of a macroblock that was too large.
bool code_slice(slice_ctx& slice, const dbf_ctx& deblocking, pass_deblocking mode, bool stays_awake) {
    // A repeated pass starts from an empty buffer, so nothing of the rejected one stays in the
    // slice.
    bs_reset(slice.rbsp);
    bs_ensure_room(slice.rbsp, max_slice_header_bytes);
    slice_write_header(slice.rbsp, slice.header, slice.core);
    slice_coder coder;
    mb_slice_coder_begin(coder, slice.desc, slice.rbsp, slice.stats);

    const int limit = mb_bit_limit(slice);
    bool fits = true;
    const auto row_write_row = [&](const row_span& span, const int16_t*& levels) {
        for (int address = span.first_mb; address < span.end_mb; ++address) {
            const int bits = mb_slice_coder_write(coder, slice.desc.grid.records[address], levels);
            // The new QP goes into the picture's array, where the next pass finds it. The row is
            // written to its end regardless, so one pass catches every macroblock that is too
            // large. One already at max_qp is accepted as it is, which keeps the passes from
            // repeating forever.
            if (uint8_t& qp = slice.mb_qps[address]; bits > limit && qp < max_qp) {
                qp = static_cast<uint8_t>(raised_qp(qp, bits, limit));
                fits = false;
            }
        }
    };
    const row_pass pass{&slice.desc, slice.mb_qps, mode == pass_deblocking::as_coded ? &deblocking : nullptr,
                        mode == pass_deblocking::once_written ? &deblocking : nullptr};
    // The callback is handed over by reference and uses the coder and `fits` of this call, so all
    // rows must be written before the coder is ended below.
    slice.rows->row_dispatch_rows(pass, std::cref(row_write_row), reinterpret_cast<uintptr_t>(&slice), stays_awake);
    slice.min_payload = mb_slice_coder_end(coder);
    return fits;
}

/// Deblocks a whole picture as a wavefront. Every job takes the next row until none is left.
class picture_deblocker {
public:
    // The slices must be in address order and reach the end of the picture, as the last one gives
    // the number of rows: 8160 macroblocks at a width of 120 make 68 rows, or 34 rows of pairs
    // with MBAFF. The contexts point to the slices' descriptions, which must outlive this object.
    explicit picture_deblocker(std::span<const std::unique_ptr<slice_ctx>> slices)
        : grid_(slices.front()->desc.grid),
          mbs_per_column_(grid_.mbaff ? 2 : 1),
          progress_(end_mb(slices.back()->desc) / (grid_.width * mbs_per_column_)) {
        for (const auto& slice : slices) contexts_.emplace_back(slice->desc, slice->filters);
    }

    int row_count() const { return static_cast<int>(progress_.size()); }

    static void row_job_deblock(void* self) {
        auto& deblocker = *static_cast<picture_deblocker*>(self);
        // The counter hands out rows from the top down, so the row above has always been taken
        // already and a waiting thread waits for one that is under way.
        for (int row; (row = deblocker.next_row_++) < deblocker.row_count();) deblocker.filter_row(row);
    }

private:
    static int end_mb(const slice_desc& slice) { return slice.grid.first_mb + slice.mb_count; }

    void filter_row(int row) {
        int address = row * grid_.width * mbs_per_column_;
        // A slice may end inside a row, so the context is checked again at each column. It moves
        // forward only, as the addresses do.
        auto context = contexts_.begin();
        row_walk(row > 0 ? &progress_[row - 1] : nullptr, progress_[row], 0, grid_.width, [&](int) {
            while (address >= end_mb(*context->slice)) ++context;
            for (int i = 0; i < mbs_per_column_; ++i) dbf_filter_mb(*context, grid_.records[address++]);
        });
    }

    // The grid and the macroblocks per column come before the progress because its size is
    // computed from them.
    const mb_grid grid_;
    const int mbs_per_column_;
    std::vector<row_progress> progress_;
    std::vector<dbf_ctx> contexts_;
    std::atomic<int> next_row_ = 0;
};

void encode_slice(slice_ctx& slice, bool stays_awake) {
    const slice_desc& desc = slice.desc;
    const dbf_ctx deblocking(desc, slice.filters);

    // Where QPs differ, the QP that a decoder gives a macroblock without mb_qp_delta is known only once it is written.
    const auto qps = slice.mb_qps.subspan(desc.grid.first_mb, desc.mb_count);
    const bool uniform = std::all_of(qps.begin(), qps.end(), [&](int qp) { return qp == desc.qp; });
    pass_deblocking mode = !slice.deblock ? pass_deblocking::none
                           : uniform      ? pass_deblocking::as_coded
                                          : pass_deblocking::once_written;
    // A raised macroblock no longer has the slice's QP, so the next pass cannot filter along with
    // the coding any more and has to wait for the written QPs.
    while (!code_slice(slice, deblocking, mode, stays_awake)) {
        if (mode == pass_deblocking::as_coded) mode = pass_deblocking::once_written;
    }
}

}  // namespace

slice_ctx::slice_ctx(const analysis_tools& tools, const edge_filter_pointers& edge_filters, thread_pool& pool,
                     int first_mb, int mb_count)
    : core(*tools.core), filters(edge_filters), rows(std::make_unique<wavefront>(tools, pool, first_mb, mb_count)) {}

// Defined here, where wavefront is a complete type; the header only declares it, and its
// unique_ptr could not delete it there.
slice_ctx::~slice_ctx() = default;

void row_job_encode_slice(void* argument) {
    encode_slice(*static_cast<slice_ctx*>(argument), false);
}

void row_encode_slice_here(slice_ctx& slice) {
    encode_slice(slice, true);
}

void row_deblock_picture(std::span<const std::unique_ptr<slice_ctx>> slices, thread_pool& pool) {
    picture_deblocker deblocker(slices);
    // At least one job even if the pool reports no threads, and no more than there are rows to
    // take.
    const int job_count = std::clamp(pool.thread_count(), 1, deblocker.row_count());
    job_group jobs(pool, job_count);
    for (int i = 0; i < job_count; ++i) tp_group_add(jobs, picture_deblocker::row_job_deblock, &deblocker);
    // On the processor that the pool leaves it, this thread filters rows too.
    if (pool.leaves_a_processor()) picture_deblocker::row_job_deblock(&deblocker);
    // The jobs point to the deblocker on this stack, so they must end before it goes.
    tp_group_wait(jobs);
}

}  // namespace quarnel
