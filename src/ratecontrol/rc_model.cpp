// Chooses each picture's scale in a single or first pass, and keeps the books of every pass.
#include "ratecontrol/rc_model.h"

#include "settings/core_settings.h"

namespace quarnel {
namespace {

using enum picture_type;

/// Stands for MaxIntraPeriod in a stream without periodic I pictures.
constexpr int endless_intra_period = 301;
constexpr double default_ratio_ip = 1.4;
constexpr double recent_qp_decay = 0.95;
constexpr double recent_complexity_decay = 0.5;

// The QPs between which the first guess lies. The QP-ratio mode never goes below the first.
constexpr int finest_initial_qp = 10;
constexpr int coarsest_initial_qp = 35;

double qp_ratio(int coarser_qp, int finer_qp) {
    return std::clamp(qp_to_ratio<double>(coarser_qp - finer_qp), 0.5, 5.0);
}

rc_config configure(const core_settings& core) {
    const internal_settings& settings = core.settings;
    rc_config config;
    config.hrd = rc_hrd_configure(core);
    config.qp_ratio_mode = settings.RCMode == rc_mode_qp_ratio;
    config.average_bit_rate = std::max(settings.AvgBitrate, 1);
    config.intra_period = settings.MaxIntraPeriod < 1 ? endless_intra_period : settings.MaxIntraPeriod;
    config.frame_mbs = core.mb_geometry.area;
    const int mb_samples = 16 * 16 + 2 * chroma_mb_width(settings.format()) * chroma_mb_height(settings.format());
    const int64_t raw_mb_bytes = mb_samples * settings.BitDepthChroma / 8;
    config.max_frame_bytes = raw_mb_bytes * config.frame_mbs / core.sps.vui.max_bytes_per_pic_denom;
    config.qp_min = settings.QuantMin;
    config.qp_max = settings.QuantMax;
    config.p_qp = settings.QuantP;
    config.ratio_ip = config.qp_ratio_mode ? qp_ratio(settings.QuantP, settings.QuantI) : default_ratio_ip;
    config.ratio_pb = qp_ratio(settings.QuantB, settings.QuantP);
    return config;
}

/// A first guess from the bits per macroblock, in which an I picture counts as four.
rc_history initial_history(const rc_config& config) {
    constexpr double typical_mb_bits = 150;
    constexpr double guess_weight = 0.01;
    const double period = config.intra_period;
    const double guess =
        std::clamp((period + 3) * config.frame_mbs * typical_mb_bits / (period * config.bits_per_tick()),
                   qscale_of(i, finest_initial_qp), qscale_of(i, coarsest_initial_qp));
    rc_history history;
    for (const picture_type type : all_picture_types) {
        const double qscale = history.qscale[type] = guess * qscale_factor[type];
        history.min_qscale[type] = config.qp_ratio_mode ? qscale_of(type, finest_initial_qp) : 0.3 * qscale;
        history.max_qscale[type] = config.qp_ratio_mode ? qscale_of(type, config.qp_max) : 8 * qscale;
    }
    history.recent_qp = {guess_weight * qp_of(history.qscale[i]), guess_weight};
    history.chosen_p_qscale = qscale_of(p, config.p_qp);
    return history;
}

void start_afresh(rc_model& model) {
    static_cast<rc_history&>(model) = initial_history(model.config);
    rc_pass2_plan(model);
}

rc_frame_record describe(const picture_record& picture) {
    return {.type_code = static_cast<uint32_t>(picture.type),
            .la_class = static_cast<uint32_t>(picture.la_class),
            .pic_struct = picture.pic_struct,
            .flags = picture.flags,
            .frame_number = picture.is_field() ? picture.display_number : picture.display_number / 2,
            .display_time = picture.display_time,
            .ticks = picture.ticks,
            .cpb_removal_delay = picture.cpb_removal_delay,
            .next_removal_delay = picture.next_removal_delay,
            .detail = picture.detail};
}

double complexity_of(const picture_record& picture) {
    const lookahead_costs& costs = picture.analysis;
    if (picture.type == i) return costs.intra + 1.0;
    return (picture.type == p && picture.weighted ? costs.weighted_mixed : costs.mixed) + 1.0;
}

/// The bits within which a deviation from the target is to be made good.
double correction_window(const rc_model& model) {
    const rc_config& config = model.config;
    if (config.hrd.enabled) return std::min(1.5 * config.average_bit_rate, config.hrd.cpb_size);
    const double pictures_left = static_cast<double>(model.plan.pictures.size()) - model.record.frame_number;
    return config.bits_per_tick() * std::max(pictures_left, 2.0);
}

/// A B picture follows the last P picture, more coarsely if it is complex against `usual_complexity`.
double b_qscale(const rc_model& model, double usual_complexity) {
    const double mix = b_scale_mix(model.record.type(), model.record.detail);
    return model.qscale[p] * std::clamp(model.complexity / std::max(usual_complexity, 1.0), mix, 1.5 * mix);
}

double corrected_for_buffer(const rc_model& model, double qscale) {
    const picture_type type = model.record.type();
    const double predicted_bits = model.complexity * model.predictor[type].value / std::max(qscale, 0.01);
    return rc_hrd_correct_qscale(model.hrd, qscale, predicted_bits, type);
}

/// The scale that complexity and the rate so far call for, within a step of the last one of the type.
double rate_following_qscale(const rc_model& model) {
    const rc_frame_record& record = model.record;
    const double last = model.qscale[record.type()];
    const double wanted = record.frame_number == 0
                              ? last
                              : model.config.complexity_scale(model.average_complexity.value) / model.rate_factor();
    const double bits_due =
        static_cast<double>(record.display_time - model.first_display_time) * model.config.bits_per_tick();
    const double correction =
        model.pass == pass_analysis ? 1 : overspend_correction(model.bits_so_far - bits_due, correction_window(model));
    return std::clamp(correction * wanted, last / std::clamp(1.2 / correction, 1.2, 1.5),
                      last * std::clamp(1.5 * correction, 1.5, 3.0));
}

/// VBR and CBR without a plan.
double bit_rate_decision(rc_model& model) {
    const rc_frame_record& record = model.record;
    if (is_b_type(record.type())) return b_qscale(model, model.average_complexity.value);

    model.average_complexity.add(model.complexity);
    if (record.type() == i && record.frame_number == 0 && model.average_p_qp.weight > 0) {
        return corrected_for_buffer(model, qscale_of(i, model.average_p_qp.value));
    }
    if (record.type() == i && record.frame_number >= 2 && model.config.intra_period >= 2) {
        return corrected_for_buffer(model, qscale_of(i, model.recent_qp.average()) / model.config.ratio_ip);
    }
    return corrected_for_buffer(model, rate_following_qscale(model));
}

/// The QP-ratio mode: a P picture of ordinary complexity gets QuantP, and the other types keep their distance.
double qp_ratio_decision(rc_model& model) {
    constexpr double ordinary_mb_complexity = 60;
    constexpr double max_qp_step = 4;
    const rc_config& config = model.config;
    const picture_type type = model.record.type();
    model.recent_complexity.add(model.complexity, recent_complexity_decay);

    if (is_b_type(type)) return b_qscale(model, model.recent_complexity.sum) + ratio_to_qp(config.ratio_pb) - 1;
    if (type == i) {
        return corrected_for_buffer(model, model.record.frame_number == 0
                                               ? qscale_of(b, config.p_qp / config.ratio_ip)
                                               : qscale_of(p, model.recent_qp.average()) / config.ratio_ip);
    }
    const double wanted = qscale_of(p, config.p_qp) * config.complexity_scale(model.recent_complexity.average()) /
                          config.complexity_scale(ordinary_mb_complexity * config.frame_mbs);
    const double step = qp_to_ratio(max_qp_step);
    const double smooth = std::clamp(wanted, model.chosen_p_qscale / step, model.chosen_p_qscale * step);
    return model.chosen_p_qscale = model.within_bounds(p, corrected_for_buffer(model, smooth));
}

double choose_qscale(rc_model& model) {
    if (model.config.qp_ratio_mode) return qp_ratio_decision(model);
    return model.pass == pass_encoding ? rc_pass2_qscale(model, correction_window(model)) : bit_rate_decision(model);
}

int picture_mbs(const rc_model& model) {
    return model.config.frame_mbs / model.record.pictures_per_frame();
}

void record_outcome(rc_model& model, int64_t bits) {
    const slice_coder_stats& stats = model.picture_stats;
    rc_frame_record& record = model.record;
    record.residual_bits = stats.residual_bits;
    record.header_bits = stats.header_bits;
    record.other_bits = static_cast<uint32_t>(std::max<int64_t>(bits - stats.header_bits - stats.residual_bits, 0));
    record.intra_mbs = stats.intra_mbs;
    record.coded_mbs = stats.coded_mbs;
    record.other_mbs = stats.other_mbs;
    record.qp = (stats.qp_sum + picture_mbs(model) / 2) / picture_mbs(model);
}

void learn_from_picture(rc_model& model, double bits) {
    const rc_config& config = model.config;
    const rc_frame_record& record = model.record;
    const picture_type type = record.type();
    const double unit_bits = bits * model.qscale[type];

    // Where an I picture takes the recent P QPs less the I offset (bit_rate_decision), its bits count at the P scale
    // that it stands for, as those of B pictures do. At their own complexity and a weight for the GOP, the I pictures,
    // a large share of the bits, would hardly count: the P scale would come out too fine, and the correction for the
    // overspend would come to rest well above the target.
    const bool follows_p = type != i || config.intra_period >= 2;
    const double type_weight =
        follows_p ? qscale_factor[type] / qscale_factor[p] / (type == i ? config.ratio_ip : 1) : 1;
    const double complexity = follows_p ? model.average_complexity.value : model.complexity;
    model.target_bits += record.ticks * config.bits_per_tick();
    model.normalised_bits += unit_bits / (config.complexity_scale(complexity) * type_weight);

    model.recent_qp.add(record.qp + (type == i ? ratio_to_qp(config.ratio_ip) : 0), recent_qp_decay);
    if (!is_b_type(type)) model.predictor[type].add(unit_bits / (model.complexity + 1));
    if (type == p) model.average_p_qp.add(record.qp);
}

/// The target lies outside the QP range when the buffer needed a QP above it, or when the bits went a whole correction
/// window astray while the plan sat at one of its ends, or the macroblocks could not follow it down (adaptive
/// quantisation has floors of its own).
bool is_out_of_reach(const rc_model& model, int final_qp) {
    const rc_config& config = model.config;
    if (final_qp > config.qp_max) return true;
    const rc_frame_record& record = model.record;
    const double bits_due =
        static_cast<double>(record.display_time + record.ticks - model.first_display_time) * config.bits_per_tick();
    const double window = correction_window(model);
    const double overspent = model.bits_so_far - bits_due;
    const int coded_qp = static_cast<int>(record.qp);
    return (std::max(model.planned_qp, coded_qp) >= config.qp_max && overspent > window) ||
           ((model.planned_qp <= config.qp_min || coded_qp > model.planned_qp) && overspent < -window);
}

}  // namespace

rc_model::rc_model(const core_settings& core, const two_pass_settings& two_pass, const rc_warning_sink& warn)
    : config(configure(core)), hrd(rc_hrd_init(config.hrd)), pass(two_pass.Pass), statistics(two_pass) {
    if (pass == pass_encoding) {
        plan = pass2_plan(rc_stats_read(two_pass, core.sps.field_pictures, warn));
        if (plan.pictures.empty()) pass = pass_analysis;
    }
    start_afresh(*this);
}

void rc_model_update(rc_model& model, const core_settings& core) {
    const rc_config config = configure(core);
    model.hrd.filler_bits = 0;  // the last picture's are written
    if (config == model.config) return;
    model.config = config;
    rc_hrd_reconfigure(model.hrd, model.waiting, config.hrd);
    start_afresh(model);
}

double rc_model_switch_overflow(const rc_model& model, const core_settings& updated) {
    const rc_config config = configure(updated);
    if (config == model.config) return 0;
    return rc_hrd_switch_overflow(model.hrd, model.waiting, config.hrd);
}

int rc_frame_begin(rc_model& model, const picture_record& picture) {
    model.record = describe(picture);
    // After an abort the pictures are numbered from 0 again, and no longer continue the statistics.
    if (picture.decode_number <= model.decode_number) rc_stats_stop(model.statistics);
    model.decode_number = picture.decode_number;

    if (model.pass == pass_encoding && model.plan.pictures_left() == 0) {
        model.pass = pass_analysis;
        model.plan = {};
        start_afresh(model);
    }
    if (!picture.is_second_field()) model.complexity = complexity_of(picture);
    if (model.first_display_time < 0 && !is_b_type(picture.type)) model.first_display_time = picture.display_time;

    const double qscale = model.within_bounds(picture.type, choose_qscale(model));
    model.qscale[picture.type] = qscale;
    if (model.pass == pass_encoding) ++model.plan.next;
    model.planned_qp =
        bounded(static_cast<int>(std::floor(qp_of(qscale) + 0.5)), model.config.qp_min, model.config.qp_max);
    return model.planned_qp;
}

void rc_add_slice_stats(slice_coder_stats& picture, const slice_coder_stats& slice) {
    picture.residual_bits += slice.residual_bits;
    picture.header_bits += slice.header_bits;
    picture.intra_mbs += slice.intra_mbs;
    picture.coded_mbs += slice.coded_mbs;
    picture.other_mbs += slice.other_mbs;
    picture.qp_sum += slice.qp_sum;
}

int64_t rc_overflow_check(const rc_model& model, int64_t bits, bool not_holding_back, int frames_in_flight) {
    const hrd_model& hrd = model.hrd;
    const double min_fullness = model.pass == pass_encoding
                                    ? rc_hrd_closing_fullness(hrd, model.plan.pictures_left() + 1)
                                : not_holding_back ? rc_hrd_closing_fullness(hrd, frames_in_flight)
                                                   : hrd.config.target_fullness;
    const double excess =
        rc_hrd_excess_bits(hrd, static_cast<double>(bits), min_fullness, model.record, picture_mbs(model));
    if (excess > 0) return static_cast<int64_t>(excess);
    return std::max<int64_t>(bits - 8 * (model.config.max_frame_bytes / model.record.pictures_per_frame()), 0);
}

void rc_frame_end(rc_model& model, int64_t bits, int final_qp, const rc_warning_sink& warn) {
    record_outcome(model, bits);
    const rc_frame_record& record = model.record;
    model.qscale[record.type()] = qscale_of(record.type(), record.qp);
    rc_stats_write(model.statistics, record, warn);

    const auto spent = static_cast<double>(bits);
    rc_hrd_update(model.hrd, spent, 0, record);
    rc_hrd_note_waiting(model.waiting, model.hrd, spent + model.hrd.filler_bits);
    model.bits_so_far += spent + model.hrd.filler_bits;
    if (model.pass != pass_encoding) learn_from_picture(model, spent);

    if (!model.told_out_of_reach && model.first_display_time >= 0 && is_out_of_reach(model, final_qp)) {
        model.told_out_of_reach = true;
        warn("H.264/AVC Warning: the bit rate cannot be met with QPs between min_quant and max_quant.");
    }
}

}  // namespace quarnel
