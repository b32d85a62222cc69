// The edge filters of each instruction set.
#pragma once

#include "deblock/edge_filters.h"

namespace quarnel {

extern const edge_filter_pointers dbf_edge_filters_sse2;
extern const edge_filter_pointers dbf_edge_filters_ssse3;
extern const edge_filter_pointers dbf_edge_filters_avx2;

}  // namespace quarnel
