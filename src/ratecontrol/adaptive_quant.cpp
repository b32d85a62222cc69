// Gives coarser QPs to the macroblocks in which the eye forgives them: the bright, the contrasty, the textured.
#include "ratecontrol/adaptive_quant.h"

#include <atomic>
#include <cstdlib>
#include <span>

#include "base/h264_tables.h"
#include "ratecontrol/qscale.h"

namespace quarnel {
namespace {

constexpr int mb_size = 16;
constexpr int mb_samples = mb_size * mb_size;
constexpr int block_size = 8;
constexpr int block_samples = block_size * block_size;

using coefficients = std::array<int16_t, block_samples>;

/// A measure below a threshold is too faint to mask much, and is halved.
struct faintness_thresholds {
    std::array<int, 2> contrast;
    std::array<int, 4> texture;  ///< each is held against what the ones before left
};
constexpr faintness_thresholds narrow_thresholds = {{6, 12}, {15, 25, 35, 45}};
constexpr faintness_thresholds wide_thresholds = {{24, 48}, {60, 100, 140, 188}};

/// The measures of one macroblock after another.
template <SampleType Sample>
class mb_meter {
public:
    mb_meter(const kernel_pointers& kernels, int bit_depth) : kernels_(kernels), max_(max_sample_value(bit_depth)) {}

    void load(const plane& luma, int mb_x, int mb_y) {
        kernels_.of<Sample>().kp_copy.strided[width_16](mb_.data(), luma.at<Sample>(mb_x * mb_size, mb_y * mb_size),
                                                        mb_size, luma.stride, mb_size);
    }

    int brightness() const {
        const int sum = static_cast<int>(kernels_.of<Sample>().kp_sad_row_const(mb_.data(), 0, mb_samples));
        const int mean = (sum + mb_samples / 2) / mb_samples;
        return std::clamp((5 * mean - 110) / 4, 0, max_sample_value(deep ? 10 : 8));
    }

    int contrast() const {
        Sample darkest = mb_[0];
        Sample brightest = mb_[0];
        for (const Sample sample : mb_) {
            darkest = std::min(darkest, sample);
            brightest = std::max(brightest, sample);
        }
        const int contrast = std::min((brightest - darkest) * 3 / 2, max_);
        return contrast >> ((contrast < thresholds.contrast[0]) + (contrast < thresholds.contrast[1]));
    }

    /// Texture masks only as well as the macroblock's smoothest half does. For inversion its roughest half counts.
    int texture(bool for_inversion) const {
        const int top_left = quarter_texture(0, 0);
        const int top_right = quarter_texture(block_size, 0);
        const int bottom_left = quarter_texture(0, block_size);
        const int bottom_right = quarter_texture(block_size, block_size);
        const auto [smoothest, roughest] = std::minmax(
            {top_left + top_right, top_left + bottom_left, top_right + bottom_right, bottom_left + bottom_right});
        if (for_inversion) return std::min(roughest >> 7, max_);

        int texture = std::min(smoothest >> 4, max_);
        for (const int threshold : thresholds.texture) texture >>= texture < threshold;
        return texture;
    }

    int inverse(int measure) const { return deep ? max_ / (measure + 1) : std::min(512 / (measure + 1), max_); }

private:
    static constexpr bool deep = sizeof(Sample) > 1;
    static constexpr faintness_thresholds thresholds = deep ? wide_thresholds : narrow_thresholds;

    int quarter_texture(int x, int y) const {
        const Sample* quarter = mb_.data() + y * mb_size + x;
        if constexpr (deep) {
            alignas(16) coefficients coef;
            kernels_.wide.kp_dct_fwd_8x8(quarter, coef.data(), mb_size);
            int cost = 0;
            for (int i = 0; i < block_samples; ++i) cost += std::abs(coef[i]) * (i / block_size + i % block_size);
            return cost;
        } else {
            return static_cast<int>(kernels_.kp_satd_texture_8x8(quarter));
        }
    }

