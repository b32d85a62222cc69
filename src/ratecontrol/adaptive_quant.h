// Measures of the source luma that steer quantisation: a QP for each macroblock, and a detail value for the picture.
#pragma once

#include <cstdint>
#include <vector>

#include "base/row_bands.h"
#include "kernels/kernels.h"
#include "picture/picture_record.h"

namespace quarnel {

/// Strengths in per cent, -100..100; a negative one inverts its measure.
struct aq_settings {
    int brightness = 0;  ///< MaskingStrengthLuma
    int contrast = 0;    ///< MaskingStrengthContr
    int texture = 0;     ///< MaskingStrengthCplx
    int qp_min = 0;      ///< QuantMin
    int qp_max = 51;     ///< QuantMax
    int bit_depth = 8;
    bool mbaff = false;
    /// Rate control plans each picture at one QP, so the macroblocks' mean QP is held there and only the spread
    /// around it is adaptive. At constant QP the masking moves the mean as it will.
    bool keep_mean = false;

    bool enabled() const { return brightness != 0 || contrast != 0 || texture != 0; }
};

/// The scale and QP that one spread of the QPs gives each measure, worked out once for a measure below `size`. A
/// picture's measures are a few hundred small numbers, and each costs a logarithm.
class aq_measure_memo {
public:
    static constexpr int size = 4096;

    struct worked_out {
        float scale;
        uint8_t qp;
    };

    /// Forgets what the last spread worked out.
    void begin_spread() {
        if (++spread_ != 0) return;
        // After 2^32 spreads, which a long broadcast can reach, an entry not filled since would seem current.
        for (entry& old : entries_) old.spread = 0;
        spread_ = 1;
    }

    /// What `work_out()` gives `measure` in this spread: called the first time for a measure in range, and each time
    /// for the others.
    template <typename WorkOut>
    worked_out find(int32_t measure, WorkOut work_out) {
        if (measure < 0 || measure >= size) return work_out();
        entry& found = entries_[static_cast<size_t>(measure)];
        if (found.spread != spread_) found = {work_out(), spread_};
        return found.value;
    }

private:
    struct entry {
        worked_out value;
        uint32_t spread;  ///< the spread that worked it out
    };

    std::vector<entry> entries_ = std::vector<entry>(size, entry{{0, 0}, 0});
    uint32_t spread_ = 0;
};

struct aq_area {
    explicit aq_area(int frame_mb_count) : qps(frame_mb_count), measures(frame_mb_count), masking(frame_mb_count) {}

    std::vector<uint8_t> qps;       ///< by macroblock address, so pair after pair in an MBAFF frame
    std::vector<int32_t> measures;  ///< the combined masking measure, likewise
    /// The same before its fixed point, in raster order: summed in that order whichever thread measured it.
    std::vector<float> masking;
    aq_measure_memo memo;
};

/// Spreads `base_qp` over the macroblocks of the picture, into area.qps, and returns their average. Pass the QP of the
/// coding pass as it is: above 51, rate control's last resort, every macroblock gets 51. The macroblocks are measured
/// in bands of rows on `bands`, or on the calling thread if it is null; the result is the same.
int aq_picture(aq_area& area, const kernel_pointers& kernels, const picture_record& picture, int base_qp,
               const aq_settings& settings, row_bands* bands = nullptr);

/// High-frequency against mid-frequency energy of the luma, 0..100. Without FGOStrength the value is 0 and this
/// need not be called. Measured in bands of rows as aq_picture() measures.
uint32_t aq_detail_measure(const kernel_pointers& kernels, const picture_record& picture, row_bands* bands = nullptr);

}  // namespace quarnel
