// The key table of the configuration file, its tokeniser, reader and writer.
#include "settings/config_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/text_file.h"

namespace quarnel {
namespace {

// Moves the engine settings, the input description and the host's block to and from text through
// one table that pairs each key name with a pointer to its field. A load cuts the text into
// tokens, then walks them as key, "=" and value, and stores straight through the pointers into the
// caller's records. A write binds the same table to copies and builds the whole text before it
// opens the output. Both directions share the token rules below, so a change to the tokeniser has
// to be matched in format_value.
constexpr size_t max_file_size = 60000;
// The reader cuts a text here and the writer refuses a longer one, so whatever is written comes
// back whole.
constexpr size_t max_text_length = 1023;
// Has to be at least as long as the longest key: format_file subtracts the name's length from it
// as an unsigned number, which would wrap. PreciseTimeMeasurement, with 22 letters, leaves 6
// blanks.
constexpr size_t key_column_width = 28;
constexpr size_t header_rule_length = 79;

// "=" is not among them, so it needs space around it: "Width=1920" is a single token that matches
// no key and is passed over.
constexpr std::string_view separators = " \t,";
constexpr std::string_view line_ends = "\n\r";
// These count in the middle of a word as well: "clip#1.yuv" gives the token "clip", and the rest
// of the line is dropped.
constexpr std::string_view comment_marks = "#;|>";

// The pointer type held by the variant decides how a value is parsed and printed. The pointers own
// nothing, so a table is good only while the three records it was bound to are alive.
struct cfg_key {
    std::string_view name;
    std::variant<int32_t*, std::string*> field;
};

using cfg_table = std::array<cfg_key, 124>;

/// In the order in which the writer lists the keys.
// NOLINTNEXTLINE(readability-function-size): one table
cfg_table bind_keys(internal_settings& s, input_description& description, config_io_block& io) {
    // The size in cfg_table has to follow this list. One row too many does not compile, but a
    // missing row leaves an entry with an empty name and a null number pointer, which format_value
    // would dereference.
    return {{
        {"SourceFileName", &io.SourceFileName},
        {"TargetFileName", &io.TargetFileName},
        {"ReconstFileName", &io.ReconstFileName},
        {"ConfigFileName", &io.ConfigFileName},
        {"StatFileName", &io.StatFileName},
        {"StartFrame", &io.StartFrame},
        {"FramesCount", &io.FramesCount},
        {"Width", &description.width},
        {"Height", &description.height},
        {"ColorSpace", &description.color_space},
        {"VideoType", &s.VideoType},
        {"Profile", &s.Profile},
        {"Level", &s.Level},
        {"ChromaFormat", &s.ChromaFormat},
        {"EntropyMode", &s.EntropyMode},
        {"TransformType", &s.TransformType},
        {"LosslessCompression", &s.LosslessCompression},
        {"BitDepthLuma", &s.BitDepthLuma},
        {"BitDepthChroma", &s.BitDepthChroma},
        {"InterlaceMode", &s.InterlaceMode},
        {"TopFieldFirst", &s.TopFieldFirst},
        {"SliceMode", &s.SliceMode},
        {"SliceArgument", &s.SliceArgument},
        {"MaxIntraPeriod", &s.MaxIntraPeriod},
        {"MinIntraPeriod", &s.MinIntraPeriod},
        {"BFramesCount", &s.BFramesCount},
        {"BFramesReference", &s.BFramesReference},
        {"PyramidCoding", &s.PyramidCoding},
        {"EnableSCD", &s.EnableSCD},
        {"AdaptiveB", &s.AdaptiveB},
        {"IDRPeriod", &s.IDRPeriod},
        {"RCMode", &s.RCMode},
        {"QuantI", &s.QuantI},
        {"QuantP", &s.QuantP},
        {"QuantB", &s.QuantB},
        {"QuantMin", &s.QuantMin},
        {"QuantMax", &s.QuantMax},
        {"CbOffset", &s.CbOffset},
        {"CrOffset", &s.CrOffset},
        {"AvgBitrate", &s.AvgBitrate},
        {"UseNalHRD", &s.UseNalHRD},
        {"UseVclHRD", &s.UseVclHRD},
        {"HssRate", &s.HssRate},
        {"CpbSize", &s.CpbSize},
        {"CpbFullness", &s.CpbFullness},
        {"CpbFullnessTarget", &s.CpbFullnessTarget},
        {"CpbFullnessUnits", &s.CpbFullnessUnits},
        {"CpbRemovalDelay", &s.CpbRemovalDelay},
        {"MaskingStrengthLuma", &s.MaskingStrengthLuma},
        {"MaskingStrengthContr", &s.MaskingStrengthContr},
        {"MaskingStrengthCplx", &s.MaskingStrengthCplx},
        {"StatFile", &s.StatFile},
        {"Pass", &s.Pass},
        {"EnableME", &s.EnableME},
        {"SubPelMode", &s.SubPelMode},
        {"SubBlockMode", &s.SubBlockMode},
        {"WeightedPred", &s.WeightedPred},
        {"WeightedBiPred", &s.WeightedBiPred},
        {"NumRefFrames", &s.NumRefFrames},
        {"SearchRange", &s.SearchRange},
        {"OutOfPicMVs", &s.OutOfPicMVs},
        {"ConstrainedME", &s.ConstrainedME},
        {"EnableIntra_16x16", &s.EnableIntra_16x16},
        {"EnableIntra_8x8", &s.EnableIntra_8x8},
        {"EnableIntra_4x4", &s.EnableIntra_4x4},
        {"EnableIntra_PCM", &s.EnableIntra_PCM},
        {"EnableInter_16x16", &s.EnableInter_16x16},
        {"EnableInter_8x8", &s.EnableInter_8x8},
        {"EnableInter_4x4", &s.EnableInter_4x4},
        {"EnableInter_PCM", &s.EnableInter_PCM},
        {"DeblockMode", &s.DeblockMode},
        {"AlphaC0Offset", &s.AlphaC0Offset},
        {"BetaOffset", &s.BetaOffset},
        {"AdaptiveStrength", &s.AdaptiveStrength},
        {"UseScalingMatrix", &s.UseScalingMatrix},
        {"ScalingMatrixFile", &s.ScalingMatrixFile},
        {"UseOffsetsMatrix", &s.UseOffsetsMatrix},
        {"OffsetsMatrixFile", &s.OffsetsMatrixFile},
        {"RDOMode", &s.RDOMode},
        {"HadamardTransform", &s.HadamardTransform},
        {"FastIntraDecision", &s.FastIntraDecision},
        {"FastInterDecision", &s.FastInterDecision},
        {"FastMRME", &s.FastMRME},
        {"FastSBME", &s.FastSBME},
        {"QuantOptimization", &s.QuantOptimization},
        {"GrainOptimization", &s.GrainOptimization},
        {"FGOStrength", &s.FGOStrength},
        {"Lambda", &s.Lambda},
        {"DenoiseStrengthY", &s.DenoiseStrengthY},
        {"DenoiseStrengthC", &s.DenoiseStrengthC},
        {"BlackLevel", &s.BlackLevel},
        {"VUIFlags", &s.VUIFlags},
        {"SAR_IDC", &s.SAR_IDC},
        {"SAR_Width", &s.SAR_Width},
        {"SAR_Height", &s.SAR_Height},
        {"PAR_Width", &s.PAR_Width},
        {"PAR_Height", &s.PAR_Height},
        {"TimeScale", &s.TimeScale},
        {"NumUnitsInTick", &s.NumUnitsInTick},
        {"AuxFormatIdc", &s.AuxFormatIdc},
        {"BitDepthAux", &s.BitDepthAux},
        {"AlphaIncrFlag", &s.AlphaIncrFlag},
        {"AlphaOpaqueValue", &s.AlphaOpaqueValue},
        {"AlphaTransparentValue", &s.AlphaTransparentValue},
        {"StreamType", &s.StreamType},
        {"AnnexB", &s.AnnexB},
        {"WriteAUD", &s.WriteAUD},
        {"WriteEOS", &s.WriteEOS},
        {"WriteTS", &s.WriteTS},
        {"WriteSingleSEI", &s.WriteSingleSEI},
        {"WriteSPS", &s.WriteSPS},
        {"WritePPS", &s.WritePPS},
        {"Log2MaxPOC", &s.Log2MaxPOC},
        {"Log2MaxFrameNum", &s.Log2MaxFrameNum},
        {"FrameMBsMode", &s.FrameMBsMode},
        {"PicNumOffset", &s.PicNumOffset},
        {"AIRMode", &s.AIRMode},
        {"CpuOpt", &s.CpuOpt},
        {"NumThreads", &s.NumThreads},
        {"LiveMode", &s.LiveMode},
        {"Buffering", &s.Buffering},
        {"CalcQuality", &s.CalcQuality},
        {"PrintProgress", &s.PrintProgress},
        {"PreciseTimeMeasurement", &s.PreciseTimeMeasurement},
    }};
}

bool cfg_char_in_set(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

/// Line ends and comments end a token even inside quotes, which stay open. Stops once there are too many tokens.
std::vector<std::string> cfg_tokenise(std::string_view text) {
    std::vector<std::string> tokens;
    bool in_token = false;
    bool in_quotes = false;
    // The bound lets the count reach max_file_tokens + 1, so the caller can tell a text with too
    // many tokens from one that just fits.
    for (size_t i = 0; i < text.size() && tokens.size() <= max_file_tokens; ++i) {
        const char c = text[i];
        if (cfg_char_in_set(c, line_ends) || (!in_quotes && cfg_char_in_set(c, separators))) {
            // Clearing the flag is all it takes to end a token; the next ordinary character opens
            // a new one. A run of separators therefore yields no empty tokens.
            in_token = false;
        } else if (cfg_char_in_set(c, comment_marks)) {
            in_token = false;
            // Stops on the line end, which the loop then steps over. Without the min, a comment on
            // the last line would set i to npos, and ++i would wrap to 0 and read the text again
            // from the start.
            i = std::min(text.find_first_of(line_ends, i), text.size());
        } else if (c == '"') {
            // An opening quote starts a token at once, so a bare pair of quotes gives an empty
            // value. Quotes also split words: ab"cd"ef becomes the three tokens ab, cd and ef.
            // There is no escape for a quote.
            in_token = in_quotes = !in_quotes;
            if (in_quotes) tokens.emplace_back();
        } else {
            if (!in_token) tokens.emplace_back();
            in_token = true;
            tokens.back() += c;
        }
    }
    return tokens;
}

/// Not std::tolower, which follows the host's locale.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A linear search that ignores the case of ASCII letters. The four-iterator std::equal also
// compares lengths, so "Quant" does not match "QuantI". The result points into `table` and must
// not outlive it.
const cfg_key* cfg_find_key(std::string_view name, const cfg_table& table) {
    const auto same_letter = [](char a, char b) { return ascii_lower(a) == ascii_lower(b); };
    for (const cfg_key& key : table) {
        if (std::equal(name.begin(), name.end(), key.name.begin(), key.name.end(), same_letter)) return &key;
    }
    return nullptr;
}

// A text is cut to fit and cannot fail. A number field keeps its old value when leading_integer
// finds no number, and the false returned here ends the load.
bool store_value(const cfg_key& key, const std::string& token) {
    if (std::string* const* text = std::get_if<std::string*>(&key.field)) {
        **text = token.substr(0, max_text_length);
        return true;
    }
    const std::optional<int32_t> number = leading_integer(token.c_str());
    if (number) *std::get<int32_t*>(key.field) = *number;
    return number.has_value();
}

/// Passes over what is no key. The last `ignored_tail` tokens are not looked up.
int load_tokens(std::span<const std::string> tokens, size_t ignored_tail, const cfg_table& table) {
    // The tail is only kept from being a key; it can still be a value. With a tail of 1, "Width =
    // 1920" at the end of a file is stored, while a lone "Width" there is passed over. With a tail
    // of 0 that lone key is a failure.
    while (tokens.size() > ignored_tail) {
        const cfg_key* key = cfg_find_key(tokens[0], table);
        if (key && (tokens.size() < 3 || tokens[1] != "=" || !store_value(*key, tokens[2]))) return result_failed;
        // A key has been shown to have its three tokens by now, so the span cannot be overrun. An
        // unknown word is dropped alone: "Foo = 5" goes by in three steps.
        tokens = tokens.subspan(key ? 3 : 1);
    }
    return result_ok;
}

/// The value as a token that reads back the same; nothing when the syntax cannot carry it.
std::optional<std::string> format_value(const cfg_key& key) {
    if (int32_t* const* number = std::get_if<int32_t*>(&key.field)) return std::to_string(**number);
    const std::string& text = *std::get<std::string*>(key.field);
    // Line ends and comment marks cut a token even inside quotes, and a quote cannot be escaped,
    // so quoting would not save a text that holds one of these.
    const auto ends_any_token = [](char c) {
        return c == '\0' || c == '"' || cfg_char_in_set(c, line_ends) || cfg_char_in_set(c, comment_marks);
    };
    if (text.size() > max_text_length || std::any_of(text.begin(), text.end(), ends_any_token)) return std::nullopt;
    // An empty text must be quoted, or it would leave no token and the next key would be read as
    // its value: after a bare "StatFile =" the field would receive "Pass".
    const bool needs_quotes = text.empty() || text.find_first_of(separators) != std::string::npos;
    return needs_quotes ? '"' + text + '"' : text;
}

// Takes copies because bind_keys needs writable fields, while cfg_write_file holds const records.
std::optional<std::string> format_file(internal_settings settings, input_description description, config_io_block io) {
    const std::string rule(header_rule_length, '#');
    // The heading consists of comment lines, which the tokeniser skips.
    std::string text = rule + "\n# Encoder settings and input data\n" + rule + '\n';
    for (const cfg_key& key : bind_keys(settings, description, io)) {
        const std::optional<std::string> value = format_value(key);
        // One value that cannot be carried gives up the whole text, so no file is written with a
        // key left out.
        if (!value) return std::nullopt;
        text.append(key.name).append(key_column_width - key.name.size(), ' ').append("= ").append(*value) += '\n';
    }
    return text;
}

}  // namespace

int cfg_load_file(const char* file_name, internal_settings& settings, input_description& description,
                  config_io_block& io) {
    const std::optional<std::string> text = cfg_read_file(file_name, max_file_size);
    if (!text) return result_failed;
    const std::vector<std::string> tokens = cfg_tokenise(*text);
    // Checked before the first store, so a file with too many tokens changes no field.
    if (tokens.size() > max_file_tokens) return result_failed;
    return load_tokens(tokens, 1, bind_keys(settings, description, io));
}

// No tokeniser runs here, so quotes and comment marks are ordinary characters of a value. Key, "="
// and value must be three entries. A list that holds just the null pointer is result_ok and
// changes nothing.
int cfg_load_strings(const char* const* strings, internal_settings& settings, input_description& description,
                     config_io_block& io) {
    if (!strings) return result_failed;
    std::vector<std::string> tokens;
    for (; *strings; ++strings) tokens.emplace_back(*strings);
    return load_tokens(tokens, 0, bind_keys(settings, description, io));
}

int cfg_write_file(const char* file_name, const internal_settings& settings, const input_description& description,
                   const config_io_block& io) {
    const std::optional<std::string> text = format_file(settings, description, io);
    if (!file_name || !text) return result_failed;
    std::ofstream file(file_name);
    file << *text;
    // Buffered text may reach the file only now, so the stream is tested after the close; a test
    // before it could miss a failed write. A failed open shows in the same test.
    file.close();
    return file ? result_ok : result_failed;
}

}  // namespace quarnel
