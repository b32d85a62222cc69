// The exact range check of a block, and the reduction of its levels.
#include "transform/level_range.h"

#include <algorithm>
#include <cstdlib>

#include "transform/scalar_block.h"

namespace quarnel {
namespace {

template <int Size>
int largest_transform_value(const int16_t* levels, int dc, const quantiser<Size>& q) {
    int largest = 0;
    const auto observe = [&largest](auto... values) { ((largest = std::max(largest, std::abs(values))), ...); };
    for (const int value : decode_block(levels, dc, q, observe)) observe(value);
    return largest;
}

template <int Size>
int16_t& strongest_level(int16_t* levels, const quantiser<Size>& q) {
    const auto strength = [&](int i) { return std::abs(levels[i] * q.dq[i]); };
    int strongest = 0;
    for (int i = 1; i < Size * Size; ++i) {
        if (strength(i) > strength(strongest)) strongest = i;
    }
    return levels[strongest];
}

}  // namespace

template <int Size>
bool xq_limit_levels(int16_t* levels, int dc, const quantiser<Size>& q, int bit_depth) {
    // Ends at the latest when no level is left, because every value then equals `dc` or 0.
    while (largest_transform_value(levels, dc, q) > transform_value_limit(bit_depth)) {
        int16_t& level = strongest_level(levels, q);
        level = reduced_level(level);
    }
    return std::any_of(levels, levels + Size * Size, [](int16_t level) { return level != 0; });
}

template bool xq_limit_levels(int16_t*, int, const quantiser<4>&, int);
template bool xq_limit_levels(int16_t*, int, const quantiser<8>&, int);

}  // namespace quarnel
