// The rules of mode decision. A stream that breaks one still decodes exactly, so these look at what was chosen.
#include <algorithm>

#include "streams/stream_case.h"

namespace quarnel::test {
namespace {

using S = enc_settings;

// QP is constant unless the changes set a rate mode, so a difference between two encodings comes
// from the decisions and not from rate control.
encoding encode_with(const std::vector<setting_change>& changes, content kind = content::moving, int frames = 9) {
    return encode(changed(constant_qp_settings(144, 112), changes), kind, frames);
}

/// Whether a component of any vector has one of these bits.
template <int Bits>
bool has_vector_bits(const kept_picture&, const mb_record& mb) {
    // Vectors count quarter samples: 5 has bit 1 set, 6 has bit 2, and 3 has both. Negative
    // components need no special care, since -2 in two's complement still has bit 2 set and bit 1
    // clear.
    int bits = 0;
    for (const quadrant_motion& list : mb.motion) {
        for (const mv_entry& entry : list) bits |= entry.mv.x | entry.mv.y;
    }
    return bits & Bits;
}

const mb_use quarter_sample{"a quarter-sample vector", has_vector_bits<1>};
const mb_use half_sample{"a half-sample vector", has_vector_bits<2>};
const mb_use partitioned{
    "partitions", [](const kept_picture&, const mb_record& mb) { return mb.partition != partition_kind::p16x16; }};
// Looks only at the horizontal part of the first quadrant in list 0. A value of 4 is exactly one
// sample, which a search range of 1 may still give.
const mb_use long_vector{"a vector beyond one sample",
                         [](const kept_picture&, const mb_record& mb) { return std::abs(mb.motion[0][0].mv.x) > 4; }};
const mb_use above_picture{"a vector above the picture", [](const kept_picture&, const mb_record& mb) {
                               return mb.row == 0 && mb.motion[0][0].mv.y < 0;
                           }};
const mb_use intra_4x4_in_i{"Intra_4x4 in an I picture", [](const kept_picture& p, const mb_record& mb) {
                                return !is_p(p) && !is_b(p) && intra_4x4.holds(p, mb);
                            }};
const mb_use intra_4x4_elsewhere{"Intra_4x4 in another picture", [](const kept_picture& p, const mb_record& mb) {
                                     return (is_p(p) || is_b(p)) && intra_4x4.holds(p, mb);
                                 }};
const mb_use intra_in_p{"intra in a P picture",
                        [](const kept_picture& p, const mb_record& mb) { return is_p(p) && mb.is_intra(); }};
const mb_use averaged{"both lists", [](const kept_picture&, const mb_record& mb) {
                          return mb.motion[0][0].ref >= 0 && mb.motion[1][0].ref >= 0;
                      }};

TEST(Decisions, EachRestrictionRemovesItsToolAndNoOther) {
    const struct {
        setting_change restriction;
        mb_use removed;
        // Must still occur under the restriction, so that a setting which switches off more than
        // its own tool fails.
        mb_use kept;
    } cases[] = {
        {set(&S::me_subpel_mode, H264Q_SUBPEL_HALF), quarter_sample, half_sample},
        {set(&S::me_subpel_mode, H264Q_SUBPEL_FULL), half_sample, long_vector},
        {set(&S::inter_search_shape, 0), partitioned, quarter_sample},
        {set(&S::search_range, 1), long_vector, averaged},
        {set(&S::allow_out_of_pic_mvs, 0), above_picture, long_vector},
        {set(&S::enable_inter_4x4, 0), intra_4x4_elsewhere, intra_4x4_in_i},
        {set(&S::enable_intra_4x4, 0), intra_4x4_in_i, intra_4x4_elsewhere},
    };
    for (const setting_change& effort : {thorough, all_of({thorough, set(&S::enable_fast_inter_decisions, 1)})}) {
        const encoding unrestricted = encode_with({effort});
        for (const auto& row : cases) {
            const encoding restricted = encode_with({effort, row.restriction});
            // The tool has to be in use without the restriction, or the zero below would prove
            // nothing.
            EXPECT_GT(count_macroblocks(unrestricted, row.removed), 0) << row.removed.name;
            EXPECT_EQ(count_macroblocks(restricted, row.removed), 0) << row.removed.name;
            EXPECT_GT(count_macroblocks(restricted, row.kept), 0) << row.kept.name;
        }
    }
}

/// The quadrants of P pictures that predict from a B picture. List 0 is the earlier references, nearest first.
int quadrants_predicted_from_b(const encoding& coded) {
    int count = 0;
    std::vector<const picture_record*> references;
    for (const kept_picture& picture : coded.pictures) {
        for (const mb_record& mb : picture.macroblocks) {
            // This runs before the picture itself joins the references. If pictures 0 and 4 and a
            // reference B at 2 are coded, a P at 8 finds them as 4, 2, 0, so its ref 1 is the B.
            // The test for a negative ref must come before the lookup, as such a quadrant has no
            // entry in the list.
            for (const mv_entry& entry : mb.motion[0])
                count += is_p(picture) && entry.ref >= 0 && references[entry.ref]->type == picture_type::reference_b;
        }
        if (picture.record.is_reference()) references.push_back(&picture.record);
        std::sort(references.begin(), references.end(), [](auto* a, auto* b) { return a->poc_base > b->poc_base; });
    }
    return count;
}

TEST(Decisions, ConstrainedSearchKeepsPPicturesFromReferenceBPictures) {
    const setting_change pyramid = all_of({thorough, b_pictures(3, true, true)});
    EXPECT_GT(quadrants_predicted_from_b(encode_with({pyramid})), 0);
    EXPECT_EQ(quadrants_predicted_from_b(encode_with({pyramid, set(&S::constrained_me, 1)})), 0);
}

/// What was chosen in the reference pictures, or in the others.
std::vector<int> choices(const encoding& coded, bool in_references) {
    // Holds four numbers per macroblock, so two results are equal only if each of these choices
    // agrees in all the pictures selected.
    std::vector<int> all;
    for (const kept_picture& picture : coded.pictures) {
        if (picture.record.is_reference() != in_references) continue;
        for (const mb_record& mb : picture.macroblocks)
            all.insert(all.end(), {mb.mb_type, mb.cbp, mb.motion[0][0].mv.x, mb.motion[0][0].ref});
    }
    return all;
}

TEST(Decisions, TheValueTwoTurnsASwitchOnOnlyOutsideReferencePictures) {
    const setting_change plain = all_of({thorough, b_pictures(2)});
    const encoding off = encode_with({plain});
    int index = 0;
    for (const auto field : {&S::enable_fast_intra_decisions, &S::enable_fast_inter_decisions, &S::fast_sub_block_me,
                             &S::fast_multi_ref_me}) {
        SCOPED_TRACE(index++);
        const encoding automatic = encode_with({plain, set(field, 2)});
        // No picture predicts from one that is not a reference, and QP is constant, so different
        // decisions there must leave these untouched.
        EXPECT_TRUE(choices(automatic, true) == choices(off, true));
        EXPECT_FALSE(choices(automatic, false) == choices(off, false));
        // With the value 1 the reference pictures have to change as well, which shows that the
        // equality above is not that of a switch without effect.
        EXPECT_FALSE(choices(encode_with({plain, set(field, 1)}), true) == choices(off, true));
    }
}

TEST(Decisions, GrainProtectionDiscouragesPredictionsThatSmooth) {
    const setting_change deep = format(H264Q_PROFILE_HIGH_10, H264Q_CHROMA_420, 10);
    const struct {
        setting_change depth;
        mb_use discouraged;
    } cases[] = {{all_of({}), intra_in_p}, {all_of({}), averaged}, {deep, intra_in_p}};
    for (const auto& row : cases) {
        const auto count = [&](int strength) {
            return count_macroblocks(
                encode_with({row.depth, thorough, set(&S::fgo_strength, strength)}, content::patchwork),
                row.discouraged);
        };
        // More than a tenth must go: 50 at strength 0 allows at most 44 at strength 100. With none
        // at strength 0 the comparison fails too, so the content has to provoke the prediction.
        EXPECT_LT(count(100), count(0) * 9 / 10) << row.discouraged.name;
    }
}

TEST(Decisions, APictureThatNoQpCanFitIsSkippedWhole) {
    const setting_change starved = all_of({set(&S::bit_rate_mode, H264Q_RATE_CBR), set(&S::bit_rate, 64000),
                                           set(&S::max_bit_rate, 64000), set(&S::bit_rate_buffer_size, 8000),
                                           set(&S::hrd_maintain, 1), set(&S::use_scene_detection, 0), size(320, 256)});
    for (const setting_change& structure :
         {all_of({}), interlaced(H264Q_INTERLACE_FIELDS), interlaced(H264Q_INTERLACE_MBAFF)}) {
        const encoding coded = encode_with({starved, structure}, content::noise, 4);
        EXPECT_EQ(decoder_mismatch(coded), "");
        const mb_use coded_inter{
            "", [](const kept_picture& p, const mb_record& mb) { return (is_p(p) || is_b(p)) && !mb.is_skipped(); }};
        EXPECT_EQ(count_macroblocks(coded, coded_inter), 0);
        EXPECT_GT(count_macroblocks(coded, p_skip), 0);
        EXPECT_GT(count_macroblocks(coded, b_skip), 0);
    }
}

}  // namespace
}  // namespace quarnel::test
