// The edge of an 8-bit intra block as byte shuffles: with 8-bit samples all that a mode needs of the edge fits one
// vector, so a prediction is a byte shuffle of the filtered edge, worked out at compile time from
// intra::directional_tap. Shared by the instruction sets from SSSE3 on.
#pragma once

#include <algorithm>

#include "kernels/simd/intra_directional.h"

namespace quarnel {
namespace {

using intra::edge_tap;

struct alignas(vec_bytes) byte_shuffle {
    static constexpr int none = -1;

    int8_t sources[vec_bytes] = {};
    bool takes_any = false;

    /// `source_of(i)` is the byte that goes to place i, or none for a zero.
    explicit constexpr byte_shuffle(auto source_of) {
        for (int i = 0; i < vec_bytes; ++i) {
            sources[i] = static_cast<int8_t>(source_of(i));
            takes_any |= sources[i] != none;
        }
    }

    vec operator()(vec bytes) const {
        return takes_any ? _mm_shuffle_epi8(bytes, load_aligned(sources)) : _mm_setzero_si128();
    }
};

/// The first of the sixteen edge positions that a mode draws on.
constexpr int first_position(int size, int mode) {
    return size == 8 && (mode == intra::diagonal_down_left || mode == intra::vertical_left) ? 1 : -size;
}

template <int Size, int First>
vec edge_bytes(const uint8_t* top, const uint8_t* left) {
    if constexpr (First > 0) {
        return load(top);
    } else if constexpr (Size == 8) {
        static constexpr byte_shuffle order([](int i) { return i < 8 ? 7 - i : i; });
        return order(load_halves(left, top - 1));
    } else {
        // From left[0..3], top[-4..-1] and top[0..7].
        static constexpr byte_shuffle order([](int i) { return i < 4 ? 3 - i : std::min(i + 3, 15); });
        return order(_mm_unpacklo_epi64(_mm_unpacklo_epi32(load<4>(left), load<4>(top - 4)), load<8>(top)));
    }
}

/// Sixteen positions of the edge under each filter of edge_tap.
template <int Size, int First>
class filtered_edge {
public:
    filtered_edge(const uint8_t* top, const uint8_t* left) {
        static constexpr byte_shuffle one_back([](int i) { return std::max(i - 1, 0); });
        const vec here = edge_bytes<Size, First>(top, left);
        const vec before = one_back(here);
        const vec after = _mm_alignr_epi8(load<4>(top + std::min(First + vec_bytes, 2 * Size) - 1), here, 1);
        const vec odd = _mm_and_si128(_mm_xor_si128(before, after), broadcast<uint8_t>(1));
        filtered_[edge_tap::copy] = here;
        filtered_[edge_tap::two_tap] = _mm_avg_epu8(here, after);
        filtered_[edge_tap::three_tap] = _mm_avg_epu8(_mm_sub_epi8(_mm_avg_epu8(before, after), odd), here);
    }

    /// The samples 16 * Part .. 16 * Part + 15 of a mode's prediction.
    template <int Mode, int Part = 0>
    vec predict() const {
        return _mm_or_si128(_mm_or_si128(taps<Mode, Part, edge_tap::copy>(), taps<Mode, Part, edge_tap::two_tap>()),
                            taps<Mode, Part, edge_tap::three_tap>());
    }

private:
    template <int Mode, int Part, int Filter>
    vec taps() const {
        static constexpr byte_shuffle pick([](int i) {
            const edge_tap tap = intra::directional_tap(Mode, Size, i % Size, (vec_bytes * Part + i) / Size);
            return tap.filter == Filter ? tap.position - First : byte_shuffle::none;
        });
        return pick(filtered_[Filter]);
    }

    vec filtered_[3];
};

/// kp_ipred_sad4x4 or kp_ipred_satd4x4, by the cost that `Costs` measures: every mode from one filtered edge.
template <typename Costs>
[[gnu::flatten]] void ipred_costs4x4(const uint8_t* top, const uint8_t* left, const uint8_t* src,
                                     std::array<uint32_t, 9>& costs) {
    using namespace intra;
    const filtered_edge<4, -4> edge(top, left);
    const vec block = load_aligned(src);
    const vec around_dc =
        Costs::template modes<vertical, horizontal, diagonal_down_left, diagonal_down_right>(edge, block);
    store<8>(&costs[vertical], around_dc);
    store<8>(&costs[diagonal_down_left], high_half(around_dc));
    store(&costs[vertical_right],
          Costs::template modes<vertical_right, horizontal_down, vertical_left, horizontal_up>(edge, block));
}

}  // namespace
}  // namespace quarnel
