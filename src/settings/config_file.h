// The configuration text file: lines of a key, "=" and a value. Values are stored as read; the clamp sees them later.
#pragma once

#include <cstdint>
#include <string>

#include "settings/internal_settings.h"

namespace quarnel {

/// Belongs to the host of the engine; the library only carries it to and from the file.
struct config_io_block {
    std::string SourceFileName;
    std::string TargetFileName;
    std::string ReconstFileName;
    std::string ConfigFileName;
    std::string StatFileName;
    int32_t StartFrame = 0;
    int32_t FramesCount = 0;

    bool operator==(const config_io_block&) const = default;
};

// All return result_ok or result_failed. A reader that fails keeps what it stored before the fault.

int cfg_load_file(const char* file_name, internal_settings& settings, input_description& description,
                  config_io_block& io);

/// `strings` ends with a null pointer; each entry is one token as it stands.
int cfg_load_strings(const char* const* strings, internal_settings& settings, input_description& description,
                     config_io_block& io);

/// Fails, before it touches the file, on a text that could not be read back.
int cfg_write_file(const char* file_name, const internal_settings& settings, const input_description& description,
                   const config_io_block& io);

}  // namespace quarnel
