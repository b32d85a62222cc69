// SSSE3 intra prediction, from the byte shuffles of intra_edge.h.
#include "kernels/simd/intra_edge.h"
#include "kernels/simd/satd.h"

namespace quarnel {
namespace {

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
        const vec partial[] = {satd_of_narrow_tiles(src, edge.predict<Modes>())...};
        return _mm_hadd_epi32(_mm_hadd_epi32(partial[0], partial[1]), _mm_hadd_epi32(partial[2], partial[3]));
    }
};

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
