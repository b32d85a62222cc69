/*
 * Replays the coded picture buffer from the traced headers and packet sizes, and writes a line of
 * text for each rule that is broken. simulate_hrd groups the trace by access unit, keeps the
 * schedule of the latest SPS and feeds the scheduler, which works out when each unit arrives and
 * leaves. Overflow is checked once a run of units is complete, because later units matter to it.
 * hrd_violation then holds late units against the encoder's own records and checks the output
 * order. The steps append to one shared string of faults.
 */
#include "support/hrd_check.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "support/test_encoder.h"

namespace quarnel::test {
namespace {

constexpr double delay_clock = 90000;
constexpr double rounding = 1e-6;  ///< of this file's own arithmetic, in ticks or in bits

struct schedule {
    double bit_rate = 0;
    double cpb_size = 0;
    bool cbr = false;
    double tick = 0;
    int64_t removal_delay_range = 0;
};

/// E.2.2. The NAL parameters come before the VCL parameters of the same names.
std::optional<schedule> schedule_of(const traced_unit& sps) {
    // Looking up a field that is not in the trace throws, so each flag is tested before the fields
    // that depend on it. The order within the condition matters too: without VUI parameters the
    // second flag is absent.
    if (!sps["vui_parameters_present_flag"] || !sps["nal_hrd_parameters_present_flag"]) return {};
    if (!sps["timing_info_present_flag"]) return {};
    // A value of 15624 with scale 0 gives 15625 << 6 = 1,000,000 bits per second. The removal
    // delay range is the number of values its counter has: a length_minus1 of 3 means 4 bits, and
    // 2 << 3 = 16.
    return schedule{static_cast<double>((sps["bit_rate_value_minus1[0]"] + 1) << (6 + sps["bit_rate_scale"])),
                    static_cast<double>((sps["cpb_size_value_minus1[0]"] + 1) << (4 + sps["cpb_size_scale"])),
                    sps["cbr_flag[0]"] != 0,
                    static_cast<double>(sps["num_units_in_tick"]) / static_cast<double>(sps["time_scale"]),
                    int64_t{2} << sps["cpb_removal_delay_length_minus1"]};
}

// The pointers lead into the trace, which must outlive these records. A null pointer means that
// the access unit has no such header.
struct access_unit {
    const traced_unit* sps = nullptr;
    const traced_unit* period = nullptr;
    const traced_unit* timing = nullptr;
    bool idr = false;
};

std::vector<access_unit> access_units_of(const header_trace& trace) {
    std::vector<access_unit> units(trace.packet_sizes.size());
    for (const traced_unit& traced : trace.units) {
        // at() throws when units were traced but no packet was, so a trace of parameter sets alone
        // cannot be simulated.
        access_unit& unit = units.at(traced.packet);
        if (traced.title == sps_title) unit.sps = &traced;
        if (traced.title == "Buffering Period") unit.period = &traced;
        if (traced.title == "Picture Timing") unit.timing = &traced;
        if (traced.title == "Slice Header" && traced["nal_unit_type"] == 5) unit.idr = true;
    }
    return units;
}

template <typename... Parts>
void complain(std::string& faults, int packet, const Parts&... parts) {
    std::ostringstream line;
    ((line << "access unit " << packet << ": ") << ... << parts) << '\n';
    faults += line.str();
}

/// Follows a run of access units that all have a schedule.
class scheduler {
public:
    explicit scheduler(std::string& faults) : faults_(faults) {}

    void add(int packet, const access_unit& source, int bytes, const schedule& plan) {
        // The first unit of a run has no earlier period to take its delays from, and an IDR
        // picture must start a new one. A unit that lacks what it needs is reported and left out
        // of the simulation.
        const bool needs_period = source.idr || units_.empty();
        if (!source.timing) return complain(faults_, packet, "no picture timing");
        if (!source.period && needs_period) return complain(faults_, packet, "no buffering period");

        hrd_unit unit{packet, 8.0 * bytes, plan.bit_rate, plan.cpb_size};
        // The delays stay in force for the units that follow, until the next buffering period
        // replaces them.
        if (source.period) {
            delay_ = static_cast<double>((*source.period)["initial_cpb_removal_delay[0]"]);
            offset_ = static_cast<double>((*source.period)["initial_cpb_removal_delay_offset[0]"]);
        }
        // The order matters: the earliest arrival is counted back from the removal time, and the
        // unit is stored last because these steps take units_.back() for the unit before it.
        remove(unit, source, plan);
        deliver(unit, source.period != nullptr, plan);
        if (source.period) check_initial_delay(unit, plan);
        units_.push_back(unit);
    }

