// Readers of packed integer YUV: YUY2, UYVY, VUYA and v210.
#include "convert/plane_writers.h"
#include "convert/simd/v210_runs.h"
#include "convert/simd/vuya_runs.h"
#include "convert/simd/yuv422_runs.h"

namespace quarnel {
namespace {

using chroma_codes = cb_cr<int>;

/// What the readers of 8-bit YUV share: deeper pictures get the source's codes shifted left.
template <SampleType Sample>
class byte_reader {
public:
    using sample = Sample;

    // The shift is 0 for an 8-bit picture and 2 for a 10-bit one.
    explicit byte_reader(int bit_depth) : shift_(bit_depth - 8) {}

protected:
    // Decided by the sample type and not by the depth, so it can select code and formats at
    // compile time.
    static constexpr bool deep = sizeof(Sample) > 1;

    // At 10 bits code 235 becomes 235 << 2 = 940.
    int widen(int code) const { return deep ? code << shift_ : code; }

private:
    int shift_;
};

/// 4:2:2 in four bytes a pair: the luma bytes come first (YUY2) or second (UYVY) in each pixel.
template <SampleType Sample, int LumaByte>
struct interleaved_reader : byte_reader<Sample> {
    using byte_reader<Sample>::byte_reader;
    using byte_reader<Sample>::deep;
    using byte_reader<Sample>::widen;

    // write_planes takes chroma by field only if this flag is set and the job is interlaced, so
    // deeper pictures pair adjacent rows even when interlaced.
    static constexpr packed_format format{.group_bytes = 4, .centred = true, .by_field = !deep};
    // Chroma fills the bytes that luma leaves: Cb and Cr are bytes 1 and 3 for YUY2, 0 and 2 for
    // UYVY.
    static constexpr int cb_byte = 1 - LumaByte;
    static constexpr int cr_byte = cb_byte + 2;

    // Luma is final here, but chroma stays in source codes, because chroma() has to average two
    // rows before it widens.
    std::array<pixel_pair<chroma_codes>, 1> read(const uint8_t* pair) const {
        return {{{widen(pair[LumaByte]), widen(pair[LumaByte + 2]), {pair[cb_byte], pair[cr_byte]}}}};
    }

    /// A last pixel on its own has no Cr, and borrows that of the pair before it.
    static void stage_tail(uint8_t* pair, const uint8_t* tail, int /*pixels*/, bool starts_row) {
        // These two bytes are all that the row still has: one luma and the Cb. The right luma
        // stays 0 from read_tail's cleared group, and write_rows does not store it.
        std::memcpy(pair, tail, format.group_bytes / 2);
        // The index is negative: tail[-1] for YUY2, tail[-2] for UYVY. In a row of one pixel there
        // is no pair to borrow from, so Cr is neutral.
        pair[cr_byte] = starts_row ? uint8_t{neutral_chroma} : tail[cr_byte - format.group_bytes];
    }

    cb_cr<int> chroma(chroma_codes codes) const { return {widen(codes.cb), widen(codes.cr)}; }

    cb_cr<int> chroma(chroma_codes upper, chroma_codes lower) const {
        // 8-bit means round down and deeper ones round up. Codes 100 and 101 give 100 at 8 bits,
        // but 101 and then 404 at 10 bits. Kernels convert other parts of the same rows, so a
        // change here has to be matched there.
        constexpr int rounding = deep ? 1 : 0;
        return {widen((upper.cb + lower.cb + rounding) >> 1), widen((upper.cr + lower.cr + rounding) >> 1)};
    }
};

template <SampleType Sample>
using yuy2 = interleaved_reader<Sample, 0>;
template <SampleType Sample>
using uyvy = interleaved_reader<Sample, 1>;

/// The chroma of a pair is the sum of both pixels' codes.
template <SampleType Sample>
struct vuya : byte_reader<Sample> {
    using byte_reader<Sample>::byte_reader;
    using byte_reader<Sample>::deep;
    using byte_reader<Sample>::widen;