    alignas(16) std::array<Sample, mb_samples> mb_;
    const kernel_pointers& kernels_;
    int max_;
};

float strength_of(int percent) {
    return static_cast<float>(std::abs(percent)) / 100;
}

float largest_strength(const aq_settings& settings) {
    return std::max({strength_of(settings.brightness), strength_of(settings.contrast), strength_of(settings.texture)});
}

/// Macroblock rows in a band of the masking measure, and 8x8 block rows in one of the detail measure: enough that a
/// band outweighs handing it to a thread, and few enough that a 1080p picture makes twice as many bands as 8 cores.
constexpr int masking_band_rows = 4;
constexpr int detail_band_rows = 8;

/// Fills `area.measures` and `area.masking`, and returns the normaliser: the measure that counts as ordinary in this
/// picture.
template <SampleType Sample>
int measure_picture(aq_area& area, const kernel_pointers& kernels, const plane& luma, const aq_settings& settings,
                    row_bands* bands) {
    constexpr float measure_unit = 80;
    constexpr float fixed_point_one = 1024;
    const float largest = largest_strength(settings);
    const float share =
        largest / (strength_of(settings.brightness) + strength_of(settings.contrast) + strength_of(settings.texture));

    const int columns = luma.width / mb_size;
    const int rows = luma.height / mb_size;
    in_row_bands(bands, 0, rows, masking_band_rows, [&](int first_row, int end_row) {
        mb_meter<Sample> meter(kernels, settings.bit_depth);
        const auto weigh = [&meter](int measure, int percent) {
            return static_cast<float>(percent < 0 ? meter.inverse(measure) : measure) *
                   (strength_of(percent) / measure_unit);
        };
        for (int y = first_row; y < end_row; ++y) {
            for (int x = 0; x < columns; ++x) {
                meter.load(luma, x, y);
                float masking = 0;
                if (settings.brightness != 0) masking += weigh(meter.brightness(), settings.brightness);
                if (settings.contrast != 0) masking += weigh(meter.contrast(), settings.contrast);
                if (settings.texture != 0) masking += weigh(meter.texture(settings.texture < 0), settings.texture);
                area.masking[y * columns + x] = masking;
                const int address = settings.mbaff ? 2 * (y / 2 * columns + x) + y % 2 : y * columns + x;
                area.measures[address] = static_cast<int32_t>(masking * share * fixed_point_one);
            }
        }
    });

    const int least = static_cast<int>(fixed_point_one / 2 * largest);
    if constexpr (sizeof(Sample) > 1) return least;
    double total = 0;
    for (int address = 0; address < rows * columns; ++address) total += area.masking[address];
    const int average = static_cast<int>(total * measure_unit / static_cast<double>(rows * columns));
    return std::clamp(average * least / 16, least, 3 * least);
}

constexpr float aq_scale_factor = 0.85f;

float aq_scale_of(int qp) {
    return aq_scale_factor * qp_to_ratio(static_cast<float>(qp - qscale_reference_qp));
}

int aq_qp_of(float scale) {
    return static_cast<int>(std::floor(ratio_to_qp(scale / aq_scale_factor) + qscale_reference_qp + 0.5f));
}

/// The scale rises in a line with the measure, from a floor that lies the lower the stronger the masking is.
class mb_scale_line {
public:
    mb_scale_line(int base_qp, int normaliser, picture_type type, const aq_settings& settings) {
        constexpr per_type<float> floor_factor = {{0.4f, 0.45f, 0.8f, 0.5f}};
        constexpr per_type<int> lowest_qp = {{7, 8, 11, 9}};
        const int qp_min = std::min(std::max(settings.qp_min, lowest_qp[type]), max_qp);
        // A picture that is coded again to fit its buffer may be above QuantMax, and must not be pulled back to it.
        const int qp_max = std::clamp(std::max(settings.qp_max, base_qp), qp_min, max_qp);
        lowest_ = aq_scale_of(qp_min);
        highest_ = aq_scale_of(qp_max);
        floor_share_ = (1.5f - largest_strength(settings)) * floor_factor[type];
        normaliser_ = static_cast<float>(normaliser);
    }

