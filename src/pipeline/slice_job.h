// Codes one slice: its rows as a wavefront on the pool, its macroblocks in order into its own bit writer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "analysis/analysis_tools.h"
#include "bitstream/bit_writer.h"
#include "bitstream/slice_header.h"
#include "deblock/deblock.h"
#include "picture/slice_desc.h"
#include "pipeline/thread_pool.h"

namespace quarnel {

class wavefront;

/// One per slice of the primary picture, and one per slice of the auxiliary picture. Jobs that name it may
/// linger in the pool's queue, so the pool must be destroyed first.
struct slice_ctx {
    /// For the macroblocks first_mb .. first_mb + mb_count - 1, with the row workers that NumThreads asks for.
    slice_ctx(const analysis_tools& tools, const edge_filter_pointers& edge_filters, thread_pool& pool, int first_mb,
              int mb_count);
    ~slice_ctx();

    // Set by the picture encoder before each pass.
    slice_desc desc;
    slice_header header;
    std::span<uint8_t> mb_qps;  ///< per macroblock address of the picture; raised where a macroblock is too large
    /// The job deblocks the slice: along with coding where all its QPs are equal, else each row once it is written.
    /// Only for a slice whose filter does not reach into another.
    bool deblock = false;

    // Left by the job.
    bit_writer rbsp;
    uint32_t min_payload = 0;  ///< of the NAL unit, in bytes
    slice_coder_stats stats;

    const core_settings& core;
    const edge_filter_pointers& filters;
    const std::unique_ptr<wavefront> rows;
};

/// The slice job; its argument is a slice_ctx, which should be the job's tag too. Throws std::bad_alloc.
void row_job_encode_slice(void* argument);

/// The same on the calling thread, which waits for the pool's rows without sleeping: it must have a processor that
/// none of the pool's threads keeps to.
void row_encode_slice_here(slice_ctx& slice);

/// Deblocks the slices of a picture that their jobs left unfiltered, on the pool, and on the calling thread where the
/// pool leaves it a processor, and waits for it.
void row_deblock_picture(std::span<const std::unique_ptr<slice_ctx>> slices, thread_pool& pool);

}  // namespace quarnel
