// SSSE3 intra prediction. With 8-bit samples all that a mode needs of the edge fits one vector, so a prediction is a
// byte shuffle of the filtered edge, worked out at compile time from intra::directional_tap.
#include <algorithm>

#include "kernels/simd/intra_directional.h"
#include "kernels/simd/satd.h"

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

template <int Size, int Mode>
[[gnu::flatten]] void ipred_shuffled(uint8_t* dst, const uint8_t* top, const uint8_t* left, int) {
    const filtered_edge<Size, first_position(Size, Mode)> edge(top, left);
    for_each_index<Size * Size / vec_bytes>(
        [&]<int Part>() { store(dst + Part * vec_bytes, edge.template predict<Mode, Part>()); });
}

/// The SADs of four modes of a 4x4 block in the four 32-bit lanes.
struct sads_of {
    template <int... Modes>
    static vec modes(const filtered_edge<4, -4>& edge, vec src) {
        const vec halves[] = {_mm_sad_epu8(edge.predict<Modes>(), src)...};
        return pair_sums(_mm_packs_epi32(_mm_packs_epi32(halves[0], halves[1]), _mm_packs_epi32(halves[2], halves[3])));
    }
};

/// The same with the SATD of satd.h.
struct satds_of {
    template <int... Modes>
    static vec modes(const filtered_edge<4, -4>& edge, vec src) {
        const vec partial[] = {satd_of_narrow_tile(src, edge.predict<Modes>())...};
        return _mm_hadd_epi32(_mm_hadd_epi32(partial[0], partial[1]), _mm_hadd_epi32(partial[2], partial[3]));
    }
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

/// kp_ipred_sad8x8: the modes that lean right read the top row and the top right, the other directional ones the left
/// column, the corner and the top row, each from its own filtered edge, made once for all of them.
[[gnu::flatten]] void ipred_sad8x8(const uint8_t* top, const uint8_t* left, const uint8_t* src,
                                   std::array<uint32_t, 9>& sads) {
    using namespace intra;
    const filtered_edge<8, first_position(8, vertical)> around(top, left);
    const filtered_edge<8, first_position(8, diagonal_down_left)> above(top, left);
    vec block[4];
    for_each_index<4>([&]<int Part>() { block[Part] = load_aligned(src + Part * vec_bytes); });
    // `rows.operator()<Part>()` is the prediction's vector Part, two rows.
    const auto sad_of = [&](auto rows) {
        vec total = _mm_setzero_si128();
        for_each_index<4>([&]<int Part>() {
            total = _mm_add_epi64(total, _mm_sad_epu8(rows.template operator()<Part>(), block[Part]));
        });
        return sum_of_halves(total);
    };
    // The sixteen positions of the edge stop short of the top row's last sample: vertical and horizontal take the
    // samples themselves.
    const vec top_row = load<8>(top), left_column = load<8>(left);
    sads[vertical] = sad_of([&]<int>() { return _mm_unpacklo_epi64(top_row, top_row); });
    sads[horizontal] = sad_of([&]<int Part>() {
        static constexpr byte_shuffle two_rows([](int i) { return 2 * Part + i / 8; });
        return two_rows(left_column);
    });
    const auto directional = [&]<int Mode>() {
        const auto& edge = [&]() -> const auto& {
            if constexpr (first_position(8, Mode) == first_position(8, vertical)) {
                return around;
            } else {
                return above;
            }
        }
        ();
        sads[Mode] = sad_of([&]<int Part>() { return edge.template predict<Mode, Part>(); });
    };
    [&]<int... Mode>(std::integer_sequence<int, Mode...>) {
        (directional.template operator()<Mode>(), ...);
    }
    (std::integer_sequence<int, diagonal_down_left, diagonal_down_right, vertical_right, horizontal_down, vertical_left,
                           horizontal_up>{});
}

}  // namespace

void bind_ssse3_intra(kernel_pointers& kernels) {
    for_each_index<intra::block_mode_count>([&]<int Mode>() {
        if constexpr (Mode > intra::dc) {
            kernels.narrow.kp_ipred_4x4[Mode] = ipred_shuffled<4, Mode>;
            kernels.narrow.kp_ipred_8x8[Mode] = ipred_shuffled<8, Mode>;
        }
    });
    kernels.narrow.kp_ipred_sad4x4 = ipred_costs4x4<sads_of>;
    kernels.narrow.kp_ipred_satd4x4 = ipred_costs4x4<satds_of>;
    kernels.narrow.kp_ipred_sad8x8 = ipred_sad8x8;
    bind_directional(kernels.wide);
}

}  // namespace quarnel
