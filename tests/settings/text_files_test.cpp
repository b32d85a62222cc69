// The configuration file, the two matrix files and the choice of scaling lists.
#include <gmock/gmock.h>

#include <set>
#include <sstream>

#include "settings/config_file.h"
#include "settings/matrix_files.h"
#include "support/temp_file.h"

namespace quarnel::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;

// Tests the text formats around the settings: the configuration file, the scaling and offset
// matrix files, and the scaling lists that result from them. The texts are built in code, with
// repeated supplying long runs of values, written to temporary files and read back through the
// library. The config helper bundles the three records that one configuration file fills, so a
// test can load, write and compare them as one.
std::string repeated(const std::string& text, int count) {
    std::string all;
    while (count-- > 0) all += text;
    return all;
}

struct config {
    internal_settings settings;
    input_description description;
    config_io_block io;

    int load(const temp_file& file) { return cfg_load_file(file.path().c_str(), settings, description, io); }
    // No count is passed, so the list has to end with a null pointer.
    int load(std::vector<const char*> strings) { return cfg_load_strings(strings.data(), settings, description, io); }
    int write(const temp_file& file) const { return cfg_write_file(file.path().c_str(), settings, description, io); }
    bool operator==(const config&) const = default;
};

TEST(ConfigFile, EveryKeyHasAFieldOfItsOwnAndReadsBack) {
    const temp_file defaults;
    ASSERT_EQ(config{}.write(defaults), result_ok);
    // Fixes the layout that the loop below cuts up: the key padded to 28 characters, then "= ",
    // then the value from column 30.
    EXPECT_THAT(defaults.text(), HasSubstr("\nWidth" + std::string(23, ' ') + "= 352\n"));

    std::string distinct;
    std::set<std::string> keys;
    std::istringstream lines(defaults.text());
    for (std::string line; std::getline(lines, line); distinct += line + '\n') {
        if (line[0] == '#') continue;
        keys.insert(line.substr(0, 28));
        // Gives each new key its own number, -1001 for the first. Two keys that shared a field
        // would both write back the later number, and the texts would differ.
        line = line.substr(0, 30) + std::to_string(-1000 - std::ssize(keys));
    }
    EXPECT_EQ(keys.size(), 124u);

    config loaded;
    const temp_file rewritten;
    ASSERT_EQ(loaded.load(temp_file(distinct)), result_ok);
    ASSERT_EQ(loaded.write(rewritten), result_ok);
    EXPECT_EQ(rewritten.text(), distinct);
    // Loads over the odd numbers, so a key that the reader skipped would keep its negative value
    // and fail the comparison.
    ASSERT_EQ(loaded.load(defaults), result_ok);
    EXPECT_TRUE(loaded == config{});
}

TEST(ConfigFile, WritesOnlyTextsThatReadBack) {
    config written;
    const temp_file file;
    for (const char* text : {"a b.yuv", "a,b\tc", "=", "Width"}) {
        written.io.SourceFileName = text;
        config loaded;
        ASSERT_EQ(written.write(file), result_ok);
        EXPECT_EQ(loaded.load(file), result_ok);
        EXPECT_TRUE(loaded == written) << text;
    }
    // Kept to show that a refused write leaves the existing file untouched.
    const std::string last_good_file = file.text();
    for (const char* text : {"a#b", "a\"b", "a\nb", "a>b"}) {
        written.settings.StatFile = text;
        EXPECT_EQ(written.write(file), result_failed) << text;
    }
    EXPECT_EQ(file.text(), last_good_file);
    EXPECT_EQ(cfg_write_file("", {}, {}, {}), result_failed);
}

// Words are split at blanks, so "Width=720" is a single word that sets nothing and still succeeds.
// Assignments before a fault stay in force: the row that ends in "Width =" fails with width 2. An
// unclosed quote swallows the rest, and a number too large is held at INT32_MAX. The limits are
// 60000 characters and 1000 words: three words plus 997 pass, plus 998 fail.
TEST(ConfigFile, Syntax) {
    const struct {
        std::string text;
        int result;
        int width;
    } cases[] = {
        {"", result_ok, 352},
        {"wIDTH = 720px", result_ok, 720},
        {"Width=720", result_ok, 352},
        {"Width 720", result_failed, 352},
        {"Width = abc", result_failed, 352},
        {"Width = 1, Width = 2\rWidth =", result_failed, 2},
        {"Other = 5 Width = 720 ; Width = 1\r\nWidth", result_ok, 720},
        {"StatFile = \"a # b\nWidth = 720", result_ok, 352},
        {"Width = 99999999999999999999999", result_ok, INT32_MAX},
        {"Width = 720" + std::string(60000 - 11, ' '), result_ok, 720},
        {"Width = 720" + std::string(60001 - 11, ' '), result_failed, 352},
        {"Width = 720" + repeated(" x", 997), result_ok, 720},
        {"Width = 720" + repeated(" x", 998), result_failed, 352},
    };
    for (const auto& c : cases) {
        config loaded;
        EXPECT_EQ(loaded.load(temp_file(c.text)), c.result) << c.text.substr(0, 50);
        EXPECT_EQ(loaded.description.width, c.width) << c.text.substr(0, 50);
    }
    config loaded;
    EXPECT_EQ(loaded.load(temp_file("StatFile = " + std::string(5000, 'x'))), result_ok);
    // An overlong text is cut to 1023 characters without an error.
    EXPECT_EQ(loaded.settings.StatFile.size(), 1023u);
    for (const char* unreadable : {"no such file", "."}) {
        EXPECT_EQ(cfg_load_file(unreadable, loaded.settings, loaded.description, loaded.io), result_failed);
    }
}

