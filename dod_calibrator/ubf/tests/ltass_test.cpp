#include "dod_calibrator/ubf/ltass.h"

#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/capsules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarkel::ubf {
namespace {

TEST(Ltass, TablesAndAlignment) {
    double sum = 0.0;
    for (std::size_t b = 5; b <= 14; ++b) sum += LTASS_DB[b];
    EXPECT_NEAR(sum / 10.0, 59.2, 1e-12);
    EXPECT_EQ(LTASS_F.front(), 100.0);
    EXPECT_EQ(LTASS_F.back(), 16000.0);
}

TEST(Ltass, GainsWithoutSpeech) {
    // All speech weights 0: every band at -200 dB, so the gains are the target's own shape,
    // cut only and limited to 8 dB.
    const std::vector<double> f = rfft_frequencies(1024, 48000);
    const LtassGains g = ltass_band_gains(std::vector<double>(f.size(), 0.0), f, UBFConfig());
    EXPECT_NEAR(g.raw[0], -4.2, 1e-12);
    for (std::size_t b = 1; b <= 9; ++b) EXPECT_EQ(g.raw[b], 0.0) << LTASS_F[b];
    EXPECT_NEAR(g.raw[10], -0.7, 1e-12);
    for (std::size_t b = 16; b < 23; ++b) EXPECT_EQ(g.raw[b], -8.0) << LTASS_F[b];
    // The smoothing: three equal taps, the ends repeated.
    EXPECT_NEAR(g.smoothed[0], (2.0 * g.raw[0] + g.raw[1]) / 3.0, 1e-12);
    EXPECT_NEAR(g.smoothed[10], (g.raw[9] + g.raw[10] + g.raw[11]) / 3.0, 1e-12);
    EXPECT_NEAR(g.smoothed[22], -8.0, 1e-12);
    // Boosts halved without cut-only.
    UBFConfig both;
    both.ltass_cut_only = false;
    const LtassGains h = ltass_band_gains(std::vector<double>(f.size(), 0.0), f, both);
    EXPECT_NEAR(h.raw[4], 0.5 * (66.0 - 59.2), 1e-12);
    EXPECT_NEAR(h.raw[0], -4.2, 1e-12);
}

TEST(Ltass, TargetShapedLevelsNeedNoGain) {
    // One bin at each band centre holding the target level plus any offset.
    const std::vector<double> f(LTASS_F.begin(), LTASS_F.end());
    std::vector<double> S(f.size());
    for (std::size_t b = 0; b < S.size(); ++b) S[b] = std::pow(10.0, (LTASS_DB[b] - 17.0) / 10.0);
    UBFConfig cfg;
    cfg.ltass_cut_only = false;
    const LtassGains g = ltass_band_gains(S, f, cfg);
    for (const double v : g.smoothed) EXPECT_NEAR(v, 0.0, 1e-9);
}

TEST(Ltass, EmptyBandsTakeTheNearestBin) {
    const std::vector<double> f48 = rfft_frequencies(1024, 48000);
    EXPECT_EQ(ltass_band_bins(f48, 1), std::vector<std::size_t>{3});  // 125 Hz: 140.625 Hz
    EXPECT_EQ(ltass_band_bins(f48, 2), std::vector<std::size_t>{3});  // 160 Hz
    EXPECT_EQ(f48[3], 140.625);
    const std::vector<double> f16 = rfft_frequencies(1024, 16000);
    for (std::size_t b = 20; b < 23; ++b) EXPECT_EQ(ltass_band_bins(f16, b), std::vector<std::size_t>{512});
    EXPECT_EQ(f16[512], 8000.0);
}

TEST(Ltass, ShapeKeepsLengthAndFollowsTheWeights) {
    const NdArray<double> y = NdArray<double>::vector(testing::talker(11, 9001));
    UBFConfig cfg;
    const std::size_t T = stft(y, 1024, 512).dim(1);
    NdArray<double> p(Shape{513, T});
    for (std::size_t k = 0; k < 513; ++k)
        for (std::size_t t = 0; t < T; ++t) p(k, t) = t % 3 == 0 ? 0.9 : 0.1;
    const NdArray<double> out = ltass_shape(y, 48000, p, cfg);
    EXPECT_EQ(out.shape(), y.shape());
    // More frames are cut to the spectrum's; fewer have their last frame repeated.
    NdArray<double> longer(Shape{513, T + 4});
    NdArray<double> shorter(Shape{513, T - 3}), repeated(Shape{513, T});
    for (std::size_t k = 0; k < 513; ++k) {
        for (std::size_t t = 0; t < T + 4; ++t) longer(k, t) = t < T ? p(k, t) : 0.0;
        for (std::size_t t = 0; t < T - 3; ++t) shorter(k, t) = p(k, t);
        for (std::size_t t = 0; t < T; ++t) repeated(k, t) = p(k, std::min(t, T - 4));
    }
    EXPECT_EQ(ltass_shape(y, 48000, longer, cfg), out);
    EXPECT_EQ(ltass_shape(y, 48000, shorter, cfg), ltass_shape(y, 48000, repeated, cfg));
    // Gains of 0 dB: back to the input, up to the analysis and resynthesis.
    cfg.ltass_max_db = 0.0;
    const NdArray<double> same = ltass_shape(y, 48000, p, cfg);
    for (std::size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(same(i), y(i), 1e-12) << i;
    try {
        (void)ltass_shape(y, 48000, NdArray<double>(Shape{257, T}), cfg);
        ADD_FAILURE() << "no error";
    } catch (const UbfError& e) {
        EXPECT_STREQ(e.what(), "ltass_shape needs speech weights of 513 rows and at least one frame");
    }
}

}  // namespace
}  // namespace tarkel::ubf