    void finish(std::vector<hrd_unit>& all) {
        // A unit that is still waiting may share the buffer with later ones, so room can be
        // checked only when the run is complete. Clearing the units makes the next run start again
        // at time 0.
        for (size_t n = 0; n < units_.size(); ++n) check_room_before_removal(n);
        all.insert(all.end(), units_.begin(), units_.end());
        units_.clear();
    }

private:
    /// C.1.2 and C.2.2. cpb_removal_delay is the remainder of a counter.
    void remove(hrd_unit& unit, const access_unit& source, const schedule& plan) {
        // A counter of 16 values that goes from 15 to 1 has wrapped: 15 - 1 exceeds 8, so the loop
        // below adds 16 and gets 17. A smaller step back is not taken for a wrap and is reported
        // as a fault.
        int64_t ticks = (*source.timing)["cpb_removal_delay"];
        while (ticks_in_period_ - ticks > plan.removal_delay_range / 2) ticks += plan.removal_delay_range;
        // The first unit leaves after its initial delay, so 45000 ticks mean 0.5 seconds. Later
        // units count clock ticks from the start of their period.
        unit.removal = units_.empty() ? delay_ / delay_clock : period_start_ + plan.tick * static_cast<double>(ticks);
        unit.output = unit.removal + plan.tick * static_cast<double>((*source.timing)["dpb_output_delay"]);
        if (!units_.empty() && ticks <= ticks_in_period_) complain(faults_, unit.packet, "removal times do not rise");
        // A unit that opens a period still counts its own removal from the period before, so the
        // start moves only after its removal time is known.
        if (source.period) period_start_ = unit.removal;
        ticks_in_period_ = source.period ? 0 : ticks;
    }

    /// C.1.1.
    void deliver(hrd_unit& unit, bool starts_period, const schedule& plan) const {
        // With a removal at 2 seconds, a delay of 45000 and an offset of 9000, a unit that starts
        // a period may arrive from 1.5 seconds on, and another unit from 1.4.
        const double earliest = unit.removal - (starts_period ? delay_ : delay_ + offset_) / delay_clock;
        if (!units_.empty()) {
            const double free_from = units_.back().final_arrival;
            // At a constant bit rate units arrive without a gap. Otherwise delivery pauses until
            // the earliest time that the unit may arrive. The first unit of a run keeps its
            // arrival at 0.
            unit.initial_arrival = plan.cbr ? free_from : std::max(free_from, earliest);
        }
        unit.final_arrival = unit.initial_arrival + unit.bits / plan.bit_rate;
    }

    /// D.2.1 and C.3, item 1. No delay can be right while the unit before is still arriving.
    void check_initial_delay(const hrd_unit& unit, const schedule& plan) {
        // The upper limit is the time that a full buffer takes to arrive: 1,000,000 bits at
        // 2,000,000 per second make 45000 ticks.
        if (delay_ < 1 || delay_ > delay_clock * plan.cpb_size / plan.bit_rate) {
            complain(faults_, unit.packet, "initial delay ", delay_, " is out of range");
        }
        if (units_.empty()) return;
        const double wait = delay_clock * (unit.removal - units_.back().final_arrival);
        // Delays are whole ticks, so the wait is rounded outwards. A wait of 4500.4 allows at most
        // 4501, and at a constant rate at least 4500; a variable rate may announce less.
        const bool too_short = plan.cbr && delay_ < std::floor(wait - rounding);
        if (wait > 0 && (delay_ > std::ceil(wait + rounding) || too_short)) {
            complain(faults_, unit.packet, "initial delay ", delay_, " where the wait is ", wait);
        }
    }

    /// C.3, item 2. A larger buffer counts from the arrival of the first unit that announces it.
    void check_room_before_removal(size_t n) {
        const double now = units_[n].removal;
        double fullness = 0;
        double size = units_[n].cpb_size;
        // Starts with the unit itself, which is still in the buffer just before its removal, and
        // stops at the first unit that has not begun to arrive. A unit in transit counts by the
        // part that is in: 0.1 seconds at 1,000,000 bits per second are 100,000 bits, but never
        // more than its size.
        for (size_t i = n; i < units_.size() && units_[i].initial_arrival < now; ++i) {
            fullness += std::min(units_[i].bits, (now - units_[i].initial_arrival) * units_[i].bit_rate);
            size = std::max(size, units_[i].cpb_size);
        }
        if (fullness > size + rounding) complain(faults_, units_[n].packet, "overflow by ", fullness - size, " bits");
    }

