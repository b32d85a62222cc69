// What mode decision borrows from its engine.
#pragma once

#include "kernels/cpu.h"

namespace quarnel {

struct core_settings;
struct kernel_pointers;
struct quant_tables;
class me_tables;

/// All of it outlives the macroblock contexts, and changes only between pictures.
struct analysis_tools {
    const core_settings* core = nullptr;
    const kernel_pointers* kernels = nullptr;
    cpu_flags cpu{};  ///< selects the residual coders
    const quant_tables* quant = nullptr;
    const me_tables* motion_tables = nullptr;
};

}  // namespace quarnel
