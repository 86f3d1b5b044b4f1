/*
 * Checks the language table, the rules that pick a model and its language, the settings-backed
 * page address and the defaults and identity of a track, all without loading a speech model. Most
 * tests run a table of inputs against expected results and name the failing row through a trace or
 * a message. The environment is altered only in the address test, which works in a temporary data
 * folder; the default-model rule is tested through the function that takes the variable's value as
 * an argument.
 */
#include "transcription/transcription.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarkel::transcription {
namespace {

TEST(Languages, TableHoldsTheModelFamilysHundredLanguagesInItsOrder) {
    // Typed out from the family's published table, in its order.
    const std::string expected_order =
        "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr bg lt "
        "la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc "
        "ka be tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su yue";
    // Codes are joined by single blanks, with none before the first, so one string comparison
    // covers both content and order; the set beside it shows a repeated code as a size below 100.
    std::string order;
    std::set<std::string_view> codes;
    for (const Language& language : LANGUAGES) {
        order += (order.empty() ? "" : " ") + std::string(language.code);
        codes.insert(language.code);
    }
    EXPECT_EQ(order, expected_order);
    EXPECT_EQ(codes.size(), 100u) << "codes are unique";

    // An unknown code yields an empty view, which equals no expected name, so a missing entry
    // fails the comparison below.
    auto name_of = [](std::string_view code) -> std::string_view {
        for (const Language& language : LANGUAGES)
            if (language.code == code) return language.name;
        return {};
    };
    // The order string above holds codes alone, so these pairs are what ties codes to names here.
    const std::vector<std::pair<std::string_view, std::string_view>> names = {
        {"en", "English"},        {"jw", "Javanese"}, {"haw", "Hawaiian"}, {"yue", "Cantonese"},
        {"ht", "Haitian Creole"}, {"my", "Myanmar"},  {"nn", "Nynorsk"},   {"zh", "Chinese"},
    };
    for (const auto& [code, name] : names) EXPECT_EQ(name_of(code), name) << code;
}

TEST(Languages, ResolveTakesACodeOrAnEnglishNameInAnyCase) {
    struct Row {
        std::optional<std::string> text;
        std::optional<std::string> code;
    };
    // The French name written with its cedilla is split into two literals because a hex escape
    // takes in every hex digit after it: the "a" of "ais" would otherwise become part of the
    // escape.
    const std::vector<Row> rows = {
        {"fr", "fr"},
        {"French", "fr"},
        {" FR ", "fr"},
        {"FRENCH", "fr"},
        {"\tde\n", "de"},
        {"HAW", "haw"},
        {"haitian creole", "ht"},
        {"Cantonese", "yue"},
        {"Javanese", "jw"},
        {"jv", std::nullopt},               // the ISO code is not the table's
        {"Haitian  Creole", std::nullopt},  // inner blanks are not folded
        {"Fren", std::nullopt},             // names match whole
        {"en-US", std::nullopt},
        {"Fran\xc3\xa7"
         "ais",
         std::nullopt},  // names are the English ones
        {"xx", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.value_or("<none>"));
        EXPECT_EQ(resolve_language(row.text), row.code);
    }
}

TEST(Languages, EnglishOnlyModelsAlwaysTranscribeEnglish) {
    // The suffix needs its dot, so "en" alone is not English-only, while the "distil-" prefix
    // decides by itself, whatever follows it.
    const std::vector<std::pair<std::optional<std::string>, bool>> english_only = {
        {"tiny.en", true},
        {"TINY.EN", true},
        {"Small.En", true},
        {"distil-large-v3", true},
        {"DISTIL-large-v3", true},
        {"large-v3", false},
        {"small", false},
        {"en", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [model, expected] : english_only)
        EXPECT_EQ(is_english_only(model), expected) << model.value_or("<none>");

    struct Row {
        std::optional<std::string> model;
        std::optional<std::string> language;
        std::string effective;
    };
    // An English-only model overrides the requested language, so "small.en" with "fr" gives "en";
    // the default steps in only for a missing or empty language.
    const std::vector<Row> rows = {
        {"small.en", "fr", "en"},      {"distil-large-v3", "de", "en"}, {"small", "fr", "fr"}, {"small", "", "en"},
        {"small", std::nullopt, "en"}, {"small", "xx", "xx"},  // not checked against the table
        {std::nullopt, "fr", "fr"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model.value_or("<none>") + " / " + row.language.value_or("<none>"));
        EXPECT_EQ(effective_language(row.model, row.language), row.effective);
    }
}

TEST(DefaultModel, ComesFromTheEnvironmentStrippedWithSmallAsFallback) {
    // Stripping comes before the blank test, so "  \t" falls back to "small"; "Large-V3" shows
    // that letter case survives.
    const std::vector<std::pair<std::optional<std::string>, std::string>> rows = {
        {std::nullopt, "small"}, {"", "small"}, {"  \t", "small"}, {"  medium ", "medium"}, {"Large-V3", "Large-V3"},
    };
    for (const auto& [value, model] : rows) EXPECT_EQ(_default_model(value), model) << value.value_or("<unset>");
}

TEST(WhisperLanguagesUrl, IsTheStoredSettingStrippedElseTheModelFamilysPage) {
    tarkel::testing::TempDir dir;
    // Declared after the directory, so it is destroyed first, while the folder still exists.
    tarkel::testing::EnvGuard data("XDG_DATA_HOME", dir.path().string());
    // This call runs before the settings file is written and the next one after it, so the pair
    // also proves that the address is not cached between calls.
    EXPECT_EQ(WHISPER_LANGUAGES_URL(), "https://github.com/openai/whisper#available-models-and-languages");
    dir.write("TarkelStudio/settings.ini", "[General]\nwhisper_languages_url =  https://example.org/langs \n");
    EXPECT_EQ(WHISPER_LANGUAGES_URL(), "https://example.org/langs");
}

TEST(TrackAudio, ATrackOfALabelAloneHasTheDefaults) {
    // The remaining fields are left out on purpose, so their values come from the default member
    // initialisers.
    const TrackAudio track{.label = "Beam", .audio = std::nullopt};
    EXPECT_EQ(track.label, "Beam");
    EXPECT_FALSE(track.audio.has_value());
    EXPECT_EQ(track.sample_rate, 16000);
    EXPECT_EQ(track.note, "");
    EXPECT_FALSE(track.identity.has_value());
    EXPECT_EQ(track.settings, "");
}

TEST(TrackAudio, IdentitiesAreEqualForTheSameKeyAndFrameCountOnly) {
    const TrackIdentity base = TrackIdentity::of(std::string("pane key"), 48000);
    struct Row {
        const char* name;
        TrackIdentity other;
        bool equal;
    };
    // The last row has the same frame count as the base but an int key, so only the type
    // comparison can tell them apart; it must come before the key comparison, which casts both
    // keys to one type.
    const std::vector<Row> rows = {
        {"an equal key made apart", TrackIdentity::of(std::string("pane key"), 48000), true},
        {"a copy", base, true},
        {"another frame count", TrackIdentity::of(std::string("pane key"), 47999), false},
        {"another key", TrackIdentity::of(std::string("other key"), 48000), false},
        {"a key of another type", TrackIdentity::of(48000, 48000), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(base == row.other, row.equal);
        EXPECT_EQ(row.other == base, row.equal);
        // Hashes are compared for equal identities only, since unequal ones may share a hash.
        if (row.equal) {
            EXPECT_EQ(base.hash(), row.other.hash());
        }
    }
}

}  // namespace
}  // namespace tarkel::transcription
