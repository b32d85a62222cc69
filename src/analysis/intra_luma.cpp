// Intra_16x16, Intra_8x8 and Intra_4x4 (H.264 8.3.1 to 8.3.3).
#include <algorithm>
#include <cstdlib>

#include "analysis/intra_decision.h"

namespace quarnel {
namespace {

// Picks the luma prediction modes of an intra macroblock and codes the winner into the working
// luma slot. The availability constructor first reduces the neighbouring records to usable flags
// and modes, which both deciders then read. Each decider loads the macroblock's edge samples, lets
// the possible modes compete on cost against the source, and hands the winning prediction to a
// residual coder. The 16x16 decision does this once, while the NxN one repeats it block by block,
// since later blocks need the reconstruction and modes of earlier ones. A false result means that
// the candidate is dropped, and the slot may then be partly filled.
enum intra_16x16_mode { i16_vertical, i16_horizontal, i16_dc, i16_plane };

// Sets of Intra_NxN modes, as bits, by the neighbours that they need.
constexpr unsigned modes_from_top = 1 << 0 | 1 << 3 | 1 << 7;
constexpr unsigned modes_from_left = 1 << 1 | 1 << 8;
constexpr unsigned modes_from_both = 1 << 4 | 1 << 5 | 1 << 6;
// DC, mode 2, is missing because it needs no particular neighbour and is entered separately.
constexpr std::array directional_modes = {0, 3, 7, 1, 8, 4, 5, 6};

struct block_availability {
    bool top;
    bool top_right;
    bool left;
    bool corner;

    // With top and left but no corner, modes 0, 3, 7, 1 and 8 remain and 4, 5 and 6 drop out. Top
    // right is not asked for, because gather_edges() fills in a substitute.
    unsigned directional() const {
        return (top ? modes_from_top : 0) | (left ? modes_from_left : 0) |
               (top && left && corner ? modes_from_both : 0);
    }
};

template <SampleType Sample, int Size>
struct block_buffer {
    alignas(16) Sample samples[Size * Size];
};

/// The DC kernels average two edges, so a missing one is replaced by the other.
template <int Size, SampleType Sample>
void predict_dc(typename kernel_set<Sample>::intra_kernel kernel, Sample* dst, const block_edges<Sample>& edges,
                bool top, bool left, int max_sample) {
    if (top || left) {
        // With only the top present, both arguments are the top edge, so the average of the two is
        // that of the top alone.
        kernel(dst, top ? edges.top() : edges.left(), left ? edges.left() : edges.top(), max_sample);
    } else {
        // Without either edge the block is mid-grey: 128 for 8-bit samples, 512 for 10-bit ones.
        std::fill_n(dst, Size * Size, static_cast<Sample>((max_sample + 1) / 2));
    }
}

bool has_inter_cost(const mb_state& mb) {
    return mb.best_inter_cost < no_search_cost;
}

/// Decides and codes the blocks in raster order, each predicting from the reconstruction of those before it.
template <int Size, SampleType Sample>
class nxn_decider {
public:
    // Only the outer edges are loaded here. Those between blocks do not exist until the blocks
    // before them are coded.
    nxn_decider(mb_ctx<Sample>& mb, const intra_availability& usable)
        : mb_(mb), usable_(usable), luma_(mb.luma_slot.working()) {
        mb.edges.load(mb, 0, 16, 16, mb_edges_);
    }

    bool run() {
        const int inter_cost = mb_.best_inter_cost;
        // The limit for one block is about twice its even share of the inter cost. For an inter
        // cost of 1000, an 8x8 block may cost 500 (share 250) and a 4x4 block 125 (share 62.5).
        const int limit = !mb_.switches.fast_intra || !has_inter_cost(mb_) ? no_search_cost
                          : Size == 8                                      ? (inter_cost + 1) / 2
                                                                           : (inter_cost + 4) / 8;
        // The slot is reused between candidates, so what an earlier one left is cleared once,
        // before the first block is coded.
        luma_.levels.cbp = luma_.levels.coded_mask = 0;
        luma_.levels.dc_coded = false;
        for (int y = 0; y < 16; y += Size) {
            for (int x = 0; x < 16; x += Size) {
                if (!decide_block(x, y, limit)) return false;
            }
        }
        return true;
    }

private:
    using buffer = block_buffer<Sample, Size>;
    static constexpr int width = width_code_of(Size);

