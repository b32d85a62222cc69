// SSE2 copying, averaging and weighting.
#include "kernels/simd/block_reader.h"

namespace quarnel {
namespace {

/// Writes `convert` of every piece of a block, four rows to a step.
template <int Width, typename Sample>
void write_block(Sample* dst, ptrdiff_t dst_stride, auto src, int rows, auto convert) {
    using pieces = row_pieces<Sample, Width>;
    // `rows` has to be a multiple of 4: with 6, 8 rows would be written. `src` is a copy, so
    // advancing it does not reach the caller.
    for (; rows > 0; rows -= 4, dst += 4 * dst_stride, skip_rows(src, 4)) {
        for_each_index<4 * pieces::count>([&]<int I>() {
            // Pieces go along a row before the next row starts. With two pieces of 8 samples to a
            // row, I = 3 gives x = 8, y = 1.
            constexpr int x = I % pieces::count * pieces::samples, y = I / pieces::count;
            store<pieces::bytes>(dst + y * dst_stride + x, convert(read_at<pieces::bytes>(src, y * src.stride + x)));
        });
    }
}

// For plain copies and averages alike, since read_at has already averaged the samples of an
// averaged_block.
constexpr auto unchanged = [](vec samples) { return samples; };

// Copies whole vectors with no regard to rows, as both blocks have a stride of `Width`: a 4x4
// block of 8-bit samples is a single vector. The source has to be aligned to 16 bytes, and the
// blocks must not overlap.
template <typename Sample, int Width>
[[gnu::flatten]] void copy_packed(Sample* __restrict dst, const Sample* src) {
    for_each_index<Width * Width * sizeof(Sample) / vec_bytes>([&]<int I>() {
        store(dst + I * vec_bytes / sizeof(Sample), read_vector<Width, I>(packed_block<Sample, Width>{src}));
    });
}

template <typename Sample, int Width>
[[gnu::flatten]] void copy_strided(Sample* dst, const Sample* src, int dst_stride, int src_stride, int rows) {
    write_block<Width>(dst, dst_stride, plain_block<Sample>{src, src_stride}, rows, unchanged);
}

template <typename Sample, int Width>
[[gnu::flatten]] void copy_wxh_avg(Sample* dst, const Sample* src0, const Sample* src1, int dst_stride, int src_stride,
                                   int rows) {
    write_block<Width>(dst, dst_stride, averaged_block<Sample>{src0, src1, src_stride}, rows, unchanged);
}

/// Weights the first `Bytes` of a vector of samples.
template <typename Sample, int Bytes>
class weigher {
public:
    // 8-bit samples are multiplied by the weight alone and take `rounding_` separately; wider ones
    // use pairs of weight and rounding. The shift sits in the low lane, where the SSE2 shifts take
    // their count from. `max_` serves the wide form, as packing to bytes already clips to 255.
    weigher(const sample_weighting& weighting, int max)
        : factor_(is_narrow<Sample> ? words(weighting.weight) : word_pairs(weighting.weight, weighting.rounding)),
          rounding_(words(weighting.rounding)),
          shift_(_mm_cvtsi32_si128(weighting.shift)),
          offset_(words(weighting.offset)),
          max_(words(max)) {}

    vec operator()(vec samples) const {
        if constexpr (is_narrow<Sample>) {
            const vec low = weigh_narrow(widen_low(samples));
            // A piece shorter than a vector has all its samples in the low half, so the high half
            // is not computed and `low` just fills the place.
            return _mm_packus_epi16(low, Bytes == vec_bytes ? weigh_narrow(widen_high(samples)) : low);
        } else {
            const vec low = scale_wide(_mm_unpacklo_epi16(samples, words(1)));
            const vec high = Bytes == vec_bytes ? scale_wide(_mm_unpackhi_epi16(samples, words(1))) : low;
            // Both the packing and the addition saturate, so a large result stays large until the
            // clip instead of wrapping to a negative one.
            return clip_words(_mm_adds_epi16(_mm_packs_epi32(low, high), offset_), max_);
        }
    }

private:
    // Product and rounding have to fit a signed word, because only the low 16 bits are kept: 255 *
    // 127 + 64 = 32449 does. The offset comes after the shift: sample 100, weight 40, rounding 16,
    // shift 5 and offset 3 give 4016 >> 5 = 125, then 128.
    vec weigh_narrow(vec samples) const {
        return _mm_adds_epi16(_mm_sra_epi16(add(_mm_mullo_epi16(samples, factor_), rounding_), shift_), offset_);
    }

