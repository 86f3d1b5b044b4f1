#include "plot/scale.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::plot {
namespace {

std::vector<std::string> labels(const TickLevel& level) {
    std::vector<std::string> texts;
    for (const Tick& tick : level) texts.push_back(tick.label);
    return texts;
}

std::vector<double> positions(const TickLevel& level) {
    std::vector<double> at;
    for (const Tick& tick : level) at.push_back(tick.position);
    return at;
}

void expect_range(Range got, Range want) {
    EXPECT_NEAR(got.lo, want.lo, 1e-12);
    EXPECT_NEAR(got.hi, want.hi, 1e-9);
}

TEST(ScaleMap, MapsBothWaysOnLinearAndLogAxes) {
    // A y axis: 0 at the bottom pixel 200, 10 at the top pixel 0.
    const ScaleMap y(Scale::linear, {0.0, 10.0}, 200.0, 0.0);
    EXPECT_DOUBLE_EQ(y.to_pixel(2.5), 150.0);
    EXPECT_DOUBLE_EQ(y.to_data(50.0), 7.5);
    EXPECT_DOUBLE_EQ(y.pixel_size(3.0), 0.05);

    // Two decades over 400 pixels: every decade 200 pixels, equal ratios equal distances.
    const ScaleMap x(Scale::log10, {10.0, 1000.0}, 0.0, 400.0);
    EXPECT_DOUBLE_EQ(x.to_pixel(100.0), 200.0);
    EXPECT_NEAR(x.to_pixel(20.0) - x.to_pixel(10.0), x.to_pixel(200.0) - x.to_pixel(100.0), 1e-9);
    EXPECT_NEAR(x.to_data(300.0), std::pow(10.0, 2.5), 1e-9);
    EXPECT_NEAR(x.pixel_size(100.0), 100.0 * (std::pow(10.0, 1.0 / 200.0) - 1.0), 1e-12);

    EXPECT_THROW(ScaleMap(Scale::log10, {0.0, 10.0}, 0.0, 100.0), FigureError);
    EXPECT_THROW(ScaleMap(Scale::linear, {1.0, 1.0}, 0.0, 100.0), FigureError);
    EXPECT_THROW(ScaleMap(Scale::linear, {0.0, 1.0}, 5.0, 5.0), FigureError);
}

struct TickRow {
    const char* name;
    Range range;
    std::vector<std::string> major;
    double minor_step;
};

const std::vector<TickRow>& linear_rows() {
    static const std::vector<TickRow> rows = {
        {"0 to 9.984 s", {0.0, 9.984}, {"0", "2", "4", "6", "8"}, 0.5},
        {"0 to 0.05 s", {0.0, 0.05}, {"0", "0.01", "0.02", "0.03", "0.04", "0.05"}, 0.002},
        {"-1 to 1", {-1.0, 1.0}, {"-1", "-0.5", "0", "0.5", "1"}, 0.1},
        {"0 to 24000 Hz", {0.0, 24000.0}, {"0", "5000", "10000", "15000", "20000"}, 1000.0},
        {"-0.5 to 13 deg", {-0.5, 13.0}, {"0", "2", "4", "6", "8", "10", "12"}, 0.5},
    };
    return rows;
}

void expect_linear_ticks(const TickRow& row) {
    const auto levels = auto_ticks(Scale::linear, row.range);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(labels(levels[0]), row.major);
    const std::vector<double> major = positions(levels[0]);
    // Every major tick lies inside the range, one 1-2-5 step apart, and no further step fits.
    const double step = major[1] - major[0];
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9);
    EXPECT_GE(major.front(), row.range.lo);
    EXPECT_LE(major.back(), row.range.hi);
    EXPECT_LT(major.front() - step, row.range.lo);
    EXPECT_GT(major.back() + step, row.range.hi);
    // Minor ticks stand at every other multiple of the minor step inside the range, unlabelled.
    const double multiples =
        std::floor(row.range.hi / row.minor_step + 1e-9) - std::ceil(row.range.lo / row.minor_step - 1e-9) + 1;
    EXPECT_EQ(static_cast<double>(levels[1].size() + major.size()), multiples);
    for (const Tick& tick : levels[1]) {
        EXPECT_EQ(tick.label, "");
        const double k = tick.position / row.minor_step;
        EXPECT_NEAR(k, std::round(k), 1e-6);
        for (double m : major) EXPECT_GT(std::abs(tick.position - m), row.minor_step * 0.5);
    }
}

TEST(AutoTicks, CoverLinearRangesInOneTwoFiveSteps) {
    for (const TickRow& row : linear_rows()) {
        SCOPED_TRACE(row.name);
        expect_linear_ticks(row);
    }
}

TEST(AutoTicks, RefuseARangeWhoseWidthOverflows) {
    // Both ends are finite, the span is not: the 1-2-5 search would start from an infinite step.
    EXPECT_THROW((void)auto_ticks(Scale::linear, {-1e308, 1e308}), FigureError);
    EXPECT_THROW(ScaleMap(Scale::linear, {-1e308, 1e308}, 0.0, 100.0), FigureError);
    EXPECT_EQ(auto_ticks(Scale::linear, {-1e307, 1e307})[0].size(), 5u);  // steps of 5e306
}

