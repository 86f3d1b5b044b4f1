/*
 * Checks parse_real against python3's float() over thousands of generated rows, and against
 * hand-written values in both number forms. The generated rows cross bodies, signs and surrounding
 * characters; Python's answers are matched to them by index, as text. Without a Python reference
 * the first test skips itself, and the hand-written rows alone check the parser.
 */
#include "foundation/tests/test_support.h"
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

// An outside reader of the same number grammar, python3's float() over text, gives the expected
// value (its repr form) or "error" for each row of a generated table of bodies, signs and
// surrounding characters.
constexpr const char* FLOAT_REFERENCE_SCRIPT = R"(import sys
with open(sys.argv[1]) as src, open(sys.argv[2], "w") as out:
    for line in src:
        text = bytes.fromhex(line.strip()).decode("utf-8")
        try:
            out.write(repr(float(text)) + "\n")
        except ValueError:
            out.write("error\n")
)";

// Each row must be valid UTF-8: the script decodes outside its try, so an ill-formed row would end
// it instead of giving "error". Such input belongs in the hand-written rows below.
std::vector<std::string> generated_table() {
    // The last group sits on rounding edges. 2.4703282292062328e-324 is just over half the
    // smallest subnormal and reads as 5e-324, while the same number ending in 27 reads as 0.0.
    // 9007199254740993 is 2^53 + 1, a tie that goes to the even 9007199254740992.
    const std::vector<std::vector<std::string>> groups = {
        {"0",    "1",     "12",   "00012", "1_000", "1_0_0",   "1__0",  "_1",   "1_",    "0.5", ".5",      "5.",
         ".",    "1.2_5", "1_.5", "1._5",  "._5",   "1e5",     "1E+05", "1e-5", "1e",    "1e+", "e5",      ".e5",
         "1.e5", "1e5_0", "1e_5", "1_e5",  "1e+_5", "1.5e3_0", "1,5",   "0x1A", "0x1p3", "1 2", "1\u00a02"},
        {"inf", "INF", "Infinity", "iNfInItY", "infinit", "infinity_", "in_f", "nan", "NaN", "nAn", "nan(1)", "nana"},
        // Arabic-Indic 123 and 3.14, the Arabic decimal separator (no point), fullwidth 12, Bengali
        // 3e2, a superscript two and a Roman twelve (numbers, but no decimal digits).
        {"\xd9\xa1\xd9\xa2\xd9\xa3", "\xd9\xa3.\xd9\xa1\xd9\xa4", "\xd9\xa3\xd9\xab\xd9\xa1\xd9\xa4",
         "\xd9\xa1_\xd9\xa2", "1e\xd9\xa5", "\xef\xbc\x91\xef\xbc\x92", "\u09e9e\u09e8", "\xc2\xb2", "\xe2\x85\xab"},
        {"1e400", "1e-400", "4.9e-324", "2.4703282292062328e-324", "2.4703282292062327e-324", "1.7976931348623157e308",
         "1.7976931348623159e308", "123456789012345678901234567890", "0.1", "9007199254740993",
         "1e0000000000000000000000001", "0e999999999999999999999", "1e-99999999999999999999999",
         "1e99999999999999999999999", "", "e"}};
    // The last two are refused before any body: a second sign, and a space between sign and
    // digits.
    const std::vector<std::string> signs = {"", "+", "-", "+-", "- "};
    const std::vector<std::pair<std::string, std::string>> around = {
        {"", ""},
        {" ", " "},
        {"\t", "\n"},
        {"\x0b", "\x0c\r"},
        {"\xc2\xa0", ""},      // no-break space
        {"", "\xe3\x80\x80"},  // ideographic space
        {"\xe2\x80\xa8", "\xe2\x80\xa9"},
        {"\xc2\x85", ""},  // NEL
        {"\x1c", ""},
        {"", "\x1f"},
        {"\xef\xbb\xbf", ""},  // byte-order mark
        {"", "\xef\xbb\xbf"},
        {"\xe2\x80\x8b", ""},  // zero-width space is no white space
        {"\xe1\xa0\x8e", ""},  // Mongolian vowel separator neither
    };
    std::vector<std::string> table;
    // Every body gets 5 signs times 14 surroundings, 70 rows; body "1e5" with "-" and the tab pair
    // gives "\t-1e5\n".
    for (const auto& bodies : groups)
        for (const auto& body : bodies)
            for (const auto& sign : signs)
                for (const auto& [before, after] : around) table.push_back(before + sign + body + after);
    return table;
}

