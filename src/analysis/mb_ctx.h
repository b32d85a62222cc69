// The macroblock context: everything that one row worker needs to analyse, code and commit a macroblock.
#pragma once

#include "analysis/analysis_tools.h"
#include "analysis/edge_store.h"
#include "analysis/mb_state.h"
#include "entropy/mb_pricer.h"
#include "transform/residual_coders.h"

namespace quarnel {

/// One component of a macroblock. Its stride is its width: 16 for luma, mb_state::chroma_width for chroma.
template <SampleType Sample>
struct mb_buffer {
    alignas(64) Sample samples[256];
};

template <SampleType Sample>
using chroma_buffers = std::array<mb_buffer<Sample>, 2>;

template <SampleType Sample>
struct hpel_buffer {
    alignas(64) Sample samples[hpel_stride * hpel_max_rows];
};

template <SampleType Sample>
struct luma_candidate {
    mb_buffer<Sample> recon;
    luma_levels levels;
    intra_mode_pairs modes;  ///< of an Intra_NxN candidate
};

template <SampleType Sample>
struct chroma_candidate {
    chroma_buffers<Sample> recon;
    chroma_levels levels;
};

/// Used by one thread at a time. Per macroblock: mb_set_qp, mb_load, mbd_decide_mb, mb_commit.
template <SampleType Sample>
struct mb_ctx : mb_state {
    explicit mb_ctx(const analysis_tools& tools);

    const kernel_set<Sample>* const kernels;
    const residual_coder_pointers<Sample> coders;
    const quant_tables* const tables;
    const metric_group<Sample>* cost_kernels = nullptr;  ///< SAD, or SATD with the Hadamard switch
    mb_quant quant;
    mb_pricer trial_entropy;
    edge_store<Sample> edges;

    std::array<mb_buffer<Sample>, 3> source;  ///< cleaned copies of Y, Cb, Cr
    int64_t grain_penalty = 0;                ///< deep samples: added to the distortion of intra candidates

    double_buffer<luma_candidate<Sample>> luma_slot;
    double_buffer<chroma_candidate<Sample>> chroma_slot;

    // Luma predictions of the motion search.
    mb_buffer<Sample> mb_prediction;  ///< skip, direct, or gathered from partitions
    std::array<mb_buffer<Sample>, 2> list_prediction;
    mb_buffer<Sample> bi_prediction;
    const Sample* luma_pred = nullptr;  ///< the one that belongs to the working motion slot

    std::array<hpel_buffer<Sample>, 2> hpel_cache;  ///< per list, around mb_state::hpel_cached
    hpel_buffer<Sample> partition_planes;
};

using mb_ctx_8bit = mb_ctx<uint8_t>;
using mb_ctx_16bit = mb_ctx<uint16_t>;

/// Binds the context to a slice for one coding pass, and takes the switches from the settings.
template <SampleType Sample>
void mb_ctx_slice_setup(mb_ctx<Sample>& mb, const slice_desc& slice);

/// Derives the lambdas, thresholds and quantisers, unless the QP is the current one.
template <SampleType Sample>
void mb_set_qp(mb_ctx<Sample>& mb, int qp);

/// Makes a macroblock current: its neighbours, its references and its cleaned source samples.
template <SampleType Sample>
void mb_load(mb_ctx<Sample>& mb, int address, bool field);

/// Shows the decided macroblock to the next ones: fills its record and keeps its edge samples. That is all that the
/// trial of an MBAFF pair needs, and a later decision of the same macroblock replaces it.
template <SampleType Sample>
void mb_publish(mb_ctx<Sample>& mb);

/// Makes the decision final: mb_publish, the reconstruction, the co-located motion, and the levels, which are packed
/// at `cursor`. Returns the advanced cursor.
template <SampleType Sample>
int16_t* mb_commit(mb_ctx<Sample>& mb, int16_t* cursor);

}  // namespace quarnel
