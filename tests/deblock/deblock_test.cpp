// Random pictures with random macroblock records, filtered by the library and by the text of H.264.
#include "deblock/deblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "deblock/naive_deblocker.h"

namespace quarnel {
namespace {

enum class structure { frame, field, mbaff };

constexpr int columns = 4;
// The number of rows must be even, since MBAFF codes macroblocks in vertical pairs.
constexpr int rows = 4;
constexpr int mb_count = columns * rows;

template <SampleType Sample>
class random_picture {
public:
    // Everything is drawn from one generator in a fixed order, so a seed reproduces the picture,
    // but an added or moved draw changes all that follow it. The slice points at members of this
    // object, so it must not be copied or moved.
    random_picture(structure coding, chroma_format format, int bit_depth, uint32_t seed) : random_(seed) {
        // Draws 0 to 3 give kind 0, 4 to 7 give kind 1, and 8 alone gives kind 2.
        slice_.kind = static_cast<slice_kind>(draw(0, 8) / 4);
        slice_.format = format;
        slice_.bit_depth = bit_depth;
        slice_.chroma_qp_offset = {draw(-12, 12), draw(-12, 12)};
        // Value 1 comes up once in ten; 0 and 2 share the rest equally.
        slice_.deblocking = static_cast<deblock_mode>(draw(0, 9) ? 2 * draw(0, 1) : 1);
        // H.264 codes these offsets halved, so they are even and lie from -12 to 12.
        slice_.filter_offset_a = 2 * draw(-6, 6);
        slice_.filter_offset_b = 2 * draw(-6, 6);
        slice_.grid = {records_.data(), columns, coding == structure::mbaff};
        slice_.view = &view_;
        slice_.references = &lists_;
        // The same two pictures are reached through several indices of both lists.
        for (reference_lists& lists : lists_) {
            // Three entries are filled because draw_motion picks reference indices from 0 to 2.
            // Equal pictures under different indices matter, since H.264 compares the pictures and
            // not the indices.
            for (auto& list : lists.entries) std::generate_n(list.begin(), 3, [&] { return &references_[draw(0, 1)]; });
        }

        // The records need their addresses before the loop below, which finds the start of a pair
        // by them.
        mb_grid_number_records(slice_.grid, mb_count);
        bool field = coding == structure::field;
        for (mb_record& mb : records_) {
            // Both macroblocks of an MBAFF pair are frame or both are field, so the choice is
            // renewed at even addresses and kept for the odd ones.
            if (slice_.grid.mbaff && mb.address % 2 == 0) field = draw(0, 1);
            draw_record(mb, field);
        }
        for (int c = 0; c < components(); ++c) draw_plane(c);
    }

    /// Filters the picture as two slices, both ways. Returns how many samples changed.
    int filter_and_compare(const edge_filter_pointers& filters) {
        const auto unfiltered = samples_;
        // In MBAFF the lowest bit is cleared so that a slice starts with a whole pair: 7 becomes
        // 6. A result of 0 leaves a single slice.
        const int second_slice = draw(0, mb_count - 1) & ~int{slice_.grid.mbaff};
        for (const mb_record& mb : records_) {
            slice_.grid.first_mb = mb.address < second_slice ? 0 : second_slice;
            // Filtering is in place and later macroblocks read samples that earlier ones changed,
            // so both filters must advance together in the same order.
            dbf_filter_mb(dbf_ctx(slice_, filters), mb);
            for (int c = 0; c < components(); ++c) {
                naive_deblock(slice_, mb, c, expected_[c]);
                // Comparing after every macroblock names the first one that differs, before the
                // error spreads to its neighbours.
                if (std::equal(samples_[c].begin(), samples_[c].end(), expected_[c].begin())) continue;
                ADD_FAILURE() << "macroblock " << mb.address << ", component " << c;
                return 0;
            }
        }
        int changed = 0;
        // Only luma is counted, which the threshold in the test relies on.
        for (size_t i = 0; i < unfiltered[0].size(); ++i) changed += unfiltered[0][i] != samples_[0][i];
        return changed;
    }

private:
    // Both ends are included. Taking the remainder of mt19937 directly gives the same pictures
    // with every standard library, which its distributions would not promise.
    int draw(int low, int high) { return low + static_cast<int>(random_() % (high - low + 1)); }
    int components() const { return slice_.format == chroma_format::monochrome ? 1 : 3; }

    void draw_record(mb_record& mb, bool field) {
        const bool b_slice = slice_.kind == slice_kind::b;
        // Large inter macroblocks have two of the six places. Outside B slices skip also takes the
        // place of direct.
        const uint32_t kinds[] = {mb_intra_nxn,   mb_skip,        b_slice ? mb_direct : mb_skip,
                                  mb_inter_large, mb_inter_large, mb_inter_8x8};
        mb.flags = slice_.kind == slice_kind::i ? mb_intra_nxn : kinds[draw(0, 5)];
        // Seven in eight get a QP of 24 or more, because at low QP the H.264 thresholds are 0 and
        // nothing is filtered.
        mb.qp = slice_.mb_qps(draw(0, 7) ? draw(24, max_qp) : draw(0, 23));
        if (mb.flags == mb_inter_large) mb.partition = static_cast<partition_kind>(draw(0, 2));
        if (mb.flags == mb_inter_8x8) mb.partition = partition_kind::p8x8;
        // Skipped and direct macroblocks of a B slice may have separate motion in each quadrant,
        // whatever their partition says.
        if (!mb.is_intra())
            draw_motion(mb, b_slice && (mb.flags & (mb_skip | mb_direct)) ? partition_kind::p8x8 : mb.partition);
        if (!mb.is_skipped()) draw_residual(mb);
        // The field flag goes in last, because the tests for equality above need flags to hold the
        // bare type.
        if (field) mb.flags |= mb_field;
    }

