// The rounding rules, which no decoder sees, and the dead zones that the coders trust instead of quantising.
#include "transform/quant_tables.h"

#include <gtest/gtest.h>

#include "support/temp_file.h"
#include "transform/level_range.h"

namespace quarnel {
namespace {

// Checks quantiser tables against worked values: the rounding offsets that each slice kind, list
// and position receives, the exact end of every dead zone, and the limiting of levels whose
// reconstruction would overflow. The rounding tests feed rows of cases to one helper, which builds
// the tables from a configuration and looks up a single coefficient. Expected roundings are
// written as an offset in 1024ths of a quantiser step, shifted left by 5 + qp / 6 for 4 x 4 blocks
// and by 6 + qp / 6 for 8 x 8.
enum class kind { luma4, luma8, cb, cr };

struct rounding_case {
    slice_kind slice;
    quant_list list;
    kind block;
    int qp, x, y;
    uint32_t expected;
};

void expect_rounding(const quant_config& config, std::initializer_list<rounding_case> cases) {
    const quant_tables tables(config);
    for (const rounding_case& test : cases) {
        slice_desc slice;
        slice.kind = test.slice;
        mb_quant quant;
        qm_fill_contexts(quant, tables, slice, test.qp);
        // The comparison picks chroma 0 for cb and 1 for cr. For luma8 this reference is bound to
        // chroma as well, but the expectation below does not read it.
        const quant_ctx<4>& small = test.block == kind::luma4 ? quant.luma4 : quant.chroma[test.block == kind::cr];
        EXPECT_EQ(test.block == kind::luma8
                      ? quant.luma8.list[test.list]->rounding[coefficient_index<8>(test.x, test.y)]
                      : small.list[test.list]->rounding[coefficient_index<4>(test.x, test.y)],
                  test.expected)
            << "case " << &test - cases.begin();
    }
}

TEST(quant_tables, built_in_rounding_follows_the_slice_kind) {
    // 341, 171 and 128 are about a third, a sixth and an eighth of a step. At QP 12 the 8 x 8 case
    // shifts by 6 + 2 = 8.
    expect_rounding({}, {{slice_kind::i, intra_list, kind::luma4, 0, 0, 0, 341 << 5},
                         {slice_kind::i, intra_list, kind::luma8, 12, 3, 4, 341 << 8},
                         {slice_kind::p, intra_list, kind::luma4, 6, 1, 0, 171 << 6},
                         {slice_kind::p, inter_list, kind::luma8, 6, 1, 0, 171 << 7},
                         {slice_kind::b, inter_list, kind::luma4, 6, 1, 0, 128 << 6},
                         {slice_kind::b, inter_list, kind::cb, 6, 1, 0, 171 << 6}});
}

TEST(quant_tables, position_dependent_rounding_falls_with_frequency_and_is_limited) {
    quant_config config;
    config.position_dependent_rounding = true;
    // The intra case keeps its flat 341 even at the highest frequency. At QP 0, 8192 is 256 << 5,
    // a quarter of a step, and B luma gets half of that. In the scaled cases the product is
    // shifted before the division: (1710 << 9) / 13 = 67347, rounded down.
    expect_rounding(config, {{slice_kind::i, intra_list, kind::luma4, 24, 3, 3, 341 << 9},
                             {slice_kind::p, inter_list, kind::luma4, 0, 2, 2, 8192},
                             {slice_kind::b, inter_list, kind::luma4, 0, 2, 2, 4096},
                             {slice_kind::p, inter_list, kind::cr, 0, 2, 2, 8208},
                             {slice_kind::p, intra_list, kind::cr, 0, 2, 2, 8192},
                             {slice_kind::p, inter_list, kind::luma4, 24, 3, 3, (10 * 171 << 9) / 13},
                             {slice_kind::p, inter_list, kind::luma8, 24, 7, 6, (19 * 171 << 10) / 24}});
}

TEST(quant_tables, given_offsets_are_clamped_to_half_a_step) {
    quant_config config;
    config.offsets.emplace();
    // The entries are in raster order, so x = 1 reads 200, x = 2 reads -5 and is raised to 0, and
    // x = 3 is cut to 512, half a step. At QP 48 the shift is 5 + 8 = 13.
    config.offsets->offsets4x4[2] = {100, 200, -5, 2'000'000'000};
    config.offsets->offsets4x4[7][4] = 300;
    config.offsets->offsets8x8[0][8] = 400;
    expect_rounding(config, {{slice_kind::b, inter_list, kind::luma4, 0, 1, 0, 200 << 5},
                             {slice_kind::p, inter_list, kind::luma4, 0, 2, 0, 0},
                             {slice_kind::p, inter_list, kind::luma4, 48, 3, 0, 512 << 13},
                             {slice_kind::b, intra_list, kind::cr, 0, 0, 1, 300 << 5},
                             {slice_kind::i, intra_list, kind::luma8, 0, 0, 1, 400 << 6}});
}

TEST(quant_tables, an_offsets_file_counts_only_when_it_is_asked_for_and_whole) {
    const std::string group = "INTER4X4_LUMA = 100 200 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    const test::temp_file whole(group);
    // Its first group is complete, yet the fragment after it must make the whole file count for
    // nothing. Both files have to outlive the loop, as the cases hold only their paths.
    const test::temp_file cut_short(group + "INTER8X8_LUMA = 1 2");
    const struct {
        int use_offsets;
        std::string file;
        uint32_t expected;
    } cases[] = {{1, whole.path(), 200 << 5}, {0, whole.path(), 256 << 5}, {1, cut_short.path(), 256 << 5}};
    for (const auto& c : cases) {
        core_settings core;
        core.settings.UseOffsetsMatrix = c.use_offsets;
        core.settings.OffsetsMatrixFile = c.file;
        expect_rounding(qm_config_of(core), {{slice_kind::p, inter_list, kind::luma4, 0, 1, 0, c.expected}});
    }
}

template <int Size>
void expect_exact_dead_zone(const quantiser<Size>& q) {
    for (int i = 0; i < q.count; ++i) {
        // The product is formed in 64 bits so that the check itself cannot overflow.
        const auto level = [&](uint64_t magnitude) { return (magnitude * q.mf[i] + q.rounding[i]) >> q.shift; };
        // Levels never fall as the magnitude grows, so testing the last zero and its successor
        // proves the whole dead zone. At 65535 there is no larger 16-bit magnitude to test.
        ASSERT_EQ(level(q.dead_zone[i]), 0u);
        ASSERT_TRUE(q.dead_zone[i] == 65535 || level(q.dead_zone[i] + 1) > 0);
    }
}

TEST(quant_tables, dead_zones_end_where_levels_begin_for_every_weight) {
    quant_config config;
    config.bit_depth = 10;
    config.scaling.seq_scaling_matrix_present_flag = true;
    uint8_t weight = 0;
    for (int list = 0; list < scaling_list_count; ++list) {
        // Weights run on from list to list, starting at 0 and wrapping after 255, so the tables
        // must also cope with a weight of 0.
        for (uint8_t& entry : config.scaling.list(list)) entry = weight++;
    }
    const quant_tables tables(config);
    for (const quant_situation situation : {quant_situation::intra_in_i, quant_situation::inter_b}) {
        // The top is 51, plus 12 for 10-bit samples, plus the 3 that 4:2:2 chroma DC adds.
        for (int qp = 0; qp <= 66; ++qp) {
            expect_exact_dead_zone(tables.at(situation, qp).luma8);
            for (const quantiser<4>& q : tables.at(situation, qp).block4) expect_exact_dead_zone(q);
        }
    }
}

TEST(level_range, reduces_only_what_is_out_of_range) {
    const quant_tables tables({});
    const quantiser<4>& q = tables.at(quant_situation::intra_in_i, 48).block4[0];  // DC step 2560

    // A swing of 33280 is over the budget, but no sample gets the peaks of both basis functions.
    std::array<int16_t, 16> levels = {0, 5, 0, 5};
    const auto untouched = levels;
    // Both steps are 3328, so each coefficient is 16640. The first sample gets one in full and
    // half of the other, 24960, which fits.
    EXPECT_TRUE(xq_limit_levels(levels.data(), 0, q, 8));
    EXPECT_EQ(levels, untouched);

    levels = {12, 0, 1};
    // Here the peaks do coincide: 13 x 2560 = 33280 exceeds 32767. Taking one from the larger
    // level leaves 12 x 2560 = 30720.
    EXPECT_TRUE(xq_limit_levels(levels.data(), 0, q, 8));
    EXPECT_EQ(levels, (std::array<int16_t, 16>{11, 0, 1}));

    levels = {0, 0, 1};
    // 32000 + 2560 = 34560 is out of range too, but this time the call must report failure.
    EXPECT_FALSE(xq_limit_levels(levels.data(), 32000, q, 8));
}

}  // namespace
}  // namespace quarnel
