// The part of the macroblock context that does not depend on the sample type: position, switches, costs and motion.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/motion/integer_search.h"
#include "analysis/motion/mv_prediction.h"
#include "picture/slice_desc.h"
#include "settings/core_settings.h"

namespace quarnel {

/// The rate-distortion cost, bits or distortion of a candidate that does not exist.
inline constexpr int64_t no_rd_cost = INT64_C(1) << 48;

/// Two slots: candidates are built in the working one, and a winner is kept by swapping their roles, never copied.
template <typename Slot>
class double_buffer {
public:
    Slot& working() { return slots_[index_]; }
    const Slot& working() const { return slots_[index_]; }
    Slot& best() { return slots_[index_ ^ 1]; }
    const Slot& best() const { return slots_[index_ ^ 1]; }
    void keep_working() { index_ ^= 1; }

private:
    std::array<Slot, 2> slots_{};
    unsigned index_ = 0;
};

/// How much effort the decision spends. Set per slice; the defaults are those of the trials of an MBAFF pair.
struct analysis_switches {
    bool fast_intra = true;
    bool fast_inter = true;
    bool fast_sbme = true;  ///< fast sub-block search
    bool fast_mrme = true;  ///< fast multi-reference search
    bool exact_rate = false;
    bool hadamard = false;        ///< costs are transformed differences instead of SADs
    bool chroma_in_cost = false;  ///< sub-sample, skip and direct costs include chroma
    int subpel_mode = 0;          ///< 0 full, 1 half, 2 quarter samples
    int subblock_mode = 0;        ///< above 0: partitions below 16x16 are searched
};

struct intra_kind_set {
    bool size_16x16 = false;
    bool size_8x8 = false;
    bool size_4x4 = false;
    bool pcm = false;  ///< never chosen

    bool any() const { return size_16x16 || size_8x8 || size_4x4 || pcm; }
};

struct motion_candidate {
    mb_motion motion;
    std::array<std::array<motion_vector, 4>, 2> predictors{};  ///< per list and quadrant
    partition_kind kind = partition_kind::p16x16;
};

/// The motion that one list offers for the partition being searched, and its cost.
struct list_result {
    mv_entry entry;  ///< full samples after the integer search, quarter samples after refinement
    int distortion = no_search_cost;
    int motion_cost = 0;

    bool found() const { return entry.ref >= 0; }
    int cost() const { return distortion + motion_cost; }
};

/// The lowest SAD that the 16x16 searches of one list met for a block, and in which reference.
struct block_minimum {
    int sad = UINT16_MAX;
    int ref = -1;
};

struct list_minima {
    block_minimum whole;
    std::array<block_minimum, 8> parts;  ///< in the order of me_search_ctx::part_minima
};

/// References beyond the fourth start from the candidates of the fourth.
inline constexpr int start_candidate_rows = 4;

struct mb_state {
    // The engine and the slice.
    const core_settings* core = nullptr;
    const internal_settings* settings = nullptr;
    const slice_desc* slice = nullptr;
    int list_count = 0;  ///< 0, 1 or 2 in I, P and B slices
    int max_sample = 0;
    int chroma_width = 0;  ///< of one component of a macroblock, and the stride of its buffers
    int chroma_height = 0;
    analysis_switches switches;
    intra_kind_set intra_kinds;

    // The QP. Thresholds are indexed by partition::size_class().
    int cur_qp = -1;
    std::array<int8_t, 3> record_qps{};
    int lambda_me = 0;    ///< per vector bit, in the integer search
    int lambda_mv = 0;    ///< per vector bit, in sub-sample and skip costs
    int mode_lambda = 0;  ///< per bit, in 1/16 of a squared difference
    int lambda6 = 0;      ///< six bits: about the least that a coded macroblock takes
    std::array<int, 3> me_thresholds{};
    std::array<int, 3> subpel_thresholds{};

    // The macroblock.
    mb_record* cur_record = nullptr;
    mb_neighbourhood around;
    bool field_mb = false;      ///< of a field pair or of a field picture
    bool bottom_field = false;  ///< and that field is the bottom one
    int x = 0;                  ///< luma position in the macroblock's own frame or field
    int yf = 0;
    const reference_lists* references = nullptr;

    // The best candidate so far.
    uint32_t mode_flags = 0;  ///< mb_mode_flags
    int64_t best_rd_cost = no_rd_cost;
    int64_t best_rd_bits = no_rd_cost;
    int64_t best_rd_dist = no_rd_cost;
    int intra16_mode = 0;
    int intra_chroma_mode = 0;
    double_buffer<motion_candidate> motion_slot;

    // The motion search.
    int best_inter_cost = no_search_cost;
    int nb_cost_min = no_search_cost;  ///< of the neighbours whose vectors became start candidates
    me_search_ctx me;
    std::array<mv_neighbours, 2> neighbour_motion;
    std::array<mv_predictor, 2> mvp_table;  ///< of the partition being searched
    std::array<list_result, 2> part_result;
    std::array<list_minima, 2> part_best;
    std::array<mv_entry, 2> hpel_cached;  ///< the full-sample motion whose half-sample planes the cache holds
    std::array<std::array<me_candidates, start_candidate_rows>, 2> start_candidates;

    bool b_slice() const { return list_count == 2; }
    bool has_chroma() const { return chroma_width != 0; }
    int component_count() const { return has_chroma() ? 3 : 1; }
    bool has_candidate() const { return best_rd_cost < no_rd_cost; }
    const picture_view& reference(int list, int ref) const { return *references->entries[list][ref]; }

    /// The explicit weights of a reference; null when the slice has none.
    const prediction_weight* weight_of(int ref) const { return slice->weights ? &(*slice->weights)[ref] : nullptr; }

    /// A weighting offset, which counts 8-bit steps, at the depth of the stream.
    int scaled_offset(int offset) const { return offset * (1 << (slice->bit_depth - 8)); }

    /// Grain is protected by making averaged predictions look worse, except in fades, which need them.
    int bipred_grain_strength() const {
        return b_slice() && slice->bit_depth == 8 && slice->la_class != lookahead_class::fade ? settings->FGOStrength
                                                                                              : 0;
    }
};

}  // namespace quarnel
