// PSNR and the text report.
#include "pipeline/statistics.h"

#include <gmock/gmock.h>

#include "pipeline/band_jobs.h"
#include "pipeline/front_end.h"

namespace quarnel {
namespace {

// The wide case is there for the size of the sum: 1023 * 1023 * 8192 * 4 is about 3.4e10, eight
// times what 32 bits hold, and a single row already exceeds them. Width 17 leaves a sample over
// after groups of eight or sixteen.
TEST(Statistics, PlaneErrorsCoverEverySampleAndDoNotWrap) {
    const kernel_pointers kernels = bind_kernels(cpu_detect_for_option(0));
    for (const int width : {17, 8192}) {
        const plane_buffer black(seq_plane_geometry(width, 4, 0), 10);
        const plane_buffer white(seq_plane_geometry(width, 4, 0), 10);
        // One fill covers all four rows, which needs rows that follow each other without padding.
        // Nothing is written to black, so the expected sums rest on a new plane_buffer holding
        // zeros.
        std::fill_n(white.window.at<uint16_t>(0, 0), width * 4, 1023);
        EXPECT_EQ(stats_ssd_plane(kernels, black.window, white.window), uint64_t{1023 * 1023} * width * 4);
        // A field has two of the four rows, hence the factor 2.
        EXPECT_EQ(stats_ssd_plane(kernels, black.window.field(1), white.window.field(1)),
                  uint64_t{1023 * 1023} * width * 2);
    }
    // A mean squared error of 1 gives 10 * log10(255 * 255), which is 48.13. Without any error the
    // result is 120, not infinity.
    EXPECT_NEAR(stats_psnr(100, 100, 8), 48.13, 0.005);
    EXPECT_EQ(stats_psnr(100, 0, 8), 120.0);
}

TEST(Statistics, PlaneErrorsInBandsOnThePoolAddUpToTheWhole) {
    const kernel_pointers kernels = bind_kernels(cpu_detect_for_option(0));
    const plane_buffer a(seq_plane_geometry(96, 200, 0), 8);  // bands of 64 rows and a short one
    const plane_buffer b(seq_plane_geometry(96, 200, 0), 8);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 96; ++x) *a.window.at<uint8_t>(x, y) = static_cast<uint8_t>((x * 7 + y * y) % 251);
    }
    thread_pool pool(3, false, pool_caller::waits);
    band_jobs bands(pool, 3);
    EXPECT_EQ(stats_ssd_plane(kernels, a.window, b.window, &bands), stats_ssd_plane(kernels, a.window, b.window));
}

TEST(Statistics, TheReportCountsTwoFieldsAsOneFrame) {
    const derived_settings core([](internal_settings& s) { s.InterlaceMode = interlace_fields; });
    enc_stats stats;
    stats.frame_rate = 25;
    stats.elapsed_time = 20;
    picture_record field;
    field.ticks = 1;
    field.qp_avg = 26;
    for (const uint32_t flags : {picture_top_field | picture_first_field, +picture_bottom_field}) {
        field.flags = flags;
        // Two fields of 500 bytes make 8000 bits, so 200 kbit/s at 25 Hz; one frame in 20 ms is a
        // speed of 50.
        stats_count_picture(stats, core, field, 500);
    }

    std::FILE* const file = std::tmpfile();
    ASSERT_TRUE(file);
    // The header comes once, before the first of the two progress lines; mode 0 writes the
    // summary.
    for (const int mode : {2, 2, 0}) stats_write(file, stats, core.settings, mode);
    std::string text(1000, '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    EXPECT_THAT(text, testing::StartsWith("Frames Speed BitRate(Desired)  FRate  YPSNR  UPSNR  VPSNR  OPSNR\n"
                                          "     1  50.0   200.0(    0.0) 25.000\n"
                                          "     1  50.0   200.0(    0.0) 25.000\n\n\nSummary information:\n"));
    EXPECT_THAT(text, testing::EndsWith("200.00 kbit/sec @ 25.000 Hz\nAverage QP              26.00\n"));
}

}  // namespace
}  // namespace quarnel
