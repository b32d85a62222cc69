#include "analysis/mb_ctx.h"

#include <algorithm>

#include "analysis/record_fill.h"
#include "analysis/source_cleanup.h"
#include "base/prefetch.h"
#include "entropy/mb_packing.h"

namespace quarnel {
namespace {

/// The value of a fast-decision or Hadamard setting that turns it on only for the pictures that nothing refers to.
constexpr int switch_automatic = 2;

// RDOMode.
constexpr int exact_rate_in_references = 2;
constexpr int exact_rate_everywhere = 3;

analysis_switches switches_for(const internal_settings& settings, const slice_desc& slice) {
    const auto is_on = [&](int value) { return value == switch_automatic ? !slice.is_reference() : value != 0; };
    const bool hadamard = is_on(settings.HadamardTransform);
    return {.fast_intra = is_on(settings.FastIntraDecision),
            .fast_inter = is_on(settings.FastInterDecision),
            .fast_sbme = is_on(settings.FastSBME),
            .fast_mrme = is_on(settings.FastMRME),
            .exact_rate = settings.RDOMode == exact_rate_everywhere ||
                          (settings.RDOMode == exact_rate_in_references && slice.is_reference()),
            .hadamard = hadamard,
            .chroma_in_cost = hadamard && slice.format != chroma_format::monochrome,
            .subpel_mode = settings.SubPelMode,
            .subblock_mode = settings.SubBlockMode};
}

/// The EnableInter settings name the intra kinds that P and B pictures may use.
intra_kind_set intra_kinds_for(const internal_settings& s, const slice_desc& slice) {
    intra_kind_set kinds = slice.kind == slice_kind::i ? intra_kind_set{s.EnableIntra_16x16 > 0, s.EnableIntra_8x8 > 0,
                                                                        s.EnableIntra_4x4 > 0, s.EnableIntra_PCM > 0}
                                                       : intra_kind_set{s.EnableInter_16x16 > 0, s.EnableInter_8x8 > 0,
                                                                        s.EnableInter_4x4 > 0, s.EnableInter_PCM > 0};
    kinds.size_8x8 &= slice.transform_8x8_mode;
    return kinds;
}

/// A threshold for 16x16 blocks, and those for the two smaller sizes.
std::array<int, 3> thresholds_from(int whole, bool fast_sbme) {
    const auto reduced = [fast_sbme](int value) { return fast_sbme ? value * 170 >> 8 : value >> 1; };
    return {whole, reduced(whole), reduced(reduced(whole))};
}

void set_lambdas(mb_state& mb, int qp) {
    mb.lambda_me = me_lambda(qp);
    const int subpel_lambda = mb.switches.hadamard ? mv_lambda_had(qp) : mb.lambda_me;
    mb.lambda_mv = subpel_lambda << mb.switches.hadamard;
    mb.me_thresholds = thresholds_from(64 * mb.lambda_me, mb.switches.fast_sbme);
    mb.subpel_thresholds = thresholds_from(std::min(64 * subpel_lambda, 200), mb.switches.fast_sbme);

    // Bits count for less in pictures whose quality others inherit.
    const bool is_anchor = mb.slice->kind == slice_kind::i
                               ? mb.settings->MaxIntraPeriod != 1
                               : mb.slice->kind == slice_kind::p && mb.settings->BFramesCount > 0;
    mb.mode_lambda = is_anchor ? 2 * mb.core->lambda[qp] / 3 : mb.core->lambda[qp];
    mb.lambda6 = 6 * mb.mode_lambda;
}

void mb_nb_setup(mb_state& mb) {
    mb_record& record = *mb.cur_record;
    mb.around = mb_neighbourhood_of(mb.slice->grid, record, mb.field_mb);
    record.left = mb_locate_left(mb.around, 0).mb;
    record.above = mb_locate_above(mb.around);
}

void set_position(mb_state& mb, int address, bool field) {
    const slice_desc& slice = *mb.slice;
    mb_record& record = slice.grid.records[address];
    mb.cur_record = &record;
    mb.field_mb = field;
    mb_nb_setup(mb);
    mb.bottom_field = mb.around.field ? address & 1 : slice.view->is_bottom_field();
    mb.x = 16 * record.column;
    mb.yf = 16 * (record.row >> mb.around.field);

    record.flags = field ? mb_field : 0u;
    // A macroblock that is never searched must not hand an earlier picture's hints to its neighbours.
    record.search_vector = {};
    record.search_cost = no_search_cost;
    mb.references = mb.list_count ? &slice.references_of(record) : nullptr;
}

/// Asks for the lines of shared records that a macroblock is the first to touch, and that another thread wrote or read
/// last: its own record and co-located motion, which the row below read in an earlier picture; the record above and to
/// the right, which the row above has just written; and in a B slice the co-located motion of list 1's first picture.
/// Touched one after another, each would stall the macroblock in turn for as long as a line takes to come from another
/// processor. The lines that no other thread touches now are asked for the next macroblock or pair of the row as well,
/// so that they have arrived by the time it begins: a store into a line that another processor holds waits for it, and
/// the stores behind it wait too.
void request_shared_lines(const slice_desc& slice, int address) {
    const mb_grid& grid = slice.grid;
    const int step = grid.mbaff ? 2 : 1;
    const int own = grid.mbaff ? address & ~1 : address;
    const picture_view* const colocated = slice.kind == slice_kind::b ? (*slice.references)[0].entries[1][0] : nullptr;
    const auto request_own = [&](int first) {
        for (int mb = first; mb < first + step; ++mb) {
            prefetch_to_write(grid.records + mb);
            if (slice.view->motion) prefetch_to_write(slice.view->motion + mb);
            if (colocated && colocated->motion) prefetch(colocated->motion + mb);
        }
    };
    request_own(own);
    const bool has_next = own / step % grid.width + 1 < grid.width;
    if (has_next) request_own(own + step);
    // From the address as mb_neighbourhood_of() finds it from the record, which is not to be read before its line
    // has been asked for.
    const int above_right = own - step * (grid.width - 1);
    if (has_next && above_right >= grid.first_mb) {
        prefetch(grid.records + above_right);
        if (grid.mbaff) prefetch(grid.records + above_right + 1);
    }
}

/// One component of the current macroblock in the planes of its picture.
template <SampleType Sample>
struct mb_window {
    mb_window(const mb_state& mb, const picture_planes& planes, int component)
        : width(component ? mb.chroma_width : 16),
          height(component ? mb.chroma_height : 16),
          stride(planes[component].stride << mb.around.field),
          first(planes[component].at<Sample>(
              mb.x * width >> 4, ((mb.yf * height >> 4) << mb.around.field) + (mb.around.field && mb.bottom_field))) {}

