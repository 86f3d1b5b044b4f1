#include "dod_calibrator/ubf/reference.h"

#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/stages.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/capsules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tarkel::ubf {
namespace {

using testing::expect_error;

using testing::Builder;
using testing::capture;
using testing::low_band_pair;
using testing::scored_exactly;
using testing::SplitMix64;
using testing::Talker;
using testing::talker;

constexpr double SR = 48000;
constexpr std::int64_t NFFT = 1024;
constexpr std::size_t F = 513;

NdArray<cd> spectrum(const NdArray<double>& x) { return stft(x, NFFT, 512); }

// A talker in front for the first half second, another behind for the second.
NdArray<cd> front_then_back(const std::string& kinds) {
    std::vector<double> front = talker(1, 48000), back = talker(2, 48000);
    std::fill(front.begin() + 24000, front.end(), 0.0);
    std::fill(back.begin(), back.begin() + 24000, 0.0);
    return spectrum(capture({{front, 1.0}, {back, -1.0}}, kinds, SR));
}

TEST(OmniScore, CapsuleKinds) {
    const NdArray<cd> X = spectrum(capture({{talker(1, 24000), 1.0}}, "og", SR));
    const NdArray<double> osc = omni_score(X, SR, NFFT);
    EXPECT_EQ(osc(0), 0.0);
    EXPECT_LT(osc(1), -6.0);
    EXPECT_EQ(omni_score(X.select_channels({1}), SR, NFFT), NdArray<double>::vector({0.0}));
    // Equal mid bands, 10 dB less low band on the second.
    const NdArray<cd> pair = low_band_pair(std::sqrt(0.1), 1.0, {1.0, 1.0}, {1.0, 1.0});
    const NdArray<double> ten = omni_score(pair, SR, NFFT);
    EXPECT_EQ(ten(0), 0.0);
    EXPECT_NEAR(ten(1), -10.0, 1e-12);
    expect_error(
        [] {
            (void)omni_score(NdArray<cd>(Shape{F, 4}), SR, NFFT);
        },
        "spectrum must have 3 axes (bins, frames, channels)");
}

TEST(LobeFrames, TalkerSides) {
    const NdArray<cd> X = front_then_back("og");
    const auto plus = lobe_frames(X, SR, NFFT, "plus");
    const auto minus = lobe_frames(X, SR, NFFT, "minus");
    ASSERT_TRUE(plus && minus);
    ASSERT_EQ(plus->size(), X.dim(1));
    for (std::size_t t = 5; t < 42; ++t) {
        EXPECT_TRUE((*plus)[t]) << t;
        EXPECT_FALSE((*minus)[t]) << t;
    }
    for (std::size_t t = 52; t < 90; ++t) {
        EXPECT_FALSE((*plus)[t]) << t;
        EXPECT_TRUE((*minus)[t]) << t;
    }
    EXPECT_FALSE(lobe_frames(X, SR, NFFT, "auto"));
    EXPECT_FALSE(lobe_frames(X.select_channels({0}), SR, NFFT, "plus"));
    EXPECT_FALSE(lobe_frames(X.select_channels({0, 0}), SR, NFFT, "plus"));  // one kind
    // Three omni + gradient pairs: still the most and the least omni-like capsule.
    EXPECT_TRUE(lobe_frames(front_then_back("ogogog"), SR, NFFT, "plus"));
}

TEST(LobeFrames, ThresholdsAreInclusiveWhereTheyShouldBe) {
    const std::vector<double> ones(4, 1.0);
    const Builder pair = [&](double c, double m) { return low_band_pair(c, m, ones, ones); };
    // A least omni-like capsule exactly 6.0 dB down still qualifies; one just above does not.
    EXPECT_TRUE(lobe_frames(scored_exactly(pair, 1, -6.0), SR, NFFT, "plus"));
    EXPECT_FALSE(lobe_frames(pair(std::pow(10.0, -5.99 / 20.0), 1.0), SR, NFFT, "plus"));
    // In-phase capsules give I = 1 exactly: a margin of 1.0 puts every frame in neither mask.
    const NdArray<cd> X = pair(0.1, 1.0);
    const auto at_margin = lobe_frames(X, SR, NFFT, "plus", 1.0);
    ASSERT_TRUE(at_margin);
    for (const bool in : *at_margin) EXPECT_FALSE(in);
    const auto inside = lobe_frames(X, SR, NFFT, "plus", 0.999);
    for (const bool in : *inside) EXPECT_TRUE(in);
    NdArray<cd> opposed = X;
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < 4; ++t) opposed(k, t, 1) = -opposed(k, t, 1);
    const auto behind = lobe_frames(opposed, SR, NFFT, "minus", 1.0);
    for (const bool in : *behind) EXPECT_FALSE(in);
}

