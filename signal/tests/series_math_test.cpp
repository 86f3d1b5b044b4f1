/*
 * Pins the window, interpolation and percentile functions to values worked out by hand, to each
 * other and to their exact refusal texts. Value tests loop over tables of cases, with the failing
 * input traced or streamed into the message. Comparisons are exact where the result must match to
 * the bit and use a small tolerance where rounding may differ. Refusals go through one helper that
 * turns the thrown error into a string, so a test checks the error's type and its wording
 * together.
 */
#include "signal/series_math.h"

#include "signal/invalid_argument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarkel::signal {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Only InvalidArgument becomes text; another exception type escapes and fails the test. A call
// that throws nothing yields "no error", which matches none of the expected messages.
std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const InvalidArgument& error) {
        return error.what();
    }
    return "no error";
}

TEST(Hann, BothFormsHaveTheirClosedFormValues) {
    struct Case {
        std::size_t n;
        bool periodic;
        std::vector<double> expected;
    };
    // The cosine of 45 degrees: sample 1 of the periodic window of 8 is 0.5 - 0.5 * cos(2 * pi /
    // 8).
    const double h = std::sqrt(0.5);
    // Lengths 0 and 1 are cases of their own: the symmetric form divides by n - 1, which is 0 for
    // one sample, yet 1.0 is expected there. At length 2 both samples are end points, hence both
    // 0.
    const std::vector<Case> cases = {
        {0, false, {}},
        {0, true, {}},
        {1, false, {1.0}},
        {1, true, {1.0}},
        {2, false, {0.0, 0.0}},
        {5, false, {0.0, 0.5, 1.0, 0.5, 0.0}},
        {4, true, {0.0, 0.5, 1.0, 0.5}},
        {8, true, {0.0, 0.5 - 0.5 * h, 0.5, 0.5 + 0.5 * h, 1.0, 0.5 + 0.5 * h, 0.5, 0.5 - 0.5 * h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.periodic ? " periodic" : " symmetric"));
        const std::vector<double> w = hann(c.n, c.periodic);
        // An assertion that stops the test, because the loop below indexes both vectors by the
        // size of one.
        ASSERT_EQ(w.size(), c.expected.size());
        for (std::size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], c.expected[k], 1e-15) << k;
    }
}

TEST(Hann, SymmetricIsMirroredToTheBitAndPeriodicIsTheLongerWindowCut) {
    // One odd length, with a single middle sample, and one even length, whose two middle samples
    // must equal each other.
    for (const std::size_t n : {1023u, 1024u}) {
        const std::vector<double> w = hann(n, false);
        for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(w[k], w[n - 1 - k]) << n << " at " << k;
    }
    // Both windows divide by 512, so the first 512 samples agree; the longer one merely adds the
    // closing zero.
    const std::vector<double> periodic = hann(512, true);
    const std::vector<double> longer = hann(513, false);
    for (std::size_t k = 0; k < periodic.size(); ++k) EXPECT_NEAR(periodic[k], longer[k], 1e-15) << k;
}

TEST(Interp, FollowsTheSegmentsAndHoldsTheEnds) {
    const std::vector<double> xp = {0.0, 1.0, 2.0, 2.0, 4.0};
    const std::vector<double> fp = {10.0, 20.0, 0.0, 5.0, 9.0};
    struct Case {
        double x;
        double expected;
    };
    // Inside a segment the value is linear: 0.25 gives 10 + 0.25 * 10 = 12.5, and 3.0 lies halfway
    // from (2, 5) to (4, 9), giving 7. Beyond either end the nearest end value holds.
    const std::vector<Case> cases = {
        {-1e9, 10.0},
        {0.0, 10.0},
        {0.25, 12.5},
        {1.0, 20.0},
        {1.5, 10.0},
        // A repeated point: the last of them answers at it, its value starts the next segment.
        {2.0, 5.0},
        {3.0, 7.0},
        {4.0, 9.0},
        {1e9, 9.0},
    };
    for (const Case& c : cases) EXPECT_EQ(interp(c.x, xp, fp), c.expected) << c.x;
    // NaN equals nothing, itself included, so this needs isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(interp(NaN, xp, fp)));
    // One point forms no segment; its value answers for every x.
    EXPECT_EQ(interp(7.0, std::vector{3.0}, std::vector{-2.0}), -2.0);
}

