// Searches the one rate factor at which the first pass's pictures add up to the target.
#include "ratecontrol/pass2_planner.h"

#include <span>

#include "ratecontrol/rc_model.h"

namespace quarnel {
namespace {

using picture_span = std::span<planned_picture>;

/// How far a picture's influence on later ones, and the buffer's future, are followed.
constexpr size_t influence_horizon = 299;
constexpr size_t buffer_horizon = 50;

picture_span at_most(picture_span pictures, size_t count) {
    return pictures.first(std::min(count, pictures.size()));
}

// Scale and predicted bits must change together: the totals and the buffer forecast read
// predicted_bits and do not work it out again. The prediction uses the scale after bounding, which
// may differ from the one asked for.
void set_qscale(const rc_model& model, planned_picture& picture, double qscale) {
    picture.qscale = model.within_bounds(picture.record.type(), qscale);
    picture.predicted_bits = rc_bits_model(picture, picture.qscale);
}

/// An I picture is worth more the longer the pictures after it are cheap and mostly skipped.
double intra_boost(double unit_bits, picture_span following, int frame_mbs) {
    double count = 0;
    for (const planned_picture& later : following) {
        const double skipped = static_cast<double>(later.record.other_mbs) * later.record.pictures_per_frame();
        // Reads the complexity of later pictures, so those must have been measured already;
        // measure_complexities runs backwards for that reason. The run ends at the first picture
        // that fails either test.
        if (4 * skipped < frame_mbs || 4 * later.complexity > unit_bits) break;
        ++count;
    }
    // No cheap picture gives 1, seven give 1 + 343/2500, about 1.14, and eight give 1 + 8/16 =
    // 1.5. From there the boost creeps towards 2 without reaching it.
    return 1 + (count >= 8 ? count / (count + 8) : count * count * count / 2500);
}

/// `unit_bits` starts at the picture itself. Later pictures count less with every intra macroblock on the way.
double blended_complexity(std::span<const double> unit_bits, picture_span following, double picture_mbs) {
    constexpr double negligible_weight = 0.0001;
    double sum = unit_bits[0];
    double total_weight = 1;
    double weight = 1;
    for (size_t i = 0; i < following.size(); ++i) {
        const double intra_share = following[i].record.intra_mbs / picture_mbs;
        // With half the macroblocks intra the weight falls to 0.75 of what it was. A wholly intra
        // picture brings it to 0 and ends the walk before its own bits are added, since nothing
        // behind it gains from this picture.
        weight *= 1 - intra_share * intra_share;
        if (weight < negligible_weight) break;
        total_weight += weight;
        sum += weight * unit_bits[i + 1];
    }
    return sum / total_weight;
}

void measure_complexities(picture_span pictures, int frame_mbs) {
    std::vector<double> unit_bits(pictures.size());
    for (size_t i = pictures.size(); i-- > 0;) {
        planned_picture& picture = pictures[i];
        const picture_type type = picture.record.type();
        const picture_span following = at_most(pictures.subspan(i + 1), influence_horizon);
        // The intra count of a field covers only that field, so it is compared with half the
        // macroblocks of the frame.
        const double picture_mbs = static_cast<double>(frame_mbs) / picture.record.pictures_per_frame();
        // Costing each picture at scale 1 makes them comparable, whatever QP the first pass coded
        // them at.
        unit_bits[i] = rc_bits_model(picture, 1);
        picture.boost = type == picture_type::i ? intra_boost(unit_bits[i], following, frame_mbs) : 1;
        picture.complexity = type == picture_type::b
                                 ? unit_bits[i]
                                 : blended_complexity(std::span(unit_bits).subspan(i), following, picture_mbs);
    }
}

/// Runs backwards, so that an I picture can follow the P pictures that predict from it.
void choose_raw_scales(rc_model& model, picture_span pictures, double rate_factor, std::vector<double>& scales) {
    constexpr double max_boost = 2;
    // A reference into the model, so it outlives the call: pictures at the end of the list with no
    // P after them start from whatever scale was left there.
    double& p_scale = model.qscale[picture_type::p];
    model.average_p_qp = {};
    for (size_t i = pictures.size(); i-- > 0;) {
        const planned_picture& picture = pictures[i];
        const picture_type type = picture.record.type();
        const double own_scale = model.config.complexity_scale(picture.complexity) / rate_factor;
        if (type == picture_type::p) {
            // A P picture with next to no complexity says nothing useful about the scale, so it
            // takes over that of the P picture after it. It still counts in the average.
            if (picture.complexity > min_complexity) p_scale = own_scale;
            model.average_p_qp.add(qp_of(p_scale));
            scales[i] = p_scale;
        } else if (is_b_type(type)) {
            scales[i] = p_scale * b_scale_mix(type, picture.record.detail);
        } else if (model.average_p_qp.weight > 0) {
            scales[i] = qscale_of(type, model.average_p_qp.value) / std::min(picture.boost, max_boost);
            model.average_p_qp = {};
        } else {
            scales[i] = own_scale;
        }
    }
}

/// Gives each picture the weighted average of the raw scales of its close neighbours of the same type.
void smooth_scales(const rc_model& model, picture_span pictures, const std::vector<double>& scales) {
    constexpr ptrdiff_t reach = 2;
    const ptrdiff_t last = std::ssize(pictures) - 1;
    for (ptrdiff_t i = 0; i <= last; ++i) {
        double sum = 0;
        double total_weight = 0;
        for (ptrdiff_t j = std::max<ptrdiff_t>(i - reach, 0); j <= std::min(i + reach, last); ++j) {
            if (pictures[j].record.type() != pictures[i].record.type()) continue;
            // Weights are 1 for the picture itself, 1/2 at distance one and 1/5 at distance two.
            // With a scale of 4 and a single neighbour of its type, next to it, at 1, the result
            // is 4.5 / 1.5 = 3. The picture always matches its own type, so the total weight is
            // never 0.
            const double weight = 1.0 / static_cast<double>((j - i) * (j - i) + 1);
            sum += weight * scales[j];
            total_weight += weight;
        }
        set_qscale(model, pictures[i], sum / total_weight);
    }
}

struct buffer_forecast {
    double factor = 1;        ///< on the next picture's scale, against the underflow or the filler to come
    double first_filler = 0;  ///< that the next picture needs
};

// Takes the model by value, so the trial run leaves the caller's buffer as it was.
buffer_forecast forecast_buffer(hrd_model hrd, picture_span left) {
    constexpr double safety = 1.1;
    buffer_forecast forecast;
    double bits = 0;
    double bits_until_trouble = 1;
    double filler = 0;
    double underflow = 0;
    for (size_t i = 0; i < std::min(left.size(), buffer_horizon); ++i) {
        const double min_fullness = rc_hrd_closing_fullness(hrd, static_cast<int64_t>(left.size() - i));
        rc_hrd_update(hrd, std::ceil(left[i].predicted_bits), min_fullness, left[i].record);
        bits += left[i].predicted_bits;
        if (i == 0) forecast.first_filler = hrd.filler_bits;
        // Overwritten at each troubled picture, so it ends as the bits up to and including the
        // last one, over which the correction is spread.
        if (hrd.filler_bits > 0 || hrd.underflow_bits > 0) bits_until_trouble = std::max(bits, 1.0);
        filler = std::max(filler, hrd.filler_bits);
        underflow = std::max(underflow, hrd.underflow_bits);
    }
    // Underflow takes precedence over filler. 2000 bits short over 100000 gives 1 + 1.1 * 0.02 =
    // 1.022, a coarser scale; as much filler gives 0.978, a finer one. Without trouble the factor
    // is exactly 1.
    forecast.factor += safety * (underflow > 0 ? underflow : -filler) / bits_until_trouble;
    return forecast;
}

/// Adjusts the first of the pictures that are `left` to the buffer, and returns the bits that it will take.
double rc_pass2_hrd_lookahead(const rc_model& model, const hrd_model& hrd, picture_span left) {
    constexpr double min_adjustment = 0.01;
    planned_picture& picture = left.front();
    if (const picture_type type = picture.record.type(); is_b_type(type)) {
        // A B picture is not steered by the forecast; its scale is only raised to what the latest
        // P scale in the model implies. Hence add_up_bits stores each scale in the model before it
        // goes on.
        const double after_p = model.qscale[picture_type::p] * b_scale_mix(type, picture.record.detail);
        set_qscale(model, picture, std::max(picture.qscale, after_p));
        return picture.predicted_bits;
    }
    if (!hrd.config.enabled) return picture.predicted_bits;
    const buffer_forecast forecast = forecast_buffer(hrd, left);
    if (std::abs(forecast.factor - 1) > min_adjustment) set_qscale(model, picture, forecast.factor * picture.qscale);
    return picture.predicted_bits + forecast.first_filler;
}

// Works on a copy of the buffer, but does change the model's scales and, through the lookahead,
// the pictures' own. bits_before is what rc_pass2_qscale later holds against the bits really
// spent.
double add_up_bits(rc_model& model, picture_span pictures, bool through_buffer) {
    hrd_model hrd = model.hrd;
    double total = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        planned_picture& picture = pictures[i];
        picture.bits_before = total;
        if (through_buffer) {
            const double bits = rc_pass2_hrd_lookahead(model, hrd, pictures.subspan(i));
            rc_hrd_update(hrd, std::ceil(bits), 0, picture.record);
            model.qscale[picture.record.type()] = picture.qscale;
            total += bits;
        } else {
            total += picture.predicted_bits;
        }
    }
    return total;
}

// A view into the plan's own vector: changes made through it stay in the plan, and it must not be
// kept while that vector grows.
picture_span pictures_left(pass2_plan& plan) {
    return picture_span(plan.pictures).subspan(plan.next);
}

}  // namespace

