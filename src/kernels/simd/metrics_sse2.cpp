// SSE2 distortion metrics, and the level costs of mode decision's rate estimate.
#include "kernels/simd/block_reader.h"
#include "kernels/simd/partition_costs.h"
#include "kernels/simd/satd.h"

namespace quarnel {
namespace {

/// Calls `visit` with each pair of vectors of the first `Rows` rows of two blocks.
template <typename Sample, int Width, int Rows>
void for_each_vector(auto cur, auto prediction, auto visit) {
    // The vector count is a whole division: four rows of 4 8-bit samples make one vector, two rows
    // of 16 16-bit samples make four. Rows that do not fill whole vectors together would lose
    // their remainder.
    for_each_index<Rows * Width * sizeof(Sample) / vec_bytes>(
        [&]<int Index>() { visit(read_vector<Width, Index>(cur), read_vector<Width, Index>(prediction)); });
}

template <typename Sample>
struct sad {
    /// No word overflows: it collects at most 64 differences of 10 bits, or 256 of 8 bits.
    template <int Width>
    static vec partial_sums(auto cur, auto prediction, int rows) {
        // 64 * 1023 = 65472 still fits an unsigned word but not a signed one, so the wide sums
        // must be added up as unsigned, as total_distance does.
        vec sums = _mm_setzero_si128();
        // Each pass reads four rows, so `rows` has to be a multiple of four; zero rows give a zero
        // sum.
        for (; rows > 0; rows -= 4, skip_rows(cur, 4), skip_rows(prediction, 4)) {
            vec step = _mm_setzero_si128();
            for_each_vector<Sample, Width, 4>(cur, prediction,
                                              [&](vec a, vec b) { step = add(step, distances<Sample>(b, a)); });
            sums = add(sums, step);
        }
        return sums;
    }

    template <int Width>
    [[gnu::flatten]] static uint32_t measure(auto cur, auto prediction, int rows) {
        return total_distance<Sample>(partial_sums<Width>(cur, prediction, rows));
    }
};

template <typename Sample>
struct ssd {
    static vec squares(vec a, vec b) {
        if constexpr (is_narrow<Sample>) {
            // One of the two saturated subtractions is 0 in each byte, so the OR is the absolute
            // difference.
            const vec distance = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
            // Splits the bytes into words for the multiply: the distances 3 and 5 lie in one word
            // as 0x0503 and become 3 in `even` and 5 in `odd`.
            const vec even = _mm_and_si128(distance, byte_pairs(-1, 0)), odd = _mm_srli_epi16(distance, 8);
            return _mm_add_epi32(_mm_madd_epi16(even, even), _mm_madd_epi16(odd, odd));
        } else {
            const vec difference = subtract(a, b);
            return _mm_madd_epi16(difference, difference);
        }
    }

