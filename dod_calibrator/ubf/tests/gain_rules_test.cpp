#include "dod_calibrator/ubf/gain_rules.h"

#include "dod_calibrator/ubf/dsp.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tarkel::ubf {
namespace {

using testing::expect_error;

using testing::SplitMix64;

// Positive random values of shape (F, T) spread over `decades` decades.
NdArray<double> spread(std::uint64_t seed, std::size_t F, std::size_t T, double decades = 4.0) {
    SplitMix64 gen(seed);
    NdArray<double> a(Shape{F, T});
    for (double& v : a.values()) v = std::pow(10.0, decades * (gen.uniform() - 0.5));
    return a;
}

// A beam spectrum of power `power` against unit noise: the a-posteriori SNR is `power` itself.
NdArray<cd> beam_of(const NdArray<double>& power) {
    NdArray<cd> Y(power.shape());
    for (std::size_t i = 0; i < power.size(); ++i) Y.data()[i] = cd(std::sqrt(power.data()[i]), 0.0);
    return Y;
}

// The post-filter's rule without its smoothing, floor or exponent.
UBFConfig bare_post_filter(double weight) {
    UBFConfig cfg;
    cfg.post_decision_directed = weight;
    cfg.post_smooth_f_bins = 1;
    cfg.post_smooth_t = 0.0;
    cfg.post_exponent = 1.0;
    return cfg;
}

TEST(FloorProfile, FlatAndTilted) {
    const std::vector<double> f = rfft_frequencies(1024, 48000);
    const NdArray<double> flat = floor_profile(513, 48000, 1024, UBFConfig());
    for (const double v : flat.values()) ASSERT_EQ(v, 0.12589254117941673);

    UBFConfig cfg;
    cfg.post_floor_hf_db = -24.0;
    const NdArray<double> tilted = floor_profile(513, 48000, 1024, cfg);
    for (std::size_t k = 0; k < 513; ++k) {
        if (f[k] <= 2474.87) {
            EXPECT_EQ(tilted(k), 0.12589254117941673) << f[k];
        }
        if (f[k] >= 4949.75) {
            EXPECT_EQ(tilted(k), 0.06309573444801933) << f[k];
        }
        if (k > 0) {
            EXPECT_LE(tilted(k), tilted(k - 1));
        }
    }
    cfg.post_floor_hf_db = -18.0;
    const NdArray<double> level = floor_profile(513, 48000, 1024, cfg);
    for (const double v : level.values()) ASSERT_EQ(v, 0.12589254117941673);
}

TEST(BandGain, EdgesAndWidths) {
    const std::vector<double> f = rfft_frequencies(1024, 48000);
    const NdArray<double> open = _band_gain(513, 48000, 1024, std::nullopt, 500, std::nullopt, 40);
    for (const double v : open.values()) ASSERT_EQ(v, 1.0);
    // A low-pass at 0 Hz is an edge, not a switch-off.
    const NdArray<double> at_zero = _band_gain(513, 48000, 1024, 0.0, 500.0, std::nullopt, 40.0);
    EXPECT_NEAR(at_zero(0), 0.5, 1e-16);
    for (std::size_t k = 0; k < 513; ++k)
        if (f[k] >= 250.0) {
            ASSERT_EQ(at_zero(k), 0.0) << f[k];
        }
    // Width 0 ramps over 1 Hz: half-hertz bins at 512 Hz for 1024 points.
    const NdArray<double> narrow = _band_gain(513, 512, 1024, 100.0, 0.0, std::nullopt, 40.0);
    EXPECT_EQ(narrow(200), 1.0);  // 100 Hz
    EXPECT_NEAR(narrow(201), 0.5, 1e-16);
    EXPECT_EQ(narrow(202), 0.0);
    // Overlapping ramps multiply; each alone is a mirror image of the other about its centre.
    const NdArray<double> lp = _band_gain(513, 48000, 1024, 1000.0, 400.0, std::nullopt, 0.0);
    const NdArray<double> hp = _band_gain(513, 48000, 1024, std::nullopt, 0.0, 900.0, 400.0);
    const NdArray<double> both = _band_gain(513, 48000, 1024, 1000.0, 400.0, 900.0, 400.0);
    for (std::size_t k = 0; k < 513; ++k) ASSERT_EQ(both(k), lp(k) * hp(k)) << f[k];
    EXPECT_GT(both(20), 0.0);  // 937.5 Hz lies inside both ramps
    EXPECT_LT(both(20), std::min(lp(20), hp(20)));
    expect_error([] { (void)_band_gain(512, 48000, 1024, 100.0, 10.0, std::nullopt, 0.0); },
                 "band gain needs F = nfft/2 + 1 = 513 bins, got 512");
}

TEST(DecisionDirected, Recursion) {
    const NdArray<double> gamma(Shape{2, 3}, {0.5, 4.0, 9.0, 2.0, 0.0, 30.0});
    const NdArray<double> ml = _decision_directed(gamma, 0.0, 0.1);
    EXPECT_EQ(ml, NdArray<double>(Shape{2, 3}, {0.1, 3.0, 8.0, 1.0, 0.1, 29.0}));
    EXPECT_EQ(_decision_directed(gamma, -1.0, 0.1), ml);

    const double alpha = 0.9;
    const NdArray<double> xi = _decision_directed(gamma, alpha, 0.1);
    // Frame 0 weighs ml[0] against itself; later frames the previous frame's clean estimate.
    EXPECT_NEAR(xi(1, 0), 1.0, 1e-15);
    const double g0 = xi(1, 0) / (1.0 + xi(1, 0));
    EXPECT_EQ(xi(1, 1), alpha * std::max(g0 * g0 * 2.0, 0.1) + (1.0 - alpha) * 0.1);
}

TEST(LsaGain, Limits) {
    const NdArray<double> xi(Shape{1, 3}, {0.0, 1.0, 3.0});
    const NdArray<double> gamma(Shape{1, 3}, {5.0, 1e-9, 1e6});
    const NdArray<double> g = _lsa_gain(xi, gamma);
    EXPECT_EQ(g(0, 0), 0.0);
    // Below 1e-6 the exponential integral is taken at 1e-6.
    EXPECT_EQ(g(0, 1), 0.5 * std::exp(0.5 * exp1(1e-06)));
    // Past 500 at 500: E1(500) ~ 1e-220, so the gain is w itself.
    EXPECT_EQ(g(0, 2), 0.75);
    expect_error(
        [] {
            (void)_lsa_gain(NdArray<double>(Shape{2, 3}), NdArray<double>(Shape{3, 2}));
        },
        "the log-spectral-amplitude gain needs xi and gamma of one shape, got 2x3 and 3x2");
}

TEST(PostFilter, DecisionDirectedWeights) {
    const NdArray<double> power = spread(1, 6, 20);
    const NdArray<cd> Y = beam_of(power);
    const NdArray<double> Nb = NdArray<double>::full(power.shape(), 1.0);
    const double xi_min = std::pow(10.0, -20.0 / 10.0);
    const auto clip = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };

