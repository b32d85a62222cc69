// Reference lists, the sliding window, weights and borders.
#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <random>

#include "pipeline/front_end.h"
#include "pipeline/plane_weighting.h"

namespace quarnel {
namespace {

using S = internal_settings;

/// The order counts of list 0, then of list 1.
std::string text_of(const reference_lists& lists) {
    // The bar is written even when list 1 is empty, so "4 | " is a P picture with one reference.
    std::string text;
    for (const int list : {0, 1}) {
        for (int i = 0; i < lists.count[list]; ++i) text += std::to_string(lists.entries[list][i]->poc) + ' ';
        if (list == 0) text += "| ";
    }
    return text;
}

// Two reference frames are up to four fields, which is why lists such as "2 3 0 1" have four
// entries.
void use_fields(S& s) {
    s.InterlaceMode = interlace_fields;
    s.NumRefFrames = 2;
}

// With the bottom field first it has the lower order count, for instance 2 against the top field's
// 3. Sets 1 and 2 of the table differ by this.
void use_bottom_first_mbaff(S& s) {
    s.InterlaceMode = interlace_mbaff;
    s.TopFieldFirst = 0;
    s.pic_order_present = 1;
}

// The expected lists are worked out by hand from H.264 8.2.4.2 and 8.2.5.3.
TEST(ReferenceLists, AreThoseOfADecoder) {
    // Display numbers count fields, so 6 is frame 3 and 5 is the second field of frame 2. Order
    // counts restart at an IDR picture, which is why frame 4 with an intra period of 3 refers to
    // 0. Set 0 serves frame macroblocks, sets 1 and 2 the top and bottom field macroblocks of
    // MBAFF, each list beginning with the field of the same parity.
    const struct {
        settings_change change;
        uint32_t display_number;
        int set;
        const char* lists;
    } cases[] = {
        {[](S& s) { s.NumRefFrames = 1; }, 6, 0, "4 | "},
        {[](S& s) { s.NumRefFrames = 3; }, 10, 0, "8 6 4 | "},
        {[](S& s) { s.MaxIntraPeriod = 3; }, 8, 0, "0 | "},
        {[](S& s) { s.BFramesCount = 1; }, 6, 0, "4 0 | 8 4 0 "},
        {[](S& s) { s.BFramesCount = s.ConstrainedME = 1; }, 6, 0, "4 | 8 "},
        // An open GOP.
        {[](S& s) { s.BFramesCount = 1, s.MaxIntraPeriod = 2, s.IDRPeriod = 0; }, 2, 0, "0 | 4 0 "},
        // The window slides in decoding order: the P frame goes before the older B frame.
        {[](S& s) { use_pyramid(s), s.NumRefFrames = 3; }, 16, 0, "8 4 0 | "},
        {[](S& s) { use_pyramid(s), s.NumRefFrames = 3; }, 10, 0, "4 | 12 16 4 "},
        // No earlier reference is left, so the two lists start out equal.
        {[](S& s) { use_pyramid(s), s.NumRefFrames = 2; }, 2, 0, "4 | 8 4 "},
        {use_fields, 1, 0, "0 | "},
        {use_fields, 4, 0, "2 3 0 1 | "},
        {use_fields, 5, 0, "3 4 2 | "},
        {[](S& s) { use_fields(s), s.TopFieldFirst = 0; }, 5, 0, "3 4 2 | "},
        {[](S& s) { use_fields(s), s.NumRefFrames = 1; }, 3, 0, "2 | "},
        {[](S& s) { use_fields(s), s.BFramesCount = 1; }, 3, 0, "1 0 | 5 4 1 0 "},
        {use_bottom_first_mbaff, 4, 0, "2 0 | "},
        {use_bottom_first_mbaff, 4, 1, "3 2 1 0 | "},
        {use_bottom_first_mbaff, 4, 2, "2 3 0 1 | "},
    };
    for (const auto& test : cases) {
        front_end stages(test.change);
        std::map<uint32_t, std::string> lists;
        stages.inspect = [&](const queued_picture& p) {
            // Turned into text at once, because the entries point to stores that later pictures
            // take over. Coding order is not display order, so all lists are kept and the wanted
            // one is picked at the end.
            lists[p.record.display_number] = text_of(p.record.references[test.set]);
        };
        // Nine frames reach display number 16, the highest in the table.
        stages.put_still(9);
        stages.flush();
        EXPECT_EQ(lists[test.display_number], test.lists) << "case " << &test - cases;
    }
}

TEST(ReferenceLists, AlphaPicturesReferToTheirOwnKind) {
    front_end stages([](S& s) { s.AuxFormatIdc = 1, s.BFramesCount = 1, s.NumRefFrames = 16, use_fields(s); });
    stages.inspect = [&](const queued_picture& p) {
        const reference_lists& alpha = (*stages.buffer.target.alpha_references)[0];
        EXPECT_EQ(text_of(alpha), text_of(p.record.references[0]));
        // The first field has no references, so there are no entries to look at below.
        if (alpha.count[0] == 0) return;
        // Alpha has luma only, so its reference has no chroma plane.
        EXPECT_FALSE(alpha.entries[0][0]->planes[1]);
        EXPECT_NE(alpha.entries[0][0]->planes[0].origin, p.record.references[0].entries[0][0]->planes[0].origin);
        EXPECT_NE(alpha.entries[0][0]->motion, p.record.references[0].entries[0][0]->motion);
    };
    stages.put_still(6);
    // Nothing is flushed, so frame 5 still waits for its B group and only five frames of two
    // fields are coded.
    EXPECT_EQ(stages.coded.size(), 10u);
}

// Takes coordinates in the border as well, such as -32.
int sample_at(const plane& window, int x, int y) {
    return window.sample_bytes == 1 ? *window.at<uint8_t>(x, y) : *window.at<uint16_t>(x, y);
}

TEST(WeightedPrediction, AFadeGetsASearchPlaneThatMatchesTheSignalledWeight) {
    for (const int depth : {8, 10}) {
        for (const int interlace : {interlace_none, interlace_fields}) {
            front_end stages([&](S& s) { s.BitDepthLuma = s.BitDepthChroma = depth, s.InterlaceMode = interlace; });
            std::vector<uint8_t> picture = textured_picture(stages.size, 1);
            // Put in before `inspect` is set, since the intra picture has no entry for it to read.
            stages.put(picture);
            // Darkens the 128x128 luma samples and leaves chroma alone.
            for (uint8_t& sample : std::span(picture).first(128 * 128)) sample -= 20;

            int weighted_pictures = 0;
            stages.inspect = [&](const queued_picture& p) {
                const plane& search = p.record.references[0].entries[0][0]->search_luma;
                const plane& plain = p.record.references[0].entries[0][0]->planes[0];
                // Without a weight the search runs on the reference itself; with one it needs a
                // plane of its own.
                EXPECT_EQ(p.record.weighted, search.origin != plain.origin);
                if (!p.record.weighted) return;
                ++weighted_pictures;
                const prediction_weight& weight = p.record.weights[0];
                EXPECT_EQ(weight.luma_weight, 32);
                // A uniform darkening leaves the weight at 32 and goes wholly into the offset.
                // Offsets are signalled in 8-bit steps, so the value is -20 at 10 bits too, where
                // it stands for -80.
                EXPECT_EQ(weight.luma_offset, -20);
                // The fade is exact, so the weighted reference must equal the picture being coded.
                EXPECT_EQ(sample_at(search, 5, 7), sample_at(p.record.source[0], 5, 7));
                // The border of 32 has to be weighted too. It repeats the nearest edge sample, so
                // the far corners equal the corners of the source.
                EXPECT_EQ(sample_at(search, -32, -32), sample_at(p.record.source[0], 0, 0));
                EXPECT_EQ(sample_at(search, 159, search.height + 31),
                          sample_at(p.record.source[0], 127, search.height - 1));
            };
            stages.put(picture);
            stages.put(picture);
            // Only the first dark frame differs from its reference; the second refers to the
            // first. With fields, both fields of that frame count, as each refers first to the
            // bright field of its own parity.
            EXPECT_EQ(weighted_pictures, interlace == interlace_fields ? 2 : 1);
        }
    }
}

// The references of a fade are measured once and kept with their store, which is measured afresh once a later picture
// takes it: each weight must be what the reference's samples give now. Three stores go round, so the last pictures are
// coded into stores that earlier ones were measured in.
TEST(WeightedPrediction, EachReferenceIsWeighedByTheSamplesItHoldsNow) {
    for (const int interlace : {interlace_none, interlace_fields}) {
        front_end stages([&](S& s) { s.InterlaceMode = interlace, s.NumRefFrames = 2; });
        int weighted_references = 0;
        stages.inspect = [&](const queued_picture& p) {
            if (!p.record.weighted) return;
            // Measured anew without bands or stored results, so that an outdated measurement in a
            // store shows up as a different weight.
            const plane_statistics current =
                dpb_plane_mean_deviation(stages.kernels, p.record.source[0], luma_statistics_row_step, nullptr);
            const reference_lists& lists = p.record.references[0];
            for (int i = 0; i < lists.count[0]; ++i) {
                const plane_statistics reference = dpb_plane_mean_deviation(
                    stages.kernels, lists.entries[0][i]->planes[0], luma_statistics_row_step, nullptr);
                const sample_weighting expected = wp_estimate_luma(current, reference, 0, 1);
                EXPECT_EQ(p.record.weights[i].luma_weight, expected.weight) << "picture " << p.record.display_number;
                EXPECT_EQ(p.record.weights[i].luma_offset, expected.offset) << "picture " << p.record.display_number;
                // Counts the references whose weight has an effect, so that the test cannot pass
                // on pictures that were never weighted.
                weighted_references += wp_changes_samples(expected);
            }
        };
        // Each picture is darker than the one before. In frames, the second picture has one
        // reference and the five after it two each, so 11 is the most that can be counted.
        for (const int gain : {100, 92, 84, 76, 68, 60, 52}) stages.put(textured_picture(stages.size, 1, gain));
        // Each picture after the first two weighs two references, one of them measured by the picture before.
        EXPECT_GE(weighted_references, interlace == interlace_fields ? 16 : 8) << "interlace " << interlace;
    }
}

// The bands of a pool must measure and weigh exactly what one thread does: a height that is not a whole number of
// bands, rows measured at a step, and a border above and below that the weighting covers too.
TEST(WeightedPrediction, BandsMeasureAndWeighAsOneThreadDoes) {
    const kernel_pointers kernels = bind_kernels(cpu_detect_for_option(0));
    thread_pool pool(4);
    // One helper fewer than the pool has threads; the calling thread takes bands as well.
    band_jobs bands(pool, pool.thread_count() - 1);
    std::mt19937 random(7);
    for (const int depth : {8, 10}) {
        const plane_geometry geometry = seq_plane_geometry(200, 301, 32);
        const plane_buffer source(geometry, depth);
        std::array<plane_buffer, 2> weighted = {plane_buffer(geometry, depth), plane_buffer(geometry, depth)};
        const plane& window = source.window;
        // The border is filled with noise too, as the weighting below reads it.
        for (int y = -window.border; y < window.height + window.border; ++y) {
            for (int x = -window.border; x < window.width + window.border; ++x) {
                const int value = static_cast<int>(random() % (1u << depth));
                if (depth > 8) {
                    *window.at<uint16_t>(x, y) = static_cast<uint16_t>(value);
                } else {
                    *window.at<uint8_t>(x, y) = static_cast<uint8_t>(value);
                }
            }
        }
        for (const int step : {luma_statistics_row_step, chroma_statistics_row_step}) {
            const plane_statistics alone = dpb_plane_mean_deviation(kernels, window, step, nullptr);
            const plane_statistics banded = dpb_plane_mean_deviation(kernels, window, step, &bands);
            // Equal without tolerance: putting the bands' results together must not cost any
            // precision.
            EXPECT_EQ(banded.mean, alone.mean) << depth << " bits, step " << step;
            EXPECT_EQ(banded.deviation, alone.deviation) << depth << " bits, step " << step;
        }
        // The offset grows with the depth: -3 at 8 bits, -12 at 10.
        const sample_weighting weighting{45, -3 << (depth - 8), 16, 5};
        dpb_weight_plane(kernels, window, weighted[0].window, window.border, weighting, depth, nullptr);
        dpb_weight_plane(kernels, window, weighted[1].window, window.border, weighting, depth, &bands);
        // The whole storage is compared and not just the window, so a band that writes outside its
        // rows is noticed.
        const size_t bytes = static_cast<size_t>(geometry.size) * window.sample_bytes;
        EXPECT_EQ(std::memcmp(weighted[0].storage.get(), weighted[1].storage.get(), bytes), 0) << depth << " bits";
        // Two plain copies of the source would also equal each other, so the result must differ
        // from it.
        EXPECT_NE(std::memcmp(weighted[0].storage.get(), source.storage.get(), bytes), 0) << depth << " bits";
    }
}

}  // namespace
}  // namespace quarnel