TEST(FixedSteering, FrontAndBack) {
    const auto front_talker = spectrum(capture({{talker(3, 24000), 1.0}}, "og", SR));
    const auto rear_talker = spectrum(capture({{talker(3, 24000), -1.0}}, "og", SR));
    const auto expect_vector = [](const std::optional<NdArray<cd>>& d, const std::vector<double>& want) {
        ASSERT_TRUE(d);
        ASSERT_EQ(d->shape(), (Shape{F, want.size()}));
        for (std::size_t k = 0; k < F; ++k)
            for (std::size_t m = 0; m < want.size(); ++m) ASSERT_EQ((*d)(k, m), cd(want[m], 0.0)) << k << " " << m;
    };
    expect_vector(fixed_steering(front_talker, SR, NFFT, "front"), {1, 1});
    expect_vector(fixed_steering(front_talker, SR, NFFT, "back"), {1, -1});
    expect_vector(fixed_steering(front_talker, SR, NFFT, "anything"), {1, -1});
    expect_vector(fixed_steering(rear_talker, SR, NFFT, "front"), {1, -1});
    expect_vector(fixed_steering(rear_talker, SR, NFFT, "back"), {1, 1});
    // Several gradients: only the lowest-indexed one takes part.
    expect_vector(fixed_steering(spectrum(capture({{talker(3, 24000), 1.0}}, "ogg", SR)), SR, NFFT, "front"),
                  {1, 1, 0});
    EXPECT_FALSE(fixed_steering(front_then_back("ogogog"), SR, NFFT, "front"));             // three omni-like
    EXPECT_FALSE(fixed_steering(front_talker.select_channels({0, 0}), SR, NFFT, "front"));  // no gradient
    EXPECT_FALSE(fixed_steering(front_talker.select_channels({0}), SR, NFFT, "front"));
}

TEST(FixedSteering, KindThresholdAndTies) {
    const std::vector<double> ones(4, 1.0);
    const Builder pair = [&](double c, double m) { return low_band_pair(c, m, ones, ones); };
    // Exactly -3.0 dB is a gradient; just above, a second omni-like capsule.
    EXPECT_TRUE(fixed_steering(scored_exactly(pair, 1, -3.0), SR, NFFT, "front"));
    EXPECT_FALSE(fixed_steering(pair(std::pow(10.0, -2.99 / 20.0), 1.0), SR, NFFT, "front"));
    // A gradient a quarter turn from a real omni: |o + g|² = |o - g|², and a tie points forward.
    NdArray<cd> quadrature = pair(0.1, 1.0);
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < 4; ++t) quadrature(k, t, 1) *= cd(0.0, 1.0);
    EXPECT_EQ((*fixed_steering(quadrature, SR, NFFT, "front"))(10, 1), cd(1.0, 0.0));
    EXPECT_EQ((*fixed_steering(quadrature, SR, NFFT, "back"))(10, 1), cd(-1.0, 0.0));
}

TEST(ChannelConsensus, CoherenceOfTheArray) {
    const NdArray<cd> live = spectrum(capture({{talker(4, 24000), 1.0}}, "oo", SR));
    const NdArray<double> p = NdArray<double>::full(Shape{F, live.dim(1)}, 1.0);
    EXPECT_EQ(channel_consensus(live.select_channels({0}), p, SR), NdArray<double>::vector({1.0}));
    // A silent capsule gets 0 and halves its live neighbours' medians (1 and 0).
    NdArray<cd> with_silent(Shape{F, live.dim(1), 3});
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < live.dim(1); ++t) {
            with_silent(k, t, 0) = live(k, t, 0);
            with_silent(k, t, 1) = live(k, t, 1);
        }
    const NdArray<double> c = channel_consensus(with_silent, p, SR);
    EXPECT_EQ(c(2), 0.0);
    EXPECT_NEAR(c(0), 0.5, 1e-12);
    EXPECT_NEAR(c(1), 0.5, 1e-12);
    // Digital silence: 0 everywhere.
    const NdArray<cd> silence(Shape{F, 6, 3});
    const NdArray<double> p6 = NdArray<double>::full(Shape{F, 6}, 0.5);
    EXPECT_EQ(channel_consensus(silence, p6, SR), NdArray<double>::vector({0.0, 0.0, 0.0}));
    expect_error(
        [&] {
            (void)channel_consensus(live, NdArray<double>(Shape{F, live.dim(1) - 1}), SR);
        },
        "speech presence must be 513x48 for this spectrum, got 513x47");
}