    // Weight 0: each frame alone.
    const NdArray<double> memoryless = post_filter(Y, Nb, bare_post_filter(0.0), 1e-9);
    for (std::size_t i = 0; i < power.size(); ++i) {
        const double xi = clip(std::max(power.data()[i] - 1.0, 0.0), xi_min, XI_MAX);
        ASSERT_NEAR(memoryless.data()[i], xi / (1.0 + xi), 1e-15);
    }
    // Weight 1: the previous frame's clean estimate alone.
    const NdArray<double> carried = post_filter(Y, Nb, bare_post_filter(1.0), 1e-9);
    for (std::size_t f = 0; f < 6; ++f)
        for (std::size_t t = 1; t < 20; ++t) {
            const double g = carried(f, t - 1);
            const double xi = clip(g * g * power(f, t - 1), xi_min, XI_MAX);
            ASSERT_NEAR(carried(f, t), xi / (1.0 + xi), 1e-15);
        }
}

TEST(PostFilter, NanObservationCountsAsUnitSnr) {
    NdArray<double> power = spread(2, 3, 6);
    NdArray<cd> Y = beam_of(power);
    Y(1, 4) = cd(std::numeric_limits<double>::quiet_NaN(), 0.0);
    const NdArray<double> Nb = NdArray<double>::full(power.shape(), 1.0);
    const double a = 0.96;
    const NdArray<double> G = post_filter(Y, Nb, bare_post_filter(a), 1e-9);
    const double g = G(1, 3);
    const double prev = std::min(std::max(g * g * power(1, 3), 0.01), XI_MAX);
    const double xi = std::min(std::max(a * prev + (1.0 - a) * 0.0, 0.01), XI_MAX);
    EXPECT_NEAR(G(1, 4), xi / (1.0 + xi), 1e-15);
    for (const double v : G.values()) ASSERT_FALSE(std::isnan(v));
}

