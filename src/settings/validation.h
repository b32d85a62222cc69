// What the parts of the validator share: the state of one run, and rules that are rows of a table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "base/saturate.h"
#include "h264quarnel.h"

namespace quarnel {

/// One run of the validator.
struct validation {
    enc_settings& settings;
    bool adjust;
    h264q_printer err_printf;
    h264q_printer wrn_printf;
    h264q_printer limit_printf;  ///< err_printf, but standard output when the host has none
    int errors = 0;

    /// Prints and counts an error. Returns whether the caller is to correct it.
    template <typename... Arguments>
    bool error(const char* format, Arguments... arguments) {
        return report(err_printf, format, arguments...);
    }

    /// The same for a limit of the profile or the level.
    template <typename... Arguments>
    bool limit_error(const char* format, Arguments... arguments) {
        return report(limit_printf, format, arguments...);
    }

    template <typename... Arguments>
    bool report(h264q_printer print, const char* format, Arguments... arguments) {
        print(format, arguments...);
        ++errors;
        return adjust;
    }
};

using settings_field = int32_t enc_settings::*;

struct settings_rule {
    bool (*is_broken)(const enc_settings&);
    void (*correct)(enc_settings&);
    const char* message;
    int32_t (*argument)(const enc_settings&) = nullptr;  ///< for the message's %d
};

inline void chk_apply_rules(validation& run, std::span<const settings_rule> rules) {
    for (const settings_rule& rule : rules)
        if (rule.is_broken(run.settings) && run.error(rule.message, rule.argument ? rule.argument(run.settings) : 0))
            rule.correct(run.settings);
}

constexpr bool is_one_of(int32_t value, std::initializer_list<int32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

constexpr bool is_avc_intra_type(int32_t video_type) {
    return is_one_of(video_type, {H264Q_TYPE_INTRA_CLASS_50, H264Q_TYPE_INTRA_CLASS_100});
}

template <settings_field Field, int32_t Value>
void set_field(enc_settings& settings) {
    settings.*Field = Value;
}

/// The field has one of the values; correcting gives it the first.
template <settings_field Field, int32_t Value, int32_t... Others>
constexpr settings_rule must_be(const char* message) {
    return {[](const enc_settings& s) {
                return !is_one_of(s.*Field, {Value, Others...});
            },
            set_field<Field, Value>, message};
}

template <settings_field Field, int32_t Limit>
constexpr settings_rule at_most(const char* message) {
    return {[](const enc_settings& s) { return s.*Field > Limit; }, set_field<Field, Limit>, message};
}

template <settings_field Field, settings_field Limit>
constexpr settings_rule not_above(const char* message) {
    return {[](const enc_settings& s) { return s.*Field > s.*Limit; }, [](enc_settings& s) { s.*Field = s.*Limit; },
            message};
}

inline void switch_off_reference_b(enc_settings& settings) {
    settings.b_slice_reference = 0;
    settings.b_slice_pyramid = 0;
}

inline void switch_off_b_pictures(enc_settings& settings) {
    settings.reordering_delay = 1;
    settings.use_b_slices = 0;
    switch_off_reference_b(settings);
}

/// The rules of the format or device that video_type names.
void chk_device_rules(validation& run);

}  // namespace quarnel
