// Every residual coder in both forms, held against a naive decoder of its levels.
#include "transform/residual_coders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "transform/naive_decoder.h"

namespace quarnel {
namespace {

// Feeds random and extreme macroblocks to the residual coders and rebuilds each reconstruction
// independently from the emitted levels. A `coder_shape` parameterises the fixture. A test calls
// `configure` first, since jobs and checks read its configuration and tables, then makes a job,
// fills its samples and passes it to `code`. That runs `code_as` under several CPU flags, reduces
// each result to an `outcome`, and checks samples, marks and equality between the forms.
// Individual tests add bounds on the error, the level size and the dropped coefficients.
enum class coder { intra16x16, intra4x4, intra8x8, inter4x4, inter8x8, chroma420, chroma422, chroma444 };

struct coder_shape {
    coder id;
    const char* name;
    int width, height, transform_size;
    chroma_format format;  ///< monochrome for luma

    bool is_chroma() const { return format != chroma_format::monochrome; }
    // Where this holds, the DC levels travel in an array of their own, so position 0 of each 4x4
    // block carries nothing and is skipped when levels are collected.
    bool has_dc() const { return is_chroma() || id == coder::intra16x16; }
    int columns() const { return width / transform_size; }
    int blocks() const { return columns() * (height / transform_size); }
    // Blocks count in raster order and the result is a sample index at stride `width`. Block 5 of
    // a 16-wide shape with 4x4 blocks gives 4 * (1 + 16 * 1) = 68, which is column 4 of row 4.
    int block_origin(int block) const { return transform_size * (block % columns() + width * (block / columns())); }
};

// No shape exceeds 256 samples or 16 blocks; the fixed arrays of `area`, `outcome` and `code_as`
// depend on that.
constexpr coder_shape shapes[] = {
    {coder::intra16x16, "intra16x16", 16, 16, 4, chroma_format::monochrome},
    {coder::intra4x4, "intra4x4", 16, 16, 4, chroma_format::monochrome},
    {coder::intra8x8, "intra8x8", 16, 16, 8, chroma_format::monochrome},
    {coder::inter4x4, "inter4x4", 16, 16, 4, chroma_format::monochrome},
    {coder::inter8x8, "inter8x8", 16, 16, 8, chroma_format::monochrome},
    {coder::chroma420, "chroma420", 8, 8, 4, chroma_format::yuv420},
    {coder::chroma422, "chroma422", 8, 16, 4, chroma_format::yuv422},
    {coder::chroma444, "chroma444", 16, 16, 4, chroma_format::yuv444},
};

using area = std::array<int, 256>;  ///< stride: the width of the shape

// One macroblock to code, with the settings that the coder and the naive decoder must agree on.
struct job {
    coder_shape shape;
    slice_desc slice{};  ///< its QP is that of the macroblock
    bool field = false;
    int component = 0;
    quant_list chroma_list = intra_list;
    area source{}, pred{};

    // Only chroma has a free choice of list; for luma the coder itself implies it.
    quant_list list() const {
        if (shape.is_chroma()) return chroma_list;
        return shape.id == coder::inter4x4 || shape.id == coder::inter8x8 ? inter_list : intra_list;
    }
    int plane() const { return shape.is_chroma() ? 1 + component : 0; }
    int qp_prime() const { return slice.mb_qps(slice.qp)[plane()] + qp_bit_depth_offset(slice.bit_depth); }
    // The 4x4 lists are numbered by list and then by plane, and the 8x8 lists follow from 6.
    // Component 1 of list 1 is plane 2 and so gives 3 * 1 + 2 = 5.
    int scaling_list() const { return shape.transform_size == 8 ? 6 + list() : 3 * list() + plane(); }
};

/// What packing would read: levels that are not marked as coded are 0.
struct outcome {
    area recon{};
    std::array<int16_t, 256> levels{};
    std::array<int16_t, 16> dc{};
    uint32_t cbp = 0, mask = 0;
    bool dc_coded = false;

