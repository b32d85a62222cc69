// SSE2 intra prediction (H.264 8.3).
#include "kernels/simd/intra_directional.h"

namespace quarnel {
namespace {

/// Doubles each `Unit` bytes of the low or high half.
template <int Unit, bool High>
vec doubled(vec v) {
    // Interleaving a vector with itself puts two copies of each unit side by side, which makes
    // units of twice the size.
    if constexpr (Unit == 1) return High ? _mm_unpackhi_epi8(v, v) : _mm_unpacklo_epi8(v, v);
    if constexpr (Unit == 2) return High ? _mm_unpackhi_epi16(v, v) : _mm_unpacklo_epi16(v, v);
    if constexpr (Unit == 4) return High ? _mm_unpackhi_epi32(v, v) : _mm_unpacklo_epi32(v, v);
    return High ? _mm_unpackhi_epi64(v, v) : _mm_unpacklo_epi64(v, v);
}

/// Repeats each of the first `Count` units of `Unit` bytes until it fills `Span` bytes, and stores them in turn.
template <int Unit, int Count, int Span>
void store_repeated(void* to, vec units) {
    auto* bytes = static_cast<uint8_t*>(to);
    // The recursion ends when a unit fills a vector, or when the units, each already `Span` bytes
    // long, lie packed in one. For 8-bit 4x4 rows, four units of one byte grow to four of 4 bytes,
    // and a single store writes the block.
    if constexpr (Unit == vec_bytes || Unit == Span) {
        for_each_index<Count * Span / vec_bytes>([&]<int I>() { store(bytes + I * vec_bytes, units); });
    } else if constexpr (Unit * Count < vec_bytes) {
        // The units do not fill the vector yet, so doubling the low half keeps all of them and
        // their count stays the same.
        store_repeated<2 * Unit, Count, Span>(to, doubled<Unit, false>(units));
    } else {
        // The vector is full, so doubling needs two vectors. The low half holds the first Count /
        // 2 units, whose output takes Count / 2 * Span bytes, and the rest follows there.
        store_repeated<2 * Unit, Count / 2, Span>(to, doubled<Unit, false>(units));
        store_repeated<2 * Unit, Count / 2, Span>(bytes + Count / 2 * Span, doubled<Unit, true>(units));
    }
}

template <typename Sample, int Width, int Height>
[[gnu::flatten]] void ipred_v(Sample* dst, const Sample* top, const Sample*, int) {
    using pieces = row_pieces<Sample, Width>;
    const vec first = load<pieces::bytes>(top);
    if constexpr (pieces::count == 1) {
        // The whole row is one unit, repeated `Height` times. This works because the rows of the
        // block lie in `dst` without gaps.
        store_repeated<pieces::bytes, 1, Height * pieces::bytes>(dst, first);
    } else {
        const vec second = load(top + pieces::samples);
        for_each_index<Height>([&]<int Y>() { store_words(dst + Y * Width, first, second); });
    }
}

template <typename Sample, int Width, int Height>
[[gnu::flatten]] void ipred_h(Sample* dst, const Sample*, const Sample* left, int) {
    using pieces = row_pieces<Sample, Height>;
    // Each load takes as many left samples as fit a vector, and each sample is spread over one row
    // of `Width`.
    for (int y = 0; y < Height; y += pieces::samples) {
        store_repeated<sizeof(Sample), pieces::samples, Width * sizeof(Sample)>(dst + y * Width,
                                                                                load<pieces::bytes>(left + y));
    }
}

template <typename Sample, int Size>
[[gnu::flatten]] void ipred_dc(Sample* dst, const Sample* top, const Sample* left, int) {
    using pieces = row_pieces<Sample, Size>;
    vec sums = _mm_setzero_si128();
    for (int i = 0; i < Size; i += pieces::samples) {
        for (const vec side : {load<pieces::bytes>(top + i), load<pieces::bytes>(left + i)}) {
            // For bytes, the sum of absolute differences from zero adds up each group of eight
            // samples. Wider samples are added word by word and folded below.
            sums = add(sums, is_narrow<Sample> ? _mm_sad_epu8(side, _mm_setzero_si128()) : side);
        }
    }
    // The whole sum fits a word: fold it into the first one.
    if constexpr (pieces::bytes == vec_bytes) sums = add(sums, high_half(sums));
    if constexpr (!is_narrow<Sample>) {
        sums = add(sums, _mm_srli_epi64(sums, 32));
        sums = add(sums, _mm_srli_epi32(sums, 16));
    }
    // There are 2 * Size samples, so `Size` is the rounding half and the shift has to be 3, 4 or 5
    // for sizes 4, 8 and 16. Only the first sample of `mean` is used afterwards.
    const vec mean = _mm_srli_epi16(add(sums, words(Size)), 3 + width_code_of(Size));
    store_repeated<sizeof(Sample), 1, Size * Size * sizeof(Sample)>(dst, mean);
}

// The second argument is not an edge here but four finished values, one for each 4x4 quarter: top
// left, top right, bottom left, bottom right. Doubling twice makes each four samples wide, and
// each pair of quarters is then repeated over four rows.
template <typename Sample>
[[gnu::flatten]] void ipred_chroma8x8_dc(Sample* dst, const Sample* values, const Sample*, int) {
    constexpr int unit = sizeof(Sample), row_bytes = 8 * unit;
    const vec pairs = doubled<unit, false>(load<4 * unit>(values));
    if constexpr (is_narrow<Sample>) {
        store_repeated<row_bytes, 2, 4 * row_bytes>(dst, doubled<2 * unit, false>(pairs));
    } else {
        store_repeated<row_bytes, 1, 4 * row_bytes>(dst, doubled<2 * unit, false>(pairs));
        store_repeated<row_bytes, 1, 4 * row_bytes>(dst + 4 * 8, doubled<2 * unit, true>(pairs));
    }
}

// Weighted differences around the sample at half - 1, which is itself left out. For Size 16,
// side[8..15] get weights 1..8 and side[-1..6] get 8..1. The corner must therefore be readable at
// side[-1] of both edges.
template <int Size, typename Sample>
int side_slope(const Sample* side) {
    constexpr int half = Size / 2;
    const vec rising = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8);
    const vec after = _mm_madd_epi16(load_words<half>(side + half), rising);
    const vec before = _mm_madd_epi16(load_words<half>(side - 1), subtract(words(half + 1), rising));
    return intra::plane_slope<Size>(static_cast<int32_t>(sum_of_lanes(_mm_sub_epi32(after, before))));
}

template <typename Sample, int Width, int Height>
[[gnu::flatten]] void ipred_plane(Sample* dst, const Sample* top, const Sample* left, int max) {
    const int b = side_slope<Width>(top), c = side_slope<Height>(left);
    // The plane at column 0, row 0, scaled by 32. The + 1 inside the brackets becomes 16, the
    // rounding half for the final shift by 5. `b` is the step per column and `c` the step per row.
    const int origin = 16 * (left[Height - 1] + top[Width - 1] + 1) - b * (Width / 2 - 1) - c * (Height / 2 - 1);
    // Sixteen samples to a step: one row, or two.
    const int second_half = Width == 16 ? 8 * b : c, step = Width == 16 ? c : 2 * c;
    Sample* const end = dst + Width * Height;
    if constexpr (is_narrow<Sample>) {
        vec low = add(words(origin), _mm_mullo_epi16(words(b), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
        for (; dst < end; dst += 16, low = add(low, words(step))) {
            store_words(dst, _mm_srai_epi16(low, 5), _mm_srai_epi16(add(low, words(second_half)), 5));
        }
    } else {
        // Wider samples need 32-bit sums: with 10-bit samples 16 * (1023 + 1023 + 1) is 32752,
        // which leaves a signed word almost no room for the slopes. The result is clipped to
        // 0..max, as the plane can run past the sample range.
        const auto eight_from = [=](vec first) {
            const vec second = _mm_add_epi32(first, _mm_set1_epi32(4 * b));
            return clip_words(_mm_packs_epi32(_mm_srai_epi32(first, 5), _mm_srai_epi32(second, 5)), words(max));
        };
        vec low = _mm_setr_epi32(origin, origin + b, origin + 2 * b, origin + 3 * b);
        for (; dst < end; dst += 16, low = _mm_add_epi32(low, _mm_set1_epi32(step))) {
            store_words(dst, eight_from(low), eight_from(_mm_add_epi32(low, _mm_set1_epi32(second_half))));
        }
    }
}

/// Filters eight samples, given the one before and the one after them.
vec smoothed(int before, vec samples, int after) {
    // Shifting by one word lines up each sample's neighbour with it, and the inserted word fills
    // the gap at the end.
    return three_tap(_mm_insert_epi16(_mm_slli_si128(samples, 2), before, 0), samples,
                     _mm_insert_epi16(_mm_srli_si128(samples, 2), after, 7));
}

template <typename Sample>
void ipred_8x8_refsmooth(Sample* top, Sample* left, bool has_corner, bool has_top, bool has_left) {
    const int corner = top[-1];
    // Saved before the edges are overwritten, because the corner filter needs unfiltered
    // neighbours. A missing side is replaced by the corner: without left it becomes (top[0] + 3 *
    // corner + 2) >> 2.
    const int first_top = has_top ? top[0] : corner, first_left = has_left ? left[0] : corner;
    if (has_top) {
        // Both halves are computed before the store, so the second still sees the unfiltered
        // top[7]. All sixteen top samples must be filled in beforehand. top[15] stands in for the
        // sample after it, and top[0] for a missing corner.
        store_words(top, smoothed(has_corner ? corner : first_top, load_words(top), top[8]),
                    smoothed(top[7], load_words(top + 8), top[15]));
    }
    if (has_left) {
        const vec column = smoothed(has_corner ? corner : first_left, load_words(left), left[7]);
        // Writes exactly eight samples, so nothing after left[7] is touched.
        store<8 * sizeof(Sample)>(left, is_narrow<Sample> ? _mm_packus_epi16(column, column) : column);
    }
    // The corner is kept in both arrays, so both copies are updated.
    if (has_corner) top[-1] = left[-1] = static_cast<Sample>((first_top + 2 * corner + first_left + 2) >> 2);
}

template <typename Sample, int Size>
void bind_flat_modes(auto& modes) {
    modes[intra::vertical] = ipred_v<Sample, Size, Size>;
    modes[intra::horizontal] = ipred_h<Sample, Size, Size>;
    modes[intra::dc] = ipred_dc<Sample, Size>;
}

template <typename Sample>
void bind(kernel_set<Sample>& set) {
    bind_flat_modes<Sample, 4>(set.kp_ipred_4x4);
    bind_flat_modes<Sample, 8>(set.kp_ipred_8x8);
    bind_flat_modes<Sample, 16>(set.kp_ipred_16x16);
    bind_directional(set);
    set.kp_ipred_16x16[intra::plane] = ipred_plane<Sample, 16, 16>;
    set.kp_ipred_8x8_refsmooth = ipred_8x8_refsmooth<Sample>;
    for_each_index<3>([&]<int I>() {
        constexpr auto format = static_cast<chroma_format>(1 + I);
        constexpr int width = chroma_mb_width(format), height = chroma_mb_height(format);
        auto& modes = set.kp_ipred_chroma[1 + I];
        // Chroma modes are ordered DC, horizontal, vertical, plane, unlike the luma tables. For
        // formats other than 4:2:0 the DC entry keeps whatever kernel was set before this call.
        modes = {format == chroma_format::yuv420 ? ipred_chroma8x8_dc<Sample> : modes[0],
                 ipred_h<Sample, width, height>, ipred_v<Sample, width, height>, ipred_plane<Sample, width, height>};
    });
}

}  // namespace

void bind_sse2_intra(kernel_pointers& kernels) {
    bind(kernels.narrow);
    bind(kernels.wide);
}

}  // namespace quarnel
