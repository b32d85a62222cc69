// Constant QP and AVC-Intra are decided here; the other modes go to the model.
#include "ratecontrol/rate_control.h"

#include "ratecontrol/rc_model.h"
#include "settings/core_settings.h"

namespace quarnel {
namespace {

/// Half a second, for a buffering period that no model stands behind.
constexpr uint32_t nominal_initial_delay = 45000;

// One row of the table below. With the first row, a class 50 frame may take 223232 + 9216 = 232448
// bytes.
struct intra_format_budget {
    int class50_slice_bytes;
    int class100_slice_bytes;
    int sei_bytes;
};

/// By IntraFormatIndex.
constexpr std::array<intra_format_budget, 10> intra_format_budgets = {{
    {223232, 462848, 9216},
    {271360, 559104, 9216},
    {223232, 462848, 9216},
    {271360, 559104, 9216},
    {223232, 462848, 9216},
    {111104, 230912, 5120},
    {135168, 279040, 5120},
    {111104, 230912, 5120},
    {135168, 279040, 5120},
    {111104, 230912, 5120},
}};

/// The padded SPS and PPS, which come on top of the first AVC-Intra frame.
constexpr int intra_parameter_set_bytes = 2 * 256;
/// An AVC-Intra frame that leaves more than this share unused lets the next one try a lower QP.
constexpr double intra_spare_share = 0.3;
/// From this RDOMode on, every AVC-Intra frame does.
constexpr int intra_thorough_rdo_mode = 4;

// The zeros returned for other video types are what is_avc_intra tests for. IntraFormatIndex
// indexes the table directly, so it must lie in 0..9.
avc_intra_budget intra_budget_of(const internal_settings& settings) {
    if (!settings.is_avc_intra()) return {};
    const intra_format_budget& format = intra_format_budgets[settings.IntraFormatIndex];
    const bool class50 = settings.VideoType == video_type_intra_class50;
    return {class50 ? format.class50_slice_bytes : format.class100_slice_bytes, format.sei_bytes};
}

bool is_avc_intra(const rc_facade& rc) {
    return rc.intra_budget.slice_bytes > 0;
}

/// AVC-Intra has no HRD and its own rule for the QP, so it needs no model in any mode.
bool needs_model(const internal_settings& settings) {
    return settings.RCMode != rc_mode_constant_qp && !settings.is_avc_intra();
}

// Runs at construction and at every update, so an update also throws away the I QP that AVC-Intra
// had adapted and starts again from QuantI. Reference B pictures take QuantP, not QuantB.
void take_settings(rc_facade& rc, const internal_settings& settings) {
    rc.intra_budget = intra_budget_of(settings);
    rc.fixed_qp = {settings.QuantI, settings.QuantP, settings.QuantB, settings.QuantP};
    rc.qp_min = settings.QuantMin;
    rc.qp_max = settings.QuantMax;
    rc.intra_always_tries_lower_qp = settings.RDOMode >= intra_thorough_rdo_mode;
    // Reported only while there is no model, so AVC-Intra outside the constant QP mode reports 0.
    rc.constant_fullness = settings.RCMode == rc_mode_constant_qp ? settings.CpbFullness : 0;
}

void set_intra_qp(rc_facade& rc, int qp) {
    rc.fixed_qp[static_cast<int>(picture_type::i)] = bounded(qp, rc.qp_min, rc.qp_max);
}

}  // namespace

rc_facade::rc_facade(const core_settings& core, rc_warning_sink warning_sink) : warn(std::move(warning_sink)) {
    // Calling an empty std::function throws, so a silent sink takes its place. This must precede
    // the model, whose constructor is handed the sink.
    if (!warn) warn = [](const char*) {};
    take_settings(*this, core.settings);
    if (needs_model(core.settings)) model = std::make_unique<rc_model>(core, core.settings, warn);
}

rc_facade::~rc_facade() = default;

// A model that is still needed is kept, with its buffer state and pass. Turning to constant QP or
// AVC-Intra drops it, and a later return to a bit rate starts a new one.
void rc_update_settings(rc_facade& rc, const core_settings& core) {
    take_settings(rc, core.settings);
    if (needs_model(core.settings) && rc.model) {
        rc_model_update(*rc.model, core);
    } else if (needs_model(core.settings)) {
        // Two passes cannot begin in mid-stream.
        rc.model = std::make_unique<rc_model>(core, two_pass_settings{}, rc.warn);
    } else if (rc.model) {
        rc_stats_stop(rc.model->statistics);
        rc.model.reset();
    }
}

// The tolerance keeps a rate that fits the buffer exactly from being refused over floating-point
// error.
bool rc_update_overflows(const rc_facade& rc, const core_settings& updated) {
    constexpr double rounding_bits = 0.01;  // of the model's times
    return rc.model && needs_model(updated.settings) && rc_model_switch_overflow(*rc.model, updated) > rounding_bits;
}

// The delay is capped by the IDR picture's output delay, since a picture cannot be output before
// it is removed: with a postponement of 6 and an output delay of 4, at most 4 ticks are asked for.
uint32_t rc_defer_removal(rc_facade& rc, const picture_record& idr, uint32_t postponement) {
    if (!rc.model || postponement == 0) return 0;
    rc_model& model = *rc.model;
    const double filler_bits = model.hrd.filler_bits;
    const uint32_t ticks = rc_hrd_defer_removal(model.hrd, idr.next_removal_delay - idr.cpb_removal_delay,
                                                std::min(postponement, idr.dpb_output_delay));
    // Adds only the change in filler: if the call raises it from 800 to 1200 bits, the last
    // waiting unit grows by 400.
    if (!model.waiting.empty()) model.waiting.back().bits += model.hrd.filler_bits - filler_bits;
    return ticks;
}

std::optional<first_pass_picture> rc_first_pass_picture(const rc_facade& rc, uint32_t index) {
    if (!rc.model) return {};
    const pass2_plan& plan = rc.model->plan;
    // Both tests are needed: a frame number may lie past the table, or within it but hold an index
    // out of range because it has no record.
    if (index >= plan.by_frame.size() || plan.by_frame[index] >= plan.pictures.size()) return {};
    const rc_frame_record& record = plan.pictures[plan.by_frame[index]].record;
    return first_pass_picture{record.type(), static_cast<lookahead_class>(record.la_class), record.pic_struct,
                              record.display_time, record.ticks};
}

uint32_t rc_initial_cpb_delay(const rc_facade& rc, const picture_record& picture) {
    return rc.model ? rc_hrd_initial_delay(rc.model->hrd, picture.cpb_removal_delay) : nominal_initial_delay;
}

// Call it once per picture, because with a model it advances the second pass's plan.
int rc_picture_qp(rc_facade& rc, const picture_record& picture) {
    if (rc.model) return rc_frame_begin(*rc.model, picture);
    // A reference, so that the return below sees the value that set_intra_qp has just stored.
    const int& qp = rc.fixed_qp[static_cast<int>(picture.type)];
    if (is_avc_intra(rc)) {
        // With a frame budget of 232448 bytes, more than 69734 must have been left over. QP 20
        // then becomes 19, unless QuantMin stops it.
        const bool room_to_spare = rc.intra_remainder > intra_spare_share * rc.intra_budget.frame_bytes();
        set_intra_qp(rc, room_to_spare || rc.intra_always_tries_lower_qp ? qp - 1 : qp);
    }
    return qp;
}

// Without this, a picture coded again would add its bits and QP sum to those of the discarded
// pass.
void rc_picture_stats_reset(rc_facade& rc) {
    if (rc.model) rc.model->picture_stats = {};
}

// The model divides the summed QPs by the picture's macroblock count to get the mean, so slices of
// any other picture would raise it.
void rc_slice_done(rc_facade& rc, const slice_coder_stats& stats) {
    if (rc.model) rc_add_slice_stats(rc.model->picture_stats, stats);
}

// Constant QP has no limit and gives 0.
int64_t rc_overflow_bits(const rc_facade& rc, const picture_record& picture, int64_t bits, bool not_holding_back,
                         int frames_in_flight) {
    if (rc.model) return rc_overflow_check(*rc.model, bits, not_holding_back, frames_in_flight);
    if (!is_avc_intra(rc)) return 0;
    // For the 232448-byte budget the first frame may take 512 bytes more: 232960 bytes, or 1863680
    // bits.
    const int bytes = rc.intra_budget.frame_bytes() + (picture.display_number == 0 ? intra_parameter_set_bytes : 0);
    return std::max<int64_t>(bits - 8 * bytes, 0);
}

// AVC-Intra carries the last pass's QP over, so the next picture starts from the QP that fitted
// rather than from QuantI.
void rc_picture_done(rc_facade& rc, const picture_record& /*picture*/, int64_t bits, int final_qp) {
    if (rc.model) rc_frame_end(*rc.model, bits, final_qp, rc.warn);
    if (is_avc_intra(rc)) set_intra_qp(rc, final_qp);
}

int rc_filler_bytes(const rc_facade& rc) {
    return rc.model ? static_cast<int>(rc.model->hrd.filler_bits / 8) : 0;
}

cpb_fullness rc_picture_report(const rc_facade& rc) {
    return rc.model ? rc_hrd_report(rc.model->hrd) : cpb_fullness{rc.constant_fullness, rc.constant_fullness};
}

// The bytes enter the buffer, the last waiting unit and the running total alike: 5 bytes add 40
// bits to each. If one were left out, later buffer checks or rate corrections would work from too
// small a count.
void rc_count_trailing_bytes(rc_facade& rc, int bytes) {
    if (!rc.model) return;
    rc_hrd_append(rc.model->hrd, 8.0 * bytes);
    if (!rc.model->waiting.empty()) rc.model->waiting.back().bits += 8.0 * bytes;
    rc.model->bits_so_far += 8.0 * bytes;
}

}  // namespace quarnel
