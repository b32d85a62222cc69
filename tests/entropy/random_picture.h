// Pictures of random macroblocks that any decoder must accept. The same seed gives the same macroblocks for CAVLC and
// for CABAC.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "entropy/mb_packing.h"

namespace quarnel {

// Holds the records of a whole picture but the packed levels of one slice only. Call `fill_slice`
// in address order, since the choices look at neighbours already filled, and write each slice
// before filling the next, which replaces `stream`. `slice.grid.records` points into `records`, so
// a copied object would still refer to the original's macroblocks.
class random_picture {
public:
    /// `like` gives the kind, the coding tools, the references and the grid's width.
    random_picture(const slice_desc& like, int mb_count, bool field_picture, unsigned seed)
        : slice(like), records(mb_count), random_(seed), field_picture_(field_picture) {
        slice.grid.records = records.data();
        mb_grid_number_records(slice.grid, mb_count);
    }

    /// Makes `slice` the given macroblocks, decides them and packs them into `stream`.
    void fill_slice(int first_mb, int mb_count) {
        slice.grid.first_mb = first_mb;
        slice.mb_count = mb_count;
        // Sized for the worst case, so that the packer can write through a bare pointer; the
        // unused end is cut off below.
        stream.assign(mb_count * max_packed_mb_values, 0);
        int16_t* cursor = stream.data();
        const int step = slice.grid.mbaff ? 2 : 1;
        for (int address = first_mb; address < first_mb + mb_count; address += step) {
            // Drawn for the pair together, because its field decision depends on whether both are
            // skipped. Braces fix the order of the two draws.
            const bool skipped[2] = {slice.kind != slice_kind::i && one_in(3),
                                     slice.kind != slice_kind::i && one_in(3)};
            bool field = slice.grid.mbaff ? one_in(2) : field_picture_;
            if (slice.grid.mbaff && skipped[0] && skipped[1]) {
                // A pair that is skipped entirely carries no field flag, so the decoder infers it
                // from the neighbours and the records must agree.
                field = mbd_pair_field_inferred(mb_neighbourhood_of(slice.grid, records[address], false));
            }
            for (int i = 0; i < step; ++i) cursor = fill_macroblock(records[address + i], skipped[i], field, cursor);
        }
        stream.resize(cursor - stream.data());
    }

    slice_desc slice;
    std::vector<mb_record> records;
    std::vector<int16_t> stream;

private:
    // A plain remainder of the generator, whose sequence the C++ standard fixes; the results of
    // the library's distributions may differ between implementations. The limit must not be 0.
    int below(int limit) { return static_cast<int>(random_() % limit); }
    bool one_in(int chances) { return below(chances) == 0; }

    /// Not zero; small magnitudes are the most frequent.
    int signed_value(int largest) {
        // Three times in four the bound is 1 or 2, otherwise a power of two from 2 to 32768,
        // always capped by `largest`.
        const int magnitude = 1 + below(std::min(largest, one_in(4) ? 2 << below(15) : 1 + below(2)));
        return one_in(2) ? magnitude : -magnitude;
    }

    int16_t* fill_macroblock(mb_record& mb, bool skipped, bool field, int16_t* cursor) {
        mb.flags = field ? uint32_t{mb_field} : 0;
        mb.qp = slice.mb_qps(one_in(2) ? slice.qp : below(max_qp + 1));
        mb.motion = {};
        // Levels that overflow a decoder's 16-bit arithmetic would decode to anything.
        largest_level_ = std::max((slice.bit_depth > 8 ? 20000 : 100) >> mb.qp[0] / 6, 1);
        luma_levels luma{};
        chroma_levels chroma{};
        if (skipped) {
            mb.flags |= mb_skip;
        } else {
            // Bits 0 to 3 are the luma quadrants and the value above them, 0 to 2, is chroma;
            // monochrome leaves the chroma part at 0.
            mb.cbp = one_in(4) ? 0 : below(slice.format == chroma_format::monochrome ? 16 : 48);
            slice.kind == slice_kind::i || one_in(4) ? choose_intra(mb) : choose_inter(mb);
            if (slice.transform_8x8_mode && !(mb.flags & mb_intra_16x16) && one_in(2)) mb.flags |= mb_transform_8x8;
            fill_luma(mb, luma);
            fill_chroma(chroma);
        }
        return mbpack_mb(mb, luma, chroma, slice, cursor);
    }

    /// Where a neighbour is missing, only DC prediction is sure to be allowed.
    void choose_intra(mb_record& mb) {
        const mb_neighbourhood around = mb_neighbourhood_of(slice.grid, mb, mb.is_field());
        const bool surrounded = around.a && around.b && around.d;
        // Intra types follow the inter types of the slice. In P slices the numbers here run one
        // above the standard's, as in `choose_inter`, where the first partition type is 1.
        mb.mb_type = slice.kind == slice_kind::p ? 6 : slice.kind == slice_kind::b ? 23 : 0;
        mb.intra_chroma_mode = surrounded && slice.format != chroma_format::monochrome ? below(4) : 0;
        if (surrounded && !one_in(3)) {
            mb.flags |= mb_intra_nxn;
            for (intra_mode_pair& modes : mb.intra_modes) {
                // Half of the modes repeat the prediction on purpose, so that both ways of coding
                // a mode occur often.
                modes.predicted = below(9);
                modes.mode = one_in(2) ? modes.predicted : below(9);
            }
            return;
        }
        mb.flags |= mb_intra_16x16;
        // Intra_16x16 codes luma for all quadrants or for none, so bit 0 decides for the four.
        mb.cbp = (mb.cbp & ~cbp_luma_mask) | (mb.cbp & 1 ? cbp_luma_mask : 0);
        // The type carries mode, chroma and luma: DC (2) with chroma 1 and luma coded adds 1 + 2 +
        // 4 + 12 = 19.
        mb.mb_type += 1 + (surrounded ? below(4) : 2) + 4 * (mb.cbp >> 4) + 12 * (mb.cbp & 1);
    }

