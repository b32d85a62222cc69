// The portable edge filters, and the choice between them and the SIMD forms.
#include "deblock/edge_filters.h"

#include "deblock/line_filters.h"
#include "deblock/simd/edge_filter_sets.h"

namespace quarnel {
namespace {

// Walks the lines of one edge, passes each to the line filter for its strength, and gathers these
// walks into the portable tables. Sample type, plane style and direction are template parameters,
// so they are settled at compile time and each table entry is a plain function pointer.
// dbf_init_dispatch returns either these tables or one of the SIMD sets whole.
template <filter_style Style>
constexpr int edge_lines = Style == filter_style::luma ? luma_edge_lines : chroma_edge_lines;

template <SampleType Sample, filter_style Style, edge_direction Direction>
void dbf_normal_edge(Sample* q0, ptrdiff_t stride, const edge_limits& limits) {
    constexpr int segment_lines = edge_lines<Style> / edge_segments;
    // `across` steps from sample to sample through the edge, `along` from one line to the next;
    // the direction only swaps the two.
    const ptrdiff_t across = Direction == vertical_edge ? 1 : stride;
    const ptrdiff_t along = Direction == vertical_edge ? stride : 1;
    const edge_limits own = limits;  // a copy cannot alias the samples
    for (int segment = 0; segment < edge_segments; ++segment) {
        // Only the -1 mark skips a segment; a tc0 of 0 still reaches the line filter.
        if (own.tc0[segment] == tc0_unfiltered) continue;
        for (int line = 0; line < segment_lines; ++line) {
            dbf_normal_line<Style>(q0 + (segment * segment_lines + line) * along, across, own, own.tc0[segment]);
        }
    }
}

// Filters every line of the edge without looking at tc0, so a caller cannot leave out single
// segments here as it can with dbf_normal_edge.
template <SampleType Sample, filter_style Style, edge_direction Direction>
void dbf_strong_edge(Sample* q0, ptrdiff_t stride, const edge_limits& limits) {
    const ptrdiff_t across = Direction == vertical_edge ? 1 : stride;
    const ptrdiff_t along = Direction == vertical_edge ? stride : 1;
    const edge_limits own = limits;
    for (int line = 0; line < edge_lines<Style>; ++line) dbf_strong_line<Style>(q0 + line * along, across, own);
}

// The entries are positional: normal before strong, and vertical before horizontal to match
// edge_direction. All four have the same type, so a swap would still compile.
template <SampleType Sample, filter_style Style>
constexpr edge_filter_pair<Sample> portable_pair = {
    {dbf_normal_edge<Sample, Style, vertical_edge>, dbf_normal_edge<Sample, Style, horizontal_edge>},
    {dbf_strong_edge<Sample, Style, vertical_edge>, dbf_strong_edge<Sample, Style, horizontal_edge>}};

template <SampleType Sample>
constexpr edge_filter_set<Sample> portable_set = {portable_pair<Sample, filter_style::luma>,
                                                  portable_pair<Sample, filter_style::chroma>};

}  // namespace

edge_filter_pointers dbf_init_dispatch(cpu_flags flags) {
    // Without this flag the portable filters are used, even if AVX2 is reported.
    if (cpu_has(flags, cpu_mmx_ext)) {
        // Tested from the widest set down, since a processor with AVX2 normally reports SSE2 as
        // well and would otherwise stop there.
        if (cpu_has(flags, cpu_avx2)) return dbf_edge_filters_avx2;
        if (cpu_has(flags, cpu_ssse3)) return dbf_edge_filters_ssse3;
        if (cpu_has(flags, cpu_sse2)) return dbf_edge_filters_sse2;
    }
    return {portable_set<uint8_t>, portable_set<uint16_t>};
}

}  // namespace quarnel
