// The host's printers: asking for them by name, and what stands in for those that it does not have.
#pragma once

#include <cstddef>

#include "h264quarnel.h"

namespace quarnel {

/// The host's functions in the order in which it is asked for them. No entry is null.
struct callback_table {
    h264q_printer err_printf;
    h264q_printer wrn_printf;
    h264q_printer inf_printf;
    h264q_function prg_printf;  ///< never called
    h264q_debug_printer dbg_printf;
    void* (*malloc)(size_t);  ///< never called
    void (*free)(void*);      ///< never called
};

/// Writes the message and a line feed to standard output, cut to 511 characters in all.
void api_default_printf(const char* format, ...);

/// A printer that prints nothing.
void api_silent_printf(const char* format, ...);

/// The host's function of that name, or `fallback`. `get` may be null.
template <typename Function>
Function api_resolve(resource_callback get, const char* name, Function fallback) {
    const h264q_function found = get ? get(name) : nullptr;
    return found ? reinterpret_cast<Function>(found) : fallback;
}

/// Asks the host for all seven functions. `get` may be null.
callback_table api_resolve_callbacks(resource_callback get);

}  // namespace quarnel
