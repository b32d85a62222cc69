// The two-pass options of Init: the talk with a statistics object, and the life of the statistics file.
#include <gmock/gmock.h>

#include <filesystem>
#include <optional>

#include "api/host.h"
#include "support/temp_file.h"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

// Plays the host's side of the statistics talk: it keeps the records in memory, answers the
// questions about them and notes the order in which they came.
struct statistics_object : output_stream {
    statistics_object() : output_stream{} {
        info = [](output_stream* object, uint32_t, uint32_t id, void* record, uint32_t size) {
            return static_cast<statistics_object*>(object)->answer(id, static_cast<uint8_t*>(record), size);
        };
    }

    uint32_t answer(uint32_t id, uint8_t* record, uint32_t size) {
        // Only writes that directly follow one another are merged, so the expected lists do not
        // depend on how many records a pass has. Any other id is noted each time it comes.
        if (id != H264Q_STATS_WRITE || calls.empty() || calls.back() != id) calls.push_back(id);
        const uint32_t stored = declared_size.value_or(static_cast<uint32_t>(data.size()));
        if (id == H264Q_STATS_DATA_SIZE) std::memcpy(record, &stored, sizeof stored);
        // Each read begins at the first byte of `data`, so the whole must be asked for in one
        // call.
        if (id == H264Q_STATS_READ) std::memcpy(record, data.data(), size);
        // A new pass replaces the records of the last one; without this they would be appended to
        // them.
        if (id == H264Q_STATS_BEGIN_PASS) data.clear();
        if (id == H264Q_STATS_WRITE) data.insert(data.end(), record, record + size);
        // Is 1, meaning no, only when asked for data while there is none. Every other call is
        // answered with 0.
        return id == H264Q_STATS_HAS_DATA && data.empty();
    }

    bytes data;
    std::optional<uint32_t> declared_size;  ///< claimed in place of that of `data`
    std::vector<uint32_t> calls;            ///< a run of records counts once
};

/// The statistics file is always in the working folder.
struct two_passes : testing::Test {
    // The members are initialised before this body runs, so `previous` has already taken the old
    // working folder when the current one changes.
    two_passes() {
        fs::create_directory(folder);
        fs::current_path(folder);
    }
    // Goes back first, so that the folder being deleted is no longer the working folder and later
    // tests start where this one did.
    ~two_passes() override {
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    const temp_file unique_name;
    const fs::path previous = fs::current_path();
    const fs::path folder = unique_name.path() + ".d";
    host h{rate_controlled_settings(2)};
    statistics_object object;
    // Converted to the base type once, since that is the type the callback takes and casts back
    // from.
    output_stream* const object_entry = &object;
};

TEST_F(two_passes, give_the_same_stream_through_an_object_and_through_the_file) {
    const bytes single_pass = h.encode(20);
    const bytes first = h.encode(20, H264Q_INIT_ANALYSIS_PASS, {object_entry});
    // `exchange` takes the list out and leaves it empty, so the next expectation sees the second
    // pass alone.
    EXPECT_THAT(std::exchange(object.calls, {}), ElementsAre(0x100007, 0x100001, 0x100004, 0x100003));
    const bytes second = h.encode(20, H264Q_INIT_ENCODING_PASS, {object_entry});
    EXPECT_THAT(std::exchange(object.calls, {}),
                ElementsAre(0x100002, 0x100009, 0x100005, 0x100003, 0x100007, 0x100001, 0x100004, 0x100003));
    // An empty stream would also differ from `first`, so the comparison below needs this check.
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);

    // The same option is used for both passes; the file decides. There is none at first, so this
    // run analyses and leaves one behind. The next run finds it, encodes with it and removes it.
    EXPECT_EQ(h.encode(20, H264Q_INIT_STATS_FILE), first);
    EXPECT_TRUE(fs::exists("avcstat.log"));
    EXPECT_EQ(h.encode(20, H264Q_INIT_STATS_FILE), second);
    EXPECT_FALSE(fs::exists("avcstat.log"));
    // One came from the run with the object and one from the run with the file.
    EXPECT_EQ(host::printed("H.264/AVC: analyzer pass ..."), 2);
    EXPECT_EQ(host::printed("H.264/AVC: encoder pass ..."), 2);

