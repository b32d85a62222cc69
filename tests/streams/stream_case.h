// A row of a table of encodings: a change to the settings, the content, and the tools that must show up in the result.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "support/decoder_check.h"

namespace quarnel::test {

using setting_change = std::function<void(enc_settings&)>;

/// Something that at least one macroblock of a stream must be.
struct mb_use {
    // Ends up in the failure message of expect_exact_stream(), so it should say what the stream
    // lacks.
    const char* name;
    // A plain function pointer: a lambda without captures or an instance of a function template
    // fits here, a capturing lambda does not. The picture comes along because some conditions need
    // its type, its weights or another macroblock.
    bool (*holds)(const kept_picture& picture, const mb_record& mb);
};

// Adds each answer of the predicate as 0 or 1, over all macroblocks of all pictures. An encoding
// without pictures counts 0, which expect_exact_stream() reports as a use that never occurred.
inline int count_macroblocks(const encoding& coded, const mb_use& use) {
    int count = 0;
    for (const kept_picture& picture : coded.pictures) {
        for (const mb_record& mb : picture.macroblocks) count += use.holds(picture, mb);
    }
    return count;
}

// The changes run in list order on top of the settings that expect_exact_stream() is given, so a
// row states only how it differs from them. A row without uses checks nothing but the decoding.
struct stream_case {
    const char* name;
    std::vector<setting_change> changes;
    std::vector<mb_use> uses = {};
    content kind = content::moving;
    int frames = 10;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// stream_case. Failures then show the name of the row and not a dump of its bytes.
inline void PrintTo(const stream_case& row, std::ostream* out) {
    *out << row.name;
}

// GoogleTest accepts only letters, digits and underscores in such a name, and no duplicates within
// one instantiation. The rows of a table that uses this must be named accordingly.
inline std::string name_of_case(const testing::TestParamInfo<stream_case>& info) {
    return info.param.name;
}

// Works on its own copy, so one base can serve many rows. Later changes win: {qp(20), qp(30)}
// leaves all three quantizers at 30.
inline enc_settings changed(enc_settings settings, const std::vector<setting_change>& changes) {
    for (const setting_change& change : changes) change(settings);
    return settings;
}

// Encodes once and checks twice. The expectations are not fatal, so a decoder mismatch does not
// hide the missing uses, and each missing use gets a message of its own.
inline void expect_exact_stream(const enc_settings& base, const stream_case& row) {
    const encoding coded = encode(changed(base, row.changes), row.kind, row.frames);
    EXPECT_EQ(decoder_mismatch(coded), "");
    for (const mb_use& use : row.uses) EXPECT_GT(count_macroblocks(coded, use), 0) << "never used: " << use.name;
}

// ---- Changes ----

inline setting_change set(int32_t enc_settings::*field, int32_t value) {
    // Captures by value, since the returned function outlives the arguments of this call.
    return [=](enc_settings& settings) { settings.*field = value; };
}

// Makes one change out of several, so groups can be nested in other groups. The order within the
// list is kept, and an empty list changes nothing.
inline setting_change all_of(std::vector<setting_change> changes) {
    return [changes = std::move(changes)](enc_settings& settings) { settings = changed(settings, changes); };
}

inline setting_change size(int width, int height) {
    return all_of({set(&enc_settings::def_horizontal_size, width), set(&enc_settings::def_vertical_size, height)});
}

// One value for I, P and B pictures, so the picture type makes no difference to these three
// settings.
inline setting_change qp(int value) {
    return [=](enc_settings& settings) { settings.quant_pI = settings.quant_pP = settings.quant_pB = value; };
}

inline setting_change format(int profile, int chroma, int bit_depth) {
    return all_of({set(&enc_settings::profile_id, profile), set(&enc_settings::chroma_format, chroma),
                   set(&enc_settings::bit_depth_luma, bit_depth), set(&enc_settings::bit_depth_chroma, bit_depth)});
}

// The delay is one more than the number of B pictures: 2 of them give a reordering_delay of 3, and
// 0 give 1 with B slices off. This also sets num_reference_frames to 4, so a row that wants
// another number must put that change after this one.
inline setting_change b_pictures(int count, bool reference = false, bool pyramid = false) {
    return all_of({set(&enc_settings::reordering_delay, count + 1), set(&enc_settings::use_b_slices, count > 0),
                   set(&enc_settings::adaptive_b_frames, 0), set(&enc_settings::b_slice_reference, reference),
                   set(&enc_settings::b_slice_pyramid, pyramid), set(&enc_settings::num_reference_frames, 4)});
}

// These constants are initialized in the order of their definitions. Those that copy others, as
// baseline copies main_profile and cavlc, must stay below them, or they would copy functions not
// yet constructed.
inline const setting_change cavlc = set(&enc_settings::entropy_coding_mode, H264Q_ENTROPY_CAVLC);
inline const setting_change main_profile =
    all_of({set(&enc_settings::profile_id, H264Q_PROFILE_MAIN), set(&enc_settings::enable_intra_8x8, 0),
            set(&enc_settings::enable_inter_8x8, 0)});
// Starts from main_profile for its two 8x8 switches and then overwrites the profile. The other way
// round, the stream would be Main again.
inline const setting_change baseline = all_of({main_profile, set(&enc_settings::profile_id, H264Q_PROFILE_BASELINE),
                                               cavlc, b_pictures(0), set(&enc_settings::me_weighted_p_mode, 0)});
inline const setting_change monochrome = format(H264Q_PROFILE_HIGH, H264Q_CHROMA_400, 8);
inline const setting_change high_422_10 = format(H264Q_PROFILE_HIGH_422, H264Q_CHROMA_422, 10);
inline const setting_change exact_rate = set(&enc_settings::fast_rd_optimization, 0);
inline const setting_change hadamard = set(&enc_settings::use_hadamard_transform, 1);
inline const setting_change constrained_intra = set(&enc_settings::constrained_intra_pred, 1);
// Turns off four shortcuts of the encoder's decisions and motion search together.
inline const setting_change thorough =
    all_of({set(&enc_settings::enable_fast_inter_decisions, 0), set(&enc_settings::enable_fast_intra_decisions, 0),
            set(&enc_settings::fast_multi_ref_me, 0), set(&enc_settings::fast_sub_block_me, 0)});

inline setting_change interlaced(int mode) {
    return all_of({set(&enc_settings::interlace_mode, mode), set(&enc_settings::frame_mbs_mode, H264_FRAME_MBS_OFF)});
}

// ---- Uses ----

inline bool is_p(const kept_picture& picture) {
    return picture.record.type == picture_type::p;
}

// Relies on the order of the enumerators: whatever is declared from b onwards counts as a B
// picture.
inline bool is_b(const kept_picture& picture) {
    return picture.record.type >= picture_type::b;
}

// A macroblock with neither of these flags has no motion of its own to look at, so the predicates
// built on this leave it out.
inline bool sends_motion(const mb_record& mb) {
    return mb.flags & (mb_inter_large | mb_inter_8x8);
}

// Both lists must match exactly: (true, false) means list 0 and not list 1, so a macroblock that
// uses both lists fails it. A negative index marks an unused list. Only the first motion entry of
// each list is examined, so other partitions may differ.
inline bool predicts_from(const mb_record& mb, bool list0, bool list1) {
    return sends_motion(mb) && (mb.motion[0][0].ref >= 0) == list0 && (mb.motion[1][0].ref >= 0) == list1;
}

// Kind and InB are template arguments because mb_use::holds has no room for captured values.
template <partition_kind Kind, bool InB>
bool is_partitioned(const kept_picture& picture, const mb_record& mb) {
    return is_b(picture) == InB && sends_motion(mb) && mb.partition == Kind;
}

// True when every bit of Flags is set and no bit of Without is. The mask picks out both groups,
// and the comparison then demands ones in the first and zeros in the second. Other bits are
// ignored.
template <uint32_t Flags, uint32_t Without = 0>
bool has_flags(const kept_picture&, const mb_record& mb) {
    return (mb.flags & (Flags | Without)) == Flags;
}

inline const mb_use intra_16x16{"Intra_16x16", has_flags<mb_intra_16x16>};
inline const mb_use intra_8x8{"Intra_8x8", has_flags<mb_intra_nxn | mb_transform_8x8>};
// Shares mb_intra_nxn with Intra_8x8. Only the absent transform flag tells them apart.
inline const mb_use intra_4x4{"Intra_4x4", has_flags<mb_intra_nxn, mb_transform_8x8>};
inline const mb_use intra_amid_inter{"intra beside inter", [](const kept_picture& picture, const mb_record& mb) {
                                         // Looks two entries back in the macroblock array. The
                                         // test of the address comes first, so that address 2 is
                                         // the lowest to reach the lookup and reads entry 0.
                                         return mb.is_intra() && mb.address > 1 &&
                                                !picture.macroblocks[mb.address - 2].is_intra();
                                     }};
inline const mb_use p_skip{"P_Skip",
                           [](const kept_picture& p, const mb_record& mb) { return is_p(p) && mb.is_skipped(); }};
inline const mb_use b_skip{"B_Skip",
                           [](const kept_picture& p, const mb_record& mb) { return is_b(p) && mb.is_skipped(); }};
inline const mb_use b_direct{"B_Direct_16x16", has_flags<mb_direct>};
// Indices count from 0, so the third reference is the first to qualify. A negative index, for an
// unused list 0, fails as well.
inline const mb_use far_reference{"a reference beyond the first two",
                                  [](const kept_picture&, const mb_record& mb) { return mb.motion[0][0].ref > 1; }};
inline const mb_use weighted{"a weighted reference", [](const kept_picture& picture, const mb_record& mb) {
                                 if (!picture.record.weighted || mb.is_intra()) return false;
                                 const prediction_weight& weight = picture.record.weights[mb.motion[0][0].ref];
                                 // Both must hold: a weight that alters luma and an offset for the
                                 // first chroma component. Weighting luma alone does not satisfy
                                 // this use.
                                 return weight.changes_luma() && weight.chroma_offset[0] != 0;
                             }};

// For streams meant to exercise everything at once. Passed as the uses of a row, each entry must
// occur at least once, so a row without B pictures, for instance, fails at the B entries.
inline const std::vector<mb_use> every_kind = {
    intra_16x16,
    intra_8x8,
    intra_4x4,
    intra_amid_inter,
    p_skip,
    b_skip,
    b_direct,
    far_reference,
    {"P 16x16", is_partitioned<partition_kind::p16x16, false>},
    {"P 16x8", is_partitioned<partition_kind::p16x8, false>},
    {"P 8x16", is_partitioned<partition_kind::p8x16, false>},
    {"P 8x8", is_partitioned<partition_kind::p8x8, false>},
    {"B 16x16", is_partitioned<partition_kind::p16x16, true>},
    {"B 16x8", is_partitioned<partition_kind::p16x8, true>},
    {"B 8x16", is_partitioned<partition_kind::p8x16, true>},
    {"B 8x8", is_partitioned<partition_kind::p8x8, true>},
    {"B from list 0",
     [](const kept_picture& p, const mb_record& mb) { return is_b(p) && predicts_from(mb, true, false); }},
    {"B from list 1", [](const kept_picture&, const mb_record& mb) { return predicts_from(mb, false, true); }},
    {"B from both", [](const kept_picture&, const mb_record& mb) { return predicts_from(mb, true, true); }},
    {"inter with the 8x8 transform", has_flags<mb_transform_8x8, mb_any_intra>},
    {"inter with the 4x4 transform",
     [](const kept_picture&, const mb_record& mb) {
         // The absent 8x8 flag is not enough: without coded luma coefficients no luma transform is
         // sent, so the coded block pattern must show some too.
         return !(mb.flags & (mb_any_intra | mb_transform_8x8)) && (mb.cbp & cbp_luma_mask);
     }},
    {"a quarter-sample vector",
     [](const kept_picture&, const mb_record& mb) { return (mb.motion[0][0].mv.x & mb.motion[0][0].mv.y & 1) != 0; }},
};

}  // namespace quarnel::test