// As text, nan equals nan and -0.0 differs from 0.0; comparing doubles would get both the other
// way round.
std::string reference_form(const std::optional<double>& value) { return value ? repr_real(*value) : "error"; }

TEST(ParseReal, AgreesWithPythonFloatOverAGeneratedTable) {
    const auto table = generated_table();
    const auto reference = testing::python_reference(FLOAT_REFERENCE_SCRIPT, table);
    if (!reference) GTEST_SKIP() << "python3 is not installed";
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(quoted(table[i]));
        EXPECT_EQ(reference_form(parse_real(table[i])), (*reference)[i]);
        // Counts what Python accepted, so the check after the loop judges the table and not
        // parse_real.
        accepted += (*reference)[i] != "error";
    }
    // A table whose rows all fail would agree trivially.
    EXPECT_GT(accepted, table.size() / 10);
}

TEST(ParseReal, ReadsTheNearestDoubleAndRefusesWhatIsNoNumber) {
    // A value under any_script with none under ascii marks text that only the wider form reads,
    // such as other scripts' digits or underscores between digits.
    struct Row {
        const char* text;
        std::optional<double> any_script;
        std::optional<double> ascii;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::nullopt_t none = std::nullopt;
    // Numbers beyond a double's range are still read: 1e400 gives infinity and -1e-400 gives
    // negative zero.
    const Row rows[] = {
        {" 1.0000625 ", 1.0000625, 1.0000625},
        {"+2.5e-3", 0.0025, 0.0025},
        {"\v5.\f", 5.0, 5.0},
        {"\xd9\xa1\xd9\xa2.5", 12.5, none},  // Arabic-Indic digits
        {"1_000.000_1", 1000.0001, none},
        {"\u00a01", 1.0, none},  // no-break space
        {"-Infinity", -inf, -inf},
        {"1e400", inf, inf},
        {"-1e-400", -0.0, -0.0},
        {"0,5", none, none},
        {"0x10", none, none},
        {"1e", none, none},
        {"nan(1)", none, none},
        {"- 1", none, none},
        {"\ufeff1", none, none},
        {"\u001c1", none, none},
        {"1\xff", none, none},  // not UTF-8
        {"", none, none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(quoted(row.text));
        for (const auto& [form, expected] :
             {std::pair{NumberText::any_script, row.any_script}, std::pair{NumberText::ascii, row.ascii}}) {
            SCOPED_TRACE(form == NumberText::ascii ? "ascii" : "any script");
            const auto value = parse_real(row.text, form);
            // Stops the test on a mismatch, since *expected below may be read only when both hold
            // a value.
            ASSERT_EQ(value.has_value(), expected.has_value());
            if (value) {
                EXPECT_EQ(*value, *expected);
                // -0.0 == 0.0, so only the sign bit shows a lost minus in the -1e-400 row.
                EXPECT_EQ(std::signbit(*value), std::signbit(*expected));
            }
        }
    }
    // NaN is unequal to itself and would fail the rows' EXPECT_EQ, so it is checked apart; value()
    // throws if the text was refused.
    EXPECT_TRUE(std::isnan(parse_real("nAn").value()));
    EXPECT_TRUE(std::isnan(parse_real(" NaN ", NumberText::ascii).value()));
}

}  // namespace
}  // namespace tarkel::foundation
