// The residual coders in the kernel table.
#include <algorithm>

#include "kernels/kernel_table.h"
#include "transform/residual_coders.h"

namespace quarnel::twins {
namespace {

// Registers the luma and chroma residual coders as rows of the kernel table, each under a light
// and a heavy residual. The final lambda calls the `add_*` helpers, and each of them stores a
// closure that builds `coder_operands` from the workbench and returns a call bound to the coder
// for the given CPU flags. Quantiser tables for 8, 9 and 10 bits are built once, on first use, and
// shared by the rows; another bit depth would index outside the array.
const quant_tables& flat_tables(int bit_depth) {
    const auto make = [](int depth) {
        quant_config config;
        config.bit_depth = depth;
        return quant_tables(config);
    };
    static const quant_tables tables[] = {make(8), make(9), make(10)};
    return tables[bit_depth - 8];
}

/// The residual that a row is timed on, in 8-bit steps at QP 26.
struct load {
    const char* name;
    int amplitude;
};
// The names are suffixes of the row name, as in "4x4_empty". With flat weights the luma step at QP
// 26 is about 12.7, so a residual within 2 is small against it while 24 is nearly two steps.
constexpr load loads[] = {{"_empty", 2}, {"_coded", 24}};

template <typename Sample>
struct coder_operands {
    Sample* source;
    Sample* pred;
    Sample* recon;
    mb_quant quant;

    coder_operands(workbench& bench, const load& timed, int width, int height, int recon_stride, chroma_format format) {
        // Source and prediction are packed at the block's own width, but the reconstruction has a
        // separate stride: a lone 4x4 luma block is still written into rows 16 samples apart.
        source = bench.input<Sample>({.width = width, .height = height, .stride = width}).at;
        pred = bench.input<Sample>({.width = width, .height = height, .stride = width}).at;
        recon = bench.output<Sample>({.width = width, .height = height, .stride = recon_stride}).at;
        // When this draws 0, the source keeps its input from the workbench, unrelated to the
        // prediction, and the residual may be far larger than the load's.
        if (bench.vary(1, 0, 1)) {
            // Scales the 8-bit amplitude to the sample depth: 24 becomes 96 at 10 bits.
            const int amplitude = timed.amplitude << (bench.bit_depth() - 8);
            for (int i = 0; i < width * height; ++i) {
                source[i] =
                    static_cast<Sample>(std::clamp(pred[i] + bench.random(-amplitude, amplitude), 0, bench.max()));
            }
        }
        slice_desc slice;
        slice.kind = static_cast<slice_kind>(bench.vary(0, 0, 2));
        slice.format = format;
        slice.bit_depth = bench.bit_depth();
        slice.cabac = bench.vary(1, 0, 1);
        qm_fill_contexts(quant, flat_tables(slice.bit_depth), slice, bench.vary(26, 0, max_qp));
        quant.set_field_scan(bench.vary(0, 0, 1));
    }

    template <int Size>
    const quant_ctx<Size>& luma() const {
        // The two contexts are different types, so the choice has to be made at compile time for
        // the return type to match.
        if constexpr (Size == 4) {
            return quant.luma4;
        } else {
            return quant.luma8;
        }
    }
};

template <typename Sample, int Size>
void add_macroblock_coder(row_adder& table, const std::string& name, const load& timed, auto member) {
    // Capturing by value copies the name, the load and the member pointer, so the closure does not
    // depend on this function's reference parameters. The member pointer is applied to the table
    // for `flags` inside it, which lets one row serve several forms.
    table.add("residual_luma", name + timed.name, [=](cpu_flags flags, workbench& bench) {
        const coder_operands<Sample> in(bench, timed, 16, 16, 16, chroma_format::monochrome);
        return call_of(xq_init_dispatch<Sample>(flags).*member, in.source, in.pred, in.recon,
                       std::ref(*bench.records<luma_levels>()), in.template luma<Size>());
    });
}

template <typename Sample, int Size>
void add_block_coder(row_adder& table, const std::string& name, const load& timed, auto member) {
    table.add("residual_luma", name + timed.name, [=](cpu_flags flags, workbench& bench) {
        const coder_operands<Sample> in(bench, timed, Size, Size, 16, chroma_format::monochrome);
        // The block index runs up to 15 for 4x4 blocks and up to 3 for 8x8 blocks.
        const int block = bench.vary(0, 0, 256 / (Size * Size) - 1);
        return call_of(xq_init_dispatch<Sample>(flags).*member, in.source, in.pred, in.recon,
                       std::ref(*bench.records<luma_levels>()), block, in.template luma<Size>());
    });
}

template <typename Sample>
void add_chroma_coder(row_adder& table, const std::string& name, const load& timed, chroma_format format) {
    table.add("residual_chroma", name + timed.name, [=](cpu_flags flags, workbench& bench) {
        const int width = chroma_mb_width(format);
        // Unlike luma, chroma reconstructs at a stride equal to its own width, which is 8 or 16
        // depending on the format.
        const coder_operands<Sample> in(bench, timed, width, chroma_mb_height(format), width, format);
        const int component = bench.vary(0, 0, 1);
        const auto list = static_cast<quant_list>(bench.vary(1, 0, 1));
        return call_of(xq_init_dispatch<Sample>(flags).chroma(format), in.source, in.pred, in.recon,
                       std::ref(*bench.records<chroma_levels>()), component, in.quant.chroma[component], list);
    });
}

// The lambda is generic in the sample type, so each instantiation adds the same 16 rows: eight
// coders under two loads.
const kernel_rows rows([]<typename Sample>(row_adder& table) {
    using coders = residual_coder_pointers<Sample>;
    for (const load& timed : loads) {
        add_macroblock_coder<Sample, 4>(table, "intra16x16", timed, &coders::intra16x16);
        add_macroblock_coder<Sample, 4>(table, "16x16_t4", timed, &coders::luma16x16_t4);
        add_macroblock_coder<Sample, 8>(table, "16x16_t8", timed, &coders::luma16x16_t8);
        add_block_coder<Sample, 4>(table, "4x4", timed, &coders::intra4x4);
        add_block_coder<Sample, 8>(table, "8x8", timed, &coders::intra8x8);
        add_chroma_coder<Sample>(table, "420", timed, chroma_format::yuv420);
        add_chroma_coder<Sample>(table, "422", timed, chroma_format::yuv422);
        add_chroma_coder<Sample>(table, "444", timed, chroma_format::yuv444);
    }
});

}  // namespace
}  // namespace quarnel::twins
