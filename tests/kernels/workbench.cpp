// Making, guarding and comparing the operands of a kernel call.
#include "kernels/workbench.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quarnel::twins {
namespace {

// Used for both operator new and operator delete, which must agree on the alignment.
constexpr std::align_val_t memory_alignment{64};
constexpr int vector_bytes = 16;
constexpr int guard_bytes = 128;
constexpr std::byte guard_value{0xA5};

int round_up(int value, int step) {
    return (value + step - 1) / step * step;
}

}  // namespace

void workbench::release::operator()(std::byte* memory) const {
    operator delete(memory, memory_alignment);
}

// Both ends are included. High must not be below low: a span of zero would divide by zero.
int workbench::random(int low, int high) {
    return low + static_cast<int>((random_() >> 4) % static_cast<unsigned>(high - low + 1));
}

int workbench::choose(std::initializer_list<int> values) {
    return values.begin()[vary(0, 0, static_cast<int>(values.size()) - 1)];
}

int workbench::sample(pattern kind, int level, int x, int y) {
    switch (kind) {
        case pattern::zero: return 0;
        case pattern::maximum: return max();
        case pattern::checkers: return ((x + y + level) & 1) * max();
        case pattern::columns: return ((x + level) & 1) * max();
        // Lines up with the taps 1, -5, 20, 20, -5, 1. Where the positive taps meet the maximum, a
        // row sums to 42 times it; the rows between give -10 times. Filtering those vertically
        // reaches 42 * 42 + 10 * 10 = 1864 times, the largest possible result.
        case pattern::six_tap_peaks: return (((x + level) % 3 == 0) == (y % 3 == 0)) * max();
        case pattern::rows: return ((y + level) & 1) * max();
        case pattern::extremes: return random(0, 1) * max();
        case pattern::nearly_flat: return std::clamp(level + random(-3, 3), 0, max());
        default: return random(0, max());
    }
}

// Lays out one operand as guard, rows with their margins, and guard. Shape and stride count
// elements, while the offsets below count bytes. For one-byte samples with left 2, above 2 and
// stride 30, lead is 62 and guard 256, so an aligned origin is 320 and the first row starts at
// 258.
operand<std::byte> workbench::allocate(const block_shape& shape, int element_size, bool guarded) {
    const int row_size = shape.left + shape.width + shape.right;
    const int row_count = shape.above + shape.height + shape.below;
    int stride = shape.stride;
    if (stride == 0) {
        stride = timing_ ? round_up(row_size, 64) : row_size + random(0, 40);
        if (shape.aligned) stride = round_up(stride, vector_bytes);
    }

    // Larger than one stride, so a write one row too far still lands in the guard.
    const int guard = guarded ? guard_bytes + round_up(stride * element_size, guard_bytes) : 0;
    const int lead = (shape.above * stride + shape.left) * element_size;
    const int misalignment = shape.aligned ? 0 : vary(1, 0, vector_bytes - 1) * element_size;
    const int origin = guard + round_up(lead, vector_bytes) + misalignment;
    // The last row ends without its stride padding, so the guard follows it directly.
    const int extent = row_count > 0 ? ((row_count - 1) * stride + row_size) * element_size : 0;
    const size_t size = origin - lead + extent + guard;

    std::byte* const memory = bytes(operator new(size, memory_alignment));
    buffer& made = buffers_.emplace_back(buffer{std::unique_ptr<std::byte, release>(memory), size, {}});
    // Gaps between rows keep the guard value, so writes there are found too.
    std::fill_n(memory, size, guard_value);
    for (int y = 0; y < row_count; ++y) {
        const span row{memory + origin - lead + y * stride * element_size, size_t(row_size) * element_size};
        std::fill_n(row.first, row.size, std::byte{});
        made.rows.push_back(row);
    }
    return {memory + origin, stride};
}

// Spends both benches: ignored parts and rows are overwritten on the way. An empty string means no
// fault.
std::string workbench::fault_against(workbench& twin) {
    for (const workbench* bench : {this, &twin}) {
        for (const span& part : bench->ignored_) std::fill_n(part.first, part.size, guard_value);
    }
    for (size_t i = 0; i < buffers_.size(); ++i) {
        std::byte* const first = buffers_[i].memory.get();
        std::byte* const end = first + buffers_[i].size;
        const auto place = [&](const std::byte* at) {
            const std::vector<span>& rows = buffers_[i].rows;
            const auto after = std::find_if(rows.begin(), rows.end(), [&](const span& row) { return row.first > at; });
            const std::string name = "operand " + std::to_string(i);
            if (after == rows.begin()) return name + ", before its start";
            return name + ", row " + std::to_string(after - 1 - rows.begin()) + ", byte " +
                   std::to_string(at - after[-1].first) + " (margins included)";
        };
        // Compares guards as well as rows. The second check below catches a stray write that both
        // kernels made alike.
        const std::byte* const different = std::mismatch(first, end, twin.buffers_.at(i).memory.get()).first;
        if (different != end) return "difference in " + place(different);

        // With the rows painted over, any other value left must have been written outside them.
        for (const span& row : buffers_[i].rows) std::fill_n(row.first, row.size, guard_value);
        const std::byte* const broken = std::find_if(first, end, [](std::byte value) { return value != guard_value; });
        if (broken != end) return "write outside " + place(broken);
    }
    return {};
}

}  // namespace quarnel::twins
