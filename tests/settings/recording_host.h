// A host that keeps what the library prints.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "settings/engine_fixtures.h"
#include "settings/validator.h"

namespace quarnel::test {

// Collects the validator's messages as text, sorted by severity. validate clears the shared
// current_check, hands recording_printers to the library, which asks it for printers by name, and
// returns a copy of what they gathered. Because that state is global, checks must not overlap.
struct check_result {
    int result = 0;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
};

inline check_result current_check;

// The target list is a template argument because a plain C printer has no room for a context
// pointer.
template <std::vector<std::string> check_result::*Lines>
void record_line(const char* format, ...) {
    // Longer messages are cut to 511 characters.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    (current_check.*Lines).push_back(text);
}

inline h264q_function recording_printers(const char* name) {
    h264q_printer printer = nullptr;
    // A name that matches none of the three yields a null function.
    if (!std::strcmp(name, "err_printf")) printer = record_line<&check_result::errors>;
    if (!std::strcmp(name, "wrn_printf")) printer = record_line<&check_result::warnings>;
    if (!std::strcmp(name, "inf_printf")) printer = record_line<&check_result::notes>;
    return reinterpret_cast<h264q_function>(printer);
}

inline check_result validate(enc_settings* settings, uint32_t options = 0) {
    current_check = {};
    current_check.result = chk_validate_settings(recording_printers, settings, options);
    return current_check;
}

}  // namespace quarnel::test
