// Unpacking runs of v210 groups into 10-bit rows, written once for the instruction sets that include it. Each supplies
// its vector type and the few operations that differ, as `Ops`:
//
//   vector                       the vector type
//   block_count                  blocks of block_groups groups that a vector works on side by side, one a 128-bit half
//   load_groups(src, group)      group `group` of each block
//   constant(table)              a table of 16 bytes, in every half
//   shuffle, bit_or, multiply, shift_and_mask
//   mean(codes), mean(upper, lower)      10-bit samples from one code or the rounded mean of two
//   narrow(codes), narrow(upper, lower)  8-bit samples likewise, each in a 16-bit lane
//   store(out, samples, block_samples)   16-bit samples, the halves to `out`, block_samples apart; and 8-bit ones
//
// Every step stays within its 128-bit half, so the halves work on blocks of their own.
#pragma once

#include <utility>

#include "convert/simd/v210_lanes.h"

namespace quarnel {
namespace {

using namespace v210_lanes;

/// `Sample`: uint16_t for 10-bit samples, uint8_t for 8-bit ones.
template <typename Ops, typename Sample>
struct v210_unpack {
    using vector = typename Ops::vector;

    /// One vector a group of each block. A struct, since std::array would drop the vector type's attributes.
    struct blocks {
        vector groups[block_groups];
    };

    static blocks load_blocks(const uint8_t* src) {
        blocks in;
        for (int group = 0; group < block_groups; ++group) in.groups[group] = Ops::load_groups(src, group);
        return in;
    }

    template <int Component, int Vector, int Group>
    static vector gathered(const blocks& in) {
        static constexpr std::array<int8_t, 16> control = gather_control(Component, Vector, Group);
        return Ops::shuffle(in.groups[Group], Ops::constant(control));
    }

    /// Eight samples of a component, each from the two bytes that hold it in whichever group it lies.
    template <int Component, int Vector>
    static vector unpack_vector(const blocks& in) {
        constexpr int first = first_group(Component, Vector);
        vector bytes = gathered<Component, Vector, first>(in);
        [&]<int... Group>(std::integer_sequence<int, Group...>) {
            ((bytes = Ops::bit_or(bytes, gathered<Component, Vector, first + 1 + Group>(in))), ...);
        }
        (std::make_integer_sequence<int, last_group(Component, Vector) - first>{});
        static constexpr std::array<int16_t, lanes> factors = align_factors(Component, Vector);
        return Ops::shift_and_mask(Ops::multiply(bytes, Ops::constant(factors)));
    }

    /// A vector of a component of one row, or the rounded mean of two.
    template <int Component, int Vector, typename... Rows>
    static vector unpack_mean(const Rows&... rows) {
        if constexpr (sizeof(Sample) == 1) return Ops::narrow(unpack_vector<Component, Vector>(rows)...);
        return Ops::mean(unpack_vector<Component, Vector>(rows)...);
    }

    template <int Component, typename... Rows>
    static void store_component(Sample* out, const Rows&... rows) {
        constexpr int block_samples = block_groups * per_group(Component);
        [&]<int... Vector>(std::integer_sequence<int, Vector...>) {
            (Ops::store(out + Vector * lanes, unpack_mean<Component, Vector>(rows...), block_samples), ...);
        }
        (std::make_integer_sequence<int, vectors(Component)>{});
    }

    template <typename... Rows>
    static void store_chroma(Sample* cb, Sample* cr, const Rows&... rows) {
        store_component<v210_lanes::cb>(cb, rows...);
        store_component<v210_lanes::cr>(cr, rows...);
    }

    /// A run_kernel.
    static ptrdiff_t run(ptrdiff_t groups, const uint8_t* src, const uint8_t* lower_src, Sample* luma,
                         Sample* lower_luma, Sample* cb, Sample* cr) {
        constexpr int step_groups = Ops::block_count * block_groups;
        const ptrdiff_t steps = groups / step_groups;
        for (ptrdiff_t i = 0; i < steps; ++i) {
            const ptrdiff_t bytes = i * step_groups * group_bytes;
            const ptrdiff_t luma_at = i * step_groups * per_group(v210_lanes::luma);
            const ptrdiff_t chroma_at = i * step_groups * per_group(v210_lanes::cb);
            const blocks upper = load_blocks(src + bytes);
            store_component<v210_lanes::luma>(luma + luma_at, upper);
            if (!lower_src) {
                store_chroma(cb + chroma_at, cr + chroma_at, upper);
                continue;
            }
            const blocks lower = load_blocks(lower_src + bytes);
            store_component<v210_lanes::luma>(lower_luma + luma_at, lower);
            store_chroma(cb + chroma_at, cr + chroma_at, upper, lower);
        }
        return steps * step_groups;
    }
};

}  // namespace
}  // namespace quarnel