    /// Each sample is paired with a 1, which takes in the rounding.
    vec scale_wide(vec pairs) const { return _mm_sra_epi32(_mm_madd_epi16(pairs, factor_), shift_); }

    vec factor_, rounding_, shift_, offset_, max_;
};

// Works in place. That is sound because each piece is read, weighted and stored at the same
// position before the next one is read.
template <typename Sample, int Width>
[[gnu::flatten]] void wp_block(Sample* block, int rows, int stride, const sample_weighting& weighting, int max) {
    write_block<Width>(block, stride, plain_block<Sample>{block, stride}, rows,
                       weigher<Sample, row_pieces<Sample, Width>::bytes>(weighting, max));
}

template <typename Sample>
[[gnu::flatten]] void wp_row(const Sample* src, Sample* dst, int count, const sample_weighting& weighting, int max) {
    constexpr int per_vector = vec_bytes / sizeof(Sample);
    const weigher<Sample, vec_bytes> weigh(weighting, max);
    int i = 0;
    for (; i + per_vector <= count; i += per_vector) store(dst + i, weigh(load(src + i)));
    // The tail goes through the same weigher, one sample in the lowest lane, so that it gets the
    // same result as a vector would give. The cast drops the other lanes.
    for (; i < count; ++i) dst[i] = static_cast<Sample>(_mm_cvtsi128_si32(weigh(_mm_cvtsi32_si128(src[i]))));
}

// Copies forwards, so a `dst` that overlaps `src` from above could overwrite bytes not yet read. A
// size of 0 copies nothing.
void copy_mem_sse2(void* dst, const void* src, size_t size) {
    constexpr int run = 8;
    auto* to = static_cast<uint8_t*>(dst);
    auto* from = static_cast<const uint8_t*>(src);
    // Runs of 128 bytes, then single vectors, then bytes: 200 bytes are one run, four vectors and
    // 8 bytes. The size is tested before it is reduced, so the unsigned value cannot wrap here.
    for (; size >= run * vec_bytes; size -= run * vec_bytes, to += run * vec_bytes, from += run * vec_bytes) {
        vec pieces[run];
        for_each_index<run>([&]<int I>() { pieces[I] = load(from + I * vec_bytes); });
        for_each_index<run>([&]<int I>() { store(to + I * vec_bytes, pieces[I]); });
    }
    for (; size >= vec_bytes; size -= vec_bytes, to += vec_bytes, from += vec_bytes) store(to, load(from));
    while (size-- > 0) *to++ = *from++;
}

}  // namespace

void bind_sse2_blockcopy(kernel_pointers& kernels) {
    const auto bind = []<typename Sample>(kernel_set<Sample>& set) {
        for_each_index<3>([&]<int Code>() {
            constexpr int width = width_of<Code>;
            set.kp_copy.packed[Code] = copy_packed<Sample, width>;
            set.kp_copy.strided[Code] = copy_strided<Sample, width>;
            set.kp_copy.average[Code] = copy_wxh_avg<Sample, width>;
            set.kp_wp_block[Code] = wp_block<Sample, width>;
        });
        set.kp_wp_row = wp_row<Sample>;
    };
    bind(kernels.narrow);
    bind(kernels.wide);
    // Belongs to the whole table instead of a sample type, because it counts in bytes.
    kernels.kp_copy_mem = copy_mem_sse2;
}

}  // namespace quarnel
