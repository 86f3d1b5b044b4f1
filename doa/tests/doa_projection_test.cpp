#include "doa/doa_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

TEST(AzimuthElevation, AnglesOfTheAxesAndTheirMixes) {
    struct Row {
        const char* name;
        Direction d;
        DirectionAngles expected;
    };
    const std::vector<Row> rows = {
        {"straight ahead", {0.0, 0.0, 1.0}, {0.0, 0.0}},
        {"right and up, any length", {1.0, 1.0, 0.0}, {90.0, 45.0}},
        {"straight up", {0.0, 2.0, 0.0}, {0.0, 90.0}},
        {"straight down", {0.0, -1.0, 0.0}, {0.0, -90.0}},
        {"straight up over negative zeros", {-0.0, 1.0, -0.0}, {0.0, 90.0}},
        {"straight down over a negative z zero", {0.0, -3.0, -0.0}, {0.0, -90.0}},
        {"behind", {0.0, 0.0, -1.0}, {180.0, 0.0}},
        {"left", {-1.0, 0.0, 0.0}, {-90.0, 0.0}},
        {"the zero vector", {0.0, 0.0, 0.0}, {0.0, 0.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DirectionAngles got = azimuth_elevation(row.d.x, row.d.y, row.d.z);
        // atan2 of the axes is exact in degrees up to one rounding of the radian-to-degree factor.
        EXPECT_NEAR(got.azimuth_deg, row.expected.azimuth_deg, 1e-12);
        EXPECT_NEAR(got.elevation_deg, row.expected.elevation_deg, 1e-12);
    }
    // A vertical direction's azimuth is a positive zero whatever the zeros' signs.
    EXPECT_FALSE(std::signbit(azimuth_elevation(-0.0, 1.0, -0.0).azimuth_deg));
}

TEST(AzimuthElevation, UnroundedAndOnlyTheOrientationCounts) {
    // 30 degrees right of ahead, 20 degrees up, from the closed form.
    const double az = 30.0 * std::numbers::pi / 180.0;
    const double el = 20.0 * std::numbers::pi / 180.0;
    for (const double length : {1.0, 0.25, 1000.0}) {
        SCOPED_TRACE(length);
        const Direction d{length * std::cos(el) * std::sin(az), length * std::sin(el),
                          length * std::cos(el) * std::cos(az)};
        const DirectionAngles got = azimuth_elevation(d.x, d.y, d.z);
        EXPECT_NEAR(got.azimuth_deg, 30.0, 1e-12);
        EXPECT_NEAR(got.elevation_deg, 20.0, 1e-12);
    }
    // Not rounded to any number of decimals: atan(1/2) in degrees.
    EXPECT_NEAR(azimuth_elevation(1.0, 0.0, 2.0).azimuth_deg, 26.565051177077989, 1e-12);
}

TEST(ParseDirection, ReadsThreeNumbersInEveryWrittenForm) {
    const Direction clicked{0.1234, -0.05, 0.991};
    const std::vector<std::string> texts = {
        "(0.1234, -0.0500, 0.9910)",     "[0.1234, -0.0500, 0.9910]",       "0.1234, -0.0500, 0.9910",
        "0.1234 -0.0500 0.9910",         "0.1234\t-0.0500\n0.9910",         "0.1234,, -0.0500,,0.9910",
        "(0.1234, -0.0500, 0.9910]",     "  ((0.1234, -0.0500, 0.9910))  ", "( 0.1234, -0.0500, 0.9910 )",
        "[(0.1234 ,-0.0500 ,0.9910)]\n", "+0.1234, -5.00e-2, 9910E-4",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_direction(text), clicked);
    }
}

TEST(ParseDirection, AnythingButExactlyThreeNumbersIsNone) {
    const std::vector<std::string> texts = {
        "(1.0, 2.0)",
        "(1.0, 2.0, 3.0, 4.0)",
        "",
        "   ",
        "()",
        "(1.0, two, 3.0)",
        "(1.0; 2.0; 3.0)",
        "( (1.0, 2.0, 3.0) )",
        "(1.0, 2.0, 3.0)x",
        "(1,0, 2,0, 3,0)",
        "(0x1p0, 2.0, 3.0)",
        std::string("(1.0, 2.0, \xff)"),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_direction(text), std::nullopt);
    }
}

TEST(ParseDirection, TheWordsForInfinityAndNotANumberAreNumbers) {
    const std::optional<Direction> d = parse_direction("(nan, -inf, Infinity)");
    ASSERT_TRUE(d);
    EXPECT_TRUE(std::isnan(d->x));
    EXPECT_EQ(d->y, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(d->z, std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace tarkel::doa
