// The context variables of CABAC (H.264 9.3.1.1), numbered by ctxIdx.
#pragma once

#include <array>
#include <cstdint>

#include "picture/slice_desc.h"

namespace quarnel {

/// 2 * pStateIdx + valMPS. Not a plain byte, because a store to one of those may alias the coder's registers.
enum class cabac_state : uint8_t {};

inline constexpr int cabac_state_count = 128;
inline constexpr int cabac_context_count = 460;

using cabac_contexts = std::array<cabac_state, cabac_context_count>;

/// The states at the start of a slice. P and B slices always use cabac_init_idc 0.
void cabac_init_contexts(cabac_contexts& contexts, slice_kind kind, int slice_qp);

}  // namespace quarnel