TEST(ChannelConsensus, DelaysOfASpacedArrayDoNotLowerIt) {
    // One talker heard 0, 16, 34 and -22 samples apart, and a fifth capsule of its own noise.
    const std::size_t n = 48000, pad = 64;
    const std::vector<double> s = talker(4, n + 2 * pad), own = talker(9, n);
    const int delays[] = {0, 16, 34, -22};
    NdArray<double> x(Shape{n, 5});
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t m = 0; m < 4; ++m)
            x(i, m) = s[static_cast<std::size_t>(static_cast<int>(i + pad) - delays[m])];
        x(i, 4) = own[i];
    }
    const NdArray<cd> X = spectrum(x);
    const NdArray<double> c = channel_consensus(X, NdArray<double>::full(Shape{F, X.dim(1)}, 1.0), SR);
    for (std::size_t m = 0; m < 4; ++m) EXPECT_GT(c(m), 0.95) << m;
    EXPECT_LT(c(4), 0.45 * 0.95);
}

// Speech in the first half second from one talker, quiet noise throughout; `kinds` as capture's,
// 'n' a capsule of loud noise of its own while the talker speaks. p: 1 in the frames holding speech.
struct Scene {
    NdArray<cd> X;
    NdArray<double> p;
};
Scene scene(const std::string& kinds, double noise_on_omnis = 0.0) {
    std::vector<double> s = talker(5, 48000);
    std::fill(s.begin() + 24000, s.end(), 0.0);
    std::string plain = kinds;
    std::replace(plain.begin(), plain.end(), 'n', 'o');
    NdArray<double> x = capture({{s, 1.0}}, plain, SR);
    SplitMix64 gen(6);
    for (std::size_t i = 0; i < 48000; ++i)
        for (std::size_t m = 0; m < kinds.size(); ++m) {
            const double background =
                1e-3 * gen.signed_uniform() + (kinds[m] == 'o' ? noise_on_omnis * gen.signed_uniform() : 0.0);
            x(i, m) =
                kinds[m] == 'n' ? (i < 24000 ? 30.0 * gen.signed_uniform() : 0.0) + background : x(i, m) + background;
        }
    NdArray<cd> X = spectrum(x);
    NdArray<double> p(Shape{F, X.dim(1)});
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < X.dim(1); ++t) p(k, t) = t <= 47 ? 1.0 : 0.0;  // the frames holding speech
    return {std::move(X), std::move(p)};
}

TEST(PickReferenceChannel, OmniPreferenceAndConsensus) {
    const Scene one = scene("o");
    const NdArray<cd> X1 = one.X.reshaped(Shape{F, one.X.dim(1), 1});
    EXPECT_EQ(pick_reference_channel(X1, one.p, SR), 0u);
    EXPECT_EQ(pick_reference_channel(X1, one.p, SR, std::nullopt, false), 0u);

    // A loud capsule of its own noise (flat, so omni-like) wins on its score alone ...
    const Scene s = scene("oogn");
    EXPECT_EQ(pick_reference_channel(s.X, s.p, SR), 3u);
    // ... and is penalised by its low consensus, below 0.45 x the median: an omni capsule wins.
    const NdArray<double> consensus = channel_consensus(s.X, s.p, SR);
    EXPECT_LT(consensus(3), 0.45 * 0.9);
    EXPECT_LE(pick_reference_channel(s.X, s.p, SR, consensus.values()), 1u);

    // Noisier omnis: the gradient scores best, yet a mixed array keeps an omni capsule, also when
    // the consensus test would remove every candidate.
    const Scene mixed = scene("oog", 0.05);
    EXPECT_EQ(pick_reference_channel(mixed.X, mixed.p, SR, std::nullopt, false), 2u);
    EXPECT_LE(pick_reference_channel(mixed.X, mixed.p, SR), 1u);
    const std::vector<double> against_omnis{0.01, 0.01, 1.0};
    EXPECT_LE(pick_reference_channel(mixed.X, mixed.p, SR, against_omnis), 1u);
    expect_error(
        [&] {
            (void)pick_reference_channel(mixed.X, mixed.p, SR, std::vector<double>{1.0, 1.0});
        },
        "consensus needs 3 values, got 2");

    // Digital silence: channel 0.
    const NdArray<cd> silence(Shape{F, 6, 3});
    EXPECT_EQ(pick_reference_channel(silence, NdArray<double>::full(Shape{F, 6}, 0.5), SR), 0u);
}

