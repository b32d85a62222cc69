// Rate control as the pipeline sees it: one set of calls for constant QP, the bit-rate modes and AVC-Intra.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "picture/picture_record.h"
#include "picture/slice_desc.h"

namespace quarnel {

struct core_settings;
struct rc_model;

/// Takes one line for the host's warning printer: first-pass data that is unusable, a statistics file that cannot be
/// written. Called from the constructor and from rc_picture_done.
using rc_warning_sink = std::function<void(const char* message)>;

/// The fixed size of an AVC-Intra frame.
struct avc_intra_budget {
    int slice_bytes = 0;  ///< all slice NAL units together
    int sei_bytes = 0;    ///< the delimiter and the SEI units

    int frame_bytes() const { return slice_bytes + sei_bytes; }
};

/// One per encoding, used by the encode step alone. It copies what it needs of the settings and their derived values.
struct rc_facade {
    /// In a second pass this reads the first pass's statistics and plans the stream.
    explicit rc_facade(const core_settings& core, rc_warning_sink warning_sink = {});
    ~rc_facade();

    avc_intra_budget intra_budget;  ///< zeros for the other video types
    /// AVC-Intra: the bytes of the slice budget that the last picture left unused. The picture encoder stores it.
    int intra_remainder = 0;

    // The rest is rate control's own.
    std::array<int, 4> fixed_qp{};  ///< by picture_type; for AVC-Intra the I entry follows the pictures
    int qp_min = 0;
    int qp_max = 0;
    bool intra_always_tries_lower_qp = false;
    int32_t constant_fullness = 0;
    rc_warning_sink warn;
    std::unique_ptr<rc_model> model;  ///< null at constant QP
};

/// Follows a settings update, after the parameter sets were derived again and before the IDR picture is begun. The
/// buffer model runs on and a two-pass encoding keeps its state, so the removal delay of that picture must count from
/// the previous buffering period like any other. rc_filler_bytes then tells what must be added to the access unit
/// before it.
void rc_update_settings(rc_facade& rc, const core_settings& core);

/// Whether a constant rate that rc_update_settings would take from `updated` at the next picture overflows the
/// buffer before the pictures in it are removed, which no filler can help. It may fit at a later IDR picture.
bool rc_update_overflows(const rc_facade& rc, const core_settings& updated);

/// After rc_update_settings, for the IDR picture of an update that removes the next picture `postponement` ticks later
/// than it would have been: by how many ticks the IDR picture is to be removed later, so that a constant rate fits
/// the buffer in both waits. rc_filler_bytes then includes what the longer wait before it needs.
uint32_t rc_defer_removal(rc_facade& rc, const picture_record& idr, uint32_t postponement);

/// What the first pass decided for a picture.
struct first_pass_picture {
    picture_type type = picture_type::i;
    lookahead_class la_class = lookahead_class::plain;
    uint32_t pic_struct = 0;
    uint32_t display_time = 0;
    uint32_t ticks = 0;
};

/// `index` is the frame number, doubled when fields are coded. Empty outside a second pass and beyond its records.
std::optional<first_pass_picture> rc_first_pass_picture(const rc_facade& rc, uint32_t index);

// The calls for one picture, in their order. `bits` counts the whole access unit but for the filler that
// rc_filler_bytes asks for.

/// initial_cpb_removal_delay, in 90 kHz units, of a picture that starts a buffering period. The model relies on a
/// buffering period being written for exactly the pictures that have the flag picture_buffering_period.
uint32_t rc_initial_cpb_delay(const rc_facade& rc, const picture_record& picture);

int rc_picture_qp(rc_facade& rc, const picture_record& picture);

/// Whether the picture QP is a plan to meet a bit rate, which adaptive quantisation must keep as the pictures' mean.
inline bool rc_plans_rate(const rc_facade& rc) {
    return rc.model != nullptr;
}

/// At the start of each coding pass.
void rc_picture_stats_reset(rc_facade& rc);

inline void rc_slice_begin(slice_coder_stats& stats) {
    stats = {};
}

/// For the slices of the primary picture only.
void rc_slice_done(rc_facade& rc, const slice_coder_stats& stats);

/// The bits by which the picture is too large, or 0. Changes nothing.
int64_t rc_overflow_bits(const rc_facade& rc, const picture_record& picture, int64_t bits, bool not_holding_back,
                         int frames_in_flight);

/// Accepts the picture. `final_qp` is the QP of its last coding pass.
void rc_picture_done(rc_facade& rc, const picture_record& picture, int64_t bits, int final_qp);

/// The size of the filler NAL unit that must follow the picture, start code included: 0, or at least 10.
int rc_filler_bytes(const rc_facade& rc);

/// In the unit that CpbFullnessUnits selects. `after` is negative when the picture did not fit.
struct cpb_fullness {
    int32_t before = 0;
    int32_t after = 0;
};

cpb_fullness rc_picture_report(const rc_facade& rc);

/// Counts bytes appended to the last access unit after it was accepted: an end-of-sequence unit.
void rc_count_trailing_bytes(rc_facade& rc, int bytes);

}  // namespace quarnel
