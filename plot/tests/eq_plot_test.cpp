/*
 * Calls three functions with fixed inputs and compares the results: the labelled frequency ticks
 * below a given top, a series of frequencies rising by a constant ratio, and the decibel range to
 * show for a set of gains. Ticks and gain ranges run through tables of named rows, and
 * SCOPED_TRACE adds the row's name to a failure. The tests share no state.
 */
#include "plot/eq_plot.h"

#include "foundation/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::plot {
namespace {

std::vector<std::string> labels(const TickLevel& ticks) {
    std::vector<std::string> out;
    for (const Tick& tick : ticks) out.push_back(tick.label);
    return out;
}

TEST(EqPlot, TicksStopStrictlyBelowTheTopAndSitAtTheirFrequencies) {
    struct Row {
        const char* name;
        double top_hz;
        std::vector<std::string> labels;
    };
    // The top itself is excluded: 0.49 * 16000 is 7840, so 5k stays and 10k goes, while a top of
    // exactly 5000 ends the list at 2k.
    const std::vector<Row> rows = {
        {"48 kHz: all ten", 0.49 * 48000, {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}},
        {"32 kHz", 0.49 * 32000, {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k"}},
        {"16 kHz: up to 5k", 0.49 * 16000, {"20", "50", "100", "200", "500", "1k", "2k", "5k"}},
        {"a top on a tick leaves it out", 5000.0, {"20", "50", "100", "200", "500", "1k", "2k"}},
        {"below the first tick", 20.0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TickLevel ticks = eq_frequency_ticks(row.top_hz);
        EXPECT_EQ(labels(ticks), row.labels);
        for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i].position, EQ_TICK_HZ[i]);
    }
}

TEST(EqPlot, GeometricFrequenciesKeepBothEndsAndOneRatio) {
    const std::vector<double> freqs = geometric_frequencies(20.0, 23520.0, 600);
    ASSERT_EQ(freqs.size(), 600u);
    EXPECT_EQ(freqs.front(), 20.0);
    EXPECT_EQ(freqs.back(), 23520.0);
    // 600 points have 599 steps between them, so the ratio is 1176 to the power 1/599, about
    // 1.01187.
    const double ratio = std::pow(23520.0 / 20.0, 1.0 / 599.0);
    for (std::size_t i = 1; i < freqs.size(); ++i) EXPECT_NEAR(freqs[i] / freqs[i - 1], ratio, 1e-12) << i;

    EXPECT_EQ(geometric_frequencies(20.0, 100.0, 1), std::vector<double>{20.0});
    EXPECT_TRUE(geometric_frequencies(20.0, 100.0, 0).empty());
    // NaN fails an ordered comparison, so a check written as "at or below zero" would let it
    // through.
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW((void)geometric_frequencies(bad, 100.0, 10), InternalError) << bad;
        EXPECT_THROW((void)geometric_frequencies(20.0, bad, 10), InternalError) << bad;
    }
}

TEST(EqPlot, GainViewCoversTwelveDecibelsAndOneBeyondTheResponse) {
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::vector<double> db;
        Range view;
    };
    // The lower end has a floor: -20 gives -21, but -80 stops at -36 instead of -81. The margin
    // also counts inside the fixed span, so -11.5 widens the view to -12.5.
    const std::vector<Row> rows = {
        {"flat", {0.0, 0.0}, {-12.0, 12.0}},
        {"a -20 dB master", {-20.0, -20.0}, {-21.0, 12.0}},
        {"a low-pass reaching -80 dB", {0.0, -80.0}, {-36.0, 12.0}},
        {"a +30 dB peak", {0.0, 30.0}, {-12.0, 31.0}},
        {"inside the fixed span", {-11.5, 11.5}, {-12.5, 12.5}},
        {"non-finite values are left out", {NaN, -inf, -15.0, 3.0}, {-16.0, 12.0}},
        {"nothing finite", {NaN}, {-12.0, 12.0}},
        {"empty", {}, {-12.0, 12.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(eq_gain_view(row.db), row.view);
    }
}

}  // namespace
}  // namespace tarkel::plot