    int width;
    int height;
    int stride;
    Sample* first;
};

template <SampleType Sample>
void save_chroma_edges(mb_ctx<Sample>& mb, int component) {
    const Sample* const block = mb.chroma_slot.best().recon[component - 1].samples;
    switch (mb.slice->format) {
        case chroma_format::yuv420: return mb.edges.template save<8, 8>(mb, component, block);
        case chroma_format::yuv422: return mb.edges.template save<8, 16>(mb, component, block);
        case chroma_format::yuv444: return mb.edges.template save<16, 16>(mb, component, block);
        case chroma_format::monochrome: return;
    }
}

}  // namespace

template <SampleType Sample>
mb_ctx<Sample>::mb_ctx(const analysis_tools& tools)
    : kernels(&tools.kernels->of<Sample>()), coders(xq_init_dispatch<Sample>(tools.cpu)), tables(tools.quant) {
    core = tools.core;
    settings = &core->settings;
    me.tables = tools.motion_tables;
}

template <SampleType Sample>
void mb_ctx_slice_setup(mb_ctx<Sample>& mb, const slice_desc& slice) {
    mb.slice = &slice;
    mb.list_count = slice.kind == slice_kind::i ? 0 : slice.kind == slice_kind::p ? 1 : 2;
    mb.max_sample = max_sample_value(slice.bit_depth);
    mb.chroma_width = chroma_mb_width(slice.format);
    mb.chroma_height = chroma_mb_height(slice.format);
    mb.switches = switches_for(*mb.settings, slice);
    mb.intra_kinds = intra_kinds_for(*mb.settings, slice);
    mb.me.mode = mb.settings->EnableME ? me_mode::full : me_mode::zero_vector;
    mb.cur_qp = -1;
    if (mb.switches.exact_rate) mb_pricer_begin_slice(mb.trial_entropy, slice);
}

template <SampleType Sample>
void mb_set_qp(mb_ctx<Sample>& mb, int qp) {
    qp = std::clamp(qp, 0, max_qp);
    if (qp == mb.cur_qp) return;
    mb.cur_qp = qp;
    mb.record_qps = mb.slice->mb_qps(qp);
    set_lambdas(mb, qp);
    qm_fill_contexts(mb.quant, *mb.tables, *mb.slice, qp);
}

template <SampleType Sample>
void mb_load(mb_ctx<Sample>& mb, int address, bool field) {
    request_shared_lines(*mb.slice, address);
    set_position(mb, address, field);
    mb.quant.set_field_scan(field);
    mb.cost_kernels = mb.switches.hadamard ? &mb.kernels->kp_satd : &mb.kernels->kp_sad;
    for (int component = 0; component < mb.component_count(); ++component) {
        mb.edges.request_lines_above(mb, component, component ? mb.chroma_width : 16);
        // The last rows of the macroblock above, which its deblocking reads and writes: rows that another thread
        // wrote.
        if (mb.slice->keeps_samples && mb.yf > 0) {
            const mb_window<Sample> to(mb, mb.slice->view->planes, component);
            for (int y = 1; y <= (component ? 2 : 4); ++y) {
                prefetch_bytes<true>(to.first - y * to.stride, to.width * sizeof(Sample));
            }
        }
    }

    // The rows of a macroblock lie a whole stride apart, too far for the processor to foresee the next one's. Where
    // the rows are as far from a cache line's start, and the next block's lie in the lines of this one, there is
    // nothing to ask for.
    const bool next_in_row = mb.x + 16 < mb.slice->source[0].width;
    for (int component = 0; component < mb.component_count(); ++component) {
        const mb_window<Sample> from(mb, mb.slice->source, component);
        mb.kernels->kp_copy.strided[width_code_of(from.width)](mb.source[component].samples, from.first, from.width,
                                                               from.stride, from.height);
        const Sample* const next = from.first + from.width;
        const auto line_of = [](const Sample* sample) { return reinterpret_cast<uintptr_t>(sample) / cache_line_size; };
        const bool rows_alike = from.stride * sizeof(Sample) % cache_line_size == 0;
        if (next_in_row && (!rows_alike || line_of(next - 1) != line_of(next + from.width - 1))) {
            for (int y = 0; y < from.height; ++y) __builtin_prefetch(next + from.width - 1 + y * from.stride);
        }
    }
    mb_clean_source(mb);
}

template <SampleType Sample>
void mb_publish(mb_ctx<Sample>& mb) {
    const luma_candidate<Sample>& luma = mb.luma_slot.best();
    mbd_fill_mb_record(mb, mb.mode_flags, luma.levels.cbp | mb.chroma_slot.best().levels.cbp, luma.modes,
                       mb.motion_slot.best());
    mb.edges.template save<16, 16>(mb, 0, luma.recon.samples);
    save_chroma_edges(mb, 1);
    save_chroma_edges(mb, 2);
}

template <SampleType Sample>
int16_t* mb_commit(mb_ctx<Sample>& mb, int16_t* cursor) {
    mb_publish(mb);

    const picture_view& view = *mb.slice->view;
    if (mb.slice->keeps_samples) {
        for (int component = 0; component < mb.component_count(); ++component) {
            const mb_window<Sample> to(mb, view.planes, component);
            const mb_buffer<Sample>& recon =
                component ? mb.chroma_slot.best().recon[component - 1] : mb.luma_slot.best().recon;
            mb.kernels->kp_copy.strided[width_code_of(to.width)](to.first, recon.samples, to.stride, to.width,
                                                                 to.height);
        }
    }

    mb_record& record = *mb.cur_record;
    if (view.motion) view.motion[record.address] = {record.flags, record.motion};
    cursor = mbpack_mb(record, mb.luma_slot.best().levels, mb.chroma_slot.best().levels, *mb.slice, cursor);
    if (mb.switches.exact_rate) mb_pricer_commit(mb.trial_entropy, record);
    return cursor;
}

template struct mb_ctx<uint8_t>;
template struct mb_ctx<uint16_t>;
template void mb_ctx_slice_setup(mb_ctx_8bit&, const slice_desc&);
template void mb_ctx_slice_setup(mb_ctx_16bit&, const slice_desc&);
template void mb_set_qp(mb_ctx_8bit&, int);
template void mb_set_qp(mb_ctx_16bit&, int);
template void mb_load(mb_ctx_8bit&, int, bool);
template void mb_load(mb_ctx_16bit&, int, bool);
template void mb_publish(mb_ctx_8bit&);
template void mb_publish(mb_ctx_16bit&);
template int16_t* mb_commit(mb_ctx_8bit&, int16_t*);
template int16_t* mb_commit(mb_ctx_16bit&, int16_t*);

}  // namespace quarnel
