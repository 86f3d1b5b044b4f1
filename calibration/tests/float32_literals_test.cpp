/*
 * Checks the float32 text conversions in both directions: hex_f32 as the writer, parse_float as
 * the reader, with nearest_f32 and integer_to_double beside them. Expected values come from small
 * hand-worked tables and from glibc, whose %a judges the writer and whose strtof judges decimal
 * reading. The sweeps feed raw bit patterns through expect_writes_and_reads, which writes a
 * literal, compares it with glibc's and reads it back. Results are compared as bits, because 0.0
 * == -0.0 would hide a lost sign.
 */
#include "calibration/float32_literals.h"
#include "calibration/dod_error.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace tarkel::calibration {
namespace {

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

/// The oracle for the writer: glibc's %a of the value widened to double, plus the suffix.
std::string glibc_hex(float f) {
    char buffer[64];
    // Widening is exact and turns a float32 subnormal into a normal double, so %a prints a leading
    // 1: bits 0x00000001 give 0x1p-149. Without a precision, %a prints just the digits the exact
    // value needs.
    std::snprintf(buffer, sizeof buffer, "%a", static_cast<double>(f));
    return std::string(buffer) + "f";
}

/// Reads a literal back as the tokenizer hands it over: the part after a minus sign, and the sign.
float read_back(const std::string& literal) {
    const bool neg = literal[0] == '-';
    return parse_float(neg ? literal.substr(1) : literal, neg);
}

// ASSERT needs a void function and leaves only this helper when it fails, so the calling loop goes
// on to its next pattern.
void expect_writes_and_reads(std::uint32_t bits) {
    const float f = from_bits(bits);
    const std::string literal = hex_f32(f);
    ASSERT_EQ(literal, glibc_hex(f)) << std::hex << bits;
    ASSERT_EQ(bits_of(read_back(literal)), bits) << literal;
}

TEST(Float32Literals, WorkedExamples) {
    struct Row {
        std::uint32_t bits;
        const char* literal;
    };
    // 0xc0100000 has exponent field 128, so 2^1, and fraction 0x100000/0x800000 = 0.125: -1.125 *
    // 2, written -0x1.2p+1f. 0x007fffff is the largest subnormal, 0x7f7fffff the largest finite
    // value.
    const std::vector<Row> rows{
        {0x3f800000, "0x1p+0f"},          {0x3f000000, "0x1p-1f"},   {0xc0100000, "-0x1.2p+1f"},
        {0x3dcccccd, "0x1.99999ap-4f"},   {0x00000001, "0x1p-149f"}, {0x007fffff, "0x1.fffffcp-127f"},
        {0x7f7fffff, "0x1.fffffep+127f"}, {0x00000000, "0x0p+0f"},   {0x80000000, "-0x0p+0f"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.literal);
        EXPECT_EQ(hex_f32(from_bits(row.bits)), row.literal);
        EXPECT_EQ(bits_of(read_back(row.literal)), row.bits);
    }
    EXPECT_EQ(hex_f32(0.1), "0x1.99999ap-4f");  // a double is rounded to float32 first
}

TEST(Float32Literals, NoLiteralForNonFinite) {
    struct Row {
        double value;
        const char* message;
    };
    // 1e39 is finite as a double but above float32's maximum of about 3.4e38, so it narrows to
    // infinity and the message names inf, not the number passed in.
    const std::vector<Row> rows{{NAN, "nan has no C literal"},
                                {INFINITY, "inf has no C literal"},
                                {-INFINITY, "-inf has no C literal"},
                                {1e39, "inf has no C literal"},
                                {-1e39, "-inf has no C literal"}};
    for (const Row& row : rows) {
        try {
            (void)hex_f32(row.value);
            ADD_FAILURE() << row.message;
        } catch (const DodError& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST(Float32Literals, EverySubnormalMatchesGlibcAndReadsBack) {
    // Exponent field 0 with each nonzero mantissa: 8,388,607 patterns. Every 4099th is repeated
    // with the sign bit set.
    for (std::uint32_t m = 1; m < (1u << 23); ++m) {
        expect_writes_and_reads(m);
        if (m % 4099 == 0) expect_writes_and_reads(m | 0x80000000u);
    }
}

TEST(Float32Literals, EveryExponentWithEdgeAndSeededMantissas) {
    // The standard fixes mt19937's sequence for a seed, so a failing pattern comes back on the
    // next run.
    std::mt19937 rng(20261218);
    for (std::uint32_t sign : {0u, 1u}) {
        // Stops at 254, since field 255 holds the infinities and NaNs, for which hex_f32 throws.
        for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
            std::vector<std::uint32_t> mantissas{0, 1, 2, 0x400000, 0x7ffffe, 0x7fffff, 0x555555, 0x2aaaaa};
            for (int i = 0; i < 64; ++i) mantissas.push_back(rng() & 0x7fffff);
            // Shifts bind tighter than |. Sign 1, exponent 127 and mantissa 0x400000 make
            // 0xbfc00000, which is -1.5.
            for (std::uint32_t m : mantissas) expect_writes_and_reads(sign << 31 | exponent << 23 | m);
        }
    }
}

TEST(Float32Literals, HexLiteralsThatAreNotFloat32Values) {
    // 0x1.000001 needs 24 fraction bits where float32 has 23; 0x1p-150 is half the smallest
    // subnormal; 0x1p+128 is one exponent too high; 0x.p1f has no digits. The last one is nearer
    // to the largest float32 than to 2^128 and is still refused: hex text is never rounded from a
    // representable double.
    for (const char* text : {"0x1.000001p+0f", "0x1p-150f", "0x1p+128f", "0x1p+99999f", "0x.p1f",
                             "0x1p+99999999999999999999999f", "0x1.fffffe8p+127"}) {
        SCOPED_TRACE(text);
        try {
            (void)parse_float(text, false);
            ADD_FAILURE() << "accepted";
        } catch (const DodError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(text) + " is not exactly a float32 value");
        }
    }
    EXPECT_EQ(bits_of(parse_float("0x1p-149f", false)), 0x00000001u);
    EXPECT_EQ(bits_of(parse_float("0X1P+0F", false)), 0x3f800000u);
    EXPECT_EQ(bits_of(parse_float("0x1.fffffep+127f", false)), 0x7f7fffffu);
    // Excess below a double's precision is judged on the nearest double, as a C compiler would.
    EXPECT_EQ(bits_of(parse_float("0x1.00000000000001p+0f", false)), 0x3f800000u);
    // 2^-1100 lies below the smallest double, 2^-1074, so its nearest double is zero and it is
    // accepted, while 0x1p-150f above is an exact double and is refused.
    EXPECT_EQ(bits_of(parse_float("0x1p-1100f", false)), 0x00000000u);
    EXPECT_EQ(bits_of(parse_float("0x0p+0f", true)), 0x80000000u);
    EXPECT_EQ(bits_of(parse_float("0.0", true)), 0x80000000u);
    // 16.5 / 16 = 1.03125: the leading digit need not be 1, and the suffix may be absent.
    EXPECT_EQ(bits_of(parse_float("0x10.8p-4", false)), bits_of(1.03125f));
}

TEST(Float32Literals, DecimalWorkedExamples) {
    struct Row {
        const char* text;
        std::uint32_t bits;
    };
    // Decimals are rounded, ties to even: 1 + 2^-24 goes down to 0x3f800000 and 1 + 3 * 2^-24 up
    // to 0x3f800002. The row ending in 01 sits just above the first tie; going through a double
    // would drop that digit and give the wrong neighbour. Too large a decimal gives the largest
    // finite value, not infinity.
    const std::vector<Row> rows{
        {"0.1f", 0x3dcccccd},
        {"1.000000059604644775390625f", 0x3f800000},
        {"1.000000178813934326171875f", 0x3f800002},
        {"1.00000005960464477539062500000001f", 0x3f800001},
        {"1e-46f", 0x00000000},
        {"1e-45f", 0x00000001},
        {"1e39f", 0x7f7fffff},
        {"1e400f", 0x7f7fffff},
        {"1e-400f", 0x00000000},
        {"123456789012345678901234567890e-999999999999999999999", 0x00000000},
        {"2.5e-1F", 0x3e800000},
        {".5", 0x3f000000},
        {"5.", 0x40a00000},
        {"1e5", 0x47c35000},
        {"1E5", 0x47c35000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(bits_of(parse_float(row.text, false)), row.bits);
    }
    EXPECT_EQ(bits_of(nearest_f32("-1", "3")), bits_of(-1.0f / 3.0f));
}

/// The exact decimal expansion of a double (every binary fraction terminates in decimal).
std::string exact_decimal(double v) {
    // 1100 places cover the 1074 a double can need. A value in float32's range has at most 39
    // integer digits, so with point and terminator 1141 bytes suffice; much larger doubles would
    // not fit.
    char buffer[1200];
    std::snprintf(buffer, sizeof buffer, "%.1100f", v);
    std::string text(buffer);
    // The point stops the trimming, so zeros of the integer part survive: 100.000 becomes "100."
    // and then "100".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

TEST(Float32Literals, DecimalsAgainstStrtofNearMidpoints) {
    // glibc's strtof rounds correctly; in the C locale it is an independent oracle.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
    std::mt19937 rng(7);
    // The first entry is just under halfway from the largest float32 to 2^128, so both readers
    // still give a finite value; beyond that strtof returns infinity and parse_float does not.
    std::vector<std::string> texts{
        "3.4028235677973366e38",  "3.4028235e38",        "1.1754943e-38", "7.0064923216240854e-46",
        "1.4012984643248171e-45", "0.30000001192092896", "16777217",      "16777217.000001"};
    for (int i = 0; i < 3000; ++i) {
        // The mask also clears the lowest exponent bit, so only even exponent fields occur.
        const std::uint32_t bits = rng() & 0x7f7fffffu;  // finite, positive, never the largest exponent
        const float lo = from_bits(bits);
        const float hi = std::nextafter(lo, INFINITY);
        const double mid = (static_cast<double>(lo) + static_cast<double>(hi)) / 2;  // exact: 25 bits
        const std::string exact = exact_decimal(mid);
        texts.push_back(exact);
        const bool fraction = exact.find('.') != std::string::npos;
        // A later nonzero digit puts the text just above the tie, however far back it stands. A
        // whole number needs its point first, or the digits would multiply it.
        texts.push_back(exact + (fraction ? "" : ".") + "0000000000000000000001");
        if (fraction) {
            std::string below = exact;  // a fraction's expansion ends in 5: one unit less lies below
            below.back() = static_cast<char>(below.back() - 1);
            texts.push_back(below);
        }
        char shortest[64];
        // Nine significant digits identify any float32, so this adds texts close to a float32
        // value beside those close to a tie.
        std::snprintf(shortest, sizeof shortest, "%.9g", static_cast<double>(lo));
        texts.push_back(shortest);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(bits_of(parse_float(text, false)), bits_of(std::strtof(text.c_str(), nullptr)));
    }
}

TEST(Float32Literals, IntegerToDouble) {
    EXPECT_EQ(integer_to_double("16"), 16.0);
    // Above 2^53 doubles are 2 apart. 2^53 + 1 is a tie that goes down to 2^53, and 2^53 + 3 a tie
    // that goes up to 2^53 + 4.
    EXPECT_EQ(integer_to_double("9007199254740993"), 9007199254740992.0);  // tie to even
    EXPECT_EQ(integer_to_double("9007199254740995"), 9007199254740996.0);
    const std::string huge = "1" + std::string(309, '0');
    // 1e309 is above the largest double, about 1.8e308; the result must test false, not be
    // infinity.
    EXPECT_FALSE(integer_to_double(huge));
    EXPECT_EQ(integer_to_double("1" + std::string(308, '0')), 1e308);
}

}  // namespace
}  // namespace tarkel::calibration
