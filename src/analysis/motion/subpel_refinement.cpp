#include "analysis/motion/subpel_refinement.h"

#include "analysis/motion/motion_compensation.h"

namespace quarnel {
namespace {

/// Refinement needs this much room in the window: its planes reach three samples beyond the block.
constexpr int refinement_margin = 5;

constexpr std::array<motion_vector, 8> ring = {{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};

/// Where the half-sample planes hold the position (x, y), both even quarter-sample offsets.
constexpr int half_sample_offset(int x, int y) {
    return (x >> 2) + (y >> 2) * hpel_stride + (x & 2 ? hpel_horizontal : 0) + (y & 2 ? hpel_vertical : 0);
}
static_assert(hpel_horizontal + hpel_vertical == hpel_centre);

/// The two plane samples whose average is a position (8.4.2.2.1); the same one twice at a half-sample position.
struct sample_pair {
    int first;
    int second;
};

constexpr sample_pair samples_of_position(int x, int y) {
    if (x & y & 1)
        return {half_sample_offset((x & ~3) + 2, (y + 2) & ~3), half_sample_offset((x + 2) & ~3, (y & ~3) + 2)};
    return {half_sample_offset(x - (x & 1), y - (y & 1)), half_sample_offset(x + (x & 1), y + (y & 1))};
}

constexpr int max_offset = 3;
constexpr auto position_table = [] {
    std::array<std::array<sample_pair, 2 * max_offset + 1>, 2 * max_offset + 1> table{};
    for (int y = -max_offset; y <= max_offset; ++y) {
        for (int x = -max_offset; x <= max_offset; ++x)
            table[y + max_offset][x + max_offset] = samples_of_position(x, y);
    }
    return table;
}();

const sample_pair& position_at(motion_vector offset) {
    return position_table[offset.y + max_offset][offset.x + max_offset];
}

/// The ring of `Step` quarter samples around an offset: its positions, and where the planes hold them.
struct ring_positions {
    std::array<motion_vector, ring.size()> offsets;
    ring_offsets first;
    ring_offsets second;
};

/// The half-sample ring lies around the full-sample position, the quarter-sample one around any position of the first
/// ring or that position itself: by (y / 2 + 1) * 3 + x / 2 + 1.
template <int Step>
constexpr auto ring_table = [] {
    std::array<ring_positions, Step == 2 ? 1 : 9> table{};
    for (size_t centre = 0; centre < table.size(); ++centre) {
        const int centre_x = Step == 2 ? 0 : 2 * (static_cast<int>(centre) % 3 - 1);
        const int centre_y = Step == 2 ? 0 : 2 * (static_cast<int>(centre) / 3 - 1);
        for (size_t i = 0; i < ring.size(); ++i) {
            const motion_vector offset = make_vector(centre_x + Step * ring[i].x, centre_y + Step * ring[i].y);
            const sample_pair position = position_table[offset.y + max_offset][offset.x + max_offset];
            table[centre].offsets[i] = offset;
            table[centre].first[i] = position.first;
            table[centre].second[i] = position.second;
        }
    }
    return table;
}();

template <int Step>
const ring_positions& ring_around(motion_vector centre) {
    if constexpr (Step == 2) {
        return ring_table<2>[0];
    } else {
        return ring_table<1>[(centre.y / 2 + 1) * 3 + centre.x / 2 + 1];
    }
}

template <SampleType Sample>
class subpel_refiner {
public:
    subpel_refiner(mb_ctx<Sample>& mb, int list, const partition& part)
        : mb_(mb),
          list_(list),
          part_(part),
          width_(width_code_of(part.width)),
          result_(mb.part_result[list]),
          full_(result_.entry.mv),
          predictor_(mvp_predict(mb.mvp_table[list], result_.entry.ref)),
          reference_(mb.reference(list, result_.entry.ref).search_luma),
          source_(mb.source[0].samples + part.offset()),
          full_block_(reference_.template at<Sample>(mb.x + part.x + full_.x, mb.yf + part.y + full_.y)),
          best_sad_(result_.distortion) {}

    void inter_subpel_refine() {
        price_full_sample_position();
        if (mb_.switches.subpel_mode > 0 && mb_.me.window.holds(full_.x, full_.y, refinement_margin) &&
            mb_.subpel_thresholds[part_.size_class()] < result_.cost()) {
            prepare_planes();
            price_offsets();
            try_ring<2>();
            if (mb_.switches.subpel_mode > 1) try_ring<1>();
        }
        predict();
    }

private:
    motion_vector vector_at(motion_vector offset) const {
        return make_vector(4 * full_.x + offset.x, 4 * full_.y + offset.y);
    }

    int motion_cost(motion_vector vector) const {
        return motion_bits(vector, predictor_, result_.entry.ref) * mb_.lambda_mv;
    }

    /// The vector costs of the positions that the rings reach, each component apart: their bits as motion_bits()
    /// counts them, times lambda.
    void price_offsets() {
        for (int offset = -max_offset; offset <= max_offset; ++offset) {
            const motion_vector vector = vector_at(make_vector(offset, offset));
            cost_x_[offset + max_offset] = len_se(vector.x - predictor_.x) * mb_.lambda_mv;
            cost_y_[offset + max_offset] =
                (len_se(vector.y - predictor_.y) + 2 * se_len(result_.entry.ref)) * mb_.lambda_mv;
        }
    }

    int offset_cost(motion_vector offset) const {
        return cost_x_[offset.x + max_offset] + cost_y_[offset.y + max_offset];
    }

    int chroma_cost(motion_vector vector, int limit) const {
        if (!mb_.switches.chroma_in_cost) return 0;
        std::array<mv_entry, 2> motion;
        motion[list_] = {vector, result_.entry.ref};
        return inter_chroma_cost(mb_, motion, part_, limit);
    }

    void price_full_sample_position() {
        result_.entry.mv = vector_at({});
        result_.motion_cost = motion_cost(result_.entry.mv);
        if (!mb_.switches.hadamard) return;
        result_.distortion = static_cast<int>(mb_.cost_kernels->strided[width_](source_, full_block_, 16,
                                                                                reference_.stride, part_.height)) +
                             chroma_cost(result_.entry.mv, no_search_cost);
    }

    /// The planes of a 16x16 block are made a sample wider on both sides, and serve its partitions too.
    void prepare_planes() {
        constexpr int origin = hpel_origin_row * hpel_stride + hpel_origin_column;
        Sample* const cache = mb_.hpel_cache[list_].samples;
        mv_entry& cached = mb_.hpel_cached[list_];
        if (part_.is_whole_mb()) {
            mb_.kernels->kp_hpel_planes(full_block_ - 1, cache, 18, 16, reference_.stride, mb_.max_sample);
            cached = {full_, result_.entry.ref};
        }
        const int x = part_.x + full_.x - cached.mv.x;
        const int y = part_.y + full_.y - cached.mv.y;
        if (cached.ref == result_.entry.ref && x >= -1 && x + part_.width <= 17 && y >= 0 && y + part_.height <= 16) {
            planes_ = cache + origin + y * hpel_stride + x + 1;
        } else {
            mb_.kernels->kp_hpel_planes(full_block_, mb_.partition_planes.samples, part_.width, part_.height,
                                        reference_.stride, mb_.max_sample);
            planes_ = mb_.partition_planes.samples + origin;
        }
    }

    template <int Step>
    int measure(const metric_group<Sample>& metric, const sample_pair& position) const {
        if constexpr (Step == 2) {
            return static_cast<int>(
                metric.strided[width_](source_, planes_ + position.first, 16, hpel_stride, part_.height));
        } else {
            return static_cast<int>(metric.average[width_](source_, planes_ + position.first, planes_ + position.second,
                                                           16, hpel_stride, part_.height));
        }
    }

    /// Tries the eight positions `Step` quarter samples from the best one so far. Their SADs are taken first and
    /// weighed after, in the same order.
    template <int Step>
    void try_ring() {
        const ring_positions& around = ring_around<Step>(offset_);
        ring_sads sads;
        if constexpr (Step == 2) {
            mb_.kernels->kp_sad_ring.plain[width_](source_, planes_, around.first, part_.height, sads);
        } else {
            mb_.kernels->kp_sad_ring.average[width_](source_, planes_, around.first, around.second, part_.height, sads);
        }
        if (!mb_.switches.hadamard) {
            take_cheapest<Step>(around, sads);
            return;
        }
        const int screen = mb_.switches.exact_rate ? 61 : 63;  // in 1/64
        for (size_t i = 0; i < ring.size(); ++i) {
            const motion_vector offset = around.offsets[i];
            const sample_pair& position = position_at(offset);
            const motion_vector vector = vector_at(offset);
            const int cost = offset_cost(offset);
            const int to_beat = result_.cost() - cost;

            int distortion = static_cast<int>(sads[i]);
            // The transform is spent only on positions whose SAD is nearly the lowest.
            if (best_sad_ <= distortion * screen / 64) continue;
            best_sad_ = std::min(best_sad_, distortion);
            distortion = measure<Step>(*mb_.cost_kernels, position);
            distortion += chroma_cost(vector, to_beat - distortion);
            if (distortion < to_beat) {
                result_ = {{vector, result_.entry.ref}, distortion, cost};
                offset_ = offset;
            }
        }
    }

    /// Where the SAD is the distortion, a ring's best position is the first of its cheapest that is cheaper than the
    /// best so far.
    template <int Step>
    void take_cheapest(const ring_positions& around, const ring_sads& sads) {
        // The vector costs of the ring's columns and rows, from the left and the top.
        std::array<int, 3> column;
        std::array<int, 3> row;
        for (int k = 0; k < 3; ++k) {
            column[k] = cost_x_[max_offset + offset_.x + Step * (k - 1)];
            row[k] = cost_y_[max_offset + offset_.y + Step * (k - 1)];
        }
        static_assert(ring.size() <= first_cheapest::most_places);
        first_cheapest cheapest(result_.cost());
#pragma GCC unroll 8
        for (size_t i = 0; i < ring.size(); ++i) {
            cheapest.offer(static_cast<int>(sads[i]) + column[ring[i].x + 1] + row[ring[i].y + 1],
                           static_cast<unsigned>(i + 1));
        }
        if (cheapest.place() == 0) return;
        const motion_vector offset = around.offsets[cheapest.place() - 1];
        const int motion = offset_cost(offset);
        result_ = {{vector_at(offset), result_.entry.ref}, cheapest.cost() - motion, motion};
        offset_ = offset;
    }

    void inter_fetch_qpel(Sample* dst) const {
        const sample_pair& position = position_at(offset_);
        mb_.kernels->kp_copy.average[width_](dst, planes_ + position.first, planes_ + position.second, 16, hpel_stride,
                                             part_.height);
    }

    void predict() const {
        Sample* const buffer = mb_.list_prediction[list_].samples;
        const prediction_weight* weight = mb_.weight_of(result_.entry.ref);
        if (!planes_ || (weight && weight->changes_luma())) {
            // Without planes, or with those of a weighted copy: a decoder weights after interpolation.
            inter_pred_luma_part(mb_, buffer, list_, result_.entry, part_);
        } else {
            inter_fetch_qpel(buffer + part_.offset());
        }
    }

    mb_ctx<Sample>& mb_;
    const int list_;
    const partition part_;
    const int width_;  ///< width_code
    list_result& result_;
    const motion_vector full_;  ///< the integer search's vector, in full samples
    const motion_vector predictor_;
    const plane& reference_;
    const Sample* const source_;
    const Sample* const full_block_;
    int best_sad_;
    std::array<int, 2 * max_offset + 1> cost_x_;  ///< by the offset's x + max_offset
    std::array<int, 2 * max_offset + 1> cost_y_;  ///< and its y, with the reference index's bits
    const Sample* planes_ = nullptr;              ///< the block's first full sample in the half-sample planes
    motion_vector offset_;                        ///< of the best position from `full_`
};

}  // namespace

template <SampleType Sample>
int me_refine_subpel(mb_ctx<Sample>& mb, int list, const partition& part) {
    if (!mb.part_result[list].found()) return no_search_cost;
    subpel_refiner<Sample>(mb, list, part).inter_subpel_refine();
    return mb.part_result[list].cost();
}

template int me_refine_subpel(mb_ctx_8bit&, int, const partition&);
template int me_refine_subpel(mb_ctx_16bit&, int, const partition&);

}  // namespace quarnel