    const auto& predictors() const { return Size == 8 ? mb_.kernels->kp_ipred_8x8 : mb_.kernels->kp_ipred_4x4; }

    /// Above right is what H.264's block order makes available, although the blocks are visited row by row.
    block_availability availability(int x, int y) const {
        const bool last_column = x + Size == 16;
        const bool top = y > 0 || usable_.top;
        const bool left = x > 0 || usable_.left;
        // Inside the macroblock, a 4x4 block at (4, 4) has no top right: (8, 0) is already
        // reconstructed here, but a decoder reaches it later. At (4, 8) the test gives 0, and (8,
        // 4) may be used. For 8x8 blocks x & y & 4 is 0, so only the last column matters.
        return {.top = top,
                .top_right = y == 0 ? (last_column ? usable_.top_right : top) : !last_column && !(x & y & 4),
                .left = left,
                .corner = x > 0   ? top
                          : y > 0 ? left
                                  : usable_.corner};
    }

    void gather_edges(int x, int y, const block_availability& available) {
        const Sample* const block = luma_.recon.samples + 16 * y + x;
        const Sample* const top = y > 0 ? block - 16 : mb_edges_.top() + x;
        std::copy_n(top, Size, edges_.top());
        if (available.top_right) {
            std::copy_n(top + Size, Size, edges_.top() + Size);
        } else {
            // H.264 repeats the last sample above when those to the right are unavailable.
            std::fill_n(edges_.top() + Size, Size, top[Size - 1]);
        }
        if (x > 0) {
            for (int row = 0; row < Size; ++row) edges_.left()[row] = block[16 * row - 1];
        } else {
            std::copy_n(mb_edges_.left() + y, Size, edges_.left());
        }
        // For the block at (0, 0) this reads left()[-1], so the loaded edges must hold their
        // corner just before the left column.
        edges_.set_corner(x > 0 ? top[-1] : mb_edges_.left()[y - 1]);
        if constexpr (Size == 8) {
            // Smoothing works on the block's own copy of the edges and comes last, so that it
            // covers the substituted top right samples too. The macroblock's edges stay unfiltered
            // for the next blocks.
            mb_.kernels->kp_ipred_8x8_refsmooth(edges_.top(), edges_.left(), available.corner, available.top,
                                                available.left);
        }
    }

    /// 8.3.1.1 and 8.3.2.1.
    int predicted_mode(int x, int y) const {
        // Modes are kept per 4x4 cell in raster order. As y is a multiple of 4, y equals 4 * (y /
        // 4): the block at (8, 4) is cell 6.
        const int block = y + x / 4;
        const int left = x > 0 ? luma_.modes[block - 1].mode : usable_.left_modes[y / 4];
        const int top = y > 0 ? luma_.modes[block - 4].mode : usable_.top_modes[x / 4];
        // A negative mode marks an unusable neighbour, and one of them is enough to make DC the
        // prediction.
        return left < 0 || top < 0 ? intra_nxn_dc_mode : std::min(left, top);
    }

    /// What measures every directional mode at once, as cost_kernels would measure them one by one; null where none
    /// does.
    auto all_modes_kernel() const {
        const kernel_set<Sample>& kernels = *mb_.kernels;
        if constexpr (Size == 4) return mb_.switches.hadamard ? kernels.kp_ipred_satd4x4 : kernels.kp_ipred_sad4x4;
        return mb_.switches.hadamard ? nullptr : kernels.kp_ipred_sad8x8;
    }

