/*
 * Checks filling and listing of named placeholders in text against literal expected strings. One
 * test runs a table of patterns through fill_placeholders, each row bringing its own values, so
 * rows share nothing and can be added in isolation. The other passes text to placeholders_of and
 * compares the list it returns. Between them they pin what counts as a placeholder: doubled
 * braces, empty names and unclosed braces do not.
 */
#include "foundation/placeholders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

TEST(FillPlaceholders, FillsNamedValuesInTheirForms) {
    struct Case {
        const char* name;
        std::string pattern;
        std::vector<Placeholder> values;
        std::string expected;
    };
    // A row whose name has no value expects the placeholder back unchanged, so a missing value
    // shows in the text instead of leaving a gap. A format spec matters only for numbers: {n:.1f}
    // turns the integer 3 into 3.0, while {s:.2f} leaves abc alone.
    const std::vector<Case> cases = {
        {"text", "Loaded {basename}.", {{"basename", std::string("take.wav")}}, "Loaded take.wav."},
        {"two in another order", "{msg} ({name})", {{"name", std::string("a")}, {"msg", std::string("b")}}, "b (a)"},
        {"same name twice", "{x}-{x}", {{"x", std::int64_t{7}}}, "7-7"},
        {"integer", "chunk {idx}/{n}", {{"idx", std::int64_t{1}}, {"n", std::int64_t{3}}}, "chunk 1/3"},
        {"negative integer", "{v}", {{"v", std::int64_t{-12}}}, "-12"},
        {"real without spec is shortest", "{t} s", {{"t", 17.1}}, "17.1 s"},
        {"whole real keeps its point", "{t}", {{"t", 2.0}}, "2.0"},
        {"fixed, three decimals", "from {t:.3f} s", {{"t", -1.0}}, "from -1.000 s"},
        {"fixed rounds correctly", "{t:.2f}", {{"t", 2.675}}, "2.67"},  // 2.675 is 2.67499999... in binary
        {"fixed zero decimals", "{pct:.0f}%", {{"pct", 49.6}}, "50%"},
        {"fixed on an integer", "{n:.1f}", {{"n", std::int64_t{3}}}, "3.0"},
        {"not a number", "{v:.1f} {v}", {{"v", std::nan("")}}, "nan nan"},
        {"infinity", "{v:.2f}", {{"v", std::numeric_limits<double>::infinity()}}, "inf"},
        {"unknown spec ignored", "{v:>8}", {{"v", std::int64_t{5}}}, "5"},
        {"spec on text ignored", "{s:.2f}", {{"s", std::string("abc")}}, "abc"},
        {"escaped braces", "{{literal}} {x}", {{"x", std::int64_t{1}}}, "{literal} 1"},
        {"no value stays", "Export failed: {error}", {}, "Export failed: {error}"},
        {"unmatched brace stays", "a { b", {{"b", std::string("x")}}, "a { b"},
        {"empty name stays", "a {} b", {}, "a {} b"},
        {"quoted text",
         "{hardware!r} has no mapping",
         {{"hardware", std::string("Pellow")}},
         "'Pellow' has no mapping"},
        {"quoted text holding a quote", "{k!r}", {{"k", std::string("Bob's kit")}}, "\"Bob's kit\""},
        {"quoted form of a number is the number", "{n!r}", {{"n", std::int64_t{4}}}, "4"},
        {"value not rescanned", "{a}", {{"a", std::string("{b}")}, {"b", std::string("no")}}, "{b}"},
        {"non-ASCII text around",
         "Chargement de {basename}… {pct:.0f} %",
         {{"basename", std::string("é.wav")}, {"pct", 50.0}},
         "Chargement de é.wav… 50 %"},
    };
    // The trace puts the row's name into a failure message, and EXPECT_EQ lets the remaining rows
    // run after one fails.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fill_placeholders(row.pattern, row.values), row.expected);
    }
}

TEST(PlaceholdersOf, ListsEachAsWrittenWithoutEscapes) {
    // Order and repeats are kept, so {basename} is expected twice, and the format spec stays part
    // of the entry.
    EXPECT_EQ(placeholders_of("Loading {basename}… {pct:.0f}% {{not}} {basename}"),
              (std::vector<std::string>{"{basename}", "{pct:.0f}", "{basename}"}));
    EXPECT_TRUE(placeholders_of("no placeholders, {} nor { this").empty());
}

}  // namespace
}  // namespace tarkel::foundation
