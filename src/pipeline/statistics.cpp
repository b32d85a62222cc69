/*
 * Turns the squared differences between source and reconstruction into decibels, and prints them
 * with the size, speed and quantiser figures. All of it meets in enc_stats: stats_count_picture()
 * adds a picture's bytes, ticks and QP, enc_accumulate_quality() adds its error and sample counts,
 * and stats_write() only reads. The overall PSNR and the bit rate are recomputed from running
 * totals with each picture, so they are not means of per-picture figures. Nothing here locks
 * enc_stats, so calls that change it must not overlap.
 */
#include "pipeline/statistics.h"

#include <algorithm>
#include <cmath>

namespace quarnel {
namespace {

constexpr double psnr_cap = 120.0;
constexpr int progress_line_mode = 2;
constexpr int ssd_band_rows = 64;

// Adds up one row in runs, each small enough for the kernel, and collects them in 64 bits. A width
// of 2056 gives one run of 2048; the 8 samples left round down to a run of 0, which ends the first
// loop, and the plain loop takes them.
template <SampleType Sample>
uint64_t ssd_row(const kernel_set<Sample>& kernels, const Sample* a, const Sample* b, int width) {
    // At the 10-bit peak a run sums to 2048 * 1023 * 1023 = 2143291392, which is below 2^32.
    constexpr int longest_run = 2048;  // whose 10-bit sum still fits the kernel's 32 bits
    constexpr int piece = 8;           // a run is measured as the rows of a block this wide
    uint64_t sum = 0;
    int x = 0;
    while (const int run = std::min(longest_run, (width - x) / (2 * piece) * (2 * piece))) {
        // Both strides equal the block's width, so its rows lie end to end in memory: 2048
        // neighbouring samples pass as 256 rows of 8.
        sum += kernels.kp_ssd.strided[width_8](a + x, b + x, piece, piece, run / piece);
        x += run;
    }
    for (; x < width; ++x) sum += static_cast<uint64_t>((a[x] - b[x]) * (a[x] - b[x]));
    return sum;
}

struct plane_error {
    double samples = 0;
    double ssd = 0;
};

plane_error measure(const kernel_pointers& kernels, const plane& source, const plane& reconstruction,
                    row_bands* bands) {
    return {static_cast<double>(source.width) * source.height,
            static_cast<double>(stats_ssd_plane(kernels, source, reconstruction, bands))};
}

// The totals must grow before the overall figure is taken from them. Pooling the error this way
// lets a bad picture weigh by its error, which a mean of decibels would not.
void record_error(enc_stats& stats, int index, plane_error error, int bit_depth) {
    stats.ssd_sum[index] += error.ssd;
    stats.samples_measured[index] += error.samples;
    stats.psnr[index] = stats_psnr(error.samples, error.ssd, bit_depth);
    stats.overall_psnr[index] = stats_psnr(stats.samples_measured[index], stats.ssd_sum[index], bit_depth);
}

double frames_per_second(const enc_stats& stats) {
    return stats.frames_encoded * 1000.0 / static_cast<double>(stats.elapsed_time);
}

void write_progress_line(std::FILE* file, const enc_stats& stats, const internal_settings& settings) {
    // The position at the end of the file is its length, so the column heads are written only into
    // a file that is still empty.
    std::fseek(file, 0, SEEK_END);
    if (std::ftell(file) == 0) std::fputs("Frames Speed BitRate(Desired)  FRate  YPSNR  UPSNR  VPSNR  OPSNR\n", file);
    const double desired_rate = settings.RCMode == rc_mode_constant_qp ? 0.0 : settings.AvgBitrate / 1000.0;
    std::fprintf(file, "%6d %5.1f %7.1f(%7.1f) %6.3f", static_cast<int>(stats.frames_encoded), frames_per_second(stats),
                 stats.average_bit_rate / 1000, desired_rate, stats.frame_rate);
    const auto& psnr = stats.overall_psnr;
    // The overall figure stays 0 until a picture has been measured; the line then ends after the
    // frame rate.
    if (psnr[quality_all] > 0) {
        std::fprintf(file, " %6.3f %6.3f %6.3f %6.3f", psnr[quality_y], psnr[quality_u], psnr[quality_v],
                     psnr[quality_all]);
    }
    std::fputs("\n", file);
}

void write_summary(std::FILE* file, const enc_stats& stats) {
    const double frames = stats.frames_encoded;
    std::fputs("\n\nSummary information:\n", file);
    std::fprintf(file, "Number of coded frames  %d\n", static_cast<int>(stats.frames_encoded));
    std::fprintf(file, "Total encoding time     %d ms\n", static_cast<int>(stats.elapsed_time));
    std::fprintf(file, "Pure encoding time      %d ms\n", static_cast<int>(stats.encoding_time));
    std::fprintf(file, "Average time per frame  %2.3f ms\n", static_cast<double>(stats.elapsed_time) / frames);
    std::fprintf(file, "Average speed achieved  %.1f fps \n", frames_per_second(stats));
    std::fprintf(file, "Average bitrate         %.2f kbit/sec @ %.3f Hz\n", stats.average_bit_rate / 1000,
                 stats.frame_rate);
    // The sum holds one QP per frame, since each field added half of its own, so the frame count
    // is the right divisor.
    std::fprintf(file, "Average QP              %.2f\n", stats.qp_avg_sum / frames);

    const auto& psnr = stats.overall_psnr;
    if (psnr[quality_y] <= 0) return;
    std::fprintf(file, "\nOverall PSNR (Y)        %6.3f dB\n", psnr[quality_y]);
    std::fprintf(file, "Overall PSNR (U)        %6.3f dB\n", psnr[quality_u]);
    std::fprintf(file, "Overall PSNR (V)        %6.3f dB\n", psnr[quality_v]);
    if (psnr[quality_all] != 0) std::fprintf(file, "Overall PSNR (A)        %6.3f dB\n", psnr[quality_all]);
}

}  // namespace

uint64_t stats_ssd_plane(const kernel_pointers& kernels, const plane& a, const plane& b, row_bands* bands) {
    // Each band keeps a sum of its own, so bands running at the same time share no counter. The
    // sample width of `a` selects the kernels for both planes.
    return sum_in_row_bands(bands, 0, a.height, ssd_band_rows, [&](int first_row, int end_row) {
        uint64_t band_sum = 0;
        for (int y = first_row; y < end_row; ++y) {
            band_sum += a.sample_bytes == 1
                            ? ssd_row(kernels.narrow, a.at<uint8_t>(0, y), b.at<uint8_t>(0, y), a.width)
                            : ssd_row(kernels.wide, a.at<uint16_t>(0, y), b.at<uint16_t>(0, y), a.width);
        }
        return band_sum;
    });
}

double stats_psnr(double samples, double ssd, int bit_depth) {
    const double peak = max_sample_value(bit_depth);
    // The sums are whole numbers, so 0.1 merely tells zero from one or more and keeps zero out of
    // the division. With a peak of 255 and an average squared error of 1 the result is 10 *
    // log10(65025), about 48.13 dB.
    return ssd > 0.1 && samples > 0.1 ? 10 * std::log10(peak * peak * samples / ssd) : psnr_cap;
}

void stats_count_picture(enc_stats& stats, const core_settings& core, const picture_record& picture, size_t bytes) {
    // A pair of fields counts as one frame, when its second field arrives; ticks and bits are
    // added for both.
    if (!picture.is_first_field()) ++stats.frames_encoded;
    stats.total_ticks += picture.ticks;
    stats.bits_written += 8 * static_cast<double>(bytes);
    // The duration is in units of 1 / time_scale seconds. With 1 unit per tick, a time_scale of 50
    // and 100 ticks, 8000000 bits give 8000000 * 50 / 100 = 4000000 bit/s.
    const double duration = static_cast<double>(core.sps.vui.num_units_in_tick) * stats.total_ticks;
    stats.average_bit_rate = stats.total_ticks ? stats.bits_written * core.sps.vui.time_scale / duration : 0;
    stats.fullness_before = picture.fullness_before;
    stats.fullness_after = picture.fullness_after;
    stats.cpb_removal_delay = picture.cpb_removal_delay;
    stats.qp_min = picture.qp_min;
    stats.qp_max = picture.qp_max;
    stats.qp_avg = picture.qp_avg;
    // Fields with average QPs of 30 and 34 add 15 + 17 = 32, the average of their frame.
    stats.qp_avg_sum += picture.is_field() ? picture.qp_avg / 2 : picture.qp_avg;
}

void enc_accumulate_quality(enc_stats& stats, const core_settings& core, const kernel_pointers& kernels,
                            const picture_record& picture, const picture_view& view, const picture_view* alpha_view,
                            row_bands* bands) {
    // A spliced picture leaves the quality figures as they were, so `psnr` still describes the
    // last picture that was measured.
    if (picture.spliced) return;
    const int bit_depth = core.settings.BitDepthLuma;
    plane_error all;
    for (const int component : {quality_y, quality_u, quality_v}) {
        if (!picture.source[component]) continue;
        const plane_error error = measure(kernels, picture.source[component], view.planes[component], bands);
        record_error(stats, component, error, bit_depth);
        // Planes are pooled by sample count, so larger ones weigh more: in 4:2:0 luma supplies
        // four of every six samples.
        all = {all.samples + error.samples, all.ssd + error.ssd};
    }
    record_error(stats, quality_all, all, bit_depth);
    // Alpha has its own index and a fixed depth of 8 bits, and does not enter the figure for all
    // planes.
    if (alpha_view)
        record_error(stats, quality_aux, measure(kernels, picture.source_alpha, alpha_view->planes[0], bands), 8);
}

void stats_write(std::FILE* file, const enc_stats& stats, const internal_settings& settings, int mode) {
    if (mode >= progress_line_mode) {
        write_progress_line(file, stats, settings);
    } else {
        write_summary(file, stats);
    }
}

}  // namespace quarnel
