// Choosing the scaling lists of a sequence, and resolving them as a decoder does.
#include "settings/scaling_lists.h"

#include <algorithm>
#include <bit>

#include "settings/matrix_files.h"

namespace quarnel {
namespace {

using list_4x4 = std::array<uint8_t, 16>;
using list_8x8 = std::array<uint8_t, 64>;

// At 16 the factor 16 / weight is 1, so a flat list leaves the quantiser's multiplier as it is.
constexpr uint8_t flat_weight = 16;

// clang-format off
// Tables 7-3 and 7-4, in raster order.
constexpr list_4x4 default_4x4_intra = {6, 13, 20, 28, 13, 20, 28, 32, 20, 28, 32, 37, 28, 32, 37, 42};
constexpr list_4x4 default_4x4_inter = {10, 14, 20, 24, 14, 20, 24, 27, 20, 24, 27, 30, 24, 27, 30, 34};
constexpr list_8x8 default_8x8_intra = {
     6, 10, 13, 16, 18, 23, 25, 27,
    10, 11, 16, 18, 23, 25, 27, 29,
    13, 16, 18, 23, 25, 27, 29, 31,
    16, 18, 23, 25, 27, 29, 31, 33,
    18, 23, 25, 27, 29, 31, 33, 36,
    23, 25, 27, 29, 31, 33, 36, 38,
    25, 27, 29, 31, 33, 36, 38, 40,
    27, 29, 31, 33, 36, 38, 40, 42,
};
constexpr list_8x8 default_8x8_inter = {
     9, 13, 15, 17, 19, 21, 22, 24,
    13, 13, 17, 19, 21, 22, 24, 25,
    15, 17, 19, 21, 22, 24, 25, 27,
    17, 19, 21, 22, 24, 25, 27, 28,
    19, 21, 22, 24, 25, 27, 28, 30,
    21, 22, 24, 25, 27, 28, 30, 32,
    22, 24, 25, 27, 28, 30, 32, 33,
    24, 25, 27, 28, 30, 32, 33, 35,
};

// The lists of the AVC-Intra formats.
constexpr list_4x4 class50_chroma = {16, 22, 28, 40, 22, 28, 40, 44, 28, 40, 44, 48, 40, 44, 48, 60};
constexpr list_4x4 class100_chroma_interlaced = {16, 20, 26, 32, 20, 26, 32, 38, 26, 32, 38, 44, 32, 38, 44, 50};
constexpr list_4x4 class100_chroma_progressive = {16, 21, 27, 34, 21, 27, 34, 41, 27, 34, 41, 46, 34, 41, 46, 54};
// Unlike the progressive list below, this one is not symmetric: its first row climbs to 87, its
// first column only to 30. Swapping rows and columns would therefore change the weights.
constexpr list_8x8 class50_luma_interlaced = {
    16, 18, 19, 21, 27, 33, 81, 87,
    18, 19, 21, 24, 30, 33, 81, 87,
    19, 21, 24, 27, 30, 78, 84, 90,
    21, 24, 27, 30, 33, 78, 84, 90,
    24, 27, 30, 33, 78, 81, 84, 90,
    24, 27, 30, 33, 78, 81, 84, 93,
    27, 30, 33, 78, 78, 81, 87, 93,
    30, 33, 33, 78, 81, 84, 87, 96,
};
constexpr list_8x8 class50_luma_progressive = {
    16, 18, 19, 21, 24, 27, 30, 33,
    18, 19, 21, 24, 27, 30, 33, 78,
    19, 21, 24, 27, 30, 33, 78, 81,
    21, 24, 27, 30, 33, 78, 81, 84,
    24, 27, 30, 33, 78, 81, 84, 87,
    27, 30, 33, 78, 81, 84, 87, 90,
    30, 33, 78, 81, 84, 87, 90, 93,
    33, 78, 81, 84, 87, 90, 93, 96,
};
// Not symmetric either: after the 16 comes 19 along the row but 18 down the column.
constexpr list_8x8 class100_luma_1080i = {
    16, 19, 20, 23, 24, 26, 32, 42,
    18, 19, 22, 24, 26, 32, 36, 42,
    18, 20, 23, 24, 26, 32, 36, 63,
    19, 20, 23, 26, 32, 36, 42, 63,
    20, 22, 24, 26, 32, 36, 59, 63,
    22, 23, 24, 26, 32, 36, 59, 68,
    22, 23, 24, 26, 32, 42, 59, 68,
    22, 23, 24, 26, 36, 42, 59, 72,
};
constexpr list_8x8 class100_luma_1080p = {
    16, 18, 19, 20, 22, 23, 24, 26,
    18, 19, 20, 22, 23, 24, 26, 32,
    19, 20, 22, 23, 24, 26, 32, 36,
    20, 22, 23, 24, 26, 32, 36, 42,
    22, 23, 24, 26, 32, 36, 42, 59,
    23, 24, 26, 32, 36, 42, 59, 63,
    24, 26, 32, 36, 42, 59, 63, 68,
    26, 32, 36, 42, 59, 63, 68, 72,
};
constexpr list_8x8 class100_luma_720p = {
    16, 18, 19, 21, 22, 24, 26, 32,
    18, 19, 19, 21, 22, 24, 26, 32,
    19, 19, 21, 22, 22, 24, 26, 32,
    21, 21, 22, 22, 23, 24, 26, 34,
    22, 22, 22, 23, 24, 25, 26, 34,
    24, 24, 24, 24, 25, 26, 34, 36,
    26, 26, 26, 26, 26, 34, 36, 38,
    32, 32, 32, 34, 34, 36, 38, 42,
};

// The smallest weights that keep the quantiser's multiplier, MF * 16 / weight, within 16 bits at every QP.
constexpr list_4x4 smallest_4x4 = {4, 2, 4, 2, 2, 2, 2, 2, 4, 2, 4, 2, 2, 2, 2, 2};
constexpr list_8x8 smallest_8x8 = {
     4,  3,  5,  3,  4,  3,  5,  3,
     3,  3,  4,  3,  3,  3,  4,  3,
     5,  4,  6,  4,  5,  4,  6,  4,
     3,  3,  4,  3,  3,  3,  4,  3,
     4,  3,  5,  3,  4,  3,  5,  3,
     3,  3,  4,  3,  3,  3,  4,  3,
     5,  4,  6,  4,  5,  4,  6,  4,
     3,  3,  4,  3,  3,  3,  4,  3,
};
// clang-format on

constexpr scaling_lists default_lists = {
    .seq_scaling_matrix_present_flag = true,
    .list_4x4 = {default_4x4_intra, default_4x4_intra, default_4x4_intra, default_4x4_inter, default_4x4_inter,
                 default_4x4_inter},
    .list_8x8 = {default_8x8_intra, default_8x8_inter},
};

// Copies as many weights as the source holds and does not check the target's length. Both spans
// must be of the same size, since 64 weights put into a 4x4 list would run past its end.
void assign(std::span<uint8_t> to, std::span<const uint8_t> from) {
    std::copy(from.begin(), from.end(), to.begin());
}

/// H.264's default lists, and over them the built-in lists of an AVC-Intra class.
void qm_set_default_lists(scaling_lists& lists, const internal_settings& s) {
    // Assigning the whole record also clears the present and use_default flags, so a list that no
    // later step supplies counts as absent.
    lists = default_lists;
    if (!s.is_avc_intra()) return;
    const bool progressive = s.FrameMBsMode == 0;
    if (s.VideoType == video_type_intra_class50) {
        lists.list_4x4[1] = class50_chroma;
        lists.list_8x8[0] = progressive ? class50_luma_progressive : class50_luma_interlaced;
    } else {
        constexpr const list_8x8* luma[] = {&class100_luma_1080i, &class100_luma_1080p, &class100_luma_720p};
        lists.list_4x4[1] = progressive ? class100_chroma_progressive : class100_chroma_interlaced;
        // An interlaced 1080-line format picks entry 0, a progressive one entry 1, and a
        // progressive 720-line one entry 1 + 1 = 2.
        lists.list_8x8[0] = *luma[progressive + (s.IntraFormatIndex >= first_720_line_intra_format)];
    }
    lists.list_4x4[2] = lists.list_4x4[1];
    // Without these flags resolve_fall_backs() would overwrite the lists just set: list 1 would
    // repeat list 0, and list 6 would return to the default. The other lists stay absent and
    // resolve to the defaults.
    lists.present[1] = lists.present[2] = lists.present[first_8x8_scaling_list] = true;
}

// Lays the host's lists over a record that already holds the defaults; a list that the host does
// not mark as present keeps its flags and weights.
void take_host_lists(scaling_lists& lists, const internal_settings& s) {
    const host_scaling_lists& host = s.scaling_matrix_data;
    for (int i = 0; i < scaling_list_count; ++i) {
        if (!host.present[i]) continue;
        const bool is_8x8 = i >= first_8x8_scaling_list;
        const std::span<const uint8_t> weights =
            is_8x8 ? std::span<const uint8_t>(host.list_8x8[i - first_8x8_scaling_list]) : host.list_4x4[i];
        lists.present[i] = true;
        // A first weight of 0 asks for the default list. Whatever the next line copies is then
        // replaced in resolve_fall_backs().
        lists.use_default[i] = weights[0] == 0;
        // When only the 4x4 transform is in use, an 8x8 list is marked present but the host's
        // weights are not copied, so the record goes on holding the default ones.
        if (!is_8x8 || s.TransformType != transform_4x4_only) assign(lists.list(i), weights);
    }
}

/// Fall-back rule A of Table 7-2: an absent chroma list repeats the list before it, any other is the default one.
void resolve_fall_backs(scaling_lists& lists) {
    // The order must be ascending, because list 2 may repeat list 1, which may itself have just
    // been filled from list 0. If only list 0 is given, lists 1 and 2 take its weights, list 3
    // becomes the inter default, and lists 4 and 5 repeat that.
    for (int i = 0; i < scaling_list_count; ++i) {
        if (lists.present[i] && !lists.use_default[i]) continue;
        // Lists 0 and 3 (i % 3 == 0) start a group and have nothing to repeat. A list that is
        // present with use_default set takes its own default, even for chroma.
        const bool repeats = !lists.present[i] && i < first_8x8_scaling_list && i % 3 != 0;
        assign(lists.list(i), repeats ? lists.list(i - 1) : default_lists.list(i));
    }
}

// Raises each weight to the minimum for its position: a 3 in the first place becomes 4, while a 20
// stays. As no minimum is below 2, a zero inside a list cannot reach the quantiser's division.
void raise_small_weights(scaling_lists& lists) {
    for (int i = 0; i < scaling_list_count; ++i) {
        const std::span<uint8_t> weights = lists.list(i);
        const uint8_t* smallest = i < first_8x8_scaling_list ? smallest_4x4.data() : smallest_8x8.data();
        for (size_t k = 0; k < weights.size(); ++k) weights[k] = std::max(weights[k], smallest[k]);
    }
}

/// At 8 bits, FFmpeg's SIMD code drops the low bits of a large Intra_16x16 DC scale, and so departs from H.264 8.5.10.
/// A weight of five significant bits leaves it none to drop.
void round_large_dc_weight(scaling_lists& lists) {
    uint8_t& weight = lists.list_4x4[0][0];
    // Weights up to 31 have no excess bits. 45 has six significant bits, so one is cleared and it
    // becomes 44; 255 has eight, so three are cleared and it becomes 248.
    const int excess_bits = std::max(static_cast<int>(std::bit_width(weight)) - 5, 0);
    weight = static_cast<uint8_t>(weight >> excess_bits << excess_bits);
}

// The flags keep their initial false, so the record says that the sequence has no scaling matrix,
// while the weights can still be used like those of a matrix.
scaling_lists flat_lists() {
    scaling_lists lists;
    for (list_4x4& list : lists.list_4x4) list.fill(flat_weight);
    for (list_8x8& list : lists.list_8x8) list.fill(flat_weight);
    return lists;
}

}  // namespace

// Builds the record in layers: defaults, then the host's lists and the file, then corrections to
// the weights. AVC-Intra gets its built-in lists even when UseScalingMatrix is off, and neither
// the host's lists nor the file are consulted for it.
scaling_lists seq_derive_scaling_lists(const internal_settings& settings) {
    if (!settings.UseScalingMatrix && !settings.is_avc_intra()) return flat_lists();
    scaling_lists lists;
    qm_set_default_lists(lists, settings);
    if (!settings.is_avc_intra()) {
        // The file counts only when the settings bring no list of their own.
        take_host_lists(lists, settings);
        qm_read_scaling_file(settings.ScalingMatrixFile, lists);
    }
    // Rounding comes before the fall-backs so that chroma lists repeating list 0 receive the
    // rounded weight too. Raising comes last, so that it also covers the weights filled in by the
    // fall-backs.
    if (settings.BitDepthLuma == 8) round_large_dc_weight(lists);
    resolve_fall_backs(lists);
    raise_small_weights(lists);
    return lists;
}

}  // namespace quarnel