TEST(PostFilter, FloorsAndBounds) {
    const NdArray<double> power = spread(3, 5, 40, 6.0);
    const NdArray<cd> Y = beam_of(power);
    const NdArray<double> Nb = spread(4, 5, 40, 2.0);
    UBFConfig cfg;
    cfg.post_floor_db = -20.0;
    cfg.post_exponent = 2.0;
    const NdArray<double> G = post_filter(Y, Nb, cfg);
    for (const double v : G.values()) {
        ASSERT_GE(v, 0.1 * 0.1);  // floor^exponent
        ASSERT_LE(v, 1.0);
    }
    cfg.post_exponent = 1.0;
    const std::vector<double> floor{0.9, 0.5, 0.01, 0.3, 1e-6};
    const NdArray<double> per_bin = post_filter(Y, Nb, cfg, floor);
    const NdArray<double> none = post_filter(Y, Nb, cfg, 0.0);
    for (std::size_t f = 0; f < 5; ++f)
        for (std::size_t t = 0; t < 40; ++t) ASSERT_EQ(per_bin(f, t), std::max(none(f, t), floor[f]));
    expect_error([&] { (void)post_filter(Y, Nb, cfg, std::vector<double>(7, 0.1)); },
                 "post-filter floor needs 1 or 5 values, got 7");
}

TEST(CepsSmooth, CoefficientsAndEdges) {
    NdArray<double> G = spread(5, 257, 12, 3.0);
    for (double& v : G.values()) v = std::min(v, 1.0);
    G(3, 2) = 1e-7;  // below the 1e-4 floor of the log
    // No smoothing: the two transforms give the gain back, floored at 1e-4.
    const NdArray<double> plain = _ceps_smooth(G, 16000, 512, 0.0, 0.0, 8);
    for (std::size_t i = 0; i < G.size(); ++i) ASSERT_NEAR(plain.data()[i], std::max(G.data()[i], 1e-4), 1e-12);
    // One frame: the recursion starts at that frame, whatever the coefficients.
    NdArray<double> one(Shape{257, 1});
    for (std::size_t f = 0; f < 257; ++f) one(f, 0) = G(f, 0);
    const NdArray<double> single = _ceps_smooth(one, 16000, 512, 0.3, 0.9, 8);
    for (std::size_t f = 0; f < 257; ++f) ASSERT_NEAR(single(f, 0), std::max(one(f, 0), 1e-4), 1e-12);
    // Smoothing changes later frames and keeps the mask in [0, 1].
    const NdArray<double> smooth = _ceps_smooth(G, 16000, 512, 0.0, 0.85, 8);
    double change = 0.0;
    for (std::size_t i = 0; i < G.size(); ++i) change = std::max(change, std::abs(smooth.data()[i] - plain.data()[i]));
    EXPECT_GT(change, 1e-3);
    for (const double v : smooth.values()) ASSERT_TRUE(v >= 0.0 && v <= 1.0);

    // With the pitch range above every quefrency (Q = 16 at 48 kHz) and no envelope quefrencies,
    // a_low reaches nothing; within range it does.
    const NdArray<double> small = spread(6, 9, 10, 2.0);
    EXPECT_EQ(_ceps_smooth(small, 48000, 16, 0.0, 0.9, 0), _ceps_smooth(small, 48000, 16, 0.7, 0.9, 0));
    EXPECT_NE(_ceps_smooth(small, 2000, 16, 0.0, 0.9, 0), _ceps_smooth(small, 2000, 16, 0.7, 0.9, 0));
    expect_error(
        [] {
            (void)_ceps_smooth(NdArray<double>(Shape{1, 4}), 16000, 0, 0.0, 0.5, 2);
        },
        "cepstral smoothing needs at least 2 bins");
}

}  // namespace
}  // namespace tarkel::ubf