    // The same host encodes in a single pass again: nothing of the passes may linger in it, nor
    // may the object still be called.
    EXPECT_EQ(h.encode(20), single_pass);
    EXPECT_TRUE(object.calls.empty());
}

TEST_F(two_passes, repeat_the_second_pass_over_a_range_of_the_first) {
    // `later` covers the last 8 of the 20 pictures, 12 to 19.
    h264q_pass_range all{0, 20}, later{12, 8};
    const bytes single_pass = h.encode(8);
    EXPECT_EQ(h.encode(8, H264Q_INIT_PASS_RANGE, {&later}), single_pass);  // there has been no second pass

    h.encode(20, H264Q_INIT_ANALYSIS_PASS, {object_entry});
    const bytes second = h.encode(20, H264Q_INIT_ENCODING_PASS, {object_entry});
    // Emptied so that the last line can show that a range is served without asking the object
    // again.
    object.calls.clear();
    EXPECT_EQ(h.encode(20, H264Q_INIT_PASS_RANGE, {&all}), second);
    // Both runs encode the same 8 pictures; only the place in the first pass from which the
    // statistics are taken differs, and that must show in the stream.
    EXPECT_NE(h.encode(8, H264Q_INIT_PASS_RANGE, {&later}), h.encode(8, H264Q_INIT_PASS_RANGE, {&all}));
    EXPECT_TRUE(object.calls.empty());
}

// Passing the object without asking for a pass must leave the stream as it was and store no
// records, though two calls still reach the object.
TEST_F(two_passes, are_not_begun_by_an_object_alone) {
    const bytes single_pass = h.encode(3);
    EXPECT_EQ(h.encode(3, H264Q_INIT_STATS_OBJECT, {object_entry}), single_pass);
    EXPECT_THAT(object.calls, ElementsAre(0x100004, 0x100003));
    EXPECT_TRUE(object.data.empty());
}

TEST_F(two_passes, fall_back_to_an_analysis_without_usable_data) {
    EXPECT_FALSE(h.encode(5, H264Q_INIT_ENCODING_PASS, {object_entry}).empty());
    EXPECT_THAT(object.calls, ElementsAre(0x100002, 0x100007, 0x100001, 0x100004, 0x100003));
    EXPECT_EQ(host::printed("H.264/AVC Error: No meta data found for multipass. Starting analyzer pass ..."), 1);

    // The fallback above has filled the object with a complete analysis. One byte less makes it
    // unusable though not empty, which takes the other path and prints the other message.
    object.data.pop_back();
    EXPECT_FALSE(h.encode(5, H264Q_INIT_ENCODING_PASS, {object_entry}).empty());
    EXPECT_EQ(host::printed("H.264/AVC Warning: the first pass's statistics are unusable. Running an analyzer pass."),
              1);
}

TEST_F(two_passes, take_no_more_data_than_a_first_pass_can_have) {
    h.encode(5, H264Q_INIT_ANALYSIS_PASS, {object_entry});
    const bytes first_pass = object.data;
    object.calls.clear();
    // Only the claimed size is false; the stored records stay intact.
    object.declared_size = 0xFFFFFFFF;
    EXPECT_FALSE(h.encode(5, H264Q_INIT_ENCODING_PASS, {object_entry}).empty());
    // Unlike in a regular second pass, 0x100009 is not followed by 0x100005: the size is refused
    // before anything is read.
    EXPECT_THAT(object.calls, ElementsAre(0x100002, 0x100009, 0x100007, 0x100001, 0x100004, 0x100003));
    EXPECT_EQ(host::printed("H.264/AVC Error: the statistics object holds 4294967295 bytes, more than the 285212680 "
                            "of a first pass of 4194304 pictures."),
              1);
    EXPECT_EQ(object.data, first_pass);  // the analysis again
}

}  // namespace
}  // namespace quarnel::test