    /// Sets the QP bytes for a picture scale of `base` and returns the sum of their scales.
    double spread(aq_area& area, int mb_count, float base) const {
        constexpr float slope_factor = 0.384f;
        const float floor = std::clamp(floor_share_ * base, lowest_, highest_);
        const float slope = base * slope_factor / (normaliser_ * floor_share_);
        area.memo.begin_spread();
        double sum = 0;
        for (int address = 0; address < mb_count; ++address) {
            const int32_t measure = area.measures[address];
            const aq_measure_memo::worked_out mb = area.memo.find(measure, [&] {
                const float scale = std::min(static_cast<float>(measure) * slope + floor, highest_);
                return aq_measure_memo::worked_out{scale, static_cast<uint8_t>(aq_qp_of(scale))};
            });
            area.qps[address] = mb.qp;
            sum += mb.scale;
        }
        return sum;
    }

private:
    float lowest_ = 0;
    float highest_ = 0;
    float floor_share_ = 0;
    float normaliser_ = 1;
};

double mean_qp(const aq_area& area, int mb_count) {
    int64_t sum = 0;
    for (int address = 0; address < mb_count; ++address) sum += area.qps[address];
    return static_cast<double>(sum) / mb_count;
}

/// Moves the whole spread until the macroblocks' mean QP is `base_qp`, the QP that rate control planned with. The mean
/// rises with the shift of the picture scale, but the bounds bend it and the QPs are whole, so the shift is found by
/// halving and the closest is kept; a picture whose every macroblock is held at a bound stays put.
double centred_spread(aq_area& area, int mb_count, int base_qp, const mb_scale_line& line) {
    constexpr float widest_shift = 24;  // QPs either way
    constexpr int rounds = 10;
    constexpr double close_enough = 0.125;
    const float base = aq_scale_of(base_qp);
    const auto miss_at = [&](float shift) {
        line.spread(area, mb_count, base * qp_to_ratio(shift));
        return mean_qp(area, mb_count) - base_qp;
    };
    float below = -widest_shift;
    float above = widest_shift;
    float closest = 0;
    double closest_miss = miss_at(closest);
    for (int round = 0; round < rounds && std::abs(closest_miss) >= close_enough; ++round) {
        const float shift = round == 0 ? 0 : (below + above) / 2;
        const double miss = round == 0 ? closest_miss : miss_at(shift);
        if (std::abs(miss) < std::abs(closest_miss)) {
            closest = shift;
            closest_miss = miss;
        }
        (miss < 0 ? below : above) = shift;
    }
    return line.spread(area, mb_count, base * qp_to_ratio(closest));
}

int aq_qp_from_measures(aq_area& area, int mb_count, int base_qp, int normaliser, picture_type type,
                        const aq_settings& settings) {
    const mb_scale_line line(base_qp, normaliser, type, settings);
    const double sum = settings.keep_mean ? centred_spread(area, mb_count, base_qp, line)
                                          : line.spread(area, mb_count, aq_scale_of(base_qp));
    return aq_qp_of(static_cast<float>(sum / mb_count));
}

using energy_sums = std::array<uint64_t, block_samples>;

/// In the order of the transform's output: column after column. The bands' sums are whole numbers, so their order does
/// not change the totals.
template <SampleType Sample>
energy_sums coefficient_energies(const kernel_pointers& kernels, const plane& luma, row_bands* bands) {
    std::array<std::atomic<uint64_t>, block_samples> totals{};
    in_row_bands(bands, 0, luma.height / block_size, detail_band_rows, [&](int first_row, int end_row) {
        energy_sums energies{};
        alignas(16) coefficients coef;
        for (int y = first_row * block_size; y < end_row * block_size; y += block_size) {
            for (int x = 0; x < luma.width; x += block_size) {
                kernels.of<Sample>().kp_dct_fwd_8x8(luma.at<Sample>(x, y), coef.data(), luma.stride);
                for (int i = 0; i < block_samples; ++i) energies[i] += static_cast<uint32_t>(coef[i] * coef[i]);
            }
        }
        for (int i = 0; i < block_samples; ++i) totals[i].fetch_add(energies[i], std::memory_order_relaxed);
    });
    energy_sums energies;
    for (int i = 0; i < block_samples; ++i) energies[i] = totals[i].load(std::memory_order_relaxed);
    return energies;
}

uint64_t median(std::span<uint64_t> values) {
    const auto middle = values.begin() + std::ssize(values) / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

int aq_picture(aq_area& area, const kernel_pointers& kernels, const picture_record& picture, int base_qp,
               const aq_settings& settings, row_bands* bands) {
    if (!settings.enabled() || base_qp > max_qp) {
        const int qp = std::clamp(base_qp, 0, max_qp);
        std::fill(area.qps.begin(), area.qps.end(), static_cast<uint8_t>(qp));
        return qp;
    }
    const plane& luma = picture.source[0];
    const int mb_count = (luma.width / mb_size) * (luma.height / mb_size);
    const auto measure = settings.bit_depth == 8 ? measure_picture<uint8_t> : measure_picture<uint16_t>;
    const int normaliser = measure(area, kernels, luma, settings, bands);
    return aq_qp_from_measures(area, mb_count, base_qp, normaliser, picture.type, settings);
}

uint32_t aq_detail_measure(const kernel_pointers& kernels, const picture_record& picture, row_bands* bands) {
    // Positions in the scan.
    constexpr int first_mid = 3;
    constexpr int first_high = 10;

    const plane& luma = picture.source[0];
    const energy_sums energies = luma.sample_bytes == 1 ? coefficient_energies<uint8_t>(kernels, luma, bands)
                                                        : coefficient_energies<uint16_t>(kernels, luma, bands);
    const auto& scan = picture.is_field() ? field_scan_8x8 : zigzag_scan_8x8;
    energy_sums scanned;
    for (int i = 0; i < block_samples; ++i)
        scanned[i] = energies[scan[i] % block_size * block_size + scan[i] / block_size];

    const uint64_t mid = median(std::span(scanned).subspan(first_mid, first_high - first_mid));
    const uint64_t high = median(std::span(scanned).subspan(first_high));
    return static_cast<uint32_t>(std::min<uint64_t>((400 * high + 1) / (mid + 1), 100));
}

}  // namespace quarnel
