// The host's printers: asking for them by name, and what stands in for those that it does not have.
#include "settings/printers.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace quarnel {
namespace {

void silent_progress() {}
void silent_debug(enc_instance*, int32_t, const char*, ...) {}

}  // namespace

void api_default_printf(const char* format, ...) {
    constexpr size_t line_size = 512;  // with the line feed and the terminating zero
    char text[line_size - 1];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length >= 0) std::puts(text);
}

void api_silent_printf(const char*, ...) {}

callback_table api_resolve_callbacks(resource_callback get) {
    return {
        .err_printf = api_resolve(get, "err_printf", api_default_printf),
        .wrn_printf = api_resolve(get, "wrn_printf", api_default_printf),
        .inf_printf = api_resolve(get, "inf_printf", api_default_printf),
        .prg_printf = api_resolve(get, "prg_printf", silent_progress),
        .dbg_printf = api_resolve(get, "dbg_printf", silent_debug),
        .malloc = api_resolve<void* (*)(size_t)>(get, "malloc", std::malloc),
        .free = api_resolve<void (*)(void*)>(get, "free", std::free),
    };
}

}  // namespace quarnel