TEST(ConfigFile, StringsAreTokensAsTheyStand) {
    config loaded;
    EXPECT_EQ(loaded.load({"x", "SourceFileName", "=", "a b#.yuv", nullptr}), result_ok);
    EXPECT_EQ(loaded.io.SourceFileName, "a b#.yuv");
    // The missing value fails the call, but the height set before it stays.
    EXPECT_EQ(loaded.load({"Height", "=", "576", "Width", nullptr}), result_failed);
    EXPECT_EQ(loaded.description.height, 576);
}

TEST(MatrixFiles, OffsetsComeInZigZagOrder) {
    const temp_file file("INTER4X4_LUMA = 100, 200,-300# 7\r\n" + repeated("0 ", 13) + "INTER8X8_LUMA = 1 2 3" +
                         repeated(" 9", 61) + " end");
    rounding_offset_sets sets;
    ASSERT_EQ(qm_read_offsets_file(file.path(), sets), result_ok);
    // The third value, -300, lands at index 4, the start of the second row, as the zigzag scan
    // goes. The 7 after the # is a comment and does not count among the sixteen.
    EXPECT_THAT(sets.offsets4x4[2], ElementsAre(100, 200, 0, 0, -300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(sets.offsets8x8[2][8], 3);
}

// The 8x8 case fails for having 16 values instead of 64. The last case repeats a well-formed list
// 56 times: at 18 words each that makes 1008.
TEST(MatrixFiles, MalformedFilesFail) {
    const std::string values = repeated(" 20", 16);
    for (const std::string& text :
         {std::string("# nothing"), "INTRA4X4_CHROMAU =" + values, "INTRA4X4_LUMA_INTRA =" + values,
          "INTRA4X4_LUMA, =" + values, "INTRA4X4_LUMA" + values, "INTRA4X4_LUMA = x" + values,
          "INTRA8X8_LUMA =" + values, repeated("INTRA4X4_LUMA =" + values + '\n', 56)}) {
        scaling_lists lists;
        EXPECT_EQ(qm_read_scaling_file(temp_file(text).path(), lists), result_failed) << text.substr(0, 40);
    }
}

internal_settings with_matrices() {
    internal_settings s;
    s.UseScalingMatrix = 1;
    s.TransformType = transform_4x4_and_8x8;
    return s;
}

TEST(ScalingLists, AreWhatADecoderInfers) {
    EXPECT_THAT(seq_derive_scaling_lists({}).list_8x8, Each(Each(16)));
    const scaling_lists defaults = seq_derive_scaling_lists(with_matrices());
    EXPECT_THAT(defaults.list_4x4[2], ElementsAre(6, 13, 20, 28, 13, 20, 28, 32, 20, 28, 32, 37, 28, 32, 37, 42));

    const temp_file file("INTRA4X4_LUMA =" + repeated(" 999", 16) + " INaTRA4X4_CHROMAV = 0" + repeated(" 50", 15) +
                         " INTER4X4_CHROMAU = 1" + repeated(" 0", 15));
    internal_settings s = with_matrices();
    s.ScalingMatrixFile = file.path();
    const scaling_lists lists = seq_derive_scaling_lists(s);
    EXPECT_THAT(lists.present, ElementsAre(1, 0, 1, 0, 1, 0, 0, 0));
    std::array<uint8_t, 16> capped;
    // The 999s of the file are held at 255, the most a byte can store.
    capped.fill(255);
    capped[0] = 248;  // the DC weight keeps five significant bits
    // The file has no list 1, so it takes over list 0. Likewise list 5 below follows list 4, while
    // list 3, the first of the inter lists, falls back to the default.
    EXPECT_EQ(lists.list_4x4[1], capped);
    EXPECT_EQ(lists.list_4x4[2], defaults.list_4x4[2]);
    EXPECT_EQ(lists.list_4x4[3], defaults.list_4x4[3]);
    EXPECT_THAT(lists.list_4x4[5], ElementsAre(4, 2, 4, 2, 2, 2, 2, 2, 4, 2, 4, 2, 2, 2, 2, 2));

    // Entry 7 is the second 8x8 list, since the six 4x4 lists come first.
    s.scaling_matrix_data.present[7] = 1;
    s.scaling_matrix_data.list_8x8[1].fill(33);
    const scaling_lists from_settings = seq_derive_scaling_lists(s);
    EXPECT_EQ(from_settings.list_4x4, defaults.list_4x4) << "a list in the settings rules the file out";
    EXPECT_THAT(from_settings.list_8x8[1], Each(33));
}

}  // namespace
}  // namespace quarnel::test
