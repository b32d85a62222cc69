// Takes from the engine's settings what the quantiser tables are built from.
#include "transform/quant_tables.h"

namespace quarnel {

quant_config qm_config_of(const core_settings& core) {
    constexpr int position_dependent_optimization = 2;

    quant_config config;
    config.bit_depth = 8 + core.sps.bit_depth_luma_minus8;
    config.scaling = core.sps.scaling;
    config.position_dependent_rounding = core.settings.QuantOptimization == position_dependent_optimization;
    if (core.settings.UseOffsetsMatrix) {
        rounding_offset_sets offsets;
        if (qm_read_offsets_file(core.settings.OffsetsMatrixFile, offsets) == result_ok) config.offsets = offsets;
    }
    return config;
}

}  // namespace quarnel
