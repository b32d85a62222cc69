// One tokeniser and one group parser serve both matrix files; they differ in their names and in what they store.
#include "settings/matrix_files.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "base/h264_tables.h"
#include "settings/text_file.h"

namespace quarnel {
namespace {

// Reads a whole text file, cuts it into tokens and walks them once as groups, handing each number
// to a callback that the two public readers supply. The place of a name in its table is the list
// index that the callback gets, so the order of the names is tied to the layout of the structures
// being filled. Numbers are stored while the parse is still running, and for that reason a late
// error cannot undo earlier ones.
constexpr size_t max_file_size = 1 << 20;

// In the order of the lists that they fill, the 8x8 ones last. Existing files rely on the spelling of "INaTRA".
constexpr std::string_view scaling_list_names[] = {"INTRA4X4_LUMA", "INaTRA4X4_CHROMAU", "INaTRA4X4_CHROMAV",
                                                   "INTER4X4_LUMA", "INTER4X4_CHROMAU",  "INTER4X4_CHROMAV",
                                                   "INTRA8X8_LUMA", "INTER8X8_LUMA"};
// The place of a name is 3 * component + situation: INTRA4X4_CHROMAU_INTER stands at 4 = 3 * 1 +
// 1.
constexpr std::string_view offset_set_names[] = {"INTRA4X4_LUMA_INTRA",    "INTRA4X4_LUMA_INTER",    "INTER4X4_LUMA",
                                                 "INTRA4X4_CHROMAU_INTRA", "INTRA4X4_CHROMAU_INTER", "INTER4X4_CHROMAU",
                                                 "INTRA4X4_CHROMAV_INTRA", "INTRA4X4_CHROMAV_INTER", "INTER4X4_CHROMAV",
                                                 "INTRA8X8_LUMA_INTRA",    "INTRA8X8_LUMA_INTER",    "INTER8X8_LUMA"};
constexpr int first_8x8_offset_set = 9;

/// A comma ends a token but stays part of it. Stops once there are too many tokens.
std::vector<std::string> tokenise(std::string_view text) {
    std::vector<std::string> tokens;
    bool in_token = false;
    // The limit may be passed by one token, which is how the caller tells a file that is too long
    // from one that just fits.
    for (size_t i = 0; i < text.size() && tokens.size() <= max_file_tokens; ++i) {
        const char c = text[i];
        // Moves to the newline, or to the end of the text if there is none. c still holds '#', so
        // the next test closes the open token: "12#x" gives "12".
        if (c == '#') i = std::min(text.find('\n', i), text.size());
        if (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            in_token = false;
            continue;
        }
        // "1,2", "1 , 2" and "1,,2" all give two tokens, because a comma outside a token is
        // dropped.
        if (!in_token && c == ',') continue;
        if (!in_token) tokens.emplace_back();
        tokens.back() += c;
        in_token = c != ',';
    }
    return tokens;
}

/// Calls store(list, position, value) for every value, in the order of the file.
template <typename Store>
int read_groups(const std::string& file_name, std::span<const std::string_view> names, int first_8x8, Store store) {
    const std::vector<std::string> tokens = tokenise(cfg_read_file(file_name.c_str(), max_file_size).value_or(""));
    if (tokens.empty() || tokens.size() > max_file_tokens) return result_failed;

    // The condition covers both reads below, the name and the "=". Only the numbers need a check
    // of their own.
    for (size_t next = 0; next + 1 < tokens.size();) {
        const auto name = std::find(names.begin(), names.end(), tokens[next++]);
        if (name == names.end() || tokens[next++] != "=") return result_failed;
        const int list = static_cast<int>(name - names.begin());
        for (int position = 0; position < (list < first_8x8 ? 16 : 64); ++position) {
            if (next == tokens.size()) return result_failed;
            const std::optional<int32_t> value = leading_integer(tokens[next++].c_str());
            if (!value) return result_failed;
            store(list, position, *value);
        }
    }
    return result_ok;
}

}  // namespace

int qm_read_scaling_file(const std::string& file_name, scaling_lists& lists) {
    if (std::find(lists.present.begin(), lists.present.end(), true) != lists.present.end()) return result_failed;
    return read_groups(file_name, scaling_list_names, first_8x8_scaling_list,
                       [&](int list, int position, int32_t value) {
                           // A leading 0 selects the default list; the remaining numbers must
                           // still be there and parse, but are not stored. A 0 further on is an
                           // ordinary value and is clamped to 1, just as 300 becomes 255.
                           if (position == 0) {
                               lists.present[list] = true;
                               lists.use_default[list] = value == 0;
                           }
                           if (!lists.use_default[list])
                               lists.list(list)[position] = static_cast<uint8_t>(std::clamp(value, 1, 255));
                       });
}

int qm_read_offsets_file(const std::string& file_name, rounding_offset_sets& offsets) {
    return read_groups(file_name, offset_set_names, first_8x8_offset_set, [&](int set, int position, int32_t value) {
        // The file lists offsets in zigzag order and the arrays are in raster order: position 2 of
        // a 4x4 group goes to index 4, the start of the second row.
        if (set < first_8x8_offset_set) {
            offsets.offsets4x4[set][zigzag_scan_4x4[position]] = value;
        } else {
            offsets.offsets8x8[set - first_8x8_offset_set][zigzag_scan_8x8[position]] = value;
        }
    });
}

}  // namespace quarnel
