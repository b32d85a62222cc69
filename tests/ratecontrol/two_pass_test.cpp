// Two passes through a file and through the host's buffers, and first-pass data that cannot be trusted.
#include <gtest/gtest.h>

#include <cstddef>

#include "ratecontrol/frame_record.h"
#include "ratecontrol/synthetic_encoder.h"
#include "support/temp_file.h"

namespace quarnel::test {
namespace {

using bytes = std::vector<uint8_t>;

// The statistics are these 8 bytes and then one record after another, so record n starts at
// header_size + n * sizeof(rc_frame_record). The tests below that cut or damage data rely on this.
constexpr size_t header_size = 8;

/// What a host's statistics object collects.
bytes first_pass(internal_settings settings, int frames) {
    // The settings hand the encoder plain pointers to record and size, so both are declared before
    // it and outlive it.
    std::array<uint8_t, 1024> record;
    uint32_t size = 0;
    settings.Pass = pass_analysis;
    settings.TwoPassOutRecord = record.data();
    settings.TwoPassOutSizeRef = &size;
    synthetic_encoder encoder(settings);
    bytes data;
    // Set before encode() so that no picture is missed. The lambda reads size afresh at each call,
    // as the number of bytes may differ from one picture to the next.
    encoder.after_picture = [&] { data.insert(data.end(), record.begin(), record.begin() + size); };
    encoder.encode(frames);
    return data;
}

// The settings only point into data: the vector has to stay alive and keep its size for as long as
// they are in use.
internal_settings second_pass(internal_settings settings, const bytes& data) {
    settings.Pass = pass_encoding;
    settings.TwoPassInBuffer = data.data();
    settings.TwoPassInSize = static_cast<uint32_t>(data.size());
    return settings;
}

// Sizes in coding order, filler included. Equal lists mean that two encoders came to the same size
// for each unit.
std::vector<int64_t> sizes(const synthetic_encoder& encoder) {
    std::vector<int64_t> result;
    for (const coded_unit& unit : encoder.units) result.push_back(unit.bits);
    return result;
}

TEST(two_pass, meets_the_bit_rate_closely) {
    // Each change is applied before the first pass, so both passes run with the same settings.
    const std::pair<const char*, void (*)(internal_settings&)> variants[] = {
        {"VBR", [](internal_settings&) {}},
        {"CBR", [](internal_settings& s) { s.RCMode = rc_mode_cbr; }},
        {"no HRD", [](internal_settings& s) { s.UseNalHRD = 0; }},
        {"fields", [](internal_settings& s) { s.InterlaceMode = interlace_fields; }},
    };
    for (const auto& [name, change] : variants) {
        internal_settings settings = synthetic_settings(rc_mode_vbr);
        change(settings);
        const bytes data = first_pass(settings, 480);
        synthetic_encoder encoder(second_pass(settings, data));
        encoder.encode(480);
        // Within 3 percent: at 600,000 bits a second, a mean from 582,000 to 618,000 passes.
        EXPECT_NEAR(encoder.mean_bit_rate() / settings.AvgBitrate, 1, 0.03) << name;
        // Without an HRD there is no buffer to keep to, so the check compares two empty strings.
        EXPECT_EQ(settings.UseNalHRD ? encoder.hrd_violation() : "", "") << name;
        EXPECT_TRUE(encoder.warnings.empty()) << name;
    }
}

TEST(two_pass, a_file_serves_like_the_hosts_object) {
    const temp_file file;
    internal_settings settings = synthetic_settings(rc_mode_vbr);
    settings.StatFile = file.path();
    // With StatFile set as well, one run fills both the file and the host's buffer, and the two
    // can be compared byte for byte.
    const bytes data = first_pass(settings, 48);
    EXPECT_EQ(file.bytes(), data);
    // 8 + 48 * 68 = 3272 bytes. The record size is written out here, so a change to the layout of
    // rc_frame_record fails this test. It is an assertion because the next check reads the first 8
    // bytes.
    ASSERT_EQ(data.size(), header_size + 48 * 68);
    EXPECT_EQ(bytes(data.begin(), data.begin() + header_size), (bytes{'A', 'V', 'C', 'S', 7, 0, 68, 0}));

    settings.Pass = pass_encoding;
    synthetic_encoder from_file(settings);
    synthetic_encoder from_host(second_pass(synthetic_settings(rc_mode_vbr), data));
    // Frame 1 is the B picture between I 0 and P 2. Its display time counts fields, two to a
    // frame, hence 2.
    const std::optional<first_pass_picture> frame = rc_first_pass_picture(from_file.rc, 1);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, picture_type::b);
    EXPECT_EQ(frame->display_time, 2u);
    // The second pass is longer than the first, and goes on without a plan.
    from_file.encode(96);
    from_host.encode(96);
    EXPECT_EQ(sizes(from_file), sizes(from_host));
    EXPECT_EQ(from_file.hrd_violation(), "");
}

TEST(two_pass, unusable_data_gives_a_warning_and_a_first_pass) {
    internal_settings settings = synthetic_settings(rc_mode_vbr);
    const bytes good = first_pass(settings, 24);
    settings.Pass = pass_analysis;
    synthetic_encoder analysis(settings);
    // The yardstick: a plain first pass, which each refused input has to reproduce unit for unit.
    analysis.encode(24);

    std::vector<bytes> cases;
    // The last of these ends after the P picture of frame 2, without frame 1.
    for (const size_t size : {size_t{3}, header_size, good.size() - 1, header_size + 2 * sizeof(rc_frame_record)}) {
        cases.emplace_back(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
    }
    // Works on a fresh copy of the good data, so each case has exactly one wrong byte.
    const auto damage = [&](size_t offset, uint8_t value) { cases.emplace_back(good)[offset] = value; };
    damage(0, 'X');
    damage(4, 6);
    // The sixth record in coding order (0, 2, 1, 4, 3, 6) is the P picture of frame 6. It lies
    // amid good records, so a look at the header or the first record alone would not find the
    // damage.
    const size_t record = header_size + 5 * sizeof(rc_frame_record);
    damage(record + offsetof(rc_frame_record, type_code), 4);
    damage(record + offsetof(rc_frame_record, la_class), 6);
    damage(record + offsetof(rc_frame_record, pic_struct), 9);
    damage(record + offsetof(rc_frame_record, flags), picture_top_field);
    // On a little-endian machine an offset of 2 or 3 reaches the high bytes of a field, so one
    // byte makes a huge value. In display_time below, 1 at offset 2 turns 12 into 65548.
    damage(record + offsetof(rc_frame_record, qp) + 3, 0x7F);
    damage(record + offsetof(rc_frame_record, frame_number) + 3, 0xFF);
    // Frame 0 has this number already, so it occurs twice.
    damage(record + offsetof(rc_frame_record, frame_number), 0);
    damage(record + offsetof(rc_frame_record, display_time) + 2, 1);
    damage(record + offsetof(rc_frame_record, ticks), 0);

    for (const bytes& data : cases) {
        // Names the failing case by its index: 0 to 3 are the shortened inputs, the damaged ones
        // follow.
        SCOPED_TRACE(&data - cases.data());
        synthetic_encoder encoder(second_pass(settings, data));
        // Counted before the first picture, so the data has to be judged on construction.
        EXPECT_EQ(encoder.warnings.size(), 1u);
        EXPECT_FALSE(rc_first_pass_picture(encoder.rc, 0));
        encoder.encode(24);
        EXPECT_EQ(sizes(encoder), sizes(analysis));
    }
}

TEST(two_pass, absurd_sizes_and_delays_cannot_break_the_stream) {
    const internal_settings settings = synthetic_settings(rc_mode_cbr);
    for (const uint8_t value : {0x00, 0xFF}) {
        bytes data = first_pass(settings, 24);
        for (size_t record = header_size; record < data.size(); record += sizeof(rc_frame_record)) {
            // Overwrites the bytes from cpb_removal_delay up to, but not including, detail. The
            // fields outside that range stay as the first pass wrote them.
            std::fill(&data[record + offsetof(rc_frame_record, cpb_removal_delay)],
                      &data[record + offsetof(rc_frame_record, detail)], value);
        }
        synthetic_encoder encoder(second_pass(settings, data));
        encoder.encode(24);
        EXPECT_EQ(encoder.hrd_violation(), "");
    }
}

TEST(two_pass, a_file_that_cannot_be_written_is_reported_once) {
    const temp_file not_a_folder;
    // Two ways to fail: a path below a regular file cannot be opened, while Linux opens /dev/full
    // and then fails each write for lack of space.
    for (const std::string& path : {not_a_folder.path() + "/statistics", std::string("/dev/full")}) {
        internal_settings settings = synthetic_settings(rc_mode_vbr);
        settings.Pass = pass_analysis;
        settings.StatFile = path;
        synthetic_encoder encoder(settings);
        encoder.encode(24);
        EXPECT_EQ(encoder.warnings.size(), 1u) << path;
    }
}

TEST(two_pass, skip_and_limit_select_records_and_end_the_writing) {
    const bytes data = first_pass(synthetic_settings(rc_mode_vbr), 48);
    // The file has a text beforehand, so either emptying it or adding to it would show at the end.
    const temp_file file("kept");
    internal_settings settings = second_pass(synthetic_settings(rc_mode_vbr), data);
    settings.StatFile = file.path();
    settings.TwoPassSkip = 2;
    settings.TwoPassLimit = 10;
    synthetic_encoder encoder(settings);
    // In coding order these are the frames 1, 4, 3, ... 9, 12.
    EXPECT_FALSE(rc_first_pass_picture(encoder.rc, 0));
    // A display time of 8 fields is frame 4, so number 2 means the frame two further on, in step
    // with TwoPassSkip. Number 0 would then be frame 2, whose record is among those skipped.
    EXPECT_EQ(rc_first_pass_picture(encoder.rc, 2).value().display_time, 8u);
    EXPECT_FALSE(rc_first_pass_picture(encoder.rc, 10));
    encoder.encode(24);
    EXPECT_EQ(file.text(), "kept");
}

TEST(two_pass, an_update_keeps_both_passes_going) {
    const temp_file file;
    const internal_settings faster = synthetic_settings(rc_mode_vbr, 900'000);
    // The order matters: the second round reads the file that the first one wrote.
    for (const int pass : {pass_analysis, pass_encoding}) {
        internal_settings settings = synthetic_settings(rc_mode_vbr);
        settings.Pass = pass;
        settings.StatFile = file.path();
        synthetic_encoder encoder(settings);
        encoder.encode(120);
        // This test sets neither Pass nor StatFile in faster, so the encoder has to keep its own
        // through the update.
        encoder.update(faster);
        encoder.encode(360);
        EXPECT_EQ(file.bytes().size(), header_size + 480 * sizeof(rc_frame_record));
        EXPECT_EQ(encoder.hrd_violation(), "");
        if (pass == pass_analysis) continue;
        EXPECT_TRUE(rc_first_pass_picture(encoder.rc, 479));
        // Leaves out the 120 units coded at the old rate. The rest has to average between 873,000
        // and 927,000.
        EXPECT_NEAR(encoder.mean_bit_rate(120) / faster.AvgBitrate, 1, 0.03);
    }
}

}  // namespace
}  // namespace quarnel::test