TEST(PickReferenceChannel, ExactSpreadsAndTies) {
    // Frames 0, 1 speech (p = 1), 2, 3 noise; capsule 1 has the better speech-to-noise ratio.
    NdArray<double> p(Shape{F, 4});
    for (std::size_t k = 0; k < F; ++k) p(k, 0) = p(k, 1) = 1.0;
    const Builder better_second = [](double c, double m) { return low_band_pair(c, m, {1, 1, 1, 1}, {2, 2, 1, 1}); };
    // A spread of exactly 6.0 dB is one capsule kind: the score decides.
    EXPECT_EQ(pick_reference_channel(scored_exactly(better_second, 1, -6.0), p, SR), 1u);
    // Past 6.0 dB the omni capsule is kept against the better score.
    EXPECT_EQ(pick_reference_channel(better_second(0.3, 1.0), p, SR), 0u);

    // Three capsules: omni, one exactly 3.0 dB below (still a candidate, and the best score), a
    // gradient far below.
    const Builder three = [](double c, double m) {
        NdArray<cd> X(Shape{F, 4, 3});
        for (std::size_t k = 1; k < F; ++k)
            for (std::size_t t = 0; t < 4; ++t) {
                const bool low = k >= 3 && k <= 8, speech = t < 2;
                X(k, t, 0) = low ? m : 1.0;
                X(k, t, 1) = (low ? c : 1.0) * (speech ? 2.0 : 1.0);
                X(k, t, 2) = (low ? 0.01 : 1.0) * (speech ? 3.0 : 1.0);
            }
        return X;
    };
    EXPECT_EQ(pick_reference_channel(scored_exactly(three, 1, -3.0), p, SR), 1u);

    // Equal scores: the lowest index.
    const NdArray<cd> same = low_band_pair(1.0, 1.0, {1, 1, 1, 1}, {1, 1, 1, 1});
    EXPECT_EQ(pick_reference_channel(same, p, SR, std::nullopt, false), 0u);
    EXPECT_EQ(pick_reference_channel(same.select_channels({1, 0, 1}), p, SR), 0u);
}

TEST(LfMidRatio, BandsAndSilence) {
    // Power 4 in bins 1 .. 3 (20 .. 150 Hz), 0.25 in bins 11 .. 42 (500 .. 2000 Hz), and loud
    // neighbours just outside both bands that must not count.
    NdArray<cd> X(Shape{F, 5, 2});
    for (std::size_t t = 0; t < 5; ++t)
        for (std::size_t m = 0; m < 2; ++m) {
            for (std::size_t k = 1; k <= 3; ++k) X(k, t, m) = 2.0;
            for (std::size_t k = 11; k <= 42; ++k) X(k, t, m) = 0.5;
            for (const std::size_t k : {0, 4, 10, 43}) X(k, t, m) = 1000.0;
        }
    const double expected = 10.0 * std::log10(4.0) - 10.0 * std::log10(0.25);
    EXPECT_NEAR(_lf_mid_ratio_db(X, SR, NFFT), expected, 1e-12);
    EXPECT_NEAR(_lf_mid_ratio_db(X.channel(0), SR, NFFT), expected, 1e-12);
    EXPECT_EQ(_lf_mid_ratio_db(NdArray<cd>(Shape{F, 5, 3}), SR, NFFT), 0.0);
}

}  // namespace
}  // namespace tarkel::ubf