    // The order is that of the bytes in memory, and the last enumerator thereby counts them: 4.
    enum { v, u, y, a, pixel_bytes };
    static constexpr packed_format format{.group_bytes = 2 * pixel_bytes, .centred = true, .by_field = !deep};

    // Keeping sums puts off the rounding until chroma() knows how many pixels it averages. A last
    // pixel on its own is doubled by read_tail, so U = 90 sums to 180 and comes back as 90.
    std::array<pixel_pair<chroma_codes>, 1> read(const uint8_t* left) const {
        const uint8_t* right = left + pixel_bytes;
        return {{{widen(left[y]), widen(right[y]), {left[u] + right[u], left[v] + right[v]}}}};
    }

    cb_cr<int> chroma(chroma_codes sums) const { return {widen((sums.cb + 1) >> 1), widen((sums.cr + 1) >> 1)}; }

    // Widens before it divides, unlike the 4:2:2 form, so the fraction survives in deeper samples.
    // A sum of 402, a mean of 100.5, gives (1608 + 2) >> 2 = 402 at 10 bits, and 101 at 8 bits.
    cb_cr<int> chroma(chroma_codes upper, chroma_codes lower) const {
        return {(widen(upper.cb + lower.cb) + 2) >> 2, (widen(upper.cr + lower.cr) + 2) >> 2};
    }
};

/// Four little-endian words of three 10-bit codes each hold Cb Y Cr Y three times over.
template <SampleType Sample, int BitDepth>
struct v210 {
    using sample = Sample;
    // Neither centred nor by field: a source that is too large shows its corner, and interlaced
    // chroma comes from adjacent rows.
    static constexpr packed_format format{.group_bytes = 16, .group_pixels = 6};
    static constexpr int code_bits = 10;

    // The depth is fixed by the template, so the callers must pick the instantiation that matches
    // the job.
    explicit v210(int /*bit_depth*/) {}

    std::array<pixel_pair<chroma_codes>, 3> read(const uint8_t* group) const {
        // Code 7 is in word 7 / 3 = 2, shifted down by 7 % 3 * 10 = 10 bits. The mask drops the
        // codes above it and the two spare bits at the top.
        const auto code = [group](int index) {
            uint32_t word;
            std::memcpy(&word, group + index / 3 * sizeof word, sizeof word);
            return static_cast<int>(word >> index % 3 * code_bits) & max_sample_value(code_bits);
        };
        // Pairs straddle words: the one that starts at code 4 uses codes 4 to 7, from words 1 and
        // 2. That is why a group cannot be split.
        const auto pair = [&](int first) -> pixel_pair<chroma_codes> {
            return {mean<1>(code(first + 1)), mean<1>(code(first + 3)), {code(first), code(first + 2)}};
        };
        return {pair(0), pair(4), pair(8)};
    }

    // Copies only the words that the remaining pixels need, so nothing past the row's end is read;
    // the others stay zero. `pixels` is 1 to 5, within the table's six entries.
    static void stage_tail(uint8_t* group, const uint8_t* tail, int pixels, bool /*starts_row*/) {
        static_assert(v210_words_holding_pixels.size() == static_cast<size_t>(format.group_pixels));
        std::memcpy(group, tail, v210_words_holding_pixels[pixels] * sizeof(uint32_t));
    }

    cb_cr<int> chroma(chroma_codes codes) const { return {mean<1>(codes.cb), mean<1>(codes.cr)}; }

    cb_cr<int> chroma(chroma_codes upper, chroma_codes lower) const {
        return {mean<2>(upper.cb + lower.cb), mean<2>(upper.cr + lower.cr)};
    }