    /// The predicted mode, which is the cheapest to send, comes first and gets a bonus; then DC; then the others.
    void choose_mode(mode_contest<buffer>& contest, const Sample* source, const block_availability& available,
                     int predicted) const {
        const auto measure = [&](buffer& prediction, int mode) {
            if (mode == intra_nxn_dc_mode) {
                predict_dc<Size>(predictors()[mode], prediction.samples, edges_, available.top, available.left,
                                 mb_.max_sample);
            } else {
                predictors()[mode](prediction.samples, edges_.top(), edges_.left(), mb_.max_sample);
            }
            return static_cast<int>(mb_.cost_kernels->packed[width](source, prediction.samples));
        };
        const int bonus = (Size == 8 ? 2 : 8) * mb_.lambda_mv;
        const unsigned possible = available.directional();
        // Keeps the predicted mode from being entered twice. A predicted DC changes nothing, as
        // its bit is never set in `possible`.
        const unsigned others = possible & ~(1u << predicted);

        // `enter(mode, bonus)` enters a directional mode.
        const auto run_contest = [&](auto enter) {
            // The predicted mode can be impossible, such as mode 4 when the corner is missing. It
            // is then skipped, and no mode gets the bonus.
            if (possible >> predicted & 1) enter(predicted, bonus);
            contest.try_mode(intra_nxn_dc_mode, measure, predicted == intra_nxn_dc_mode ? bonus : 0);
            for (const int mode : directional_modes) {
                if (others >> mode & 1) enter(mode, 0);
            }
        };
        const auto measure_all = all_modes_kernel();
        if (!measure_all) {
            run_contest([&](int mode, int mode_bonus) { contest.try_mode(mode, measure, mode_bonus); });
            return;
        }
        // The same contest, with the directional modes' costs measured at once. Only DC is predicted on the way; a
        // directional mode that wins is predicted after.
        std::array<uint32_t, 9> costs;
        // The kernel is not told which neighbours exist. Costs of modes that lack theirs are
        // ignored, because run_contest() enters only the possible ones.
        measure_all(edges_.top(), edges_.left(), source, costs);
        run_contest([&](int mode, int mode_bonus) { contest.beats(mode, static_cast<int>(costs[mode]) - mode_bonus); });
        // A directional winner has only a cost so far, and the residual coder needs its samples.
        if (contest.mode() != intra_nxn_dc_mode)
            predictors()[contest.mode()](contest.prediction().samples, edges_.top(), edges_.left(), mb_.max_sample);
    }

    bool decide_block(int x, int y, int limit) {
        buffer source;
        mb_.kernels->kp_copy.strided[width](source.samples, mb_.source[0].samples + 16 * y + x, Size, 16, Size);
        const block_availability available = availability(x, y);
        gather_edges(x, y, available);
        const int predicted = predicted_mode(x, y);

        mode_contest<buffer> contest;
        choose_mode(contest, source.samples, available, predicted);
        // Leaves before this block's modes and reconstruction are written; those of earlier blocks
        // stay in the slot.
        if (contest.cost() > limit) return false;

        const intra_mode_pair pair{static_cast<uint8_t>(contest.mode()), static_cast<uint8_t>(predicted)};
        // An 8x8 block at (8, 0) fills cells 2, 3, 6 and 7, so that predicted_mode() finds its
        // mode from any adjoining block.
        for (int row = y; row < y + Size; row += 4) std::fill_n(&luma_.modes[row + x / 4], Size / 4, pair);

        Sample* const recon = luma_.recon.samples + 16 * y + x;
        // Counts blocks in raster order, not in H.264's: the 4x4 block at (4, 8) is 1 + 4 * 2 = 9.
        const int block = x / Size + 16 / Size * (y / Size);
        if constexpr (Size == 8) {
            mb_.coders.intra8x8(source.samples, contest.prediction().samples, recon, luma_.levels, block,
                                mb_.quant.luma8);
        } else {
            mb_.coders.intra4x4(source.samples, contest.prediction().samples, recon, luma_.levels, block,
                                mb_.quant.luma4);
        }
        return true;
    }