    void draw_motion(mb_record& mb, partition_kind shape) {
        // A quadrant shares the motion of the one whose number keeps only these bits. With 2,
        // quadrants 0 and 1 use 0, and 2 and 3 use 2; with 1, the left and right halves are
        // separate.
        const int own_bits[] = {0, 2, 1, 3};  // of a quadrant's number, per partition_kind
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            const int first = quadrant & own_bits[static_cast<int>(shape)];
            // Bit 0 stands for list 0 and bit 1 for list 1, so 3 is both lists, which three draws
            // in five give.
            const int used_lists = slice_.kind == slice_kind::b ? std::min(draw(1, 5), 3) : 1;
            for (int list = 0; list < 2; ++list) {
                const auto value = [&](int high) { return static_cast<int16_t>(draw(0, high)); };
                // Vectors stay within 0 to 4 so that many neighbours match. A difference of 4
                // quarter samples is the least that H.264 counts horizontally.
                const mv_entry drawn = used_lists >> list & 1 ? mv_entry{{value(4), value(4)}, value(2)} : mv_entry{};
                // first is never above quadrant, so the entry copied has already been written.
                mb.motion[list][quadrant] = first == quadrant ? drawn : mb.motion[list][first];
            }
        }
    }

    void draw_residual(mb_record& mb) {
        const bool transform_8x8 = draw(0, 1);
        if (transform_8x8) mb.flags |= mb_transform_8x8;
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            // 0x33 is a square of two by two blocks in a mask with four bits to a row. An 8x8
            // transform marks all four; otherwise any subset may come out, the empty one included.
            const uint32_t blocks = draw(0, 2) ? 0 : transform_8x8 ? 0x33 : draw(0, 0x33) & 0x33;
            // Quadrant 3 shifts by 1 + 2 + 8 = 11 and so sets bits 11, 12, 15 and 16.
            mb.coded.mask[0] |= blocks << (1 + 2 * (quadrant & 1) + 8 * (quadrant >> 1));
            if (blocks) mb.cbp |= 1 << quadrant;
        }
    }

    /// Blocky and a little noisy; sometimes against the lower or the upper limit.
    void draw_plane(int c) {
        const int width = columns * (c ? chroma_mb_width(slice_.format) : 16);
        const int height = rows * (c ? chroma_mb_height(slice_.format) : 16);
        const int max = max_sample_value(slice_.bit_depth);
        const int scale = 1 << (slice_.bit_depth - 8);
        // The base level is 0, half or the maximum, so clamping is exercised at both ends. Step
        // and noise grow with the bit depth, by 4 at 10 bits.
        const int level = draw(0, 2) * max / 2, step = scale * draw(2, 20), noise = scale * draw(1, 5);
        std::vector<int> blocks(width * height / 16);
        for (int& block : blocks) block = level + draw(-step, step);
        for (int i = 0; i < width * height; ++i) {
            // Finds the 4x4 block of sample i. At width 64, sample 325 is row 5, column 5, which
            // is block 1 * 16 + 1 = 17.
            const int block = blocks[i / width / 4 * (width / 4) + i % width / 4];
            expected_[c].push_back(std::clamp(block + draw(-noise, noise), 0, max));
        }
        samples_[c].assign(expected_[c].begin(), expected_[c].end());
        // The view points into the vector, so it is made after the assignment, and the vector must
        // not be resized later.
        view_.planes[c] = {reinterpret_cast<uint8_t*>(samples_[c].data()), width, width, height, 0, sizeof(Sample)};
    }

    std::mt19937 random_;
    slice_desc slice_;
    picture_view view_;
    std::array<picture_view, 2> references_;
    reference_list_sets lists_;
    // The braces zero the records, which matters because draw_residual only adds bits to the mask
    // and cbp.
    std::array<mb_record, mb_count> records_{};
    std::array<std::vector<Sample>, 3> samples_;
    std::array<std::vector<int>, 3> expected_;
};

class Deblock : public testing::TestWithParam<std::tuple<structure, chroma_format, int>> {};

TEST_P(Deblock, FollowsTheStandard) {
    const auto [coding, format, bit_depth] = GetParam();
    constexpr int pictures = 90;
    int changed = 0;
    // Stops at the first seed that fails, which the trace then names.
    for (uint32_t seed = 0; seed < pictures && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        constexpr int cpu_options[] = {1, 5, 6, 0};  // portable, SSE2, SSSE3, the best
        const edge_filter_pointers filters = dbf_init_dispatch(cpu_detect_for_option(cpu_options[seed % 4]));
        changed += bit_depth == 8
                       ? random_picture<uint8_t>(coding, format, bit_depth, seed).filter_and_compare(filters)
                       : random_picture<uint16_t>(coding, format, bit_depth, seed).filter_and_compare(filters);
    }
    // The limit is a twentieth of all luma samples: 90 * 16 * 256 / 20 = 18432. Without it,
    // pictures left unfiltered by both sides would pass.
    EXPECT_GT(changed, pictures * mb_count * 256 / 20) << "the pictures hardly exercise the filter";
}

INSTANTIATE_TEST_SUITE_P(, Deblock,
                         testing::Combine(testing::Values(structure::frame, structure::field, structure::mbaff),
                                          testing::Values(chroma_format::monochrome, chroma_format::yuv420,
                                                          chroma_format::yuv422, chroma_format::yuv444),
                                          testing::Values(8, 9, 10)));

}  // namespace
}  // namespace quarnel
