/*
 * Pins the text helpers to exact results: line splitting, number formatting, quoting into literal
 * forms, UTF-8 checking and repair, trimming, and Unicode case and character classes. Many tests
 * walk a local table of rows that pair an input with its expected output, and put the row into a
 * SCOPED_TRACE so that a failure names it. The tests share no state and need no particular order.
 * Where strict and lenient helpers exist side by side, the tests show how they differ on the same
 * kind of malformed input.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::foundation {
namespace {

TEST(SplitLinesUnicode, EndsLinesWhereUnicodeTextDoes) {
    using Lines = std::vector<std::string_view>;
    // Eleven different line ends separate twelve letters. The pair \r\n counts as one end, or an
    // empty line would show up between a and b. A letter from a to f straight after a \x escape
    // would be read as part of the escape, so the letters cannot be reordered freely.
    EXPECT_EQ(split_lines_unicode("a\r\nb\rc\nd\ve\ff\x1cg\x1dh\x1ei\u0085j\u2028k\u2029l"),
              (Lines{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}));
    EXPECT_EQ(split_lines_unicode("a\n\nb\n"), (Lines{"a", "", "b"})) << "no empty line after the last end";
    // The first \r closes one empty line and the \r\n pair closes a second. Counting each
    // character by itself would give three.
    EXPECT_EQ(split_lines_unicode("\r\r\n"), (Lines{"", ""}));
    EXPECT_TRUE(split_lines_unicode("").empty());
    // Near misses: U+001F comes right after the three separators U+001C to U+001E that do end
    // lines, and U+2027 right before U+2028.
    EXPECT_EQ(split_lines_unicode("x\x1fy\u00a0\u2027z"), (Lines{"x\x1fy\u00a0\u2027z"})) << "not line ends";
}

TEST(ReprReal, MatchesTheShortestRoundTripForm) {
    // Expected texts are what a Python 3 interpreter prints for repr() of the same doubles.
    struct Row {
        double value;
        const char* expected;
    };
    // The switch to exponent form is pinned from both sides: 0.0001 and 1e15 stay positional,
    // 1e-05 and 1e16 do not. Whole numbers in positional form keep a .0, and an exponent has at
    // least two digits, as in 2.5e-07. Negative zero keeps its sign.
    const Row rows[] = {
        {12.0, "12.0"},
        {0.1, "0.1"},
        {-0.5, "-0.5"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {123456.789, "123456.789"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.5e-7, "2.5e-07"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(repr_real(row.value), row.expected);
    }
}

TEST(FormatG, MatchesPrintfG) {
    struct Row {
        double value;
        int precision;
        const char* expected;
    };
    // The precision counts significant digits, not decimals, so 3.14159 at 3 gives 3.14. An
    // exponent below -4, or one that reaches the precision, brings the exponent form: 123456789
    // has exponent 8, which is past 6. Trailing zeros go, which turns 1000.0 into 1000.
    const Row rows[] = {
        {1000.0, 6, "1000"}, {0.707, 6, "0.707"},  {1e-5, 6, "1e-05"}, {123456789.0, 6, "1.23457e+08"},
        {-24.0, 6, "-24"},   {3.14159, 3, "3.14"}, {0.0, 6, "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(format_g(row.value, row.precision), row.expected);
    }
}

TEST(FormatFixed, RoundsTheExactBinaryValueAndKeepsTheSigns) {
    struct Row {
        double value;
        int decimals;
        bool explicit_sign;
        const char* expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // 0.125 and 0.375 are exact in binary and so real ties at two decimals: the first goes down to
    // the even 0.12, the second up to the even 0.38. A minus sign survives rounding to zero, as in
    // -0.0000, but the sign of a NaN is dropped, so even a negative one prints +nan when a sign is
    // asked for.
    const Row rows[] = {
        {0.12344, 4, false, "0.1234"},
        {2.5, 0, false, "2"},  // exact ties go to the even digit
        {3.5, 0, false, "4"},
        {0.125, 2, false, "0.12"},
        {0.375, 2, false, "0.38"},
        {2.675, 2, false, "2.67"},  // 2.67499999... in binary: no tie at all
        {-0.00001, 4, false, "-0.0000"},
        {-0.0, 1, false, "-0.0"},
        {1.5, 3, true, "+1.500"},
        {0.0, 2, true, "+0.00"},
        {-0.0, 2, true, "-0.00"},
        {-2.0, 1, true, "-2.0"},
        {1e23, 0, false, "99999999999999991611392"},
        {inf, 4, false, "inf"},
        {-inf, 4, false, "-inf"},
        {inf, 1, true, "+inf"},
        {std::nan(""), 4, false, "nan"},
        {-std::nan(""), 4, false, "nan"},
        {-std::nan(""), 2, true, "+nan"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(format_fixed(row.value, row.decimals, row.explicit_sign), row.expected);
    }
    // The largest double needs every one of its integer digits.
    const std::string largest = format_fixed(-1.7976931348623157e308, 1);
    // One character for the minus sign, 309 for the integer digits, two for the point and its
    // single decimal: 312 in all.
    EXPECT_EQ(largest.size(), 1u + 309u + 2u);
    EXPECT_TRUE(largest.starts_with("-17976931348623157")) << largest;
    EXPECT_TRUE(largest.ends_with(".0")) << largest;
}

// Compares with the C library's own %.*f. Two of the four kinds of value are steered to ties and
// to signed zeros, which plain random values would hardly ever hit.
TEST(FormatFixed, AgreesWithPrintfOverRandomValues) {
    // The fixed seed repeats the same values on each run with one standard library. Another
    // library may map the same engine output to other values, since the distributions are not
    // specified bit for bit.
    std::mt19937_64 random(20261106);
    std::uniform_int_distribution<int> decimals_of(0, 8);
    std::uniform_int_distribution<int> exponent_of(-12, 12);
    std::uniform_real_distribution<double> mantissa_of(-1.0, 1.0);
    std::uniform_int_distribution<int> kind_of(0, 3);
    for (int i = 0; i < 10000; ++i) {
        const int decimals = decimals_of(random);
        double value = mantissa_of(random) * std::pow(10.0, exponent_of(random));
        switch (kind_of(random)) {
            case 0:  // an odd multiple of 2^-(decimals + 1) ends in a 5 just past the last digit: a tie
                // With decimals 2 and a floor of 3 this is (2 * 3 + 1) / 8 = 0.875, halfway
                // between 0.87 and 0.88. Dividing by a power of two is exact, so the tie is not
                // blurred by rounding.
                value = (2.0 * std::floor(std::fmod(value, 1e6)) + 1.0) / std::ldexp(1.0, decimals + 1);
                break;
            case 1:  // small enough to round to a signed zero
                // The size stays within 0.4 units of the last printed digit, so it rounds to zero,
                // and copysign makes it negative. With decimals 2 the value is at most 0.004 in
                // size and prints as -0.00.
                value = std::copysign(mantissa_of(random) * 0.4 * std::pow(10.0, -decimals), -1.0);
                break;
            default:
                break;
        }
        // Values stay within 1e12 in size, so a sign, 13 integer digits, a point and 8 decimals
        // are the longest text, and snprintf never has to cut it.
        std::array<char, 512> expected{};
        std::snprintf(expected.data(), expected.size(), "%.*f", decimals, value);
        SCOPED_TRACE(expected.data());
        // An ASSERT stops at the first mismatch, where an EXPECT could report thousands of them.
        ASSERT_EQ(format_fixed(value, decimals), expected.data()) << decimals;
    }
}

TEST(Quoted, EscapesWhatIsNotPrintableAndPicksTheQuoteTheTextLacks) {
    // Expected texts are what a Python 3 interpreter prints for repr() of the same texts.
    struct Row {
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"array8", "'array8'"},
        {"it's", "\"it's\""},
        {"both ' and \"", "'both \\' and \"'"},
        {"tab\there\n", "'tab\\there\\n'"},
        {"back\\slash", "'back\\\\slash'"},
        {"\x01\x7f", "'\\x01\\x7f'"},
        {"Fran\xc3\xa7"
         "ais",
         "'Fran\xc3\xa7"
         "ais'"},
        {"\xc2\xa0nbsp", "'\\xa0nbsp'"},
        {"\xe2\x80\x8bzw", "'\\u200bzw'"},
        {"bad\xff", "'bad\\xff'"},
        {"", "''"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(quoted(row.text), row.expected);
    }
}

TEST(Literal, ComposesRecordsAndListsOfLiteralForms) {
    // Expected texts are Python 3's repr() of {'kit': 'A', 'rate': 12.0, 'n': -3, 'ok': True,
    // 'x': None, 'list': ['a', 1], 'empty': [], 'rec': {}}.
    const std::vector<std::string> items = {quoted("a"), literal_int(1)};
    // The list and record builders join texts that are already in literal form and add no quotes
    // of their own, so strings and keys go through quoted first. That is also what makes nesting
    // work: literal_list(items) is just another text. Pairs keep the order they are given in.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {quoted("kit"), quoted("A")},        {quoted("rate"), repr_real(12.0)},   {quoted("n"), literal_int(-3)},
        {quoted("ok"), literal_bool(true)},  {quoted("x"), literal_none()},       {quoted("list"), literal_list(items)},
        {quoted("empty"), literal_list({})}, {quoted("rec"), literal_record({})},
    };
    EXPECT_EQ(literal_record(pairs),
              "{'kit': 'A', 'rate': 12.0, 'n': -3, 'ok': True, 'x': None, 'list': ['a', 1], 'empty': [], "
              "'rec': {}}");
    EXPECT_EQ(literal_bool(false), "False");
}

}  // namespace
}  // namespace tarkel::foundation

namespace tarkel::foundation {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextAndPointsAtTheFirstBadSequence) {
    struct Row {
        const char* name;
        std::string bytes;
        bool valid;
        // Byte offset where the first bad sequence starts; compared only in rows that are not
        // valid.
        std::size_t bad_offset;
    };
    // The offset is that of the sequence's first byte, not of the place where the trouble shows:
    // "ok\xe2\x82" breaks off after offset 3, yet 2 is expected. C0 AF would spell U+002F in two
    // bytes where one is enough, and F4 90 80 80 would be U+110000.
    const Row rows[] = {
        {"ascii", "plain", true, 0},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true, 0},
        {"overlong slash", "ab\xc0\xaf", false, 2},
        {"encoded surrogate", "x\xed\xa0\x80", false, 1},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false, 0},
        {"truncated at the end", "ok\xe2\x82", false, 2},
        {"stray continuation", "a\x80", false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // No row expects 99, so a call that reports bad text without setting the offset fails
        // below. What the variable holds after valid text is left open.
        std::size_t bad = 99;
        EXPECT_EQ(is_valid_utf8(row.bytes, &bad), row.valid);
        if (!row.valid) {
            EXPECT_EQ(bad, row.bad_offset);
        }
    }
}

}  // namespace
}  // namespace tarkel::foundation

namespace tarkel::foundation {
namespace {

TEST(Utf8Replace, ReplacesEachMalformedSequenceOnceOrEachOfItsBytes) {
    // utf8_replace: what a decoder following Unicode's "maximal subpart" practice gives (one U+FFFD
    // per malformed sequence); utf8_replace_each_byte: one U+FFFD per byte that is not part of a
    // well-formed sequence.
    struct Row {
        std::string bytes;
        std::string per_sequence;
        std::string per_byte;
    };
    const std::string r = "\xef\xbf\xbd";
    // E2 82 is a proper beginning cut short by z, so it counts as one sequence but two bytes. ED
    // A0 80 gives three marks either way: A0 may not follow ED, so no two of these bytes belong
    // together. C0 starts no well-formed sequence at all, hence two marks for C0 AF.
    const Row rows[] = {
        {"a\xe2\x82z", "a" + r + "z", "a" + r + r + "z"},
        {"\xed\xa0\x80", r + r + r, r + r + r},
        {"\xf0\x9f\x98", r, r + r + r},
        {"\xff\xfe", r + r, r + r},
        {"ok\xc3\xa9", "ok\xc3\xa9", "ok\xc3\xa9"},
        {"\xc0\xaf", r + r, r + r},
        {"\xe2\x82\xac\x80", "\xe2\x82\xac" + r, "\xe2\x82\xac" + r},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        // The raw bytes may be malformed, so the trace shows them in escaped form.
        SCOPED_TRACE(quoted(row.bytes));
        EXPECT_EQ(utf8_replace(row.bytes), row.per_sequence);
        EXPECT_EQ(utf8_replace_each_byte(row.bytes), row.per_byte);
    }
}

TEST(StripUnicode, RemovesUnicodeSpaceAtBothEndsOnly) {
    struct Row {
        std::string text;
        std::string expected;
    };
    // Trimming takes whole code points, also when working back from the end: the two bytes C2 85
    // after the b go together as one space. A text of nothing but space becomes empty.
    const Row rows[] = {
        {"  gain \t", "gain"},
        {"\xc2\xa0left\xe3\x80\x80", "left"},  // no-break space, ideographic space
        {"\xe2\x80\xa8"
         "a b\xc2\x85",
         "a b"},                                   // line separator, NEL; the inner blank stays
        {"\x1c\x1f x", "x"},                       // information separators
        {"\xe2\x80\x8bzero", "\xe2\x80\x8bzero"},  // a zero-width space is not white space
        {" \xff ", "\xff"},                        // a malformed byte is text
        {"\xe2\x80\x83", ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(quoted(row.text));
        EXPECT_EQ(strip_unicode(row.text), row.expected);
    }
}

TEST(AsciiLower, LowersOnlyAsciiLetters) {
    // @ and [ sit just outside the range A to Z in ASCII, so a bound that is one too wide shows
    // here. The two bytes of É pass through unchanged.
    EXPECT_EQ(ascii_lower("Kit.VMP2 \xc3\x89[Z]@"), "kit.vmp2 \xc3\x89[z]@");
    EXPECT_EQ(ascii_lower(""), "");
}

TEST(Literal, IntegerLists) {
    EXPECT_EQ(literal_int_list(std::vector<int>{16000, 48000}), "[16000, 48000]");
    // The same function name takes int, 64-bit and unsigned elements, and an empty list still
    // prints its brackets.
    EXPECT_EQ(literal_int_list(std::vector<std::int64_t>{-1}), "[-1]");
    EXPECT_EQ(literal_int_list(std::vector<unsigned>{}), "[]");
}

}  // namespace
}  // namespace tarkel::foundation

namespace tarkel::foundation {
namespace {

TEST(DecodeUtf8, GivesCodePointsOrTheFirstBadOffset) {
    EXPECT_EQ(decode_utf8("A\xc3\xb1o \xe2\x82\xac\xf0\x9f\x98\x80"), std::u32string(U"A\u00f1o \u20ac\U0001F600"));
    // An empty text decodes to an empty string, which differs from the missing value that
    // malformed text gives.
    EXPECT_EQ(decode_utf8(""), std::u32string());
    std::size_t bad = 99;
    EXPECT_FALSE(decode_utf8("ok\xed\xa0\x80", &bad));  // an encoded surrogate is no code point
    EXPECT_EQ(bad, 2u);
    // code_points is the lenient counterpart of decode_utf8: a malformed byte becomes U+FFFD and
    // the rest of the text is kept.
    EXPECT_EQ(code_points("a\xffz"), std::u32string(U"a\uFFFDz"));
    EXPECT_EQ(encode_utf8(U"A\u00f1o \U0001F600"), "A\xc3\xb1o \xf0\x9f\x98\x80");
    EXPECT_EQ(encode_utf8(std::u32string(1, char32_t(0xD800))), "\xef\xbf\xbd");
}

TEST(UnicodeSpace, IsTheTwentyNineSeparatorsAndNumbersLeaveOutTheInformationSeparators) {
    const std::u32string spaces =
        U"\t\n\v\f\r\x1c\x1d\x1e\x1f \u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004"
        U"\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000";
    // Checks the table itself: an escape that swallowed its neighbour would make the string
    // shorter.
    ASSERT_EQ(spaces.size(), 29u);
    for (char32_t c : spaces) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_TRUE(is_unicode_space(c));
        // The two classes part ways only at U+001C to U+001F; the other 25 characters belong to
        // both.
        EXPECT_EQ(is_number_space(c), c < 0x1c || c > 0x1f);
    }
    // The first four are invisible or easily taken for blanks, yet none of them is white space.
    for (char32_t c : std::u32string_view(U"\u200b\u180e\ufeff\u00adx_0")) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_FALSE(is_unicode_space(c));
    }
}

TEST(LetterOrNumber, TakesTheLetterCategoriesAndEveryNumericType) {
    struct Row {
        char32_t c;
        bool expected;
    };
    // Being a number here is wider than being a decimal digit: superscript two and the Roman
    // numeral count, though decimal_digit_value gives -1 for both. A combining accent does not
    // count, so a decomposed é is a letter followed by something that is not one.
    const Row rows[] = {
        {U'a', true},       {U'Z', true},       {U'\u01c5', true},  // titlecase Dz
        {U'\u02b0', true},                                          // modifier letter h
        {U'\u4e2d', true},                                          // other letter
        {U'7', true},       {U'\u0663', true},                      // Arabic-Indic three
        {U'\u00b2', true},  {U'\u00bd', true},  {U'\u216b', true},  // superscript, fraction, Roman
        {U'_', false},      {U'-', false},      {U'(', false},
        {U' ', false},      {U'\u0301', false},  // combining accent
        {U'\u20ac', false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<unsigned>(row.c));
        EXPECT_EQ(is_letter_or_number(row.c), row.expected);
    }
}

TEST(LowerUnicode, UsesTheFullMappingOfTheRootLocale) {
    EXPECT_EQ(lower_unicode("\xc4\xb0"), "i\xcc\x87");  // İ: two code points
    // Lowering can lengthen a text: two bytes went in and three come out, so offsets into the
    // input do not carry over.
    EXPECT_EQ(decode_utf8(lower_unicode("\xc4\xb0"))->size(), 2u);
    // The mapping looks at the neighbours: the sigma that ends the word becomes ς, the first one
    // σ. Lowering one character at a time would give σ twice.
    EXPECT_EQ(lower_unicode("\xce\xa3\xce\x91\xce\xa3"), "\xcf\x83\xce\xb1\xcf\x82");  // ΣΑΣ: σας
    EXPECT_EQ(lower_unicode("Standard 3QUEST (SNR=26dB)"), "standard 3quest (snr=26db)");
    EXPECT_EQ(lower_unicode("I"), "i");  // no Turkish dotless i in the root locale
    EXPECT_EQ(lower_unicode(""), "");
}

TEST(UpperUnicode, UsesTheFullMappingOfTheRootLocale) {
    EXPECT_EQ(upper_unicode("\xc3\x9f"), "SS");  // ß: two code points
    EXPECT_EQ(upper_unicode("w2"), "W2");
    EXPECT_EQ(upper_unicode("i"), "I");  // no Turkish dotted capital in the root locale
    // Both small sigmas share one capital, so the word-final form is lost on the way up.
    EXPECT_EQ(upper_unicode("\xcf\x83\xce\xb1\xcf\x82"), "\xce\xa3\xce\x91\xce\xa3");  // σας: ΣΑΣ
    EXPECT_EQ(upper_unicode(""), "");
}

// Expected forms from the Unicode case-folding table (CaseFolding.txt, statuses C and F).
TEST(FoldCaseUnicode, UsesTheDefaultFullFolding) {
    EXPECT_EQ(fold_case_unicode("Stra\xc3\x9f"
                                "e"),
              "strasse");  // ß: 0073 0073
    // Both spellings fold to the same text and so compare equal, which lower_unicode would not
    // achieve, as ß is already lower case.
    EXPECT_EQ(fold_case_unicode("STRASSE"), "strasse");
    // Folding ignores the position in the word, unlike lower_unicode: the final ς becomes σ too.
    EXPECT_EQ(fold_case_unicode("\xce\xa3\xce\x91\xcf\x82"), "\xcf\x83\xce\xb1\xcf\x83");  // ΣΑς: σασ
    EXPECT_EQ(fold_case_unicode("\xef\xac\x81"), "fi");                                    // ﬁ: 0066 0069
    EXPECT_EQ(fold_case_unicode("\xc4\xb0"), "i\xcc\x87");                                 // İ: 0069 0307
    EXPECT_EQ(fold_case_unicode("\xe2\x84\xaa"), "k");                                     // Kelvin sign: 006B
    // Folding leaves spacing alone, so both blanks stay.
    EXPECT_EQ(fold_case_unicode("VELMORA  Raw 2"), "velmora  raw 2");
    EXPECT_EQ(fold_case_unicode(""), "");
}

TEST(DecimalDigitValue, ReadsDigitsOfAnyScriptOnly) {
    struct Row {
        char32_t c;
        int expected;
    };
    // Arabic-Indic, Bengali and fullwidth digits give their values. Everything else gives -1, even
    // characters with a numeric meaning such as superscript two, and a is not taken as a hex
    // digit.
    const Row rows[] = {
        {U'0', 0},       {U'9', 9},       {U'\u0663', 3}, {U'\u09e9', 3}, {U'\uff19', 9},
        {U'\u00b2', -1}, {U'\u216b', -1}, {U'a', -1},     {U'_', -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<unsigned>(row.c));
        EXPECT_EQ(decimal_digit_value(row.c), row.expected);
    }
}

}  // namespace
}  // namespace tarkel::foundation
