#include "dod_calibrator/ubf/noise.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_error;

using testing::SplitMix64;

// One bin over `frames` frames: 10 everywhere but `low` at frame `at`.
NdArray<double> one_dip(std::size_t frames, std::size_t at, double low) {
    NdArray<double> P = NdArray<double>::full(Shape{1, frames}, 10.0);
    P(0, at) = low;
    return P;
}

// The first frame whose estimate no longer sees the dip at frame 0.
std::size_t dip_forgotten(const NdArray<double>& est) {
    for (std::size_t t = 0; t < est.dim(1); ++t)
        if (est(0, t) == 15.0) return t;
    return est.dim(1);
}

TEST(NoiseTracker, WindowOfFourSubWindows) {
    // The dip's sub-window (frames 0 .. sub - 1) leaves when the fifth completes, at 5 sub - 1:
    // L = 140, sub = 35 at 48 kHz; L = 46, sub = 11 at 16 kHz (hop 512, 1.5 s).
    EXPECT_EQ(dip_forgotten(noise_psd_min_stats(one_dip(300, 0, 1.0), 48000, 512, 1.5, 0.0)), 5u * 35 - 1);
    EXPECT_EQ(dip_forgotten(noise_psd_min_stats(one_dip(300, 0, 1.0), 16000, 512, 1.5, 0.0)), 5u * 11 - 1);
}

TEST(NoiseTracker, SubWindowCases) {
    SplitMix64 gen(9);
    NdArray<double> P(Shape{3, 30});
    for (double& v : P.values()) v = 1.0 + gen.uniform();
    // Fewer frames than a sub-window (sub = 35): 1.5 times the running minimum.
    const NdArray<double> early = noise_psd_min_stats(P, 48000, 512, 1.5, 0.0);
    for (std::size_t f = 0; f < 3; ++f) {
        double m = P(f, 0);
        for (std::size_t t = 0; t < 30; ++t) {
            m = std::min(m, P(f, t));
            ASSERT_EQ(early(f, t), 1.5 * m);
        }
    }
    // L of 2 (0.03 s at 48 kHz) gives sub = 1: from frame 3 on, the minimum of the last four.
    const NdArray<double> short_window = noise_psd_min_stats(P, 48000, 512, 0.03, 0.0);
    for (std::size_t t = 3; t < 30; ++t)
        ASSERT_EQ(short_window(1, t), 1.5 * std::min({P(1, t), P(1, t - 1), P(1, t - 2), P(1, t - 3)}));
    // At a frame that completes a sub-window the current one was just reset: the estimate is the
    // minimum of the stored sub-window minima (sub = 11 at 16 kHz; frame 11 lies in the second).
    const NdArray<double> reset = noise_psd_min_stats(one_dip(40, 11, 2.0), 16000, 512, 1.5, 0.0);
    EXPECT_EQ(reset(0, 10), 15.0);
    EXPECT_EQ(reset(0, 11), 3.0);
    EXPECT_EQ(reset(0, 21), 3.0);
}

TEST(NoiseTracker, ConstantSmoothingAndNan) {
    const NdArray<double> constant = NdArray<double>::full(Shape{4, 50}, 0.25);
    const NdArray<double> level = noise_psd_min_stats(constant, 48000, 512, 0.5, 0.0);
    for (const double v : level.values()) ASSERT_EQ(v, 0.375);
    // A NaN stays until its sub-window has left (sub = 1 here: four frames on).
    NdArray<double> P = NdArray<double>::full(Shape{1, 12}, 1.0);
    P(0, 2) = std::numeric_limits<double>::quiet_NaN();
    const NdArray<double> est = noise_psd_min_stats(P, 48000, 512, 0.03, 0.0);
    for (std::size_t t = 2; t <= 5; ++t) EXPECT_TRUE(std::isnan(est(0, t))) << t;
    EXPECT_EQ(est(0, 6), 1.5);
    // With smoothing the minimum runs on the smoothed periodogram.
    const NdArray<double> smoothed = noise_psd_min_stats(one_dip(20, 5, 0.0), 48000, 512, 1.5, 0.05);
    EXPECT_GT(smoothed(0, 5), 0.0);
    EXPECT_LT(smoothed(0, 5), 15.0);
}

TEST(SpeechPresence, PosteriorValues) {
    UBFConfig cfg;
    cfg.spp_smooth_f_bins = 1;
    cfg.spp_smooth_t = 0.0;
    const NdArray<double> P(Shape{1, 4}, {0.0, 1.0, 3.0, 10.0});
    const NdArray<double> p = speech_presence(P, NdArray<double>::full(Shape{1, 4}, 1.0), cfg, 48000);
    EXPECT_EQ(p(0, 0), 0.02974174357598774);
    EXPECT_EQ(p(0, 1), 0.07476733504582163);
    EXPECT_EQ(p(0, 2), 0.3596298631767397);
    EXPECT_EQ(p(0, 3), 0.997991697233948);
    // No noise at all: the exponent is capped at 50 and every cell is certain, smoothing or not.
    const NdArray<double> loud = NdArray<double>::full(Shape{5, 6}, 1e-15);
    const NdArray<double> certain = speech_presence(loud, NdArray<double>(Shape{5, 6}), UBFConfig(), 48000);
    for (const double v : certain.values()) ASSERT_EQ(v, 1.0);
    cfg.spp_prior = 1.0;
    const NdArray<double> prior_one = speech_presence(P, NdArray<double>::full(Shape{1, 4}, 1.0), cfg, 48000);
    for (const double v : prior_one.values()) ASSERT_EQ(v, 1.0);
}