TEST(Interp, AnInfiniteSlopeRetriesFromTheRightAndAFlatInfiniteSegmentKeepsItsValue) {
    // The slope is +INF. From the left, -INF + 0.5 * INF is NaN; from the right, 3 - 0.5 * INF is
    // -INF.
    EXPECT_EQ(interp(0.5, std::vector{0.0, 1.0}, std::vector{-INF, 3.0}), -INF);
    // Here both sides come to INF - INF, so NaN remains the answer.
    EXPECT_TRUE(std::isnan(interp(0.5, std::vector{0.0, 1.0}, std::vector{-INF, INF})));
    // The slope itself is INF - INF, hence NaN; only the equality of the two end values can give
    // INF.
    EXPECT_EQ(interp(0.5, std::vector{0.0, 1.0}, std::vector{INF, INF}), INF);
}

TEST(Interp, RefusesNoPointsAndUnequalLengths) {
    EXPECT_EQ(message_of([] { (void)interp(1.0, {}, {}); }), "interp needs at least one point");
    EXPECT_EQ(message_of([] {
                  (void)interp(1.0, std::vector{0.0, 1.0}, std::vector{1.0});
              }),
              "interp needs as many values as points, got 1 for 2");
}

TEST(Percentile, LinearBetweenTheNeighbours) {
    // The dense-array library's linear percentiles of 1, 2, 3, 4 and of one value.
    struct Case {
        std::vector<double> values;
        double q;
        double expected;
    };
    // The position among n sorted values is q / 100 * (n - 1): for four values q = 90 gives 2.7,
    // so the result is 3 + 0.7 * (4 - 3) = 3.7.
    const std::vector<Case> cases = {
        {{4, 1, 3, 2}, 0, 1.0},   {{4, 1, 3, 2}, 25, 1.75}, {{4, 1, 3, 2}, 50, 2.5}, {{4, 1, 3, 2}, 90, 3.7},
        {{4, 1, 3, 2}, 100, 4.0}, {{7}, 30, 7.0},           {{-5, 5}, 50, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        std::vector<double> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_DOUBLE_EQ(percentile_of_sorted(sorted, c.q), c.expected);
        std::vector<double> any_order = c.values;
        EXPECT_DOUBLE_EQ(percentile(any_order, c.q), c.expected);
    }
}

TEST(Percentile, SelectionAgreesWithTheSortedFormToTheBit) {
    // A fixed seed, so that a failing case comes back on the next run.
    std::mt19937 rng(7);
    std::normal_distribution<double> level(-40.0, 12.0);
    // Two values are the fewest with a pair to interpolate between. With 101 values q = 50 lands
    // exactly on index 50, while 99.5 falls between two.
    for (const std::size_t n : {2u, 3u, 101u, 1000u}) {
        std::vector<double> values(n);
        for (double& v : values) v = level(rng);
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        for (const double q : {0.0, 0.1, 17.0, 50.0, 75.0, 99.5, 100.0}) {
            // A fresh copy for each q, so that reordering by one call cannot help or spoil the
            // next.
            std::vector<double> scratch = values;
            EXPECT_EQ(percentile(scratch, q), percentile_of_sorted(sorted, q)) << n << " at " << q;
        }
    }
}

TEST(Percentile, RefusesNoValuesAndAQOutsideTheRange) {
    std::vector<double> one = {1.0};
    EXPECT_EQ(message_of([] { (void)percentile_of_sorted({}, 50); }), "percentile of an empty array");
    EXPECT_EQ(message_of([&] { (void)percentile(std::span<double>(), 50); }), "percentile of an empty array");
    EXPECT_EQ(message_of([&] { (void)percentile(one, 101); }), "percentile needs q in 0..100, got 101");
    // NaN compares false with both bounds, so a check written as "below 0 or above 100" would let
    // it through.
    EXPECT_EQ(message_of([&] { (void)percentile_of_sorted(one, NaN); }), "percentile needs q in 0..100, got nan");
}

}  // namespace
}  // namespace tarkel::signal