    template <int Width>
    [[gnu::flatten]] static uint32_t measure(auto cur, auto prediction, int rows) {
        // Two rows of 8 8-bit samples fill a vector, but rows of 4 need four. `rows` must be a
        // multiple of this step.
        constexpr int step = Width == 8 ? 2 : 4;
        vec sums = _mm_setzero_si128();
        for (; rows > 0; rows -= step, skip_rows(cur, step), skip_rows(prediction, step)) {
            for_each_vector<Sample, Width, step>(cur, prediction,
                                                 [&](vec a, vec b) { sums = _mm_add_epi32(sums, squares(a, b)); });
        }
        return sum_of_lanes(sums);
    }
};

template <typename Sample, int Width, int Height>
[[gnu::flatten]] vec mb_partial_sums(const Sample* mb, const Sample* ref, ptrdiff_t ref_stride) {
    const plain_block<Sample> reference{ref, ref_stride};
    // The buffer has 16 samples a row, so only a block 16 wide lies without gaps; a narrower one
    // has to step over the rest of each row.
    if constexpr (Width == 16) {
        return sad<Sample>::template partial_sums<Width>(packed_block<Sample, 16>{mb}, reference, Height);
    } else {
        return sad<Sample>::template partial_sums<Width>(plain_block<Sample>{mb, 16}, reference, Height);
    }
}

template <typename Sample, int Width, int Height>
[[gnu::flatten]] uint32_t sad_mb(const Sample* mb, const Sample* ref, int ref_stride, quarter_costs&) {
    // Leaves the quarter costs unwritten; of the shapes bound here only sad_mb_16x16 fills them.
    return total_distance<Sample>(mb_partial_sums<Sample, Width, Height>(mb, ref, ref_stride));
}

/// The SADs of two quarters side by side, in the 32-bit lanes 0 and 2.
template <typename Sample>
vec quarter_pair(const Sample* mb, const Sample* ref, ptrdiff_t ref_stride) {
    // The byte SAD adds up each half of a 16-sample row on its own, which already separates the
    // left quarter from the right.
    if constexpr (is_narrow<Sample>) {
        return mb_partial_sums<Sample, 16, 8>(mb, ref, ref_stride);
    } else {
        const vec left = mb_partial_sums<Sample, 8, 8>(mb, ref, ref_stride);
        const vec right = mb_partial_sums<Sample, 8, 8>(mb + 8, ref + 8, ref_stride);
        // Folds each quarter's eight words to four, left ones low and right ones high. A word is
        // then at most 16 * 1023 = 16368, so the signed pair sums are exact.
        const vec sums = pair_sums(add(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right)));
        // Adds each quarter's two lanes and clears the odd ones: lanes of 5 and 7 become 5 and 12,
        // then 12 and 0.
        return _mm_srli_epi64(_mm_add_epi32(sums, _mm_slli_epi64(sums, 32)), 32);
    }
}

template <typename Sample>
[[gnu::flatten]] uint32_t sad_mb_16x16(const Sample* mb, const Sample* ref, int ref_stride, quarter_costs& quarters) {
    const vec top = quarter_pair(mb, ref, ref_stride);
    const vec bottom = quarter_pair(mb + 8 * 16, ref + 8 * ptrdiff_t{ref_stride}, ref_stride);
    store<sizeof(quarters)>(&quarters, quarters_of(top, bottom));
    return sum_of_halves(_mm_add_epi32(top, bottom));
}

/// The lesser of each pair of unsigned words.
vec lower_words(vec so_far, vec costs) {
    // SSE2 has a minimum for signed words only. For 9 and 4 the saturated difference is 5 and 9 -
    // 5 = 4; for 4 and 9 it is 0 and the 4 stays.
    return subtract(so_far, _mm_subs_epu16(so_far, costs));
}

void sad_part_min_sse2(const quarter_costs& quarters, partition_minima& minima) {
    // The minima are read before they are written, so they need a starting value before the first
    // call.
    store(&minima, lower_words(load(&minima), partition_costs(quarters)));
}

/// The SAD of the block at `ref`, its partitions' costs lowering `lowest`; the quarters stay in registers.
template <typename Sample>
uint32_t sad_and_lower(const Sample* mb, const Sample* ref, int ref_stride, vec& lowest) {
    const vec top = quarter_pair(mb, ref, ref_stride);
    const vec bottom = quarter_pair(mb + 8 * 16, ref + 8 * ptrdiff_t{ref_stride}, ref_stride);
    lowest = lower_words(lowest, partition_costs(quarters_of(top, bottom)));
    return sum_of_halves(_mm_add_epi32(top, bottom));
}

/// level_lengths: the levels as 32-bit floats, whose exponent gives the width of each magnitude.
template <int Count>
int level_cost(const int16_t* levels, int first) {
    uint64_t nonzero = 0;  // a bit for each level that is not 0, the first lowest
    vec total = _mm_setzero_si128();
    for_each_index<Count / 8>([&]<int Part>() {
        vec values = load(levels + 8 * Part);
        // A nonzero `first` drops level 0 from both the bit mask and the cost.
        if (Part == 0 && first) values = _mm_and_si128(values, _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
        const vec zero_words = _mm_cmpeq_epi16(values, _mm_setzero_si128());
        // Inverting also sets the bits above the eight levels, and the 0xFF removes them before
        // the shift; otherwise they would mark levels of later parts as nonzero.
        nonzero |= uint64_t{~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(zero_words, zero_words))) & 0xFF}
                   << 8 * Part;
        // Pairing a word with itself puts the level in the upper half of a 32-bit lane, from where
        // the arithmetic shift brings it down with its sign.
        for (const vec half : {_mm_unpacklo_epi16(values, values), _mm_unpackhi_epi16(values, values)}) {
            const vec as_float = _mm_castps_si128(_mm_cvtepi32_ps(_mm_srai_epi32(half, 16)));
            // The mask drops the sign bit, so 5 and -5 both give 129 and cost 4 * 3 + 2 = 14,
            // while 1 gives 127 and costs 6. The conversion is exact for 16-bit levels, so
            // rounding never raises the exponent.
            const vec exponent = _mm_and_si128(_mm_srli_epi32(as_float, 23), _mm_set1_epi32(0xFF));
            // 4 * (exponent - 126) + 2 where the level is not 0, whose exponent is 0.
            const vec cost = _mm_sub_epi32(_mm_slli_epi32(exponent, 2), _mm_set1_epi32(4 * 126 - 2));
            // A zero level would otherwise add 0 - 502.
            total = _mm_add_epi32(total, _mm_and_si128(cost, _mm_cmpgt_epi32(exponent, _mm_setzero_si128())));
        }
    });
    return level_cost_total(nonzero, static_cast<int>(sum_of_lanes(total)), first);
}

template <typename Sample>
void bind(kernel_set<Sample>& set) {
    bind_metric<sad<Sample>>(set.kp_sad);
    bind_ring<sad<Sample>>(set.kp_sad_ring);
    bind_metric<ssd<Sample>>(set.kp_ssd);
    bind_sad_mb<Sample, sad_mb<Sample, 8, 8>, sad_mb<Sample, 8, 16>, sad_mb<Sample, 16, 8>, sad_mb_16x16<Sample>>(set);
    set.kp_sad_part_min = sad_part_min_sse2;
    set.kp_sad_mb_min = sad_mb_min<Sample, sad_and_lower<Sample>>;
    set.kp_sad_mb_min_at = sad_mb_min_at<Sample, sad_and_lower<Sample>>;
    set.kp_level_cost = {level_cost<16>, level_cost_from_zero<level_cost<64>>};
}

}  // namespace

// Some of these entries, such as the level costs, are also set by bind_avx2_metrics; the call that
// runs last decides which kernel stays.
void bind_sse2_metrics(kernel_pointers& kernels) {
    bind(kernels.narrow);
    bind(kernels.wide);
    bind_satd(kernels);
}

}  // namespace quarnel
