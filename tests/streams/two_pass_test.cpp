// Two passes, through the statistics file and through a host's statistics object.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "streams/rate_case.h"
#include "support/statistics_object.h"
#include "support/temp_file.h"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;
using S = enc_settings;
using testing::HasSubstr;

// A relative name, so it means the file in whatever folder the fixture has made current.
constexpr const char* statistics_file = "avcstat.log";
// The statistics are one header and then one record for each coded picture: 16 pictures take 8 +
// 68 * 16 = 1096 bytes.
constexpr size_t header_bytes = 8;
constexpr size_t record_bytes = 68;

/// The statistics file lies in the current folder, so every test gets one of its own.
class TwoPasses : public testing::Test {
protected:
    // The members are initialized before this body runs, so previous_ already holds the folder
    // from before the change.
    TwoPasses() {
        fs::create_directory(folder_);
        fs::current_path(folder_);
    }
    // Leaves the folder before deleting it, since some platforms refuse to remove the current
    // folder.
    ~TwoPasses() override {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    /// Easy pictures and then hard ones: only a second pass can know.
    encoding run_pass(uint32_t options) {
        // The same object serves all passes of a test, so an encoding pass finds what the analysis
        // pass before it left there.
        void* values[] = {&object.calls};
        // Discards older messages, so that a take_messages() after this pass hears nothing from
        // the passes before.
        take_messages();
        test_encoder encoder(settings, options, values);
        // Each half is frames / 2, so frames must be even, or one picture would be missing.
        encoder.put(content::fade, frames / 2);
        // An empty function means no update. Otherwise the settings change between the easy half
        // and the hard one.
        if (update) {
            const enc_settings updated = changed(settings, {update});
            EXPECT_EQ(h264QuarnelUpdateSettings(encoder.instance(), &updated), H264Q_OK);
        }
        encoder.put(content::moving, frames / 2);
        return encoder.finish();
    }

    enc_settings settings = rate_settings_with({vbr(usual_bit_rate)});
    int frames = 100;
    setting_change update;
    statistics_object object;

private:
    // The order of these members matters: folder_ is derived from name_, and previous_ must be
    // read before the constructor changes folders.
    const temp_file name_;
    const fs::path folder_ = name_.path() + ".folder";
    const fs::path previous_ = fs::current_path();
};

// A file that does not exist yields an empty vector, not an error.
std::vector<uint8_t> file_bytes() {
    std::ifstream file(statistics_file, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST_F(TwoPasses, MeetTheRateAlikeThroughTheFileAndTheObject) {
    const setting_change variants[] = {vbr(usual_bit_rate), field_pictures,
                                       all_of({vbr(usual_bit_rate), pulldown(H264Q_PULLDOWN_32), mbaff_frames})};
    for (const setting_change& variant : variants) {
        SCOPED_TRACE(&variant - variants);
        settings = rate_settings_with({variant});
        const encoding first = run_pass(H264Q_INIT_STATS_FILE);
        // The option H264Q_INIT_STATS_FILE names no pass: without a file in the folder it ran a
        // first pass, which the analysis pass into the object must match byte for byte.
        EXPECT_TRUE(run_pass(H264Q_INIT_ANALYSIS_PASS).stream == first.stream);
        EXPECT_EQ(object.data.size(), header_bytes + record_bytes * first.pictures.size());
        EXPECT_TRUE(file_bytes() == object.data);

        // The file now exists, so the same option runs the second pass and removes the file
        // afterwards. That also lets the next variant begin with a first pass.
        const encoding second = run_pass(H264Q_INIT_STATS_FILE);
        EXPECT_FALSE(fs::exists(statistics_file));
        EXPECT_TRUE(run_pass(H264Q_INIT_ENCODING_PASS).stream == second.stream);
        EXPECT_EQ(take_messages(), "");
        EXPECT_EQ(second.picture_types(), first.picture_types());

        expect_sound_stream(second);
        EXPECT_NEAR(bit_rate_of(second, settings.frame_rate) / usual_bit_rate, 1, 0.03);
    }
}

TEST_F(TwoPasses, GoOnAcrossAnUpdate) {
    const encoding first = run_pass(H264Q_INIT_STATS_FILE);
    // The comma operator runs the analysis pass first and drops its stream, then keeps that of the
    // encoding pass. Both run before update is set, as the measure for the size below.
    const encoding planned = (run_pass(H264Q_INIT_ANALYSIS_PASS), run_pass(H264Q_INIT_ENCODING_PASS));

    // Without the plan the shorter mini-GOPs of the first pass would not be repeated.
    update = all_of({b_pictures(3), vbr(usual_bit_rate / 2)});
    const encoding second = run_pass(H264Q_INIT_STATS_FILE);
    EXPECT_EQ(second.picture_types(), first.picture_types());
    // Half the rate for half the pictures would give about 75 percent if the bits were spread
    // evenly. The bound of 90 percent leaves room for an uneven plan.
    EXPECT_LT(second.stream.size(), planned.stream.size() * 9 / 10);
    EXPECT_FALSE(fs::exists(statistics_file));
    expect_sound_stream(second);

    // With the file gone this is a first pass again, now with the update. The size shows that the
    // update neither restarts nor shortens the records: 8 + 68 * 100 = 6808 bytes.
    run_pass(H264Q_INIT_STATS_FILE);
    EXPECT_EQ(file_bytes().size(), header_bytes + record_bytes * frames);
}

TEST_F(TwoPasses, FallBackOnUnusableData) {
    frames = 16;
    run_pass(H264Q_INIT_ANALYSIS_PASS);
    const std::vector<uint8_t> good = object.data;
    const std::function<void(std::vector<uint8_t>&)> damages[] = {
        [](auto& data) { data.pop_back(); }, [](auto& data) { data[0] = 'X'; },
        [](auto& data) { data[header_bytes + record_bytes] = 4; },          // picture type
        [](auto& data) { data[header_bytes + record_bytes + 23] = 0x7F; },  // frame number
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(&damage - damages);
        // The assignment restores the good data and returns a reference to it, so each damage is
        // done to a fresh copy inside the object.
        damage(object.data = good);
        const encoding coded = run_pass(H264Q_INIT_ENCODING_PASS);
        EXPECT_THAT(take_messages(), HasSubstr("statistics are unusable"));
        // The first damage cut the data to 1095 bytes, so a size of 1096 shows that the pass has
        // stored statistics anew.
        EXPECT_EQ(object.data.size(), good.size());
        if (&damage == damages) expect_sound_stream(coded);
    }
}

TEST_F(TwoPasses, RefuseAFileLongerThanAnyFirstPass) {
    frames = 16;
    settings.use_worker_thread = 0;  // take_messages() hears this thread only
    run_pass(H264Q_INIT_STATS_FILE);
    // Sparse, so a record more than the longest first pass costs no disk. Unbounded, a pipe could fill the memory.
    fs::resize_file(statistics_file, header_bytes + record_bytes * ((uintmax_t{1} << 22) + 1));
    expect_sound_stream(run_pass(H264Q_INIT_STATS_FILE));
    EXPECT_THAT(take_messages(), HasSubstr("more than the 4194304 pictures of the longest first pass"));
}

// The plan covers 16 pictures and the second pass codes 50, so 34 have no record. The contents
// disagree too: hard pictures begin at the 9th in the plan and at the 26th here.
TEST_F(TwoPasses, OutliveAFirstPassThatWasTooShort) {
    frames = 16;
    run_pass(H264Q_INIT_ANALYSIS_PASS);
    frames = 50;
    expect_sound_stream(run_pass(H264Q_INIT_ENCODING_PASS));
}

TEST_F(TwoPasses, ReportAFileThatCannotBeWritten) {
    frames = 4;
    settings.use_worker_thread = 0;  // take_messages() hears this thread only
    // A folder of the same name makes opening the file for writing fail, whatever permissions the
    // test runs with.
    fs::create_directory(statistics_file);
    // The failure costs the statistics, not the encoding: all four frames still come out.
    EXPECT_EQ(run_pass(H264Q_INIT_STATS_FILE).frames.size(), 4u);
    EXPECT_THAT(take_messages(), HasSubstr("cannot be written"));
}

}  // namespace
}  // namespace quarnel::test
