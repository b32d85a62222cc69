#include "pipeline/access_unit_headers.h"

#include <algorithm>
#include <vector>

#include "bitstream/avc_intra.h"
#include "bitstream/nal.h"
#include "bitstream/parameter_sets.h"
#include "bitstream/sei.h"

namespace quarnel {
namespace {

constexpr int first_avc_intra_filler_bytes = 6;

/// Stream types 2 and 3.
bool carries_parameter_sets(const internal_settings& settings) {
    return settings.StreamType >= 2;
}

/// What the steps below share.
struct header_job {
    bit_writer& rbsp;
    bit_writer& out;
    core_settings& core;
    const internal_settings& settings;
    picture_record& picture;
    const frame_options& options;

    bool start_code() const { return settings.AnnexB != 0; }
    bool has_parameter_sets() const { return carries_parameter_sets(settings); }
    bool has_sei() const { return settings.StreamType == 1 || settings.StreamType == 2; }
    bool is_hd_dvd() const { return settings.VideoType == video_type_hd_dvd; }
    bool starts_period() const { return picture.flags & picture_buffering_period; }
    /// HD DVD wants it between the SPS and the PPS. A live stream has one only beside the picture timing.
    bool period_comes_first() const { return is_hd_dvd() && !settings.LiveMode; }
};

/// `rule` is WriteSPS or WritePPS.
bool is_due(const header_job& job, int rule) {
    return rule == write_at_idr ? job.picture.is_idr() : rule == write_at_intra && job.picture.type == picture_type::i;
}

void write_sps(const header_job& job) {
    ps_write_sps_units(job.rbsp, job.out, job.core.sps, job.core.sps_ext, job.start_code());
    job.picture.sps_written = true;
}

bool repeats_pps_with_every_picture(int video_type) {
    return video_type == video_type_hd_dvd || video_type == video_type_blu_ray_sd || video_type == video_type_blu_ray ||
           video_type == video_type_avchd;
}

/// The counts of the first slice, so that it needs no override; a picture without references still says 1.
void take_active_counts(picture_parameters& pps, int list0, int list1) {
    pps.num_ref_idx_l0_active_minus1 = std::max(list0 - 1, 0);
    pps.num_ref_idx_l1_active_minus1 = std::max(list1 - 1, 0);
}

void write_pps_when_due(const header_job& job) {
    if (repeats_pps_with_every_picture(job.settings.VideoType)) {
        const auto& active = job.picture.references[0].count;
        take_active_counts(job.core.pps, active[0], active[1]);
    } else if (!is_due(job, job.settings.WritePPS)) {
        return;
    }
    ps_write_pps_unit(job.rbsp, job.out, job.core.sps, job.core.pps, job.start_code());
    job.picture.pps_written = true;
}

/// The two parameter sets make one block of a fixed size.
void write_first_avc_intra_units(const header_job& job) {
    if (job.has_parameter_sets() && (is_due(job, job.settings.WriteSPS) || is_due(job, job.settings.WritePPS))) {
        avc_intra_write_parameter_sets(job.rbsp, job.out, job.core);
        job.picture.sps_written = job.picture.pps_written = true;
    } else {
        nal_write_filler(job.rbsp, job.out, first_avc_intra_filler_bytes, job.start_code());
    }
}

/// Marks the item as written, and returns the message that carries it.
uint32_t take_user_data(sei_user_data& item) {
    set_user_data_state(item, H264Q_SEI_WRITTEN);
    if (item.kind == H264Q_SEI_REGISTERED) return sei_registered_data;
    return item.kind == H264Q_SEI_UNREGISTERED ? uint32_t{sei_unregistered_data} : 0;
}

sei_item bytes_of(const sei_user_data& item) {
    return has_data(&item) ? sei_item(item.data, item.size) : sei_item();
}

/// Between the SPS and the PPS.
void write_sequence_sei(const header_job& job, sei_user_data* user_data) {
    sei_request request;
    sei_item bytes;
    if (job.period_comes_first() && job.starts_period()) request.messages = sei_buffering_period;
    if (user_data) {
        request.messages |= take_user_data(*user_data);
        bytes = bytes_of(*user_data);
        request.items = {&bytes, 1};
    }
    sei_write_nals(job.rbsp, job.out, job.core, job.picture, request);
}

void write_picture_sei(const header_job& job) {
    sei_request request;
    request.field_adjustment = job.options.field_adjustment;
    request.messages = sei_picture_timing;
    if (job.is_hd_dvd()) request.messages |= sei_pan_scan;
    if (job.starts_period() && !job.period_comes_first()) {
        request.messages |= sei_buffering_period;
        request.period_with_timing = job.picture.sps_written;
    }

    sei_user_data* const first = job.options.picture_user_items;
    if (has_data(first)) request.messages |= take_user_data(*first);
    if (job.settings.is_avc_intra()) request.messages = sei_unregistered_data;
    std::vector<sei_item> items;
    for (const sei_user_data* item = first; item; item = item->next) items.push_back(bytes_of(*item));
    request.items = items;
    sei_write_nals(job.rbsp, job.out, job.core, job.picture, request);
}

}  // namespace

picture_parameters pic_first_pps(const core_settings& core) {
    picture_parameters pps = core.pps;
    if (carries_parameter_sets(core.settings) && repeats_pps_with_every_picture(core.settings.VideoType))
        take_active_counts(pps, 0, 0);
    return pps;
}

bool pic_write_headers(bit_writer& rbsp, bit_writer& out, core_settings& core, picture_record& picture,
                       const frame_options& options, sei_user_data* sequence_user_data) {
    const internal_settings& settings = core.settings;
    const header_job job{rbsp, out, core, settings, picture, options};
    const bool sps_due = is_due(job, settings.WriteSPS) && !picture.is_second_field();
    if (!sps_due || !job.has_sei()) sequence_user_data = nullptr;

    if (job.has_parameter_sets() && settings.WriteAUD) {
        const int primary_pic_type = static_cast<int>(std::min(picture.type, picture_type::b));
        nal_write_delimiter(rbsp, out, primary_pic_type, job.start_code());
    }
    if (!settings.is_avc_intra()) {
        if (job.has_parameter_sets() && sps_due) write_sps(job);
        if (job.has_sei()) write_sequence_sei(job, sequence_user_data);
        if (job.has_parameter_sets()) write_pps_when_due(job);
    } else if (picture.display_number == 0) {
        write_first_avc_intra_units(job);
    }
    if (job.has_sei()) write_picture_sei(job);
    return sequence_user_data != nullptr;
}

}  // namespace quarnel
