// The macroblock SADs of the integer search with AVX2, for samples of more than 8 bits: a row in one vector. With 8-bit
// samples AVX2 gains nothing, even with two rows a vector and the block held in registers for all the positions of a
// step: SSE2 reads a row of the block with the instruction that measures it. Nor does AVX2's encoding of 128 bits,
// whose measuring instruction reads an unaligned row of the reference, with half the block held.
//
// And the SSDs of packed blocks, which mode decision takes of every candidate's reconstruction: both blocks lie
// without gaps, so a vector holds two rows of 16 8-bit samples, or four rows of 8. And the level costs of its rate
// estimate, eight levels a vector. And the SADs of sub-sample refinement's ring of 8 or 16 8-bit samples a row, which
// read their block of the macroblock buffer once for the eight positions. And the SATD of satd.h for blocks 8 and 16
// wide, whose differences fill a vector of sixteen words.
#include <immintrin.h>

#include "kernels/metric_forms.h"
#include "kernels/simd/intra_edge.h"
#include "kernels/simd/partition_costs.h"
#include "kernels/simd/satd.h"

namespace quarnel {
namespace {

wide_vec load_wide(const void* from) {
    return _mm256_loadu_si256(static_cast<const __m256i_u*>(from));
}

/// The SADs of the left and the right 8x8 quarter of eight rows, in the 32-bit lanes 0 and 2; the lanes 1 and 3 hold
/// nothing of use. `mb` is packed, 16 samples a row.
vec quarter_pair(const uint16_t* mb, const uint16_t* ref, ptrdiff_t ref_stride) {
    // No word overflows: it collects 8 differences of at most 10 bits.
    wide_vec distances = _mm256_setzero_si256();
    for_each_index<8>([&]<int Row>() {
        const wide_vec a = load_wide(mb + 16 * Row), b = load_wide(ref + Row * ref_stride);
        distances = _mm256_add_epi16(distances, _mm256_sub_epi16(_mm256_max_epu16(a, b), _mm256_min_epu16(a, b)));
    });
    const wide_vec pairs = _mm256_madd_epi16(distances, _mm256_set1_epi16(1));
    const wide_vec halves = _mm256_add_epi32(pairs, _mm256_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
    const wide_vec totals = _mm256_add_epi32(halves, _mm256_shuffle_epi32(halves, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_unpacklo_epi64(_mm256_castsi256_si128(totals), _mm256_extracti128_si256(totals, 1));
}

[[gnu::flatten]] uint32_t sad_mb_16x8(const uint16_t* mb, const uint16_t* ref, int ref_stride, quarter_costs&) {
    return sum_of_halves(quarter_pair(mb, ref, ref_stride));
}

[[gnu::flatten]] uint32_t sad_mb_16x16(const uint16_t* mb, const uint16_t* ref, int ref_stride,
                                       quarter_costs& quarters) {
    const vec top = quarter_pair(mb, ref, ref_stride);
    const vec bottom = quarter_pair(mb + 8 * 16, ref + 8 * ptrdiff_t{ref_stride}, ref_stride);
    store<sizeof(quarters)>(&quarters, quarters_of(top, bottom));
    return sum_of_halves(_mm_add_epi32(top, bottom));
}

/// The SAD of the block at `ref`, its partitions' costs lowering `lowest`; the quarters stay in registers.
uint32_t sad_and_lower(const uint16_t* mb, const uint16_t* ref, int ref_stride, vec& lowest) {
    const vec top = quarter_pair(mb, ref, ref_stride);
    const vec bottom = quarter_pair(mb + 8 * 16, ref + 8 * ptrdiff_t{ref_stride}, ref_stride);
    lowest = _mm_min_epu16(lowest, partition_costs(quarters_of(top, bottom)));
    return sum_of_halves(_mm_add_epi32(top, bottom));
}

/// `Width` 8-bit samples of 32 / `Width` rows, the first in the lowest bytes.
template <int Width>
wide_vec rows_of(const uint8_t* first, ptrdiff_t stride) {
    if constexpr (Width == 16) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(load(first)), load(first + stride), 1);
    } else {
        const auto pair = [&](const uint8_t* upper) { return load_halves(upper, upper + stride); };
        return _mm256_inserti128_si256(_mm256_castsi128_si256(pair(first)), pair(first + 2 * stride), 1);
    }
}

/// The sum of the squares of the 32-bit lanes' words, as pairs.
wide_vec add_squares(wide_vec sums, wide_vec differences) {
    return _mm256_add_epi32(sums, _mm256_madd_epi16(differences, differences));
}

/// The sum of all 32-bit lanes, those of both halves added first.
uint32_t sum_of_lanes(wide_vec sums) {
    return sum_of_lanes(_mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
}

/// `Bytes` bytes of packed samples, a vector at a time. No lane overflows: it collects at most 32 squares of 10 bits.
template <typename Sample, int Bytes>
[[gnu::flatten]] uint32_t ssd_packed(const Sample* cur, const Sample* ref) {
    wide_vec sums = _mm256_setzero_si256();
    for_each_index<Bytes / 32>([&]<int Index>() {
        const wide_vec a = load_wide(cur + Index * 32 / sizeof(Sample)),
                       b = load_wide(ref + Index * 32 / sizeof(Sample));
        if constexpr (sizeof(Sample) == 1) {
            const wide_vec distances = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
            sums = add_squares(sums, _mm256_unpacklo_epi8(distances, _mm256_setzero_si256()));
            sums = add_squares(sums, _mm256_unpackhi_epi8(distances, _mm256_setzero_si256()));
        } else {
            sums = add_squares(sums, _mm256_sub_epi16(a, b));
        }
    });
    return sum_of_lanes(sums);
}

/// level_lengths: eight levels a vector as 32-bit floats, whose exponent gives the width of each magnitude.
template <int Count>
int level_cost(const int16_t* levels, int first) {
    uint64_t nonzero = 0;  // a bit for each level that is not 0, the first lowest
    wide_vec total = _mm256_setzero_si256();
    for_each_index<Count / 8>([&]<int Part>() {
        vec words = load(levels + 8 * Part);
        if (Part == 0 && first) words = _mm_and_si128(words, _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
        const wide_vec values = _mm256_cvtepi16_epi32(words);
        const wide_vec zeros = _mm256_cmpeq_epi32(values, _mm256_setzero_si256());
        nonzero |= uint64_t{~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(zeros))) & 0xFF} << 8 * Part;
        const wide_vec as_float = _mm256_castps_si256(_mm256_cvtepi32_ps(values));
        const wide_vec exponent = _mm256_and_si256(_mm256_srli_epi32(as_float, 23), _mm256_set1_epi32(0xFF));
        // 4 * (exponent - 126) + 2 where the level is not 0.
        const wide_vec cost = _mm256_sub_epi32(_mm256_slli_epi32(exponent, 2), _mm256_set1_epi32(4 * 126 - 2));
        total = _mm256_add_epi32(total, _mm256_andnot_si256(zeros, cost));
    });
    return level_cost_total(nonzero, static_cast<int>(sum_of_lanes(total)), first);
}

/// The eight SADs of ring_group for 8 or 16 8-bit samples a row, four or two rows a vector. Each vector of rows of the
/// macroblock buffer's block is read once for all eight.
template <int Width, bool Averaged>
[[gnu::flatten]] void sad_ring(const uint8_t* mb, const uint8_t* planes, const ring_offsets& first,
                               const ring_offsets& second, int rows, ring_sads& sads) {
    constexpr int rows_per_vector = 32 / Width;
    wide_vec sums[8];
    for (wide_vec& sum : sums) sum = _mm256_setzero_si256();
    for (int y = 0; y < rows;
         y += rows_per_vector, mb += 16 * rows_per_vector, planes += rows_per_vector * hpel_stride) {
        // Two rows of 16 of the buffer lie side by side.
        const wide_vec block = Width == 16 ? load_wide(mb) : rows_of<Width>(mb, 16);
        for_each_index<8>([&]<int I>() {
            wide_vec prediction = rows_of<Width>(planes + first[I], hpel_stride);
            if constexpr (Averaged) {
                prediction = _mm256_avg_epu8(prediction, rows_of<Width>(planes + second[I], hpel_stride));
            }
            sums[I] = _mm256_add_epi32(sums[I], _mm256_sad_epu8(block, prediction));
        });
    }
    // Each sum lies in the low halves of four 64-bit lanes, and needs fewer than 32 bits: two sums go to a lane, and
    // the lanes of four are added up.
    const auto four_totals = [&](int from) {
        const wide_vec pair01 = _mm256_or_si256(sums[from], _mm256_slli_epi64(sums[from + 1], 32));
        const wide_vec pair23 = _mm256_or_si256(sums[from + 2], _mm256_slli_epi64(sums[from + 3], 32));
        const wide_vec halves =
            _mm256_add_epi32(_mm256_unpacklo_epi64(pair01, pair23), _mm256_unpackhi_epi64(pair01, pair23));
        return _mm_add_epi32(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
    };
    store(sads.data(), four_totals(0));
    store(sads.data() + 4, four_totals(4));
}

template <int Width>
void sad_ring_plain(const uint8_t* mb, const uint8_t* planes, const ring_offsets& first, int rows, ring_sads& sads) {
    sad_ring<Width, false>(mb, planes, first, first, rows, sads);
}

template <typename Sample>
void bind_packed_ssd(kernel_set<Sample>& set) {
    set.kp_ssd.packed[width_8] = ssd_packed<Sample, 64 * sizeof(Sample)>;
    set.kp_ssd.packed[width_16] = ssd_packed<Sample, 256 * sizeof(Sample)>;
}

/// The SATDs of four modes of a 4x4 block in the four 32-bit lanes, two modes a vector.
struct wide_satds_of {
    template <int First, int Second, int Third, int Fourth>
    static vec modes(const filtered_edge<4, -4>& edge, vec src) {
        const wide_vec block = _mm256_broadcastsi128_si256(src);
        const auto two_modes = [&](vec low, vec high) {
            return satd_of_narrow_tiles(block, _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
        };
        const wide_vec first_second = two_modes(edge.predict<First>(), edge.predict<Second>());
        const wide_vec third_fourth = two_modes(edge.predict<Third>(), edge.predict<Fourth>());
        // Each lane: its two modes' sums, twice over.
        const wide_vec sums = _mm256_hadd_epi32(_mm256_hadd_epi32(first_second, third_fourth),
                                                _mm256_hadd_epi32(first_second, third_fourth));
        return _mm_unpacklo_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    }
};

}  // namespace

void bind_avx2_metrics(kernel_pointers& kernels) {
    kernels.narrow.kp_ipred_satd4x4 = ipred_costs4x4<wide_satds_of>;
    bind_wide_satd(kernels);
    bind_packed_ssd(kernels.narrow);
    bind_packed_ssd(kernels.wide);
    kernels.narrow.kp_level_cost = kernels.wide.kp_level_cost = {level_cost<16>, level_cost_from_zero<level_cost<64>>};
    ring_group<uint8_t>& ring = kernels.narrow.kp_sad_ring;
    ring.plain[width_8] = sad_ring_plain<8>;
    ring.plain[width_16] = sad_ring_plain<16>;
    ring.average[width_8] = sad_ring<8, true>;
    ring.average[width_16] = sad_ring<16, true>;
    kernel_set<uint16_t>& set = kernels.wide;
    set.kp_sad_mb[partition_shape_of(16, 8)] = sad_mb_16x8;
    set.kp_sad_mb[partition_shape_of(16, 16)] = sad_mb_16x16;
    set.kp_sad_mb_at[partition_shape_of(16, 8)] = sad_mb_at<uint16_t, sad_mb_16x8>;
    set.kp_sad_mb_at[partition_shape_of(16, 16)] = sad_mb_at<uint16_t, sad_mb_16x16>;
    set.kp_sad_mb_min = sad_mb_min<uint16_t, sad_and_lower>;
    set.kp_sad_mb_min_at = sad_mb_min_at<uint16_t, sad_and_lower>;
}

}  // namespace quarnel