TEST(NoiseTracker, ABinAtATimeGivesTheBitsOfTheHeldPeriodogram) {
    // Smoothed and not, on one thread and on several: the tracker fed one bin's row at a time, and
    // the whole periodogram on the run's workers, give the one thread's estimate of the whole.
    SplitMix64 gen(3);
    NdArray<double> P(Shape{37, 300});
    for (double& v : P.values()) v = std::pow(10.0, 4.0 * gen.uniform());
    for (const double tc_s : {0.0, 0.05})
        for (const std::size_t threads : {1u, 4u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, tc " + std::to_string(tc_s));
            const NdArray<double> held = noise_psd_min_stats(P, 48000, 512, 0.5, tc_s);
            const BinWorkersScope workers(threads);
            const NdArray<double> whole = noise_psd_min_stats(P, 48000, 512, 0.5, tc_s);
            testing::expect_same_bits(whole.values(), held.values(), "whole");
            const MinStatsTracker tracker(48000, 512, 0.5, tc_s, P.dim(1));
            NdArray<double> N(P.shape());
            for (std::size_t f = 0; f < P.dim(0); ++f) {
                std::vector<double> row(P.data() + f * P.dim(1), P.data() + (f + 1) * P.dim(1));
                tracker.track(row, N.data() + f * P.dim(1));
            }
            testing::expect_same_bits(N.values(), held.values(), "N");
        }
}

TEST(SpeechPresence, OneSweepGivesTheBitsOfItsStepsInTurn) {
    // The posterior of every cell, its moving average across the bins, its smoothing over the
    // frames and the clip, each over the whole array in turn: the sweep a few bins at a time must
    // give the same bits for every width (even, wider than the bins, none), with and without the
    // smoothing, on one thread and on several. 37 bins are no whole number of the sweep's steps.
    SplitMix64 gen(5);
    NdArray<double> P(Shape{37, 300}), N(Shape{37, 300});
    for (double& v : P.values()) v = std::pow(10.0, 4.0 * gen.uniform() - 2.0);
    for (double& v : N.values()) v = gen.uniform();
    N(3, 7) = 0.0;
    for (const std::int64_t bins : {1, 2, 3, 4, 5, 40})
        for (const double a : {0.0, 0.7})
            for (const std::size_t threads : {1u, 4u}) {
                SCOPED_TRACE(std::to_string(bins) + " bins, a " + std::to_string(a) + ", " + std::to_string(threads) +
                             " threads");
                UBFConfig cfg;
                cfg.spp_smooth_f_bins = bins;
                cfg.spp_smooth_t = a;
                const double xi = std::pow(10.0, cfg.spp_xi_h1_db / 10.0), q = 1.0 - cfg.spp_prior;
                const double c = (q / (1.0 - q)) * (1.0 + xi);
                NdArray<double> steps(P.shape());
                for (std::size_t i = 0; i < P.size(); ++i) {
                    const double gamma = P[i] / std::max(N[i], 1e-20);
                    steps[i] = 1.0 / (1.0 + c * std::exp(-std::min(gamma * xi / (1.0 + xi), 50.0)));
                }
                steps = _smooth_t(_smooth_f(std::move(steps), bins), a);
                for (double& v : steps.values()) v = std::clamp(v, 0.0, 1.0);
                const BinWorkersScope workers(threads);
                const NdArray<double> p = speech_presence(P, N, cfg, 48000);
                testing::expect_same_bits(p.values(), steps.values(), "p");
                // Fed a bin at a time, each bin asked for once.
                NdArray<double> fed(P.shape());
                std::vector<int> asked(P.dim(0), 0);
                speech_presence_into(
                    fed,
                    [&](std::size_t f, std::span<double> power, std::span<double> noise) {
                        ++asked[f];
                        std::copy_n(P.data() + f * P.dim(1), P.dim(1), power.data());
                        std::copy_n(N.data() + f * P.dim(1), P.dim(1), noise.data());
                    },
                    cfg);
                EXPECT_EQ(asked, std::vector<int>(P.dim(0), 1));
                testing::expect_same_bits(fed.values(), steps.values(), "fed");
            }
}

TEST(SpeechPresence, Refusals) {
    expect_error(
        [] {
            (void)speech_presence(NdArray<double>(Shape{513, 95}), NdArray<double>(Shape{513, 94}), UBFConfig(), 48000);
        },
        "speech presence needs P_ref and N of one shape, got 513x95 and 513x94");
    UBFConfig cfg;
    cfg.spp_prior = 0.0;
    expect_error(
        [&] {
            (void)speech_presence(NdArray<double>(Shape{2, 2}), NdArray<double>(Shape{2, 2}), cfg, 48000);
        },
        "spp_prior must lie in (0, 1], got 0");
    expect_error(
        [] {
            (void)noise_psd_min_stats(NdArray<double>(Shape{2, 2}), 48000, 0, 1.5, 0.4);
        },
        "the noise tracker needs a hop of at least 1 sample, got 0");
}

}  // namespace
}  // namespace tarkel::ubf
