// The samples that intra prediction reads of earlier macroblocks, kept aside because the picture itself may be
// deblocked by then. They are stored in frame order, which is what Table 6-4 of H.264 amounts to for samples.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "analysis/mb_state.h"
#include "base/prefetch.h"

namespace quarnel {

/// The samples above and left of a block, with the corner at [-1] of both and the slack that the kernels read.
template <SampleType Sample>
class block_edges {
public:
    Sample* top() { return top_ + lead; }
    Sample* left() { return left_ + lead; }
    const Sample* top() const { return top_ + lead; }
    const Sample* left() const { return left_ + lead; }
    void set_corner(Sample corner) { top()[-1] = left()[-1] = corner; }

private:
    static constexpr int lead = 16;

    alignas(16) Sample top_[lead + 32]{};
    alignas(16) Sample left_[lead + 32]{};
};

template <SampleType Sample>
class edge_store {
public:
    /// Samples beyond a macroblock's top edge that an Intra_8x8 block predicts from.
    static constexpr int above_right = 8;

    /// The size of the lines that one row of macroblocks, or of pairs, leaves for the next.
    static size_t samples_per_row(int luma_width) { return 2 * 3 * static_cast<size_t>(luma_width + 2 * margin); }

    /// `above` is what the row above was given as `own`. Both have samples_per_row() samples.
    void begin_row(const Sample* above, Sample* own, int luma_width) {
        above_ = above;
        own_ = own;
        line_size_ = luma_width + 2 * margin;
    }

    /// Keeps the last row and column of one component of the current macroblock, `Width` x `Height` samples.
    template <int Width, int Height>
    void save(const mb_state& mb, int component, const Sample* block) {
        Sample* const column = columns_[mb.cur_record->column & 1][component].data() + first_row_in_pair(mb, Height);
        const int step = 1 + mb.around.field;
        for (int y = 0; y < Height; ++y) column[y * step] = block[y * Width + Width - 1];

        const Sample* const last_row = block + (Height - 1) * Width;
        const auto line = [&](int parity) { return own_ + line_offset(mb, component, parity, Width); };
        if (mb.around.field) {
            std::copy_n(last_row, Width, line(mb.bottom_field));
        } else if (!mb.around.mbaff) {
            std::copy_n(last_row, Width, line(1));
        } else if (mb_is_lower_of_frame_pair(mb.around)) {
            std::copy_n(last_row - Width, Width, line(0));
            std::copy_n(last_row, Width, line(1));
        } else {
            std::copy_n(last_row, Width, partner_row_[component].data());
        }
    }

    /// The edges of one component of the current macroblock. Those of unavailable neighbours hold stale samples.
    void load(const mb_state& mb, int component, int width, int height, block_edges<Sample>& edges) const {
        const Sample* const column =
            columns_[~mb.cur_record->column & 1][component].data() + first_row_in_pair(mb, height);
        const int step = 1 + mb.around.field;
        for (int y = 0; y < height; ++y) edges.left()[y] = column[y * step];

        if (mb_is_lower_of_frame_pair(mb.around)) {
            std::copy_n(partner_row_[component].data(), 16, edges.top());
            edges.set_corner(column[-1]);
        } else {
            const Sample* const line = line_above(mb, component, width);
            // In sizes that the compiler knows, so that the copies are a few moves rather than calls.
            if (width == 16) {
                std::memcpy(edges.top(), line, (16 + above_right) * sizeof(Sample));
            } else {
                std::memcpy(edges.top(), line, (8 + above_right) * sizeof(Sample));
            }
            edges.set_corner(line[-1]);
        }
    }

    /// Asks for the lines that load() will read of the row above, which another thread may have written, so that they
    /// are on their way while the macroblock is searched.
    void request_lines_above(const mb_state& mb, int component, int width) const {
        if (mb_is_lower_of_frame_pair(mb.around)) return;
        const Sample* const line = line_above(mb, component, width);
        prefetch_bytes<false>(line - 1, (width + above_right + 1) * sizeof(Sample));
    }

private:
    static constexpr int margin = 16;

    static int first_row_in_pair(const mb_state& mb, int height) {
        return mb_is_lower_of_frame_pair(mb.around) ? height : mb.around.field && mb.bottom_field;
    }

    const Sample* line_above(const mb_state& mb, int component, int width) const {
        return above_ + line_offset(mb, component, !mb.around.field || mb.bottom_field, width);
    }

    /// Line 1 is the last row of a macroblock or pair, line 0 the row before it.
    int line_offset(const mb_state& mb, int component, int line, int width) const {
        return (2 * component + line) * line_size_ + margin + mb.cur_record->column * width;
    }

    const Sample* above_ = nullptr;
    Sample* own_ = nullptr;
    int line_size_ = 0;
    /// The right columns of the current and the previous macroblock or pair, by the parity of their position.
    std::array<std::array<std::array<Sample, 32>, 3>, 2> columns_{};
    std::array<std::array<Sample, 16>, 3> partner_row_{};  ///< the last row of the upper macroblock of a frame pair
};

}  // namespace quarnel