    std::string& faults_;
    std::vector<hrd_unit> units_;
    double delay_ = 0;  ///< 90 kHz, as is the offset
    double offset_ = 0;
    double period_start_ = 0;
    // The latest unit's removal delay with wraps undone, or 0 when that unit opened a period.
    int64_t ticks_in_period_ = 0;
};

/// An end of sequence belongs to the access unit before it, whose buffer record has been sent by then.
double bits_after_record(const header_trace& trace, const hrd_unit& unit) {
    constexpr double end_of_sequence_bits = 40;
    const auto ends = trace.all("End of Sequence");
    const bool is_last =
        std::any_of(ends.begin(), ends.end(), [&](const traced_unit& end) { return end.packet == unit.packet; });
    return is_last ? end_of_sequence_bits : 0;
}

// Takes the units by value because it sorts them. Each unit's packet number indexes the encoder's
// pictures, so both must count the same access units.
void check_output_order(std::string& faults, std::vector<hrd_unit> units, const encoding& coded) {
    // Each run of units with an HRD has a clock of its own.
    for (auto begin = units.begin(); begin != units.end();) {
        // A gap in the packet numbers ends a run, for instance where units without a schedule lie
        // between.
        auto end = begin + 1;
        while (end != units.end() && end->packet == (end - 1)->packet + 1) ++end;
        std::sort(begin, end, [&](const hrd_unit& a, const hrd_unit& b) {
            return coded.pictures[a.packet].record.display_time < coded.pictures[b.packet].record.display_time;
        });
        for (++begin; begin != end; ++begin) {
            // Once sorted by the encoder's display time, output times must rise strictly; two
            // equal times are a fault as well.
            if (begin->output < (begin - 1)->output + 1e-9) complain(faults, begin->packet, "output out of order");
        }
    }
}

}  // namespace

hrd_run simulate_hrd(const header_trace& trace) {
    hrd_run run{{}, trace.complaints};
    // The scheduler writes through a reference into run.faults, which already holds what the
    // header parser objected to.
    scheduler buffer(run.faults);
    std::optional<schedule> plan;
    int packet = 0;
    for (const access_unit& unit : access_units_of(trace)) {
        // A schedule holds until another SPS arrives. An SPS without a NAL HRD clears it, and the
        // next unit with a schedule starts a new run.
        if (unit.sps) plan = schedule_of(*unit.sps);
        if (plan) {
            buffer.add(packet, unit, trace.packet_sizes[packet], *plan);
        } else {
            buffer.finish(run.units);
        }
        ++packet;
    }
    buffer.finish(run.units);
    return run;
}

std::string hrd_violation(const encoding& coded, const header_trace& trace, bool live_mode) {
    constexpr int highest_qp = 51;
    hrd_run run = simulate_hrd(trace);
    // Without an HRD the answer is not always empty: complaints of the header parser are still
    // returned.
    if (run.units.empty()) return run.faults;
    const auto buffers = coded.records_of<h264q_buffer_info>(H264Q_INFO_BUFFER);
    // The loop below indexes the buffer records by packet, so the counts have to match first.
    if (trace.packet_sizes.size() != buffers.size()) return "the access units are not those that were coded";

    for (const hrd_unit& unit : run.units) {
        if (!unit.is_late()) continue;
        // Lateness turns into bits at the delivery rate: 0.01 seconds at 1,000,000 bits per second
        // are 10,000 bits.
        const double missing = (unit.final_arrival - unit.removal) * unit.bit_rate;
        if (!live_mode && coded.pictures[unit.packet].record.qp_min < highest_qp) {
            // The cast reads the fullness as signed. A negative value admits the underflow, while
            // zero or more hides it, unless the missing bits are no more than those of an end of
            // sequence that came after the record.
            complain(run.faults, unit.packet, "underflow by ", missing, " bits");
        } else if (static_cast<int32_t>(buffers[unit.packet].fullness_after) >= 0 &&
                   missing > bits_after_record(trace, unit)) {
            complain(run.faults, unit.packet, "the buffer record hides an underflow by ", missing, " bits");
        }
    }
    check_output_order(run.faults, run.units, coded);
    return run.faults;
}

}  // namespace quarnel::test