    mb_ctx<Sample>& mb_;
    const intra_availability& usable_;
    // Bound to the slot that was the working one at construction, so the slots must not swap roles
    // during a run.
    luma_candidate<Sample>& luma_;
    block_edges<Sample> mb_edges_;
    block_edges<Sample> edges_;  ///< of the block being decided
};

}  // namespace

intra_availability::intra_availability(const mb_state& mb) {
    const auto is_usable = [&](const mb_record* neighbour) {
        // Under constrained intra prediction, inter neighbours count as missing.
        return neighbour && (!mb.slice->constrained_intra_pred || neighbour->is_intra());
    };
    const auto mode_at = [&](const mb_record* neighbour, int block) {
        return static_cast<int8_t>(is_usable(neighbour) ? neighbour->intra_modes[block].mode : -1);
    };

    top = is_usable(mb.cur_record->above);
    top_right = is_usable(mb_locate_above_right(mb.around));
    left = is_usable(mb.cur_record->left);
    corner = is_usable(mb_locate_above_left(mb.around).mb);
    for (int i = 0; i < 4; ++i) {
        const nb_desc first_row = mb_locate_left(mb.around, 4 * i);
        // Takes the rightmost cell of the row that adjoins this one: row 6 of the left macroblock
        // gives 4 + 3 = 7. Each row is located separately, since the left neighbour can differ
        // between rows in MBAFF pictures.
        left_modes[i] = mode_at(first_row.mb, (first_row.row & ~3) + 3);
        top_modes[i] = mode_at(mb.cur_record->above, 12 + i);
    }
}

template <SampleType Sample>
bool intra_decide_16x16(mb_ctx<Sample>& mb, const intra_availability& usable) {
    block_edges<Sample> edges;
    mb.edges.load(mb, 0, 16, 16, edges);

    const auto measure = [&](mb_buffer<Sample>& prediction, int mode) {
        const auto kernel = mb.kernels->kp_ipred_16x16[mode];
        if (mode == i16_dc) {
            predict_dc<16>(kernel, prediction.samples, edges, usable.top, usable.left, mb.max_sample);
        } else {
            kernel(prediction.samples, edges.top(), edges.left(), mb.max_sample);
        }
        return static_cast<int>(mb.cost_kernels->packed[width_16](mb.source[0].samples, prediction.samples));
    };

    mode_contest<mb_buffer<Sample>> contest;
    // DC works without neighbours, so the contest has a candidate even when the other modes are
    // ruled out.
    contest.try_mode(i16_dc, measure);
    if (usable.top) contest.try_mode(i16_vertical, measure);
    if (usable.left) contest.try_mode(i16_horizontal, measure);
    if (usable.top && usable.left && usable.corner) contest.try_mode(i16_plane, measure);
    // Gives up before the costly coding step: an inter cost of 400 rejects an intra cost of 900,
    // but not one of 800.
    if (mb.switches.fast_intra && has_inter_cost(mb) && 2 * mb.best_inter_cost < contest.cost()) return false;

    luma_candidate<Sample>& luma = mb.luma_slot.working();
    mb.intra16_mode = contest.mode();
    mb.coders.intra16x16(mb.source[0].samples, contest.prediction().samples, luma.recon.samples, luma.levels,
                         mb.quant.luma4);

    // A DC level that CAVLC had to cut short leaves a visible error, which any other candidate avoids.
    const bool cut_short = luma.levels.dc_coded && std::abs(luma.levels.dc[0]) >= mb.quant.luma4.max_dc_level;
    // A cut level is accepted when there is neither an inter cost nor a 4x4 candidate to fall back
    // on.
    return !cut_short || !(has_inter_cost(mb) || mb.intra_kinds.size_4x4);
}

template <int Size, SampleType Sample>
bool intra_decide_nxn(mb_ctx<Sample>& mb, const intra_availability& usable) {
    return nxn_decider<Size, Sample>(mb, usable).run();
}

// The templates are defined in this source file, so another sample type or block size needs its
// own line here to link.
template bool intra_decide_16x16(mb_ctx_8bit&, const intra_availability&);
template bool intra_decide_16x16(mb_ctx_16bit&, const intra_availability&);
template bool intra_decide_nxn<4>(mb_ctx_8bit&, const intra_availability&);
template bool intra_decide_nxn<4>(mb_ctx_16bit&, const intra_availability&);
template bool intra_decide_nxn<8>(mb_ctx_8bit&, const intra_availability&);
template bool intra_decide_nxn<8>(mb_ctx_16bit&, const intra_availability&);

}  // namespace quarnel
