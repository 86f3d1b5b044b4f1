/*
 * Pins down the sliding minimum that MinTracker keeps in sub-windows, and the moving average of
 * _smooth1. The window is not a fixed length: it covers U sub-windows plus the frames of the one
 * in progress, so a minimum drops out in steps of sub frames. Hand-worked dips show this frame by
 * frame, and a brute-force search over random spectra confirms it for several lengths.
 */
#include "dod_calibrator/ubf/stream/min_tracker.h"

#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace tarkel::ubf {
namespace {

// The length is a quarter of the window rounded down, but at least 1: 8 gives 2, 7 gives 1, and
// zero or negative windows also give 1.
TEST(MinTracker, SubWindowLength) {
    const std::vector<std::pair<double, std::size_t>> cases = {{10, 2}, {8, 2}, {7, 1}, {4.9, 1},
                                                               {3, 1},  {0, 1}, {-5, 1}};
    for (const auto& [win, sub] : cases) EXPECT_EQ(MinTracker(1, win, 0.0).sub(), sub) << win;
}

// One bin, alpha 0 (the smoothed value is the frame's own): where a dip is seen and where it has
// left the window, with and without a seed.
TEST(MinTracker, WindowOfTheWorkedCases) {
    struct Case {
        const char* name;
        double win;
        std::optional<double> seed;
        std::size_t dip_frame;     // 1-based; 0 for none
        std::vector<double> want;  // frames 1, 2, ...
    };
    // With sub = 2 the window reaches back 8 frames at even and 9 at odd frame numbers. A dip at
    // frame 3 is still inside at frame 11, which covers 3 to 11, and gone at frame 12, which
    // covers 5 to 12. A seed acts like a value from before frame 1, so it lasts through frame 7.
    const std::vector<Case> cases = {
        {"win 8, dip at frame 3", 8, std::nullopt, 3, {1, 1, .01, .01, .01, .01, .01, .01, .01, .01, .01, 1, 1}},
        {"win 10, dip at frame 1", 10, std::nullopt, 1, {.01, .01, .01, .01, .01, .01, .01, .01, .01, 1, 1}},
        {"win 8, seed 0.5", 8, 0.5, 0, {.5, .5, .5, .5, .5, .5, .5, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<double> seed{c.seed.value_or(0.0)};
        MinTracker tracker(1, c.win, 0.0, c.seed ? std::optional<std::span<const double>>(seed) : std::nullopt);
        for (std::size_t k = 1; k <= c.want.size(); ++k) {
            const std::vector<double> P{k == c.dip_frame ? 0.01 : 1.0};
            EXPECT_EQ(tracker.update(P)[0], c.want[k - 1]) << c.name << ", frame " << k;
        }
    }
}

// Against the brute-force sliding minimum of the smoothed spectrum over the window the tracker
// promises: min(k, U·sub + k mod sub) frames back, over random frames of several bins.
TEST(MinTracker, EqualsABruteForceSlidingMinimum) {
    // These windows give sub-windows of 1, 2 and 3 frames.
    for (const double win : {5.0, 10.0, 13.0}) {
        testing::SplitMix64 gen(static_cast<std::uint64_t>(win));
        const std::size_t n = 3;
        MinTracker tracker(n, win, 0.6);
        const std::size_t sub = tracker.sub();
        std::vector<std::vector<double>> smoothed;
        std::vector<double> acc(n);
        for (std::size_t k = 1; k <= 60; ++k) {
            std::vector<double> P(n);
            for (double& v : P) v = gen.uniform();
            // The first frame is taken as it is, without smoothing from zero; a start at zero
            // would hold the minimum down for a whole window.
            for (std::size_t i = 0; i < n; ++i) acc[i] = k == 1 ? P[i] : 0.6 * acc[i] + 0.4 * P[i];
            smoothed.push_back(acc);
            const std::span<const double> got = tracker.update(P);
            // Early on fewer frames exist than the window spans, so k limits it. For sub = 3 and k
            // = 14 the reach is 12 + 2 = 14 frames, and at k = 15 it falls back to 12.
            const std::size_t m = std::min(k, MinTracker::U * sub + k % sub);
            for (std::size_t i = 0; i < n; ++i) {
                double want = std::numeric_limits<double>::infinity();
                for (std::size_t j = k - m; j < k; ++j) want = std::min(want, smoothed[j][i]);
                ASSERT_EQ(got[i], want) << "win " << win << ", frame " << k << ", bin " << i;
            }
        }
    }
}

TEST(Smooth1, ZeroPaddedMovingAverage) {
    const std::vector<double> v{3, 6, 9, 12};
    // The divisor stays at the full width at the edges: with 3 bins the last value is (9 + 12 + 0)
    // / 3 = 7. An even width leans to the lower side, so 2 bins give (0 + 3) / 2 = 1.5 first.
    // Widths of 1 or less copy the input.
    const std::vector<std::pair<std::int64_t, std::vector<double>>> cases = {
        {3, {3, 6, 9, 7}}, {2, {1.5, 4.5, 7.5, 10.5}}, {1, v}, {0, v}, {-2, v}};
    for (const auto& [bins, want] : cases) {
        std::vector<double> r(4);
        _smooth1(v, bins, r);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(r[i], want[i]) << "bins " << bins << ", bin " << i;
    }
    // A constant input is therefore not preserved at the ends, where one of three terms is
    // missing: 1.5 * 2 / 3 = 1.
    const std::vector<double> c(6, 1.5);
    std::vector<double> r(6);
    _smooth1(c, 3, r);
    EXPECT_DOUBLE_EQ(r.front(), 1.0);
    EXPECT_DOUBLE_EQ(r[2], 1.5);
    EXPECT_DOUBLE_EQ(r.back(), 1.0);
}

}  // namespace
}  // namespace tarkel::ubf