    // Whole outcomes are compared between forms. Levels in unmarked runs are never copied in, so
    // the forms may leave different leftovers there.
    bool operator==(const outcome&) const = default;
};

// Drives a coder that takes one block at a time over the macroblock. Source and prediction are cut
// out into tightly packed blocks, while the reconstruction is written in place at the block's
// origin. The literal 16 is the stride of a luma area, so this does not suit the 8-wide chroma
// shapes.
template <typename Sample, int Size>
void code_blockwise(const job& work, auto block_coder, Sample* recon, luma_levels& levels,
                    const quant_ctx<Size>& quant) {
    // The marks accumulate over the blocks of a macroblock, so they have to start from zero before
    // the first one.
    levels.cbp = levels.coded_mask = 0;
    levels.dc_coded = false;
    for (int block = 0; block < work.shape.blocks(); ++block) {
        const int origin = work.shape.block_origin(block);
        Sample source[Size * Size], pred[Size * Size];
        for (int i = 0; i < Size * Size; ++i) {
            source[i] = static_cast<Sample>(work.source[origin + i % Size + 16 * (i / Size)]);
            pred[i] = static_cast<Sample>(work.pred[origin + i % Size + 16 * (i / Size)]);
        }
        const uint32_t mask_before = levels.coded_mask;
        const bool coded = block_coder(source, pred, recon + origin, levels, block, quant);
        // The return value must agree with the mask: true exactly when this block added a mark.
        EXPECT_EQ(coded, levels.coded_mask != mask_before);
    }
}

/// The bit of outcome::mask that stands for the entries 16 * run to 16 * run + 15 of the levels.
uint32_t mark_of_run(const job& work, int run) {
    // The first run has the highest bit: run 0 is bit 15 with 16 blocks but bit 3 with the 4
    // blocks of 4:2:0. A run at or past the block count would make the shift negative, so callers
    // must not ask for one.
    if (work.shape.transform_size == 4) return 1u << (work.shape.blocks() - 1 - run);
    // An 8x8 block spans four runs, which map to the raster positions of its four 4x4 quarters.
    // With CAVLC each run has its own mark; with CABAC all four share that of the first. Run 6 is
    // raster 3 + 3 = 6 under CAVLC, but under CABAC it falls back to run 4, raster 2, and so to
    // bit 0x2000.
    constexpr int raster_of_run[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
    return 0x8000u >> raster_of_run[work.slice.cabac ? run & ~3 : run];
}

// Runs the job's coder from the table chosen by `cpu` and copies out only what the marks declare
// as coded, so that luma and chroma results can be checked alike.
template <typename Sample>
outcome code_as(const job& work, const quant_tables& tables, cpu_flags cpu) {
    const auto coders = xq_init_dispatch<Sample>(cpu);
    slice_desc slice = work.slice;
    slice.format = work.shape.format;
    mb_quant quant;
    qm_fill_contexts(quant, tables, slice, slice.qp);
    quant.set_field_scan(work.field);

    // The reconstruction starts at 0 because the later comparison spans 256 entries, including
    // those beyond a smaller chroma shape, where the decoded area is 0 too.
    Sample source[256], pred[256], recon[256] = {};
    std::copy(work.source.begin(), work.source.end(), source);
    std::copy(work.pred.begin(), work.pred.end(), pred);
    luma_levels luma;
    chroma_levels chroma;
    // A level that is marked as coded but was never written stays 77 and upsets the decoding
    // instead of passing as a plausible 0.
    std::fill_n(luma.blocks, 256, 77);
    std::fill_n(chroma.ac[work.component], 256, 77);

    outcome result;
    switch (work.shape.id) {
        case coder::intra16x16: coders.intra16x16(source, pred, recon, luma, quant.luma4); break;
        case coder::intra4x4: code_blockwise(work, coders.intra4x4, recon, luma, quant.luma4); break;
        case coder::intra8x8: code_blockwise(work, coders.intra8x8, recon, luma, quant.luma8); break;
        case coder::inter4x4: coders.luma16x16_t4(source, pred, recon, luma, quant.luma4); break;
        case coder::inter8x8: coders.luma16x16_t8(source, pred, recon, luma, quant.luma8); break;
        // The three chroma shapes share this branch. Their coder returns its part of the coded
        // block pattern, whereas the luma coders leave theirs in `luma.cbp`.
        default:
            result.cbp = coders.chroma(slice.format)(source, pred, recon, chroma, work.component,
                                                     quant.chroma[work.component], work.chroma_list);
    }

    const bool is_chroma = work.shape.is_chroma();
    if (!is_chroma) result.cbp = luma.cbp;
    result.mask = is_chroma ? chroma.ac_mask[work.component] : luma.coded_mask;
    result.dc_coded = is_chroma ? chroma.dc_coded[work.component] : luma.dc_coded;
    std::copy_n(recon, 256, result.recon.begin());
    if (result.dc_coded) {
        std::copy_n(is_chroma ? chroma.dc[work.component] : luma.dc, work.shape.blocks(), result.dc.begin());
    }
    for (int i = 0; i < work.shape.width * work.shape.height; ++i) {
        // Position 0 of a block is passed over when DC is separate, so whatever the coder leaves
        // there does not matter.
        if (!(result.mask & mark_of_run(work, i / 16)) || (work.shape.has_dc() && i % 16 == 0)) continue;
        result.levels[i] = is_chroma ? chroma.ac[work.component][i] : luma.blocks[i];
    }
    return result;
}

// Puts the DC levels into raster order, by a rule that depends on their count, and lets the
// decoder transform them as a grid of `columns` by `count / columns`.
naive_decoder::values decode_dc(naive_decoder& decoder, const job& work, const outcome& coded) {
    const int count = work.shape.blocks(), columns = work.shape.columns();
    naive_decoder::values c(count);
    if (count == 16) c = decoder.inverse_scan(coded.dc.data(), 4);
    if (count == 4) c.assign(coded.dc.begin(), coded.dc.begin() + 4);
    // The 2x4 DC block of 4:2:2 is stored column by column. Entry 3, which is row 1 and column 1,
    // comes from level 1 + 4 * 1 = 5.
    for (int i = 0; count == 8 && i < 8; ++i) c[i] = coded.dc[i / 2 + 4 * (i % 2)];
    return decoder.dc(c, columns, count / columns);
}

void expect_decodes_to_recon(const job& work, const quant_config& config, const outcome& coded) {
    const int size = work.shape.transform_size;
    naive_decoder decoder(config.scaling.list(work.scaling_list()).data(), work.qp_prime(), config.bit_depth,
                          work.field);
    const auto dc = work.shape.has_dc() ? decode_dc(decoder, work, coded) : naive_decoder::values{};
    area decoded{};
    for (int block = 0; block < work.shape.blocks(); ++block) {
        int16_t levels[64];
        for (int i = 0; i < size * size; ++i) {
            // For CAVLC the 64 levels of an 8x8 block are dealt out in turn to four runs of 16,
            // and this gathers them again: scan position 5 is read from 1 * 16 + 1 = 17. CABAC
            // keeps them in scan order.
            levels[i] = coded.levels[block * size * size + (size == 8 && !work.slice.cabac ? i % 4 * 16 + i / 4 : i)];
        }
        naive_decoder::values c = decoder.inverse_scan(levels, size);
        // The DC value has already been through its own transform in `decode_dc`, so it replaces
        // the empty position 0.
        if (work.shape.has_dc()) c[0] = dc[block];
        const naive_decoder::values residual = decoder.residual(c, size, work.shape.has_dc());
        for (int i = 0; i < size * size; ++i) {
            const int at = work.shape.block_origin(block) + i % size + work.shape.width * (i / size);
            decoded[at] = std::clamp(work.pred[at] + int(residual[i]), 0, max_sample_value(config.bit_depth));
        }
    }
    EXPECT_TRUE(decoder.stayed_in_range());
    EXPECT_EQ(decoded, coded.recon);
}

// Derives the marks from the nonzero levels and demands equality, so a marked run of zeros fails.
// A nonzero level without a mark was zeroed in `code_as` and is not visible here; it shows as a
// wrong reconstruction instead.
void expect_marks_match_levels(const job& work, const outcome& coded) {
    uint32_t mask = 0, luma_cbp = 0;
    for (int i = 0; i < 256; ++i) {
        if (coded.levels[i] == 0) continue;
        mask |= mark_of_run(work, i / 16);
        // Finds the 8x8 quadrant of a level. With 4x4 blocks, level 100 lies in block 6, and 100 /
        // 32 % 2 + 2 * (100 / 128) = 1 is the top right quadrant.
        luma_cbp |= 1u << (work.shape.transform_size == 8 ? i / 64 : i / 32 % 2 + 2 * (i / 128));
    }
    const bool dc_coded = coded.dc != std::array<int16_t, 16>{};
    EXPECT_EQ(coded.mask, mask);
    EXPECT_EQ(coded.dc_coded, dc_coded);
    if (work.shape.is_chroma()) {
        // AC levels take precedence over DC: the value is 32 with any AC level, 16 with DC alone.
        EXPECT_EQ(coded.cbp, mask ? 32u : dc_coded ? 16u : 0u);
    } else {
        // Intra 16x16 has no pattern per quadrant: any AC level gives 15, and DC levels alone
        // leave it at 0.
        EXPECT_EQ(coded.cbp, work.shape.has_dc() && mask ? 15 : luma_cbp);
    }
}

class residual_coder : public testing::TestWithParam<coder_shape> {
protected:
    // Both bounds are included.
    int random(int low, int high) { return low + static_cast<int>(random_() % (high - low + 1)); }

    /// Weights of `lowest` to `highest`, and the largest rounding offsets if `round_to_nearest`.
    void configure(int bit_depth, int lowest = 16, int highest = 16, bool round_to_nearest = false) {
        config_ = {};
        config_.bit_depth = bit_depth;
        config_.position_dependent_rounding = random(0, 1);
        config_.scaling.seq_scaling_matrix_present_flag = lowest != 16 || highest != 16;
        for (int list = 0; list < scaling_list_count; ++list) {
            for (uint8_t& weight : config_.scaling.list(list)) weight = static_cast<uint8_t>(random(lowest, highest));
        }
        if (round_to_nearest) {
            config_.offsets.emplace();
            for (auto& offsets : config_.offsets->offsets4x4) offsets.fill(512);
            for (auto& offsets : config_.offsets->offsets8x8) offsets.fill(512);
        }
        // Built last, so that the tables take in the weights and offsets set above.
        tables_.emplace(config_);
    }

    job make_job(int qp) {
        job work{GetParam()};
        work.slice.qp = qp;
        work.slice.bit_depth = config_.bit_depth;
        work.slice.kind = static_cast<slice_kind>(random(0, 2));
        work.slice.cabac = random(0, 1);
        work.slice.long_level_escapes = true;
        work.field = random(0, 1);
        work.component = random(0, 1);
        work.chroma_list = random(0, 1) ? inter_list : intra_list;
        return work;
    }

    /// A residual of up to `amplitude` that is noise in some blocks and flat or absent in others.
    void fill_mixed(job& work, int amplitude) {
        const int max = max_sample_value(config_.bit_depth), offset = random(-amplitude, amplitude);
        const unsigned noisy = random_(), shifted = random_();
        for (int i = 0; i < 256; ++i) {
            // Index of the 4x4 block within a 4 by 4 grid. The last `% 4` keeps it below 16 for
            // the entries past the end of an 8-wide shape, whose row numbers run up to 31.
            const int block = i % work.shape.width / 4 + 4 * (i / work.shape.width / 4 % 4);
            // On average half of the blocks are noise, a quarter are shifted by the common
            // `offset` and a quarter have no residual.
            const int residual = noisy >> block & 1 ? random(-amplitude, amplitude) : (shifted >> block & 1) * offset;
            work.pred[i] = random(0, max);
            work.source[i] = std::clamp(work.pred[i] + residual, 0, max);
        }
    }

    /// A residual of full amplitude: flat, with the signs of a basis function, or with random signs.
    void fill_extreme(job& work) {
        const int max = max_sample_value(config_.bit_depth), style = random(0, 4), flip = random(0, 1);
        const unsigned across = random_(), down = random_();
        for (int i = 0; i < 256; ++i) {
            const int x = i % work.shape.width, y = i / work.shape.width;
            // The sign is a product of one sign per column and one per row, expressed as an
            // exclusive or of bits, with a period of 8 to cover both transform sizes.
            const int separable = (across >> x % 8 ^ down >> y % 8) & 1;
            work.source[i] = max * (style == 0 ? flip : style == 1 ? separable : random(0, 1));
            // Source and prediction sit at opposite ends of the range, so the residual is plus or
            // minus `max`, such as 255 at 8 bits.
            work.pred[i] = max - work.source[i];
        }
    }

    /// Codes `work` in both forms and checks all that must hold of any outcome.
    outcome code(const job& work) {
        SCOPED_TRACE(testing::Message() << config_.bit_depth << " bits, QP " << work.slice.qp);
        const auto run = config_.bit_depth == 8 ? code_as<uint8_t> : code_as<uint16_t>;
        const outcome portable = run(work, *tables_, 0);
        // Only the portable outcome is decoded; the equality tests below extend the result to the
        // other forms.
        expect_decodes_to_recon(work, config_, portable);
        expect_marks_match_levels(work, portable);
        EXPECT_TRUE(run(work, *tables_, cpu_sse2) == portable) << "the forms differ";
        EXPECT_TRUE(run(work, *tables_, cpu_detect_for_option(0)) == portable) << "the newest form differs";
        return portable;
    }

    // The fixed seed makes each test repeat the same sequence, so a failure can be reproduced.
    std::mt19937 random_{1};
    quant_config config_;
    std::optional<quant_tables> tables_;
};

TEST_P(residual_coder, decodes_to_its_reconstruction_within_range_whatever_the_weights) {
    const std::pair<int, int> weight_ranges[] = {{16, 16}, {6, 64}, {1, 255}, {1, 3}, {200, 255}};
    for (const int bit_depth : {8, 9, 10}) {
        for (const auto& [lowest, highest] : weight_ranges) {
            for (const bool round_to_nearest : {false, true}) {
                configure(bit_depth, lowest, highest, round_to_nearest);
                // The 208 trials go through QP 0 to 51 four times, twice with mixed and twice with
                // extreme residuals. The loop ends at the first failure to keep the log short.
                for (int trial = 0; trial < 208 && !HasFailure(); ++trial) {
                    job work = make_job(trial % 52);
                    work.slice.chroma_qp_offset = {random(-12, 12), random(-12, 12)};
                    trial < 104 ? fill_mixed(work, 1 << random(0, bit_depth)) : fill_extreme(work);
                    code(work);
                }
            }
        }
    }
}

TEST_P(residual_coder, stays_in_range_at_full_amplitude_and_the_coarsest_steps) {
    configure(8);
    for (int trial = 0; trial < 3000 && !HasFailure(); ++trial) {
        job work = make_job(random(48, 51));
        fill_extreme(work);
        code(work);
    }
}

// Decoding cannot see a wrong forward transform or multiplier; the distance from the source does.
TEST_P(residual_coder, errs_by_no_more_than_rounding_to_the_nearest_step) {
    for (const int bit_depth : {8, 10}) {
        for (const int weight : {6, 16, 40}) {
            configure(bit_depth, weight, weight, true);
            for (int qp = 0; qp < 24; ++qp) {
                job work = make_job(qp);
                qp % 2 ? fill_extreme(work) : fill_mixed(work, 1 << bit_depth);
                const outcome coded = code(work);
                const int count = work.shape.width * work.shape.height;
                double squares = 0;
                for (int i = 0; i < count; ++i) squares += std::pow(coded.recon[i] - work.source[i], 2);
                // The quantiser step is 1 at QP' 4 with weight 16 and doubles every 6. QP' 22 with
                // weight 40 gives 8 * 40 / 16 = 20.
                const double step = std::exp2((work.qp_prime() - 4) / 6.0) * weight / 16;
                // Rounding to the nearest step leaves a root mean square error of about 0.29 steps
                // when errors are spread evenly, and rounding to whole samples adds about 0.29. A
                // step of 20 allows 7.3.
                EXPECT_LT(std::sqrt(squares / count), 0.35 * step + 0.3) << "QP " << qp << ", weight " << weight;
            }
        }
    }
}

TEST_P(residual_coder, keeps_to_the_short_cavlc_escape_where_the_profile_has_no_other) {
    configure(8);
    int largest[2] = {};
    for (int trial = 0; trial < 200; ++trial) {
        job work = make_job(0);
        work.slice.cabac = false;
        // The 8x8 shapes always run with long escapes, so `largest[false]` stays 0 for them; the
        // others alternate.
        work.slice.long_level_escapes = trial % 2 || work.shape.transform_size == 8;
        fill_extreme(work);
        const outcome coded = code(work);
        int& seen = largest[work.slice.long_level_escapes];
        for (const int level : coded.levels) seen = std::max(seen, std::abs(level));
        for (const int level : coded.dc) seen = std::max(seen, std::abs(level));
    }
    EXPECT_LE(largest[false], max_short_escape_level);
    if (GetParam().has_dc()) {
        // Reaching the limit exactly shows that levels are clamped to it and no lower, and the
        // long form must go beyond it on the same kind of input. Shapes without separate DC are
        // held to the upper bound only.
        EXPECT_EQ(largest[false], max_short_escape_level);
        EXPECT_GT(largest[true], max_short_escape_level);
    }
}

TEST_P(residual_coder, drops_the_intra_coefficients_that_the_slice_does_not_keep) {
    configure(10);
    job work = make_job(20);
    work.slice.kind = slice_kind::i;
    work.chroma_list = intra_list;
    fill_mixed(work, 500);
    outcome expected = code(work);
    const int block_length = work.shape.transform_size * work.shape.transform_size;
    // The order matters: `expected` is stripped further on each pass, from DC only to nothing.
    for (const kept_coefficients kept : {kept_coefficients::dc_only, kept_coefficients::none}) {
        work.slice.kept = kept;
        // Coders on the inter list must ignore the setting, so their expectation stays as first
        // coded.
        if (work.list() == intra_list) {
            for (int i = 0; i < 256; ++i) {
                if (kept == kept_coefficients::none || i % block_length != 0) expected.levels[i] = 0;
            }
            if (kept == kept_coefficients::none) expected.dc = {};
        }
        const outcome coded = code(work);
        // Levels can be compared because the prediction is fixed by the job and does not follow
        // the changed reconstruction. The reconstruction itself does change, and `code` checks it
        // against the reduced levels.
        EXPECT_EQ(coded.levels, expected.levels);
        EXPECT_EQ(coded.dc, expected.dc);
    }
}

INSTANTIATE_TEST_SUITE_P(, residual_coder, testing::ValuesIn(shapes), [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace quarnel
