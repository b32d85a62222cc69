// The intra candidates of a macroblock. Each decider picks its prediction modes by SAD or SATD and codes the result
// into the working slot.
#pragma once

#include "analysis/candidate.h"

namespace quarnel {

/// What intra prediction may use of the neighbouring macroblocks: those available and, under constrained intra
/// prediction, intra themselves. It is the same for every row, because of how row_decide_pair_field chooses.
struct intra_availability {
    explicit intra_availability(const mb_state& mb);

    bool top;
    bool top_right;
    bool left;
    bool corner;

    /// The prediction modes of the 4x4 blocks along the two edges; -1 where a decoder predicts DC regardless.
    std::array<int8_t, 4> top_modes;
    std::array<int8_t, 4> left_modes;
};

/// Chooses one mode for Cb and Cr, into mb.intra_chroma_mode.
template <SampleType Sample>
chroma_cost intra_decide_chroma(mb_ctx<Sample>& mb, const intra_availability& usable);

// The luma deciders return false when they give up, which they do only while an alternative exists: with the fast
// intra switch, as soon as they cost far more than the best inter candidate.

template <SampleType Sample>
bool intra_decide_16x16(mb_ctx<Sample>& mb, const intra_availability& usable);

/// Intra_4x4 or Intra_8x8.
template <int Size, SampleType Sample>
bool intra_decide_nxn(mb_ctx<Sample>& mb, const intra_availability& usable);

/// Tries prediction modes into two buffers in turn, so that the best prediction so far is never copied.
template <typename Buffer>
class mode_contest {
public:
    /// `predict_and_measure(buffer, mode)` returns the cost. Ties keep the earlier mode.
    template <typename Measure>
    void try_mode(int mode, Measure predict_and_measure, int bonus = 0) {
        if (beats(mode, predict_and_measure(buffers_[best_ ^ 1], mode) - bonus)) best_ ^= 1;
    }

    /// Enters a mode whose cost is known; its prediction is then the caller's to make.
    bool beats(int mode, int cost) {
        if (cost >= cost_) return false;
        mode_ = mode;
        cost_ = cost;
        return true;
    }

    int mode() const { return mode_; }
    int cost() const { return cost_; }
    Buffer& prediction() { return buffers_[best_]; }

private:
    Buffer buffers_[2];
    unsigned best_ = 0;
    int mode_ = 0;
    int cost_ = no_search_cost;
};

}  // namespace quarnel