// by_frame maps a frame number to a position in `pictures`. An entry equal to the number of
// records means that no picture has that frame number; numbers beyond the table are left out, and
// of duplicates the last one counts.
pass2_plan::pass2_plan(const std::vector<rc_frame_record>& records) : by_frame(records.size(), records.size()) {
    pictures.reserve(records.size());
    for (const rc_frame_record& record : records) {
        if (record.frame_number < by_frame.size()) by_frame[record.frame_number] = pictures.size();
        pictures.push_back({.record = record, .first_qscale = qscale_of(record.type(), record.qp)});
    }
}

double rc_bits_model(const planned_picture& picture, double qscale) {
    constexpr double min_residual_qscale = 0.1;
    const rc_frame_record& record = picture.record;
    const bool intra = record.type() == picture_type::i;
    const double min_header_qscale = qscale_factor[record.type()];
    const double header_ratio = std::max(picture.first_qscale, min_header_qscale) / std::max(qscale, min_header_qscale);
    const double residual_ratio = picture.first_qscale / std::max(qscale, min_residual_qscale);
    return record.other_bits + record.header_bits * std::pow(header_ratio, intra ? 0.25 : 0.5) +
           record.residual_bits * std::pow(residual_ratio, intra ? 1.0 : 1.1);
}

void rc_pass2_plan(rc_model& model) {
    const picture_span pictures = pictures_left(model.plan);
    if (pictures.empty()) return;
    measure_complexities(pictures, model.config.frame_mbs);

    double target = 0;
    double unit_factor_bits = 0;
    for (const planned_picture& picture : pictures) {
        target += picture.record.ticks * model.config.bits_per_tick();
        unit_factor_bits += rc_bits_model(picture, model.config.complexity_scale(picture.complexity));
    }

    // Bisection around the factor that would be right if bits were proportional to it. The buffer, which is costly to
    // follow, joins in once the total is near the target.
    const double estimate = target / std::max(unit_factor_bits, 1.0);
    std::vector<double> scales(pictures.size());
    double rate_factor = 0;
    bool near_target = false;
    constexpr int bisections = 24;  // from 100 times the estimate down to 1/100000 of it
    double step = estimate * 100;
    // If the right factor equals the estimate, the steps of 100, 50 and so on down to 1.56 times
    // it are refused, and 0.78 is the first one kept. A target of 0 makes the step 0, and no round
    // runs.
    for (int i = 0; i < bisections && step > 0; ++i, step /= 2) {
        choose_raw_scales(model, pictures, rate_factor + step, scales);
        smooth_scales(model, pictures, scales);
        const double total = add_up_bits(model, pictures, near_target);
        if (total <= target) rate_factor += step;
        // Once set it stays set, from the next round on, so that the totals of later rounds are
        // all measured the same way.
        near_target = near_target || std::abs(total - target) < 0.1 * target;
    }
}

// At least one picture must be left. The correction multiplies the scale stored in the plan, so a
// second call for the same picture would apply it twice.
double rc_pass2_qscale(rc_model& model, double window_bits) {
    const picture_span left = pictures_left(model.plan);
    planned_picture& picture = left.front();
    const double correction = overspend_correction(1.5 * (model.bits_so_far - picture.bits_before), window_bits);
    set_qscale(model, picture, correction * picture.qscale);
    // Comes after the correction, because the forecast reads the predicted bits that the
    // correction has just changed. It may move the scale again.
    rc_pass2_hrd_lookahead(model, model.hrd, left);
    return picture.qscale;
}

}  // namespace quarnel