    /// The rounded mean of one or two codes at the picture's depth. The highest codes would round up out of range.
    template <int Count>
    static int mean(int sum) {
        // One code into 8 bits is divided by 4, two codes by 8. At 10 bits a single code is
        // divided by 1 and passes unchanged.
        constexpr int divisor = Count << (code_bits - BitDepth);
        // Code 1023 into 8 bits gives (1023 + 2) / 4 = 256, which the limit brings back to 255.
        return std::min(static_cast<int>((static_cast<unsigned>(sum) + divisor / 2) / divisor),
                        max_sample_value(BitDepth));
    }
};

template <chroma_format Format>
void convert_v210(const convert_job& job) {
    // Has to come first: convert_packed knows only 8-bit and deeper, and would give a 9-bit
    // picture the 10-bit reader, whose samples reach 1023.
    if (job.bit_depth == 9) return write_planes<Format, v210<uint16_t, 9>>(job);
    convert_packed<Format, v210<uint8_t, 8>, v210<uint16_t, 10>>(job);
}

/// 10-bit pictures, AVC-Intra's, and 8-bit ones take the kernels of their depth; 9-bit ones stay portable.
template <chroma_format Format, typename Kernels10, typename Kernels8>
void convert_v210_with(const convert_job& job) {
    // The kernels wrap the portable reader of the same depth, which finishes the groups they leave
    // and the tail of the row.
    if (job.bit_depth == 8) return write_planes<Format, typename Kernels8::template reader<v210<uint8_t, 8>>>(job);
    if (job.bit_depth != 10) return convert_v210<Format>(job);
    write_planes<Format, typename Kernels10::template reader<v210<uint16_t, 10>>>(job);
}

using ssse3 = kernel_list<cvt_v210_run_ssse3>;
using avx2 = kernel_list<cvt_v210_run_avx2, cvt_v210_run_ssse3>;
using ssse3_8 = kernel_list<cvt_v210_run_8_ssse3>;
using avx2_8 = kernel_list<cvt_v210_run_8_avx2, cvt_v210_run_8_ssse3>;

/// The YUY2 and UYVY kernels of an instruction set into 8-bit and into deeper samples, each followed by those that take
/// what its blocks leave.
struct ssse3_yuv422 {
    template <int LumaByte, typename Sample>
    using kernels = kernel_list<cvt_yuv422_run_ssse3<LumaByte, Sample>>;
};
struct avx2_yuv422 {
    // The order of the list is the order of the calls, each starting where the last one stopped.
    // With SSSE3 first, AVX2 would get only its leftovers.
    template <int LumaByte, typename Sample>
    using kernels = kernel_list<cvt_yuv422_run_avx2<LumaByte, Sample>, cvt_yuv422_run_ssse3<LumaByte, Sample>>;
};

/// 8-bit 4:2:0 pictures and 10-bit ones take the kernels of their depth; 8-bit 4:2:2, which the compiler vectorises,
/// and 9-bit pictures stay portable.
template <chroma_format Format, int LumaByte, typename InstructionSet>
void convert_yuv422_with(const convert_job& job) {
    using narrow = interleaved_reader<uint8_t, LumaByte>;
    using deep = interleaved_reader<uint16_t, LumaByte>;
    using kernels = typename InstructionSet::template kernels<LumaByte, uint8_t>;
    using deep_kernels = typename InstructionSet::template kernels<LumaByte, uint16_t>;
    // An interlaced job needs no kernel of its own: write_420 chooses the two rows, and the kernel
    // just receives their pointers.
    if (job.bit_depth == 8 && Format == chroma_format::yuv420) {
        return write_planes<Format, typename kernels::template reader<narrow>>(job);
    }
    if (job.bit_depth == 10) return write_planes<Format, typename deep_kernels::template reader<deep>>(job);
    convert_packed<Format, narrow, deep>(job);
}

// The uint16_t kernel is not told the depth, and convert_packed_with calls it for 10-bit pictures
// only.
template <chroma_format Format>
void convert_vuya_avx2(const convert_job& job) {
    convert_packed_with<Format, vuya<uint8_t>, vuya<uint16_t>, kernel_list<cvt_vuya_run_avx2<uint8_t>>,
                        kernel_list<cvt_vuya_run_avx2<uint16_t>>>(job);
}

// Byte of the first luma in a pair, passed as LumaByte; it must agree with the aliases yuy2 and
// uyvy.
constexpr int yuy2_luma = 0;
constexpr int uyvy_luma = 1;

using enum chroma_format;

}  // namespace

// clang-format off
void cvt_yuy2_to_400(const convert_job& job) { convert_packed<monochrome, yuy2<uint8_t>>(job); }
void cvt_yuy2_to_420(const convert_job& job) { convert_packed<yuv420, yuy2<uint8_t>, yuy2<uint16_t>>(job); }
void cvt_yuy2_to_422(const convert_job& job) { convert_packed<yuv422, yuy2<uint8_t>, yuy2<uint16_t>>(job); }
// Without a deep reader, a picture of more than 8 bits gets the notice.
void cvt_uyvy_to_400(const convert_job& job) { convert_packed<monochrome, uyvy<uint8_t>>(job); }
void cvt_uyvy_to_420(const convert_job& job) { convert_packed<yuv420, uyvy<uint8_t>, uyvy<uint16_t>>(job); }
void cvt_uyvy_to_422(const convert_job& job) { convert_packed<yuv422, uyvy<uint8_t>, uyvy<uint16_t>>(job); }
void cvt_vuya_to_420(const convert_job& job) { convert_packed<yuv420, vuya<uint8_t>, vuya<uint16_t>>(job); }
void cvt_vuya_to_422(const convert_job& job) { convert_packed<yuv422, vuya<uint8_t>, vuya<uint16_t>>(job); }
void cvt_vuya_to_420_avx2(const convert_job& job) { convert_vuya_avx2<yuv420>(job); }
void cvt_vuya_to_422_avx2(const convert_job& job) { convert_vuya_avx2<yuv422>(job); }
// Unlike the 8-bit sources, v210 also has monochrome output for deeper pictures.
void cvt_v210_to_400(const convert_job& job) { convert_v210<monochrome>(job); }
void cvt_v210_to_420(const convert_job& job) { convert_v210<yuv420>(job); }
void cvt_v210_to_422(const convert_job& job) { convert_v210<yuv422>(job); }
void cvt_v210_to_420_ssse3(const convert_job& job) { convert_v210_with<yuv420, ssse3, ssse3_8>(job); }
void cvt_v210_to_422_ssse3(const convert_job& job) { convert_v210_with<yuv422, ssse3, ssse3_8>(job); }
void cvt_v210_to_420_avx2(const convert_job& job) { convert_v210_with<yuv420, avx2, avx2_8>(job); }
void cvt_v210_to_422_avx2(const convert_job& job) { convert_v210_with<yuv422, avx2, avx2_8>(job); }
void cvt_yuy2_to_420_ssse3(const convert_job& job) { convert_yuv422_with<yuv420, yuy2_luma, ssse3_yuv422>(job); }
// Differs from the portable cell at 10 bits only, as do the other 4:2:2 cells for YUY2 and UYVY
// below.
void cvt_yuy2_to_422_ssse3(const convert_job& job) { convert_yuv422_with<yuv422, yuy2_luma, ssse3_yuv422>(job); }
void cvt_uyvy_to_420_ssse3(const convert_job& job) { convert_yuv422_with<yuv420, uyvy_luma, ssse3_yuv422>(job); }
void cvt_uyvy_to_422_ssse3(const convert_job& job) { convert_yuv422_with<yuv422, uyvy_luma, ssse3_yuv422>(job); }
void cvt_yuy2_to_420_avx2(const convert_job& job) { convert_yuv422_with<yuv420, yuy2_luma, avx2_yuv422>(job); }
void cvt_yuy2_to_422_avx2(const convert_job& job) { convert_yuv422_with<yuv422, yuy2_luma, avx2_yuv422>(job); }
void cvt_uyvy_to_420_avx2(const convert_job& job) { convert_yuv422_with<yuv420, uyvy_luma, avx2_yuv422>(job); }
void cvt_uyvy_to_422_avx2(const convert_job& job) { convert_yuv422_with<yuv422, uyvy_luma, avx2_yuv422>(job); }
// clang-format on

}  // namespace quarnel