    void choose_inter(mb_record& mb) {
        const bool b_slice = slice.kind == slice_kind::b;
        if (b_slice && one_in(5)) {
            mb.flags |= mb_direct;
            return;
        }
        const int kind = below(4);
        mb.partition = static_cast<partition_kind>(kind);
        mb.flags |= kind == 3 ? mb_inter_8x8 : mb_inter_large;
        int directions[4];  // 0 list 0, 1 list 1, 2 both
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            // Finds the quadrant that leads the partition. For kind 1 the mask is 2, so quadrants
            // 0 and 1 follow 0, and 2 and 3 follow 2; kind 2 pairs left and right halves likewise.
            const int first = quadrant & std::array{0, 2, 1, 3}[kind];
            directions[quadrant] = first != quadrant ? directions[first] : b_slice ? below(3) : 0;
            for (int list = 0; list < 2; ++list) {
                // Direction 0 skips list 1 and direction 1 skips list 0; direction 2 equals
                // neither and fills both.
                if (directions[quadrant] == 1 - list) continue;
                if (first == quadrant) choose_motion(mb, list, quadrant);
                mb.motion[list][quadrant] = mb.motion[list][first];
                mb.mvd[list][quadrant] = mb.mvd[list][first];
            }
        }
        constexpr int two_partitions[] = {0, 4, 8, 6, 2, 10, 12, 14, 16};
        // Quadrant 3 belongs to the second partition of either two-part kind. Kind 2 with list 0
        // first and both lists second reads entry 2, so the type is 8 + 3 + 2 = 13.
        const int b_types[] = {1 + directions[0], two_partitions[3 * directions[0] + directions[3]] + 3 + kind, 22};
        mb.mb_type = b_slice ? b_types[(kind + 1) / 2] : 1 + kind;
    }

    void choose_motion(mb_record& mb, int list, int quadrant) {
        const auto difference = [&] { return one_in(4) ? 0 : one_in(3) ? below(81) - 40 : signed_value(300); };
        // The count depends on the macroblock's field flag, which is already set. It must be at
        // least 1 for every list in use.
        mb.motion[list][quadrant].ref = static_cast<int16_t>(below(slice.references_of(mb).count[list]));
        // Drawn ahead of the call, because the order in which arguments are evaluated is
        // unspecified and would change the vectors for a seed.
        const int x = difference();
        mb.mvd[list][quadrant] = make_vector(x, difference());
    }

    /// Returns whether the block got a level.
    bool fill_block(int16_t* levels, int size) {
        // One level in 1, 2, 4, 8 or 16 is nonzero. Nothing is written from `end` on, so the
        // caller must pass zeroed levels.
        const int sparseness = 1 << below(5);
        const int end = one_in(2) ? size : below(size);
        const bool only_ones = one_in(3);
        for (int i = 0; i < end; ++i) levels[i] = one_in(sparseness) ? signed_value(only_ones ? 1 : largest_level_) : 0;
        return std::any_of(levels, levels + size, [](int16_t level) { return level != 0; });
    }

    void fill_luma(const mb_record& mb, luma_levels& luma) {
        const bool has_dc = mb.flags & mb_intra_16x16;
        luma.dc_coded = has_dc && fill_block(luma.dc, 16);
        if (!(mb.flags & mb_transform_8x8)) {
            for (int block = 0; block < 16; ++block) {
                luma.blocks[16 * block] = has_dc;  // not to be read
                if (fill_block(luma.blocks + 16 * block + has_dc, 16 - has_dc)) luma.coded_mask |= 0x8000 >> block;
            }
            return;
        }
        for (int block = 0; block < 4; ++block) {
            int16_t levels[64] = {};
            // CABAC has no flag for an empty 8x8 block outside 4:4:4, so at least one level is
            // set.
            if (!fill_block(levels, 64)) levels[below(64)] = 1;
            for (int i = 0; i < 64; ++i) {
                const int run = slice.cabac ? 0 : i % 4;
                // CAVLC codes an 8x8 block as four interleaved runs: level 5 becomes entry 1 of
                // run 1, at offset 17. CABAC keeps the scan order and marks only the first 4x4
                // block in the mask.
                luma.blocks[64 * block + (slice.cabac ? i : 16 * run + i / 4)] = levels[i];
                if (levels[i])
                    luma.coded_mask |= 0x8000 >> (2 * (block % 2) + run % 2 + 8 * (block / 2) + 4 * (run / 2));
            }
        }
    }

    void fill_chroma(chroma_levels& chroma) {
        const int blocks = chroma_mb_width(slice.format) * chroma_mb_height(slice.format) / 16;
        for (int component = 0; component < 2 && blocks > 0; ++component) {
            chroma.dc_coded[component] = fill_block(chroma.dc[component], blocks);
            for (int block = 0; block < blocks; ++block) {
                const bool coded = fill_block(chroma.ac[component] + 16 * block + 1, 15);
                // The first block ends up in the highest used bit: with four blocks, 0 and 3 coded
                // give binary 1001.
                chroma.ac_mask[component] = chroma.ac_mask[component] << 1 | coded;
            }
        }
    }

    std::mt19937 random_;
    bool field_picture_;
    int largest_level_ = 1;
};

}  // namespace quarnel
