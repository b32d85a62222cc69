// Reads the blocks of metric_forms.h into vectors.
#pragma once

#include "kernels/metric_forms.h"
#include "kernels/simd/lanes.h"

namespace quarnel {
namespace {

/// `Bytes` of a block, from `offset` samples past its start.
template <int Bytes>
vec read_at(auto block, ptrdiff_t offset) {
    return load<Bytes>(block.samples + offset);
}

template <int Bytes, typename Sample>
vec read_at(averaged_block<Sample> block, ptrdiff_t offset) {
    return average<Sample>(load<Bytes>(block.first + offset), load<Bytes>(block.second + offset));
}

/// The vector number `Index` of a block whose rows of `Width` samples are thought of as laid end to end.
template <int Width, int Index, typename Sample>
vec read_vector(plain_block<Sample> block) {
    using pieces = row_pieces<Sample, Width>;
    const auto piece = [=](int i) {
        i += Index * (vec_bytes / pieces::bytes);
        return load<pieces::bytes>(block.samples + i / pieces::count * block.stride +
                                   i % pieces::count * pieces::samples);
    };
    if constexpr (pieces::bytes == 4) {
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(piece(0), piece(1)), _mm_unpacklo_epi32(piece(2), piece(3)));
    } else if constexpr (pieces::bytes == 8) {
        return _mm_unpacklo_epi64(piece(0), piece(1));
    } else {
        return piece(0);
    }
}

template <int Width, int Index, typename Sample>
vec read_vector(packed_block<Sample, Width> block) {
    return load_aligned(block.samples + Index * (vec_bytes / sizeof(Sample)));
}

template <int Width, int Index, typename Sample>
vec read_vector(averaged_block<Sample> block) {
    return average<Sample>(read_vector<Width, Index>(plain_block<Sample>{block.first, block.stride}),
                           read_vector<Width, Index>(plain_block<Sample>{block.second, block.stride}));
}

void skip_rows(auto& block, int rows) {
    block.samples += rows * block.stride;
}

template <typename Sample>
void skip_rows(averaged_block<Sample>& block, int rows) {
    block.first += rows * block.stride;
    block.second += rows * block.stride;
}

}  // namespace
}  // namespace quarnel
