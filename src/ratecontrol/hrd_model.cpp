// Arrival and removal times of the coded picture buffer, and the limits that follow from them.
#include "ratecontrol/hrd_model.h"

#include "base/saturate.h"
#include "settings/core_settings.h"

namespace quarnel {
namespace {

constexpr double delay_clock_rate = 90000;

/// Kept clear at both ends of the buffer. It also leaves room for an end-of-sequence unit.
constexpr double margin_bits = 160;
constexpr double min_filler_bits = 80;
/// A filler unit with nothing but its start code, its header and the stop byte.
constexpr double shortest_filler_bits = 48;

/// Two video types limit each picture to what a fixed rate delivers in a frame period.
struct picture_rate_limit {
    int video_type;
    double bit_rate;
};
constexpr picture_rate_limit picture_rate_limits[] = {{20, 4'000'000}, {21, 12'000'000}};

constexpr int blu_ray_level = 41;
constexpr int blu_ray_min_cr = 4;
/// An uncompressed macroblock, as H.264 A.3.1 counts it for MinCR.
constexpr double raw_mb_bits = 384 * 8;

/// The buffer's fullness in CpbFullnessUnits per second of arrival.
double fullness_units_per_second(const hrd_config& config) {
    switch (config.fullness_units) {
        case fullness_in_percent: return 100 * config.bit_rate / config.cpb_size;
        case fullness_in_bits: return config.bit_rate;
        default: return delay_clock_rate;
    }
}

/// The buffer's size in 90 kHz units.
double longest_delay(const hrd_config& config) {
    return std::floor(config.cpb_size * delay_clock_rate / config.bit_rate);
}

double fullness_to_bits(const hrd_config& config, double value) {
    const double bits = config.fullness_units == fullness_in_percent ? value * config.cpb_size / 100
                        : config.fullness_units == fullness_in_bits  ? value
                                                                     : value * config.bit_rate / delay_clock_rate;
    return std::clamp(std::floor(bits), 0.0, config.cpb_size);
}

per_type<double> picture_size_limits(const internal_settings& settings, double tick_rate) {
    per_type<double> limits;
    if (settings.max_picture_bits[0] != 0) {
        std::copy(settings.max_picture_bits.begin(), settings.max_picture_bits.end(), limits.values.begin());
    }
    for (const picture_rate_limit& limit : picture_rate_limits) {
        if (limit.video_type == settings.VideoType) limits.values.fill(std::floor(2 / tick_rate * limit.bit_rate));
    }
    return limits;
}

int minimum_compression_ratio(const core_settings& core) {
    const int video_type = core.settings.VideoType;
    const bool blu_ray = video_type == video_type_blu_ray || video_type == video_type_blu_ray_sd;
    const int of_level = core.sps.is_high_profile() ? 0 : core.sps.level().min_cr;
    return blu_ray && core.sps.level_idc == blu_ray_level ? std::max(of_level, blu_ray_min_cr) : of_level;
}

/// A removal delay in seconds, as the picture timing carries it.
double announced_seconds(const hrd_config& config, uint32_t ticks) {
    return (config.double_tick ? ticks & ~1u : ticks) / config.tick_rate;
}

/// H.264 C.1.1.
double arrival_start(const hrd_model& hrd) {
    return hrd.config.cbr ? hrd.final_arrival : std::max(hrd.final_arrival, hrd.removal_time - hrd.initial_delay);
}

/// Appends at least `bits` of filler to the picture, as far as they arrive `spare_bits` ahead of its removal.
void append_filler(hrd_model& hrd, double bits, double spare_bits) {
    const double room = 8 * std::floor((hrd.fullness - spare_bits) / 8);
    const bool possible = bits > 0 && room >= min_filler_bits;
    hrd.filler_bits = possible ? std::clamp(8 * std::ceil(bits / 8), min_filler_bits, room) : 0;
    rc_hrd_append(hrd, hrd.filler_bits);
}

/// What a constant rate would bring beyond the buffer's size before the next removal.
double surplus_bits(const hrd_model& hrd) {
    const double arriving = std::ceil((hrd.next_removal_time - hrd.final_arrival) * hrd.config.bit_rate);
    return arriving - (hrd.config.cpb_size - margin_bits);
}

/// Where the margin at the top of the buffer cannot be kept, at least keeps it from overflowing: more filler may come
/// to within a bit of the removal, or of `min_fullness`. (The margin at the bottom has room for an end of sequence,
/// which only the last picture may need, and after which nothing overflows.)
void keep_from_overflow(hrd_model& hrd, double min_fullness) {
    const double overflow = surplus_bits(hrd) - margin_bits;
    if (overflow <= 0) return;
    const double written = hrd.filler_bits;
    const double room = 8 * std::floor((hrd.fullness - std::max(min_fullness, 0.0) - 1) / 8);
    const double bits = std::min(std::max(8 * std::ceil(overflow / 8), written > 0 ? 0 : shortest_filler_bits), room);
    if (bits <= 0 || written + bits < shortest_filler_bits) return;
    rc_hrd_append(hrd, bits);
    hrd.filler_bits = written + bits;
}

/// The earliest time from which bits may arrive under `next` without overflowing the buffer, at the removal of its
/// first picture or of one that waits before it. Until then they arrive at the old rate, if at all.
double earliest_switch(const hrd_model& hrd, const waiting_pictures& waiting, const hrd_config& next) {
    double earliest = hrd.next_removal_time - (next.cpb_size - margin_bits) / next.bit_rate;
    const double old_rate = next.cbr ? hrd.config.bit_rate : 0;
    if (next.bit_rate <= old_rate) return earliest;

    double room = std::max(hrd.config.cpb_size, next.cpb_size) - margin_bits;
    for (auto picture = waiting.rbegin(); picture != waiting.rend(); ++picture) {
        room -= picture->bits;
        const double spare = std::max(room - old_rate * (picture->removal_time - hrd.final_arrival), 0.0);
        earliest = std::max(earliest, picture->removal_time - spare / (next.bit_rate - old_rate));
    }
    return earliest;
}

/// Raises the scale of a picture that comes near its size limit.
double keep_below(double limit, double qscale, double predicted_bits) {
    return limit > 0 && predicted_bits > 0.75 * limit ? qscale * predicted_bits * 1.5 / limit : qscale;
}

}  // namespace

hrd_config rc_hrd_configure(const core_settings& core) {
    const internal_settings& settings = core.settings;
    const vui_parameters& vui = core.sps.vui;
    hrd_config config;
    config.tick_rate = static_cast<double>(vui.time_scale) / vui.num_units_in_tick;
    config.enabled = settings.has_hrd();
    if (!config.enabled) return config;

    config.cbr = vui.nal_hrd.cbr_flag;
    config.bit_rate = static_cast<double>(vui.nal_hrd.bit_rate());
    config.cpb_size = static_cast<double>(vui.nal_hrd.cpb_size());
    config.double_tick = vui.double_tick;
    config.fullness_units = settings.CpbFullnessUnits;
    config.initial_fullness = fullness_to_bits(config, settings.CpbFullness);
    config.target_fullness = fullness_to_bits(config, settings.CpbFullnessTarget);
    config.max_picture_bits = picture_size_limits(settings, config.tick_rate);
    config.min_cr = minimum_compression_ratio(core);
    config.max_mbps = core.sps.level().max_mbps;
    return config;
}

hrd_model rc_hrd_init(const hrd_config& config) {
    hrd_model hrd{.config = config};
    if (!config.enabled) return hrd;
    hrd.fullness = config.initial_fullness;
    hrd.base_time = config.initial_fullness / config.bit_rate;
    return hrd;
}

void rc_hrd_reconfigure(hrd_model& hrd, waiting_pictures& waiting, const hrd_config& config) {
    if (!hrd.started || !config.enabled) {
        hrd = rc_hrd_init(config);
        waiting.clear();
        return;
    }
    // A variable rate can pause until it is safe to go on. A constant one cannot, and spends that time on filler.
    const double start = std::max(earliest_switch(hrd, waiting, config), hrd.final_arrival);
    append_filler(hrd, config.cbr ? std::round((start - hrd.final_arrival) * hrd.config.bit_rate) : 0, 1);
    if (!config.cbr && start > hrd.final_arrival) hrd.max_initial_delay = hrd.next_removal_time - start;
    hrd.config = config;
    hrd.fullness = (hrd.removal_time - start) * config.bit_rate;
    if (!waiting.empty()) waiting.back().bits += hrd.filler_bits;
}

double rc_hrd_switch_overflow(hrd_model hrd, waiting_pictures waiting, const hrd_config& config) {
    if (!hrd.started || !config.enabled || !config.cbr) return 0;
    const double size = std::max(hrd.config.cpb_size, config.cpb_size);
    rc_hrd_reconfigure(hrd, waiting, config);
    // Each picture is removed with those after it in the buffer, and with what the new rate brought until then.
    double held = 0;
    double overflow = 0;
    for (auto picture = waiting.rbegin(); picture != waiting.rend(); ++picture) {
        held += picture->bits;
        const double arriving = (picture->removal_time - hrd.final_arrival) * config.bit_rate;
        if (arriving > 0) overflow = std::max(overflow, held + arriving - size);
    }
    return overflow;
}

uint32_t rc_hrd_defer_removal(hrd_model& hrd, uint32_t wait_ticks, uint32_t most_ticks) {
    const hrd_config& config = hrd.config;
    if (!config.enabled || !config.cbr || !hrd.started) return 0;
    if (config.bit_rate * wait_ticks / config.tick_rate <= config.cpb_size - margin_bits) return 0;
    // Both waits as even as they can be.
    const double wait_before = std::round((hrd.next_removal_time - hrd.removal_time) * config.tick_rate);
    uint32_t ticks =
        static_cast<uint32_t>(std::clamp((wait_ticks - wait_before) / 2, 0.0, static_cast<double>(most_ticks)));
    if (config.double_tick) ticks &= ~1u;
    if (ticks == 0) return 0;

    hrd.next_removal_time += ticks / config.tick_rate;
    const double written = hrd.filler_bits;
    append_filler(hrd, surplus_bits(hrd), margin_bits / 2);
    hrd.filler_bits += written;
    return ticks;
}

uint32_t rc_hrd_initial_delay(const hrd_model& hrd, uint32_t cpb_removal_delay) {
    if (!hrd.config.enabled) return 0;
    constexpr double nearly_half = 0.499999;
    const double wait = hrd.base_time + announced_seconds(hrd.config, cpb_removal_delay) - hrd.final_arrival;
    const double delay = std::min({std::trunc(wait * delay_clock_rate + nearly_half), longest_delay(hrd.config),
                                   std::floor(hrd.max_initial_delay * delay_clock_rate)});
    return static_cast<uint32_t>(std::clamp<double>(delay, 1, std::numeric_limits<uint32_t>::max()));
}

void rc_hrd_update(hrd_model& hrd, double bits, double min_fullness, const rc_frame_record& record) {
    const hrd_config& config = hrd.config;
    if (!config.enabled) return;

    const bool starts_period = !hrd.started || (record.flags & picture_buffering_period);
    const double removal_delay = announced_seconds(config, record.cpb_removal_delay);
    if (starts_period) hrd.initial_delay = rc_hrd_initial_delay(hrd, record.cpb_removal_delay) / delay_clock_rate;
    if (!hrd.started) {
        // The first picture is removed after its initial delay, whatever its removal delay says (H.264 C.1.2).
        hrd.base_time = hrd.initial_delay - removal_delay;
        hrd.removal_time = hrd.initial_delay;
        hrd.started = true;
    }
    hrd.removal_interval = hrd.base_time + removal_delay - hrd.removal_time;
    hrd.removal_time = hrd.base_time + removal_delay;
    hrd.next_removal_time = hrd.base_time + announced_seconds(config, record.next_removal_delay);
    if (starts_period) hrd.base_time = hrd.removal_time;
    hrd.max_initial_delay = std::numeric_limits<double>::infinity();

    hrd.delay_before = hrd.removal_time - hrd.final_arrival;
    hrd.final_arrival = arrival_start(hrd);
    hrd.fullness = std::round((hrd.removal_time - hrd.final_arrival) * config.bit_rate);
    rc_hrd_append(hrd, bits);

    hrd.underflow_bits = std::max(min_fullness + margin_bits - hrd.fullness, 0.0);
    const bool fills = config.cbr && hrd.underflow_bits == 0;
    append_filler(hrd, fills ? surplus_bits(hrd) : 0, margin_bits / 2);
    if (fills) keep_from_overflow(hrd, min_fullness);
}

void rc_hrd_note_waiting(waiting_pictures& waiting, const hrd_model& hrd, double bits) {
    while (!waiting.empty() && waiting.front().removal_time <= hrd.final_arrival) waiting.pop_front();
    if (hrd.started) waiting.push_back({hrd.removal_time, bits});
}

void rc_hrd_append(hrd_model& hrd, double bits) {
    if (!hrd.started) return;
    hrd.fullness -= bits;
    hrd.final_arrival += bits / hrd.config.bit_rate;
}

double rc_hrd_closing_fullness(const hrd_model& hrd, int64_t pictures_left) {
    constexpr int closing_pictures = 25;
    if (pictures_left > closing_pictures) return 0;
    return std::floor(hrd.config.target_fullness / static_cast<double>(std::max<int64_t>(pictures_left, 1)));
}

double rc_hrd_correct_qscale(const hrd_model& hrd, double qscale, double predicted_bits, picture_type type) {
    const hrd_config& config = hrd.config;
    if (!config.enabled) return qscale;
    if (type == picture_type::i) return keep_below(config.max_picture_bits[type], qscale, predicted_bits);

    const double share = hrd.fullness / config.cpb_size;
    // Bits that a full buffer would lose to filler are better spent on the picture.
    const double lowest = config.cbr ? qscale / std::clamp(share / 0.75, 1.0, 1.5) : qscale;
    double corrected = keep_below(config.max_picture_bits[type], lowest, predicted_bits);
    // Save while the buffer is less than half full, and when the picture would eat into the reserve.
    corrected /= std::clamp(2 * share, 0.5, 1.0);
    const double room = std::max(hrd.fullness - std::max(0.25 * config.cpb_size, config.target_fullness), 1.0);
    corrected *= std::clamp(predicted_bits / room, 1.0, 1.5);
    // There is little to save on a picture that is small anyway.
    corrected *= std::min(2 * predicted_bits * config.tick_rate / config.bit_rate, 1.0);
    return std::clamp(corrected, lowest, 1.75 * lowest);
}

double rc_hrd_excess_bits(hrd_model hrd, double bits, double min_fullness, const rc_frame_record& record,
                          int mb_count) {
    const hrd_config& config = hrd.config;
    if (!config.enabled) return 0;

    rc_hrd_update(hrd, bits, min_fullness, record);
    if (hrd.underflow_bits > 0) return hrd.underflow_bits;
    if (hrd.fullness <= min_fullness) return min_fullness + 1 - hrd.fullness;

    const double limit = config.max_picture_bits[record.type()];
    if (hrd.filler_bits == 0 && limit > 0 && bits > limit) return bits - limit;

    if (config.min_cr == 0) return 0;
    const double decodable_mbs = record.frame_number == 0 ? 0 : config.max_mbps * hrd.removal_interval;
    return std::max(std::trunc(bits - raw_mb_bits * std::max<double>(mb_count, decodable_mbs) / config.min_cr), 0.0);
}

cpb_fullness rc_hrd_report(const hrd_model& hrd) {
    const hrd_config& config = hrd.config;
    if (!config.enabled) return {};
    const double units_per_second = fullness_units_per_second(config);
    const double full = config.fullness_units == fullness_in_percent ? 100
                        : config.fullness_units == fullness_in_bits  ? config.cpb_size
                                                                     : longest_delay(config);
    return {saturating_trunc(std::min(std::ceil(hrd.delay_before * units_per_second), full)),
            saturating_trunc(std::floor((hrd.removal_time - hrd.final_arrival) * units_per_second))};
}

}  // namespace quarnel
