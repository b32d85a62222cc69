// The pixel kernels' rows of the kernel table. Each gives its operands exactly the room that kernels.h promises.
#include <map>

#include "kernels/intra_neighbours.h"
#include "kernels/kernel_table.h"
#include "kernels/kernels.h"

namespace quarnel::twins {
namespace {

using std::to_string;

// Binds each set of flags once and keeps the result for the life of the program. Callers hold
// references into the map, which stay valid because a std::map does not move its entries when
// others are added.
const kernel_pointers& bound(cpu_flags flags) {
    static std::map<cpu_flags, kernel_pointers> cache;
    const auto found = cache.find(flags);
    return found != cache.end() ? found->second : cache[flags] = bind_kernels(flags);
}

// Picks the kernels for one sample width out of the cached pointers, so the result may be kept as
// a reference.
template <typename Sample>
const kernel_set<Sample>& set_of(cpu_flags flags) {
    return bound(flags).of<Sample>();
}

std::string size_name(int width, int height) {
    return to_string(width) + "x" + to_string(height);
}

// Adds one row per prediction mode, named like 8x16_mode2. The row's lambda runs long after this
// loop has ended, so it captures by value. group_of selects the mode array from whichever set the
// flags give, which lets one body serve luma and chroma.
template <typename Sample>
void add_intra_modes(row_adder& table, const std::string& family, int width, int height, int modes, auto group_of) {
    for (int mode = 0; mode < modes; ++mode) {
        table.add(family, size_name(width, height) + "_mode" + to_string(mode), [=](cpu_flags flags, workbench& bench) {
            // The nine-mode families include modes that predict from samples above and to the
            // right, so their top edge is twice the block's width. The four-mode families get just
            // the width.
            const intra_neighbours<Sample> edge(bench, modes == 9 ? 2 * width : width, height);
            Sample* dst = bench.output<Sample>(packed_shape(width, height)).at;
            return call_of(group_of(set_of<Sample>(flags))[mode], dst, edge.top, edge.left, bench.max());
        });
    }
}

template <typename Sample>
void add_intra(row_adder& table) {
    add_intra_modes<Sample>(table, "intra_4x4", 4, 4, 9, [](const auto& set) { return set.kp_ipred_4x4; });
    add_intra_modes<Sample>(table, "intra_8x8", 8, 8, 9, [](const auto& set) { return set.kp_ipred_8x8; });
    add_intra_modes<Sample>(table, "intra_16x16", 16, 16, 4, [](const auto& set) { return set.kp_ipred_16x16; });
    // The three formats share one family name and are told apart by the block size in the row
    // name. The format's value is also the index into kp_ipred_chroma.
    for (const chroma_format format : {chroma_format::yuv420, chroma_format::yuv422, chroma_format::yuv444}) {
        add_intra_modes<Sample>(table, "intra_chroma", chroma_mb_width(format), chroma_mb_height(format), 4,
                                [=](const auto& set) { return set.kp_ipred_chroma[static_cast<size_t>(format)]; });
    }
    table.add("intra_8x8", "refsmooth", [](cpu_flags flags, workbench& bench) {
        const intra_neighbours<Sample> edge(bench, 16, 8);
        // Three independent switches packed into one draw, so all eight combinations can come up:
        // 5 gives true, false, true.
        const int has = bench.vary(7, 0, 7);
        return call_of(set_of<Sample>(flags).kp_ipred_8x8_refsmooth, edge.top, edge.left, (has & 1) != 0,
                       (has & 2) != 0, (has & 4) != 0);
    });
}

/// What a caller does where ipred_sad4x4, ipred_satd4x4 or ipred_sad8x8 is not bound.
template <int Size, metric_group<uint8_t> kernel_set<uint8_t>::*Metric>
void predict_and_measure(const uint8_t* top, const uint8_t* left, const uint8_t* src, std::array<uint32_t, 9>& costs) {
    // The kernel signature has no place for flags, so the portable set is looked up here. The
    // static reference makes that happen once per instantiation.
    static const kernel_set<uint8_t>& portable = set_of<uint8_t>(0);
    const auto& predictors = Size == 4 ? portable.kp_ipred_4x4 : portable.kp_ipred_8x8;
    // Mode 2, the DC prediction, is left out: costs[2] keeps whatever the caller had there.
    for (const int mode : {0, 1, 3, 4, 5, 6, 7, 8}) {
        alignas(16) uint8_t prediction[Size * Size];
        // Prediction and source are both packed blocks, which is what the packed form of the
        // metric takes. The limit is 255 because these kernels exist for 8-bit samples.
        predictors[mode](prediction, top, left, 255);
        costs[mode] = (portable.*Metric).packed[width_code_of(Size)](src, prediction);
    }
}

template <typename Sample>
void add_interpolation(row_adder& table) {
    for (const int width : {8, 16}) {
        // The low two bits of the phase are the horizontal quarter-sample position and the next
        // two the vertical one: phase 6 is named x2y1.
        for (int phase = 0; phase < 16; ++phase) {
            const std::string name = to_string(width) + "xh_x" + to_string(phase % 4) + "y" + to_string(phase / 4);
            table.add("interp_luma", name, [=](cpu_flags flags, workbench& bench) {
                // Row counts are multiples of four from 4 to 16, for both widths.
                const int rows = 4 * bench.vary(width / 4, 1, 4);
                // A six-tap filter reaches two samples before and three after the block. The right
                // margin is 9 rather than 3, so a kernel may load past the last tap: with a width
                // of 8, each row has 19 readable samples.
                const auto src = bench.input<Sample>(
                    {.width = width, .height = rows, .left = 2, .right = 9, .above = 2, .below = 3});
                const auto dst = bench.output<Sample>({width, rows, luma_prediction_stride});
                // The kernel table is indexed by width / 16, so 8 maps to 0 and 16 to 1.
                return call_of(set_of<Sample>(flags).kp_interp_luma[width / 16][phase], dst.at, src.at, rows,
                               src.stride, bench.max());
            });
        }
    }
    for (const int width : {2, 4, 8}) {
        table.add("interp_chroma", to_string(width) + "xh", [=](cpu_flags flags, workbench& bench) {
            // The fractions are in eighths of a sample, from 0 to 7. Row counts are even, from 2
            // to 16.
            const int rows = 2 * bench.vary(width / 2, 1, 8), fx = bench.vary(3, 0, 7), fy = bench.vary(5, 0, 7);
            // Bilinear filtering needs one more column and one more row than the block. Nine
            // columns are given for each width, so a kernel for 2 or 4 samples may load as much as
            // the one for 8.
            const auto src = bench.input<Sample>({9, rows + 1});
            const auto dst = bench.output<Sample>({width, rows, chroma_prediction_stride});
            // Here width / 4 turns 2, 4 and 8 into 0, 1 and 2.
            return call_of(set_of<Sample>(flags).kp_interp_chroma[width / 4], dst.at, src.at, rows, src.stride, fx, fy);
        });
    }
    for (const int width : {8, 16, 18}) {
        table.add("hpel_planes", to_string(width) + "xh", [=](cpu_flags flags, workbench& bench) {
            const int height = width == 8 ? bench.choose({8, 16}) : bench.choose({16, 8});
            const auto src =
                bench.input<Sample>({.width = width, .height = height, .left = 3, .right = 13, .above = 3, .below = 3});
            // The planes lie side by side in one buffer with a common stride, and the hpel_
            // constants are the offsets at which they start. The buffer has six rows more than the
            // block.
            Sample* planes = bench.output<Sample>({hpel_stride, height + 6, hpel_stride}).at;
            // Columns needed to bring width + 2 up to a multiple of 8: widths 8 and 16 leave 6,
            // width 18 leaves 4. A kernel may write anything there, so the columns are excluded
            // from the comparison.
            const int spare = -(width + 2) & 7;
            for (const int plane : {hpel_full, hpel_horizontal}) {
                bench.ignore(planes + plane + width + 2, spare, height + 6, hpel_stride);
            }
            // These two planes are excused from two rows further down and for height + 1 rows, not
            // height + 6. Stray writes in their other rows still count as differences.
            for (const int plane : {hpel_vertical, hpel_centre}) {
                bench.ignore(planes + 2 * hpel_stride + plane + width + 2, spare, height + 1, hpel_stride);
            }
            return call_of(set_of<Sample>(flags).kp_hpel_planes, src.at, planes, width, height, src.stride,
                           bench.max());
        });
    }
}

// The shift is drawn first because the rounding term depends on it. Halving 1 << shift gives 16
// for a shift of 5 and 0 for a shift of 0, where shifting by shift - 1 would be undefined.
sample_weighting some_weighting(workbench& bench) {
    const int shift = bench.vary(5, 0, 7);
    // The second value is scaled to the bit depth: -5 becomes -20 at 10 bits. Braces evaluate
    // their items from left to right, so equal seeds give equal weightings.
    return {bench.vary(40, -128, 127), bench.vary(-5, -128, 127) * (1 << (bench.bit_depth() - 8)), (1 << shift) / 2,
            shift};
}

// Adds the kernels that write a block of the given width: copying, averaging two sources, and
// weighting in place.
template <typename Sample>
void add_copies(row_adder& table, int width) {
    const int code = width_code_of(width);
    const std::string strided = to_string(width) + "xh";
    table.add("copy", size_name(width, width), [=](cpu_flags flags, workbench& bench) {
        const auto src = bench.input<Sample>(packed_shape(width, width));
        const auto dst = bench.output<Sample>(packed_shape(width, width));
        return call_of(set_of<Sample>(flags).kp_copy.packed[code], dst.at, src.at);
    });
    table.add("copy", strided, [=](cpu_flags flags, workbench& bench) {
        const int rows = 4 * bench.vary(width / 4, 1, 4);
        // Source and destination get their strides separately, so a kernel that mixes the two up
        // is likely to be noticed.
        const auto src = bench.input<Sample>({width, rows});
        const auto dst = bench.output<Sample>({width, rows});
        return call_of(set_of<Sample>(flags).kp_copy.strided[code], dst.at, src.at, dst.stride, src.stride, rows);
    });
    table.add("average", strided, [=](cpu_flags flags, workbench& bench) {
        const int rows = 4 * bench.vary(width / 4, 1, 4);
        // Made as an output although it is a source, because the destination may be this very
        // block.
        const auto src0 = bench.output<Sample>({width, rows});
        const auto src1 = bench.input<Sample>({width, rows, src0.stride});
        // Averaging into the first source has to work as well. In that case both pointers and both
        // strides are equal.
        const auto dst = bench.vary(0, 0, 1) ? src0 : bench.output<Sample>({width, rows});
        return call_of(set_of<Sample>(flags).kp_copy.average[code], dst.at, src0.at, src1.at, dst.stride, src0.stride,
                       rows);
    });
    table.add("weighting", strided, [=](cpu_flags flags, workbench& bench) {
        const int rows = 4 * bench.vary(width / 4, 1, 4);
        // Weighting reads and writes the same block, hence one operand and one stride.
        const auto block = bench.output<Sample>({width, rows});
        return call_of(set_of<Sample>(flags).kp_wp_block[code], block.at, rows, block.stride, some_weighting(bench),
                       bench.max());
    });
}

// The member pointer selects SAD, SSD or SATD, so the three families share these rows for the
// packed, strided and averaged forms.
template <typename Sample>
void add_metric(row_adder& table, const std::string& family, metric_group<Sample> kernel_set<Sample>::*metric,
                int width) {
    const int code = width_code_of(width);
    table.add(family, size_name(width, width), [=](cpu_flags flags, workbench& bench) {
        const auto cur = bench.input<Sample>(packed_shape(width, width));
        const auto ref = bench.input<Sample>(packed_shape(width, width));
        return call_of((set_of<Sample>(flags).*metric).packed[code], cur.at, ref.at);
    });
    table.add(family, to_string(width) + "xh", [=](cpu_flags flags, workbench& bench) {
        // The 8-wide SSD has to accept any even row count, here 0 to 100. The others get multiples
        // of four up to twice the width, so 32 for a width of 16. Zero rows are part of both
        // ranges.
        const bool any_even = metric == &kernel_set<Sample>::kp_ssd && width == 8;
        const int rows = any_even ? 2 * bench.vary(4, 0, 50) : 4 * bench.vary(width / 4, 0, width / 2);
        const auto cur = bench.input<Sample>({width, rows});
        const auto ref = bench.input<Sample>({width, rows});
        return call_of((set_of<Sample>(flags).*metric).strided[code], cur.at, ref.at, cur.stride, ref.stride, rows);
    });
    table.add(family, to_string(width) + "xh_avg", [=](cpu_flags flags, workbench& bench) {
        const int rows = 4 * bench.vary(width / 4, 0, width / 2);
        const auto cur = bench.input<Sample>({width, rows});
        const auto ref0 = bench.input<Sample>({width, rows});
        // Passing one block as both references is allowed too. Otherwise the second must take the
        // first one's stride, since the kernel is given just one for the pair.
        const auto ref1 = bench.vary(1, 0, 1) ? bench.input<Sample>({width, rows, ref0.stride}) : ref0;
        return call_of((set_of<Sample>(flags).*metric).average[code], cur.at, ref0.at, ref1.at, cur.stride, ref0.stride,
                       rows);
    });
}

template <typename Sample>
void add_macroblock_metrics(row_adder& table) {
    for (int shape = 0; shape < 4; ++shape) {
        // Shapes 0 to 3 are 8x8, 8x16, 16x8 and 16x16: the high bit doubles the width and the low
        // bit the height.
        const int width = 8 << (shape / 2), height = 8 << (shape % 2);
        table.add("sad_mb", size_name(width, height), [=](cpu_flags flags, workbench& bench) {
            const Sample* mb = bench.input<Sample>(packed_shape(16, 16)).at;
            // A partition starts at 0 or 8 in a direction where it is 8 samples long. Where it is
            // 16 long, both choices are 0.
            const int x = bench.choose({0, 16 - width}), y = bench.choose({0, 16 - height});
            const auto ref = bench.input<Sample>({width, height});
            // std::ref hands over the bench's own record instead of a copy, so what the kernel
            // writes stays in memory that outlives the call.
            return call_of(set_of<Sample>(flags).kp_sad_mb[shape], mb + 16 * y + x, ref.at, ref.stride,
                           std::ref(*bench.records<quarter_costs>()));
        });
    }
    table.add("sad_mb", "16x16_minima", [](cpu_flags flags, workbench& bench) {
        const Sample* mb = bench.input<Sample>(packed_shape(16, 16)).at;
        const auto ref = bench.input<Sample>({16, 16});
        auto& minima = *bench.records<partition_minima>();
        // Mixes arbitrary earlier costs with 65535, the value a minimum has before anything was
        // measured.
        for (uint16_t& cost : minima) cost = static_cast<uint16_t>(bench.choose({bench.random(0, 65535), 65535}));
        return call_of(set_of<Sample>(flags).kp_sad_mb_min, mb, ref.at, ref.stride, std::ref(minima));
    });
    // A step of the integer search: up to eight blocks around a point, each within 4 samples of it.
    const auto step_offsets = [](workbench& bench, ptrdiff_t stride) {
        auto& offsets = *bench.records<std::array<ptrdiff_t, 8>>();
        // The draws span four rows and four columns either way. All eight entries are filled even
        // when the kernel is asked for fewer.
        for (ptrdiff_t& offset : offsets) offset = bench.random(-4, 4) * stride + bench.random(-4, 4);
        return offsets.data();
    };
    const auto step_area = [](workbench& bench, int width, int height) {
        // The margins match the largest offsets: a step of -4 rows and -4 columns lands exactly on
        // the first sample of this area. Widening the steps means widening the margins as well.
        return bench.input<Sample>({.width = width, .height = height, .left = 4, .right = 4, .above = 4, .below = 4});
    };
    for (int shape = 0; shape < 4; ++shape) {
        const int width = 8 << (shape / 2), height = 8 << (shape % 2);
        table.add("sad_mb", size_name(width, height) + "_steps", [=](cpu_flags flags, workbench& bench) {
            const Sample* mb = bench.input<Sample>(packed_shape(16, 16)).at;
            const int x = bench.choose({0, 16 - width}), y = bench.choose({0, 16 - height});
            const auto ref = step_area(bench, width, height);
            const ptrdiff_t* offsets = step_offsets(bench, ref.stride);
            // The number of steps varies from 1 to 8, while room for eight results is always
            // given.
            return call_of(set_of<Sample>(flags).kp_sad_mb_at[shape], mb + 16 * y + x, ref.at, ref.stride, offsets,
                           bench.choose({1, 3, 5, 8}), bench.records<int>(8));
        });
    }
    table.add("sad_mb", "16x16_minima_steps", [=](cpu_flags flags, workbench& bench) {
        const Sample* mb = bench.input<Sample>(packed_shape(16, 16)).at;
        const auto ref = step_area(bench, 16, 16);
        const ptrdiff_t* offsets = step_offsets(bench, ref.stride);
        auto& minima = *bench.records<partition_minima>();
        for (uint16_t& cost : minima) cost = static_cast<uint16_t>(bench.choose({bench.random(0, 65535), 65535}));
        return call_of(set_of<Sample>(flags).kp_sad_mb_min_at, mb, ref.at, ref.stride, offsets,
                       bench.choose({1, 3, 5, 8}), std::ref(minima), bench.records<int>(8));
    });
    for (const int width : {4, 8, 16}) {
        // A block of a macroblock buffer against eight anywhere in the half-sample planes.
        const auto ring_row = [=](bool averaged) {
            return [=](cpu_flags flags, workbench& bench) {
                const Sample* mb = bench.input<Sample>(packed_shape(16, 16)).at;
                const int rows = bench.choose({4, 8, 16});
                const int x = bench.choose({0, 16 - width}), y = bench.choose({0, 16 - rows});
                // Holds the full height of the planes, since the offsets may point to any place in
                // them.
                const Sample* planes =
                    bench.input<Sample>({.width = hpel_stride, .height = hpel_max_rows, .stride = hpel_stride}).at;
                const auto offsets = [&] {
                    ring_offsets& chosen = *bench.records<ring_offsets>();
                    for (int& offset : chosen) {
                        // The limits keep a whole block inside: its last row stays within
                        // hpel_max_rows and its last column within the stride, so no block wraps
                        // into the next row.
                        offset =
                            bench.random(0, hpel_max_rows - rows) * hpel_stride + bench.random(0, hpel_stride - width);
                    }
                    return std::cref(chosen);
                };
                // The second set is drawn even for the plain form, which does not use it.
                const auto first = offsets(), second = offsets();
                auto& sads = *bench.records<ring_sads>();
                const ring_group<Sample>& group = set_of<Sample>(flags).kp_sad_ring;
                if (averaged) {
                    return call_of(group.average[width_code_of(width)], mb + 16 * y + x, planes, first, second, rows,
                                   std::ref(sads));
                }
                return call_of(group.plain[width_code_of(width)], mb + 16 * y + x, planes, first, rows, std::ref(sads));
            };
        };
        table.add("sad_ring", to_string(width) + "xh", ring_row(false));
        table.add("sad_ring", to_string(width) + "xh_avg", ring_row(true));
    }
    for (const int size : {4, 8, 16}) {
        table.add("activity", size_name(size, size), [=](cpu_flags flags, workbench& bench) {
            // No stride is passed: the macroblock is packed, 16 samples to a row.
            return call_of(set_of<Sample>(flags).kp_mad_mb[width_code_of(size)],
                           bench.input<Sample>(packed_shape(16, 16)).at);
        });
    }
}

template <typename Sample>
void add_row_kernels(row_adder& table) {
    table.add("activity", "sad_row_const", [](cpu_flags flags, workbench& bench) {
        // The upper limit is itself drawn. Half of the choices stay at 40 or below, which favours
        // short rows and leftovers smaller than a vector.
        const int count = bench.vary(1920, 0, bench.choose({40, 2000}));
        const auto row = bench.input<Sample>({count});
        // The two ends of the sample range are offered beside a random value, since they give the
        // largest differences.
        const int value = bench.choose({bench.random(0, bench.max()), 0, bench.max()});
        return call_of(set_of<Sample>(flags).kp_sad_row_const, row.at, value, count);
    });
    table.add("weighting", "row", [](cpu_flags flags, workbench& bench) {
        const int count = bench.vary(1920, 0, 100);
        const auto src = bench.input<Sample>({count});
        const auto dst = bench.output<Sample>({count});
        return call_of(set_of<Sample>(flags).kp_wp_row, src.at, dst.at, count, some_weighting(bench), bench.max());
    });
}

/// The inverse and the texture measure have no SIMD form, and are listed to be timed.
template <typename Sample>
void add_analysis_transforms(row_adder& table) {
    table.add("activity", "dct_fwd_8x8", [](cpu_flags flags, workbench& bench) {
        const auto src = bench.input<Sample>({8, 8});
        return call_of(set_of<Sample>(flags).kp_dct_fwd_8x8, src.at, bench.records<int16_t>(64), src.stride);
    });
    table.add("activity", "dct_inv_8x8", [](cpu_flags flags, workbench& bench) {
        const auto block = bench.output<Sample>({8, 8});
        int16_t* coef = bench.records<int16_t>(64);
        // The coefficients come from the portable forward transform whatever the flags are, so
        // both benches feed the inverse the same input. It must run before the inverse overwrites
        // the block.
        set_of<Sample>(0).kp_dct_fwd_8x8(block.at, coef, block.stride);
        return call_of(set_of<Sample>(flags).kp_dct_inv_8x8, block.at, coef, block.stride, bench.max());
    });
    // This kernel sits in kernel_pointers, outside the per-width sets, and takes 8-bit samples, so
    // it gets a single row.
    if constexpr (sizeof(Sample) == 1) {
        table.add("activity", "satd_texture_8x8", [](cpu_flags flags, workbench& bench) {
            return call_of(bound(flags).kp_satd_texture_8x8, bench.input<Sample>(packed_shape(16, 16)).at);
        });
    }
}

using all_modes_kernel = decltype(kernel_set<uint8_t>::kp_ipred_sad4x4);

/// A kernel that measures every directional mode of a block at once, against predict_and_measure where it is not bound.
template <int Size, metric_group<uint8_t> kernel_set<uint8_t>::*Metric>
void add_all_modes(row_adder& table, const std::string& family, all_modes_kernel kernel_set<uint8_t>::*kernel) {
    table.add(family, "all_modes", [=](cpu_flags flags, workbench& bench) {
        const intra_neighbours<uint8_t> edge(bench, 2 * Size, Size);
        const uint8_t* src = bench.input<uint8_t>(packed_shape(Size, Size)).at;
        // The pointer may be null, and the next statement then falls back to the portable loop.
        // The local name hides the function bound within this lambda.
        const all_modes_kernel bound = set_of<uint8_t>(flags).*kernel;
        return call_of(bound ? bound : predict_and_measure<Size, Metric>, edge.top, edge.left, src,
                       std::ref(*bench.records<std::array<uint32_t, 9>>()));
    });
}

/// The kernels that do not come once per sample width.
void add_single_kernels(row_adder& table) {
    add_all_modes<4, &kernel_set<uint8_t>::kp_sad>(table, "intra_sad_4x4", &kernel_set<uint8_t>::kp_ipred_sad4x4);
    add_all_modes<8, &kernel_set<uint8_t>::kp_sad>(table, "intra_sad_8x8", &kernel_set<uint8_t>::kp_ipred_sad8x8);
    add_all_modes<4, &kernel_set<uint8_t>::kp_satd>(table, "intra_satd_4x4", &kernel_set<uint8_t>::kp_ipred_satd4x4);
    table.add("sad_part_min", "update", [](cpu_flags flags, workbench& bench) {
        auto& quarters = *bench.records<quarter_costs>();
        auto& minima = *bench.records<partition_minima>();
        // Two quarters can add up to 130944, which does not fit in 16 bits, so the sums for the
        // halves are tested beyond the range of a minimum.
        for (uint16_t& cost : quarters) cost = static_cast<uint16_t>(bench.random(0, 65472));
        for (uint16_t& cost : minima) cost = static_cast<uint16_t>(bench.choose({bench.random(0, 65535), 65535}));
        return call_of(set_of<uint8_t>(flags).kp_sad_part_min, std::ref(quarters), std::ref(minima));
    });
    // Levels as mode decision meets them: mostly zero, a few small, now and then one of any size up to the extremes.
    const auto fill_levels = [](workbench& bench, int count) {
        int16_t* levels = bench.records<int16_t>(count);
        // With -1 the loop writes no level at all.
        const int last = bench.vary(count / 3, -1, count - 1);
        for (int i = 0; i <= last; ++i) {
            const int kind = bench.vary(i % 3 == 0 ? 1 : 0, 0, 5);
            // Kinds 1 to 3 share the small levels, kind 4 covers the full 16-bit range, and kind 5
            // picks values where negation or saturation tends to go wrong: -32768 has no positive
            // counterpart in 16 bits.
            levels[i] = static_cast<int16_t>(kind == 0   ? 0
                                             : kind < 4  ? bench.random(-3, 3)
                                             : kind == 4 ? bench.random(-32768, 32767)
                                                         : bench.choose({-32768, 32767, -1, 1}));
        }
        return levels;
    };
    table.add("level_cost", "16", [=](cpu_flags flags, workbench& bench) {
        // Filled in a statement of its own, so that these draws come before the one for the last
        // argument. Inside one call the order of evaluation would be open.
        const int16_t* levels = fill_levels(bench, 16);
        return call_of(set_of<uint8_t>(flags).kp_level_cost.of_16, levels, bench.vary(0, 0, 1));
    });
    table.add("level_cost", "64", [=](cpu_flags flags, workbench& bench) {
        return call_of(set_of<uint8_t>(flags).kp_level_cost.of_64, fill_levels(bench, 64));
    });
    table.add("copy_mem", "row", [](cpu_flags flags, workbench& bench) {
        // Sizes down to 0 and those that are no multiple of a vector are included.
        const int size = bench.vary(1920, 0, 300);
        const auto src = bench.input<uint8_t>({size});
        return call_of(bound(flags).kp_copy_mem, bench.output<uint8_t>({size}).at, src.at, static_cast<size_t>(size));
    });
}

// The object exists for its constructor, which takes the function that fills a table. The function
// is a template over the sample type, so one list describes both widths.
const kernel_rows rows([]<typename Sample>(row_adder& table) {
    add_intra<Sample>(table);
    add_interpolation<Sample>(table);
    for (const int width : {4, 8, 16}) {
        add_copies<Sample>(table, width);
        add_metric(table, "sad", &kernel_set<Sample>::kp_sad, width);
        add_metric(table, "ssd", &kernel_set<Sample>::kp_ssd, width);
        add_metric(table, "satd", &kernel_set<Sample>::kp_satd, width);
    }
    add_macroblock_metrics<Sample>(table);
    add_row_kernels<Sample>(table);
    add_analysis_transforms<Sample>(table);
    // These kernels work on 8-bit samples or plain bytes, so they are added to the 8-bit table and
    // not repeated for deeper ones.
    if (table.bit_depth == 8) add_single_kernels(table);
});

}  // namespace
}  // namespace quarnel::twins