TEST(AutoTicks, StayDistinctOnARangeOfAFewUlps) {
    // A view zoomed in to the last bits of its values: steps too fine for a double to tell their
    // multiples apart (or whose multiples would overflow the count) are passed over.
    struct Row {
        const char* name;
        Range range;
    };
    const Row rows[] = {
        {"1e300 and the next double", {1e300, std::nextafter(1e300, 2e300)}},
        {"-1e300 and the next double", {-1e300, std::nextafter(-1e300, 0.0)}},
        {"two ulps at 1e15", {1e15, 1e15 + 0.25}},
        {"1e-12 at 1000", {1e3, 1e3 + 1e-12}},
        {"the smallest double above 0", {0.0, std::numeric_limits<double>::denorm_min()}},
    };
    for (const Row& row : rows) {
        for (int max_major : {2, 7, 40}) {
            SCOPED_TRACE(std::string(row.name) + ", at most " + std::to_string(max_major));
            const auto levels = auto_ticks(Scale::linear, row.range, max_major);
            ASSERT_EQ(levels.size(), 2u);
            EXPECT_LE(levels[0].size(), static_cast<std::size_t>(max_major));
            for (const TickLevel& level : levels) {
                for (std::size_t i = 0; i < level.size(); ++i) {
                    // An end within the search's hair of a multiple keeps its tick.
                    EXPECT_GE(level[i].position, row.range.lo - row.range.span());
                    EXPECT_LE(level[i].position, row.range.hi + row.range.span());
                    if (i > 0) {
                        EXPECT_LT(level[i - 1].position, level[i].position);
                    }
                }
            }
        }
    }
}

TEST(AutoTicks, LabelTheSameUnderADecimalCommaLocale) {
    testing::TempDir dir;
    const std::string compile =
        "localedef -i de_DE -f UTF-8 '" + (dir.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "cannot compile the de_DE.UTF-8 locale here (localedef)";
    setenv("LOCPATH", dir.path().c_str(), 1);
    const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    char probe[32];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    const bool comma = std::string(probe) == "0,5";
    if (switched && comma) {
        for (const TickRow& row : linear_rows()) {
            SCOPED_TRACE(row.name);
            expect_linear_ticks(row);
        }
    }
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (!switched || !comma) GTEST_SKIP() << "the de_DE.UTF-8 locale did not take effect";
}

TEST(AutoTicks, MarkDecadesOnALogAxis) {
    const auto levels = auto_ticks(Scale::log10, {20.0, 23520.0});
    EXPECT_EQ(labels(levels[0]), (std::vector<std::string>{"100", "1000", "10000"}));
    EXPECT_EQ(positions(levels[0]), (std::vector<double>{100.0, 1000.0, 10000.0}));
    // 20 .. 90, 200 .. 900, 2000 .. 9000 and 20000: 8 + 8 + 8 + 1 minor ticks.
    ASSERT_EQ(levels[1].size(), 25u);
    EXPECT_DOUBLE_EQ(levels[1].front().position, 20.0);
    EXPECT_DOUBLE_EQ(levels[1].back().position, 20000.0);

    const auto small = auto_ticks(Scale::log10, {1e-3, 1.0});
    EXPECT_EQ(labels(small[0]), (std::vector<std::string>{"0.001", "0.01", "0.1", "1"}));
    // Twelve decades on room for six: every other decade, no minor ticks.
    const auto wide = auto_ticks(Scale::log10, {1.0, 1e11}, 6);
    EXPECT_EQ(labels(wide[0]), (std::vector<std::string>{"1", "100", "10000", "1000000", "100000000", "10000000000"}));
    EXPECT_TRUE(wide[1].empty());
    // One decade inside the range: its 2 and 5 neighbours are labelled too, the rest stay minor.
    const auto one = auto_ticks(Scale::log10, {150.0, 8000.0});
    EXPECT_EQ(labels(one[0]), (std::vector<std::string>{"200", "500", "1000", "2000", "5000"}));
    EXPECT_EQ(positions(one[0]), (std::vector<double>{200.0, 500.0, 1000.0, 2000.0, 5000.0}));
    // 300, 400, 600 .. 900, then 3000, 4000, 6000, 7000, 8000.
    EXPECT_EQ(one[1].size(), 11u);
    // Two decades whose 2 and 5 ticks would not fit three labels keep the decades alone.
    EXPECT_EQ(labels(auto_ticks(Scale::log10, {80.0, 1500.0}, 3)[0]), (std::vector<std::string>{"100", "1000"}));
    // Inside one decade there is nothing to mark as a decade: linear ticks instead.
    EXPECT_EQ(labels(auto_ticks(Scale::log10, {200.0, 900.0})[0]),
              (std::vector<std::string>{"200", "400", "600", "800"}));
    EXPECT_THROW((void)auto_ticks(Scale::log10, {0.0, 10.0}), FigureError);
}

TEST(ViewRange, FollowsTheDataWithAMarginUnlessExplicitAndStaysInsideTheLimits) {
    Axis axis;
    expect_range(view_range(axis, Range{0.0, 10.0}), {-0.5, 10.5});
    expect_range(view_range(axis, std::nullopt), {0.0, 1.0});
    expect_range(view_range(axis, Range{3.0, 3.0}), {2.45, 3.55});
    axis.set_low(-0.5);
    expect_range(view_range(axis, Range{0.0, 10.0}), {-0.5, 10.5});
    axis.set_range(2.0, 4.0);
    expect_range(view_range(axis, Range{0.0, 10.0}), {2.0, 4.0});

    Axis log;
    log.set_scale(Scale::log10);
    log.set_auto_range(0.0);
    expect_range(view_range(log, Range{20.0, 23520.0}), {20.0, 23520.0});
    const Range padded = [] {
        Axis a;
        a.set_scale(Scale::log10);
        return view_range(a, Range{10.0, 1000.0});
    }();
    EXPECT_NEAR(std::log10(padded.lo), 0.9, 1e-12);
    EXPECT_NEAR(std::log10(padded.hi), 3.1, 1e-12);

    Axis bounded;
    bounded.set_limits({0.0, 300.0, 100.0});
    expect_range(view_range(bounded, Range{-20.0, 50.0}), {0.0, 77.0});
}

}  // namespace
}  // namespace tarkel::plot
