#include "dod_calibrator/ubf/fixed.h"

#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/calib_scenes.h"
#include "dod_calibrator/ubf/tests/capsules.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace tarkel::ubf {
namespace {

using testing::bin;
using testing::calib_case;
using testing::crandom;
using testing::expect_error;
using testing::expect_frames;
using testing::expect_matches;
using testing::mean_outer;
using testing::SplitMix64;

constexpr double SR = 48000;
constexpr std::int64_t NFFT = 1024;
constexpr std::size_t F = 513;

FrameIndices range(std::int64_t first, std::int64_t end) {
    FrameIndices out;
    for (std::int64_t t = first; t < end; ++t) out.push_back(t);
    return out;
}

std::vector<std::size_t> grads_of(const CapsuleRoles& roles) { return roles.grads; }

// A record carrying only what the front mask and the matching EQ read.
FixedCalibration record(std::size_t omni, std::vector<std::size_t> grads, double sign,
                        std::optional<FrameIndices> front, std::optional<FrameIndices> noise, std::size_t bins = F) {
    const std::size_t M = 1 + grads.size();
    return FixedCalibration(NdArray<cd>(Shape{bins, M}), NdArray<cd>(Shape{bins, M, M}), NdArray<double>(Shape{bins}),
                            omni, 0, 0, NdArray<double>(Shape{bins}), std::move(noise), std::nullopt, omni,
                            std::move(grads), sign, std::move(front));
}

// ---- capsule roles and lobe scores ----

TEST(CapsuleRoles, OmniAndDirectionalCapsules) {
    const NdArray<cd> og = stft(testing::capture({{testing::talker(1, 24000), 1.0}}, "og", SR), NFFT, 512);
    const auto roles = [](const NdArray<cd>& X, std::optional<std::size_t> hint = std::nullopt) {
        return capsule_roles(X, SR, NFFT, hint);
    };
    struct Row {
        const char* name;
        CapsuleRoles got;
        std::size_t omni;
        std::vector<std::size_t> grads;
    };
    const NdArray<cd> oog = og.select_channels({0, 0, 1});
    const std::vector<double> ones(4, 1.0);
    const testing::Builder pair = [&](double c, double m) { return testing::low_band_pair(c, m, ones, ones); };
    const Row rows[] = {
        {"omni and gradient", roles(og), 0, {1}},
        {"gradient first", roles(og.select_channels({1, 0})), 1, {0}},
        {"one channel", roles(og.select_channels({0})), 0, {}},
        {"one channel with a hint", roles(og.select_channels({0}), 3), 3, {}},
        {"all zero", roles(NdArray<cd>(Shape{F, 4, 3})), 0, {}},
        {"two equal omnis: the lower", roles(oog), 0, {2}},
        {"hint 0", roles(oog, 0), 0, {2}},
        {"a hint naming the gradient", roles(oog, 2), 2, {}},
        {"exactly -3.0 dB is directional", roles(testing::scored_exactly(pair, 1, -3.0)), 0, {1}},
        {"-2.999 dB is not", roles(pair(std::pow(10.0, -2.999 / 20.0), 1.0)), 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.got.omni, r.omni);
        EXPECT_EQ(grads_of(r.got), r.grads);
    }
    expect_error(
        [&] {
            (void)capsule_roles(NdArray<cd>(Shape{257, 4, 2}), SR, NFFT);
        },
        "spectrum has 257 bins, expected 513 for nfft 1024");
}

TEST(LobeScores, SignOfTheTalkersSide) {
    // Frame 0 in phase, frame 1 in antiphase, frame 2 silent; capsule 2 a quarter turn off.
    NdArray<cd> X(Shape{F, 3, 3});
    SplitMix64 gen(91);
    for (std::size_t k = 0; k < F; ++k) {
        const cd w = crandom(gen);
        X(k, 0, 0) = X(k, 1, 0) = w;
        X(k, 0, 1) = 0.3 * w;
        X(k, 1, 1) = -0.3 * w;
        X(k, 0, 2) = X(k, 1, 2) = cd(0.0, 2.0) * w;
    }
    const std::size_t grads[] = {1, 2};
    for (const double sign : {1.0, -1.0, 0.5}) {
        SCOPED_TRACE(sign);
        const NdArray<double> L = lobe_scores(X, SR, NFFT, 0, grads, sign);
        ASSERT_EQ(L.shape(), (Shape{3, 2}));
        EXPECT_NEAR(L(0, 0), sign, 1e-15);
        EXPECT_NEAR(L(1, 0), -sign, 1e-15);
        EXPECT_EQ(L(2, 0), 0.0);
        EXPECT_NEAR(L(0, 1), 0.0, 1e-15);
    }
    EXPECT_EQ(lobe_scores(X, SR, NFFT, 0, {}, 1.0).shape(), (Shape{3, 0}));
}

TEST(LobeScores, OpenBandOf300To3000Hz) {
    // In phase over bins 7 .. 63, loud antiphase in bins 6 (281 Hz) and 64 (exactly 3000 Hz).
    NdArray<cd> X(Shape{F, 1, 2});
    for (std::size_t k = 0; k < F; ++k) {
        X(k, 0, 0) = 1.0;
        X(k, 0, 1) = k == 6 || k == 64 ? -100.0 : 1.0;
    }
    const std::size_t grads[] = {1};
    EXPECT_NEAR(lobe_scores(X, SR, NFFT, 0, grads, 1.0)(0, 0), 1.0, 1e-15);
    expect_error([&] { (void)lobe_scores(X, SR, NFFT, 5, grads, 1.0); }, "capsule 5 is outside channels 0..1");
    const std::size_t far[] = {4};
    expect_error([&] { (void)lobe_scores(X, SR, NFFT, 0, far, 1.0); }, "capsule 4 is outside channels 0..1");
    expect_error(
        [&] {
            (void)lobe_scores(NdArray<cd>(Shape{3, 1, 2}), 16000, 4, 0, grads, 1.0);
        },
        "no frequency bin lies strictly between 300 and 3000 Hz (bin spacing 4000 Hz)");
}

// ---- fixed-mode calibration ----

// Scenes on the grid of nfft 64 at 8 kHz (33 bins of 125 Hz) with a hop of 1000 samples, so a
// noise segment needs trunc(1.5 x 8) = 12 frames. Channel 0 is the omni; channel 1 + j a
// pressure-gradient capsule hearing the talker through h = q/(1 + q), q = (f / 1 kHz)², times the
// frame's lobe factor for it. Faint independent noise on every capsule.
constexpr double FSR = 8000;
constexpr std::int64_t FNFFT = 64, FHOP = 1000;
constexpr std::size_t FF = 33;

struct SceneFrame {
    double gain;           // the talker's level; 0 for a pause
    std::vector<cd> lobe;  // per directional capsule
};

std::vector<SceneFrame> frames(std::size_t count, double gain, std::vector<cd> lobe) {
    return std::vector<SceneFrame>(count, SceneFrame{gain, std::move(lobe)});
}

std::vector<SceneFrame> operator+(std::vector<SceneFrame> a, const std::vector<SceneFrame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

double rolloff(std::size_t k) {
    const double q = static_cast<double>(k * k) / 64.0;
    return q / (1.0 + q);
}

NdArray<cd> fixed_scene(const std::vector<SceneFrame>& layout, std::uint64_t seed = 95) {
    const std::size_t G = layout.front().lobe.size(), T = layout.size();
    NdArray<cd> X(Shape{FF, T, 1 + G});
    SplitMix64 gen(seed);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t k = 0; k < FF; ++k) {
            const cd s = crandom(gen, layout[t].gain);
            X(k, t, 0) = s + crandom(gen, 0.01);
            for (std::size_t j = 0; j < G; ++j)
                X(k, t, 1 + j) = rolloff(k) * layout[t].lobe[j] * s + crandom(gen, 0.01);
        }
    return X;
}

const std::vector<cd> FRONT1{1.0}, BACK1{-1.0}, FRONT2{1.0, 1.0}, BACK2{-1.0, -1.0};

std::shared_ptr<FixedCalibration> fixed(const NdArray<cd>& X, std::size_t ref = 0, double sign = 1.0,
                                        const std::optional<FrameMask>& drop = std::nullopt, double margin = 0.15) {
    return fixed_calibration(X, FSR, FHOP, FNFFT, ref, sign, std::nullopt, margin, 0.02, drop);
}

TEST(FixedCalibration, NoneWithoutADirectionalCapsuleOrEnoughPauses) {
    const NdArray<cd> X = fixed_scene(frames(40, 1.0, FRONT1) + frames(18, 0.0, FRONT1));
    EXPECT_FALSE(fixed(X.select_channels({0})));
    EXPECT_FALSE(fixed(X.select_channels({0, 0})));
    // A pause of 18 frames leaves 16 noise frames, one of 17 leaves 15.
    const auto sixteen = fixed(X);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->noise_frames, range(41, 57));
    EXPECT_EQ(sixteen->n_noise_frames, 16u);
    EXPECT_FALSE(fixed(fixed_scene(frames(40, 1.0, FRONT1) + frames(17, 0.0, FRONT1))));
    // No speech frame at all, so nothing to measure the magnitudes on.
    EXPECT_FALSE(fixed(fixed_scene(frames(60, 0.0, FRONT1))));
}

TEST(FixedCalibration, DropMaskTakenWholeOrNotAtAll) {
    // 40 front frames, a pause of 25: noise frames 42 .. 62.
    const NdArray<cd> X = fixed_scene(frames(40, 1.0, FRONT1) + frames(25, 0.0, FRONT1));
    const auto plain = fixed(X);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->noise_frames, range(42, 63));
    const auto drop = [&](std::initializer_list<std::pair<int, int>> marked) {
        FrameMask mask(65, false);
        for (const auto& [a, b] : marked)
            for (int t = a; t < b; ++t) mask[static_cast<std::size_t>(t)] = true;
        return fixed(X, 0, 1.0, mask);
    };
    for (const auto& ignored : {drop({{0, 9}}), drop({{45, 51}})}) {
        EXPECT_EQ(ignored->d, plain->d);
        EXPECT_EQ(ignored->Phi_nn, plain->Phi_nn);
        EXPECT_EQ(ignored->noise_frames, plain->noise_frames);
        EXPECT_EQ(ignored->front_frames, plain->front_frames);
    }
    const auto taken = drop({{0, 8}, {45, 50}});
    EXPECT_EQ(taken->n_noise_frames, 16u);
    EXPECT_EQ(taken->front_frames, range(8, 40));
}

TEST(FixedCalibration, MagnitudesFromSixteenFrontFrames) {
    // The rear talker reaches the gradient twice as strongly as the front one: magnitudes measured
    // on all speech frames show it, those measured on the front frames alone do not.
    const auto scene = [](std::size_t front) {
        return fixed_scene(frames(front, 1.0, FRONT1) + frames(40, 1.0, {-2.0}) + frames(25, 0.0, FRONT1));
    };
    const auto sixteen = fixed(scene(16)), fifteen = fixed(scene(15));
    ASSERT_TRUE(sixteen && fifteen);
    EXPECT_EQ(sixteen->front_frames, range(0, 16));
    EXPECT_EQ(sixteen->n_speech_frames, 16u);
    EXPECT_EQ(fifteen->front_frames, range(0, 15));
    EXPECT_EQ(fifteen->n_speech_frames, 15u);
    for (std::size_t k = 8; k < 30; ++k) {
        EXPECT_NEAR(sixteen->d(k, 1).real(), rolloff(k), 0.1 * rolloff(k)) << k;
        EXPECT_GT(fifteen->d(k, 1).real(), 1.4 * rolloff(k)) << k;
    }
}

TEST(FixedCalibration, FrontAndOffFramesNeedScoresStrictlyBeyondTheMargin) {
    // Frame 40 lies 60 degrees off the front lobe (score about +0.5), frame 41 120 degrees off
    // (about -0.5); with the margin at exactly their score neither is front or off.
    const cd sixty = std::polar(1.0, std::numbers::pi / 3.0),
             one_twenty = std::polar(1.0, 2.0 * std::numbers::pi / 3.0);
    const NdArray<cd> X = fixed_scene(frames(40, 1.0, FRONT1) + frames(1, 1.0, {sixty}) + frames(1, 1.0, {one_twenty}) +
                                      frames(40, 1.0, BACK1) + frames(25, 0.0, FRONT1));
    const std::size_t grads[] = {1};
    const NdArray<double> L = lobe_scores(X, FSR, FNFFT, 0, grads, 1.0);
    const double plus = L(40, 0), minus = L(41, 0);
    ASSERT_NEAR(plus, 0.5, 0.05);
    ASSERT_NEAR(minus, -0.5, 0.05);
    const auto has = [](const FrameIndices& set, std::int64_t t) {
        return std::find(set.begin(), set.end(), t) != set.end();
    };
    EXPECT_FALSE(has(*fixed(X, 0, 1.0, std::nullopt, plus)->front_frames, 40));
    EXPECT_TRUE(has(*fixed(X, 0, 1.0, std::nullopt, std::nextafter(plus, 0.0))->front_frames, 40));
    // An off frame enters the beam's noise covariance.
    const auto at = fixed(X, 0, 1.0, std::nullopt, -minus),
               inside = fixed(X, 0, 1.0, std::nullopt, std::nextafter(-minus, 0.0));
    FrameIndices off = range(42, 82), with_41 = range(41, 82);
    const FrameIndices noise = *at->noise_frames;
    off.insert(off.end(), noise.begin(), noise.end());
    with_41.insert(with_41.end(), noise.begin(), noise.end());
    for (const std::size_t k : {3u, 20u}) {
        const Eigen::MatrixXcd without = mean_outer(X, k, off), with = mean_outer(X, k, with_41);
        const auto loaded = [](Eigen::MatrixXcd P) {
            return Eigen::MatrixXcd(P + (0.02 * P.trace().real() / 2.0 + 1e-20) * Eigen::MatrixXcd::Identity(2, 2));
        };
        EXPECT_NEAR((bin(at->Phi_nn, k) - loaded(without)).norm(), 0.0, 1e-12 * without.norm()) << k;
        EXPECT_NEAR((bin(inside->Phi_nn, k) - loaded(with)).norm(), 0.0, 1e-12 * with.norm()) << k;
    }
}

TEST(FixedCalibration, PolarityComesFromTheProduct) {
    // Omni 0, gradients 1 and 2, a talker on their negative lobe: with sign -1 that is the front.
    const NdArray<cd> X = fixed_scene(frames(40, 1.0, BACK2) + frames(25, 0.0, BACK2));
    const auto at_omni = fixed(X, 0, -1.0);
    ASSERT_TRUE(at_omni);
    EXPECT_EQ(at_omni->front_frames->size(), 40u);
    EXPECT_EQ(at_omni->omni, 0u);
    EXPECT_EQ(at_omni->grads, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(at_omni->sign, -1.0);
    for (std::size_t k = 0; k < FF; ++k) {
        EXPECT_EQ(at_omni->d(k, 0), cd(1.0));
        EXPECT_LT(at_omni->d(k, 1).real(), 0.0);
        EXPECT_LT(at_omni->d(k, 2).real(), 0.0);
        EXPECT_EQ(at_omni->d(k, 1).imag(), 0.0);
    }
    // Normalised to gradient 1: 1 there, the omni negative, the other gradient positive.
    const auto at_gradient = fixed(X, 1, -1.0);
    for (std::size_t k = 0; k < FF; ++k) {
        EXPECT_NEAR(std::abs(at_gradient->d(k, 1) - 1.0), 0.0, 1e-15);
        EXPECT_LT(at_gradient->d(k, 0).real(), 0.0);
        EXPECT_GT(at_gradient->d(k, 2).real(), 0.0);
    }
    EXPECT_EQ(at_gradient->ref, 1u);
}

TEST(FixedCalibration, MagnitudeClips) {
    // Channel 1 a gradient at 1/10000 of the level, channel 2 a second omni 10 times as loud,
    // channel 3 silent: clipped at 0.05 (with the sign), 4.0 and 0.05.
    NdArray<cd> X = fixed_scene(frames(40, 1.0, {1.0, 0.0, 0.0}) + frames(25, 0.0, {1.0, 0.0, 0.0}));
    for (std::size_t k = 0; k < FF; ++k)
        for (std::size_t t = 0; t < X.dim(1); ++t) {
            X(k, t, 1) *= 1e-4;
            X(k, t, 2) = 10.0 * X(k, t, 0);
            X(k, t, 3) = 0.0;
        }
    for (const double sign : {1.0, -1.0}) {
        const auto c = fixed_calibration(X, FSR, FHOP, FNFFT, 0, sign, 0);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->grads, (std::vector<std::size_t>{1}));
        for (std::size_t k = 0; k < FF; ++k) {
            EXPECT_EQ(c->d(k, 1), cd(0.05 * sign)) << k;
            EXPECT_EQ(c->d(k, 2), cd(4.0)) << k;
            EXPECT_EQ(c->d(k, 3), cd(0.05)) << k;
        }
    }
}

TEST(FixedCalibration, NoiseStatistics) {
    // Without off frames the beam's covariance and the pause covariance are one covariance loaded
    // two ways; noise_psd is the pause power on ref plus its loading.
    const NdArray<cd> X = fixed_scene(frames(40, 1.0, FRONT2) + frames(25, 0.0, FRONT2));
    const auto c = fixed(X, 2);
    ASSERT_TRUE(c && c->Phi_nb);
    const Eigen::MatrixXcd I = Eigen::MatrixXcd::Identity(3, 3);
    for (std::size_t k = 0; k < FF; ++k) {
        const Eigen::MatrixXcd pause = mean_outer(X, k, *c->noise_frames);
        const double tr = pause.trace().real() / 3.0;
        EXPECT_NEAR((bin(c->Phi_nn, k) - (pause + (0.02 * tr + 1e-20) * I)).norm(), 0.0, 1e-12 * pause.norm()) << k;
        EXPECT_NEAR((bin(*c->Phi_nb, k) - (pause + (0.001 * tr + 1e-20) * I)).norm(), 0.0, 1e-12 * pause.norm()) << k;
        EXPECT_NEAR(c->noise_psd(k), pause(2, 2).real() + 0.001 * tr + 1e-20, 1e-12 * tr) << k;
        EXPECT_EQ(c->coherent(k), 1.0);
    }
}

TEST(FixedCalibration, MatchesTheNumpyModel) {
    const NdArray<cd> X = testing::scene_fixed();
    const auto c = fixed_calibration(X, 8000, 256, 64, 1, 1.0);
    ASSERT_TRUE(c);
    const testing::FixtureCase ref = calib_case("fixed");
    EXPECT_EQ(c->ref, ref.count("ref"));
    EXPECT_EQ(c->omni, ref.count("omni"));
    const std::vector<double> grads(c->grads.begin(), c->grads.end());
    EXPECT_EQ(grads, ref["grads"]);
    EXPECT_EQ(c->n_speech_frames, ref.count("n_speech_frames"));
    EXPECT_EQ(c->n_noise_frames, ref.count("n_noise_frames"));
    expect_frames(*c->front_frames, ref["front_frames"], "front frames");
    expect_frames(*c->noise_frames, ref["noise_frames"], "noise frames");
    expect_matches(lobe_scores(X, 8000, 64, c->omni, c->grads, 1.0), ref["lobe"], "lobe scores");
    expect_matches(c->d, ref["d"], "d");
    expect_matches(c->Phi_nn, ref["Phi_nn"], "Phi_nn");
    expect_matches(*c->Phi_nb, ref["Phi_nb"], "Phi_nb");
    expect_matches(c->noise_psd, ref["noise_psd"], "noise_psd");

    const auto other = fixed_calibration(X, 8000, 256, 64, 0, 1.0, std::nullopt, 0.15, 0.02, std::nullopt, 4);
    const testing::FixtureCase ref0 = calib_case("fixed ref 0");
    expect_matches(other->d, ref0["d"], "d, ref 0, smoothed over 4 bins");
    expect_matches(other->noise_psd, ref0["noise_psd"], "noise_psd, ref 0");
}

TEST(FixedCalibration, RefusesBadArguments) {
    const NdArray<cd> X = fixed_scene(frames(40, 1.0, FRONT2) + frames(25, 0.0, FRONT2));
    expect_error(
        [&] { (void)fixed_calibration(X, FSR, FHOP, FNFFT, 0, 1.0, std::nullopt, 0.15, 0.02, std::nullopt, 0); },
        "smooth_bins must be at least 1, got 0");
    expect_error([&] { (void)fixed_calibration(X, FSR, FHOP, FNFFT, 5, 1.0); },
                 "reference channel 5 is outside channels 0..2");
    expect_error([&] { (void)fixed_calibration(X, FSR, FHOP, FNFFT, 0, 1.0, 7); },
                 "capsule 7 is outside channels 0..2");
    expect_error([&] { (void)fixed_calibration(X, FSR, FHOP, 128, 0, 1.0); },
                 "spectrum has 33 bins, expected 65 for nfft 128");
}

// ---- front mask ----

// A (bins, frames, 1 + G) spectrum: omni 1, each directional capsule the unit phasor whose cosine
// is `cue` (cue(k, t, j)).
template <class Cue>
NdArray<cd> cue_scene(std::size_t bins, std::size_t T, std::size_t G, Cue cue) {
    NdArray<cd> X(Shape{bins, T, 1 + G});
    for (std::size_t k = 0; k < bins; ++k)
        for (std::size_t t = 0; t < T; ++t) {
            X(k, t, 0) = 1.0;
            for (std::size_t j = 0; j < G; ++j) {
                const double c = cue(k, t, j);
                X(k, t, 1 + j) = c == 0.0 ? cd(0.0, 1.0) : cd(c, std::sqrt(1.0 - c * c));
            }
        }
    return X;
}

TEST(FrontMask, LogisticOfTheLeastFavourableCue) {
    // Without floor, smoothing or high-bin rule the mask is the logistic itself.
    const double cues[] = {-0.1, 0.0, 0.1, -0.2, -0.5};
    const double want[] = {0.5, 0.7772998611746911, 0.9241418199787566, 0.22270013882530884, 0.0066928509242848554};
    const NdArray<cd> X = cue_scene(F, 5, 1, [&](std::size_t, std::size_t t, std::size_t) { return cues[t]; });
    const double no_floor = -std::numeric_limits<double>::infinity();
    const NdArray<double> m = front_mask(X, SR, NFFT, 512, record(0, {1}, 1.0, {}, {}), no_floor, 0.0, SR);
    ASSERT_EQ(m.shape(), (Shape{F, 5}));
    for (std::size_t t = 0; t < 5; ++t)
        for (std::size_t k = 0; k < F; k += 64) EXPECT_NEAR(m(k, t), want[t], 1e-15) << t;
    // Of three directional capsules one in antiphase (bins 0 .. 40) vetoes the others.
    const NdArray<cd> three =
        cue_scene(F, 2, 3, [](std::size_t k, std::size_t, std::size_t j) { return j == 2 && k <= 40 ? -1.0 : 1.0; });
    const NdArray<double> vetoed = front_mask(three, SR, NFFT, 512, record(0, {1, 2, 3}, 1.0, {}, {}), -18.0, 0.0, SR);
    const double floor = std::pow(10.0, -18.0 / 20.0);
    EXPECT_NEAR(vetoed(40, 0), floor, 1e-4);
    EXPECT_NEAR(vetoed(41, 0), 1.0, 1e-4);
}

TEST(FrontMask, SilenceGivesTheMaskOfAZeroCue) {
    const NdArray<double> m = front_mask(NdArray<cd>(Shape{F, 10, 2}), SR, NFFT, 512, record(0, {1}, 1.0, {}, {}));
    for (const double v : m.values()) ASSERT_NEAR(v, 0.80534, 5e-6);
}

TEST(FrontMask, HighBinsTakeTheMidBandMean) {
    // Front in the mid band (bins 22 .. 85, 1 to 4 kHz exclusive), behind everywhere else. Above
    // 6 kHz (bins 129 .. 512; bin 128 is exactly 6 kHz) a frame takes its mid-band mean.
    const NdArray<cd> X =
        cue_scene(F, 3, 1, [](std::size_t k, std::size_t, std::size_t) { return k >= 22 && k <= 85 ? 1.0 : -1.0; });
    const double floor = std::pow(10.0, -18.0 / 20.0);
    const auto expect_bands = [&](const NdArray<double>& m, double mid, double high, const char* what) {
        for (std::size_t k = 0; k < F; ++k) {
            const double want = k >= 22 && k <= 85 ? mid : k >= 129 ? high : 1.0 - mid + floor;
            ASSERT_NEAR(m(k, 1), want, 1e-4) << what << ", bin " << k;
        }
    };
    const FixedCalibration front = record(0, {1}, 1.0, {}, {});
    expect_bands(front_mask(X, SR, NFFT, 512, front, -18.0, 0.0), 1.0, 1.0, "default");
    // No bin above the Nyquist frequency: nothing replaced.
    expect_bands(front_mask(X, SR, NFFT, 512, front, -18.0, 0.0, 24000.0), 1.0, floor, "max_hz at sr/2");
    // The product's other polarity turns the mask around.
    expect_bands(front_mask(X, SR, NFFT, 512, record(0, {1}, -1.0, {}, {}), -18.0, 0.0), floor, floor, "sign -1");
    // A floor of 0 dB passes everything.
    const NdArray<double> open = front_mask(X, SR, NFFT, 512, front, 0.0);
    for (const double v : open.values()) ASSERT_EQ(v, 1.0);
}

TEST(FrontMask, SmoothedAlongTheFrames) {
    // Behind for 3 frames, then in front: the first frame keeps its own value, later frames follow
    // with the pole exp(-512 / (0.05 x 48000)).
    const NdArray<cd> X =
        cue_scene(F, 6, 1, [](std::size_t, std::size_t t, std::size_t) { return t < 3 ? -1.0 : 1.0; });
    const double no_floor = -std::numeric_limits<double>::infinity();
    const FixedCalibration fc = record(0, {1}, 1.0, {}, {});
    const NdArray<double> raw = front_mask(X, SR, NFFT, 512, fc, no_floor, 0.0, SR);
    const NdArray<double> smooth = front_mask(X, SR, NFFT, 512, fc, no_floor, 0.05, SR);
    const double a = std::exp(-512.0 / (0.05 * 48000.0));
    EXPECT_NEAR(a, 0.8079, 1e-4);
    for (const std::size_t k : {0u, 300u}) {
        EXPECT_NEAR(smooth(k, 0), raw(k, 0), 1e-15);
        double y = smooth(k, 2);
        for (std::size_t t = 3; t < 6; ++t) {
            y = a * y + (1.0 - a) * raw(k, t);
            EXPECT_NEAR(smooth(k, t), y, 1e-12) << t;
        }
    }
}

TEST(FrontMask, MatchesTheNumpyModelAndRefusesBadArguments) {
    const NdArray<cd> X = testing::scene_fixed();
    const auto c = fixed_calibration(X, 8000, 256, 64, 1, 1.0);
    ASSERT_TRUE(c);
    const NdArray<double> m = front_mask(X, 8000, 64, 256, *c);
    const testing::FixtureCase ref = calib_case("fixed stages");
    const std::vector<double>& kept = ref["mask_frames"];
    NdArray<double> subset(Shape{m.dim(0), kept.size()});
    for (std::size_t k = 0; k < m.dim(0); ++k)
        for (std::size_t i = 0; i < kept.size(); ++i) subset(k, i) = m(k, static_cast<std::size_t>(kept[i]));
    expect_matches(subset, ref["mask"], "mask");

    expect_error([&] { (void)front_mask(X, 8000, 64, 256, record(1, {}, 1.0, {}, {}, 33)); },
                 "front mask needs at least one directional capsule");
    expect_error([&] { (void)front_mask(X, 8000, 64, 256, record(1, {3}, 1.0, {}, {}, 33)); },
                 "capsule 3 is outside channels 0..2");
    expect_error([&] { (void)front_mask(X, 8000, 128, 256, *c); }, "spectrum has 33 bins, expected 65 for nfft 128");
}

// ---- matching EQ ----

// One channel (F, T) of random cells: frames 0 .. 19 speech, 20 .. 29 noise at a tenth of it.
NdArray<cd> reference_channel(std::uint64_t seed = 97) {
    NdArray<cd> X(Shape{F, 30});
    SplitMix64 gen(seed);
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < 30; ++t) X(k, t) = crandom(gen, t < 20 ? 1.0 : 0.1);
    return X;
}

NdArray<cd> coloured(const NdArray<cd>& X, const std::function<double(std::size_t)>& gain) {
    NdArray<cd> Z = X;
    for (std::size_t k = 0; k < X.dim(0); ++k)
        for (std::size_t t = 0; t < X.dim(1); ++t) Z(k, t) *= gain(k);
    return Z;
}

TEST(MatchingEq, UnityWithoutEnoughFrames) {
    const NdArray<cd> X = reference_channel();
    const NdArray<cd> Z =
        coloured(X, [](std::size_t k) { return 1.0 + 0.5 * std::sin(0.05 * static_cast<double>(k)); });
    struct Row {
        const char* name;
        std::optional<FrameIndices> front, noise;
        bool unity;
    };
    const Row rows[] = {
        {"16 front, 8 noise", range(0, 16), range(20, 28), false},
        {"15 front", range(0, 15), range(20, 30), true},
        {"7 noise", range(0, 20), range(20, 27), true},
        {"no front frames", std::nullopt, range(20, 30), true},
        {"no noise frames", range(0, 20), std::nullopt, true},
        {"every front frame past the spectra", range(30, 50), range(20, 30), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const NdArray<double> g = matching_eq(X, Z, record(0, {1}, 1.0, r.front, r.noise), SR, NFFT);
        ASSERT_EQ(g.size(), F);
        bool all_one = true;
        for (const double v : g.values()) all_one = all_one && v == 1.0;
        EXPECT_EQ(all_one, r.unity);
    }
    // No bin strictly between 300 and 3000 Hz: unity.
    const NdArray<cd> tiny(Shape{3, 30});
    const NdArray<double> bandless =
        matching_eq(tiny, tiny, record(0, {1}, 1.0, range(0, 20), range(20, 30), 3), 16000, 4);
    for (const double v : bandless.values()) EXPECT_EQ(v, 1.0);
}

TEST(MatchingEq, FramesAtOrPastTheEndAreLeftOut) {
    const NdArray<cd> X = reference_channel();
    const NdArray<cd> Z =
        coloured(X, [](std::size_t k) { return 1.0 + 0.5 * std::cos(0.03 * static_cast<double>(k)); });
    FrameIndices front = range(0, 20), noise = range(20, 30);
    const NdArray<double> inside = matching_eq(X, Z, record(0, {1}, 1.0, front, noise), SR, NFFT);
    front.insert(front.end(), {30, 31, 45});
    noise.push_back(30);
    EXPECT_EQ(matching_eq(X, Z, record(0, {1}, 1.0, front, noise), SR, NFFT), inside);
    // Z one frame shorter: frame 29 leaves the noise list.
    NdArray<cd> shorter(Shape{F, 29});
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < 29; ++t) shorter(k, t) = Z(k, t);
    EXPECT_EQ(matching_eq(X, shorter, record(0, {1}, 1.0, range(0, 20), range(20, 30)), SR, NFFT),
              matching_eq(X, Z, record(0, {1}, 1.0, range(0, 20), range(20, 29)), SR, NFFT));
}

TEST(MatchingEq, LevelIsNotCorrectedAndColouringIsHeldToMaxDb) {
    const NdArray<cd> X = reference_channel();
    const FixedCalibration fc = record(0, {1}, 1.0, range(0, 20), range(20, 30));
    for (const double level : {1.0, 3.0}) {
        const NdArray<double> g = matching_eq(X, coloured(X, [&](std::size_t) { return level; }), fc, SR, NFFT);
        for (const double v : g.values()) ASSERT_NEAR(v, 1.0, 1e-12) << level;
    }
    const NdArray<cd> harsh =
        coloured(X, [](std::size_t k) { return std::pow(10.0, 2.0 * std::sin(0.02 * static_cast<double>(k))); });
    const NdArray<double> flat = matching_eq(X, harsh, fc, SR, NFFT, 0.0);
    for (const double v : flat.values()) ASSERT_EQ(v, 1.0);
    const NdArray<double> g = matching_eq(X, harsh, fc, SR, NFFT);
    double lowest = 10.0, highest = 0.0;
    for (const double v : g.values()) {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(lowest, std::pow(10.0, -6.0 / 20.0));
    EXPECT_EQ(highest, std::pow(10.0, 6.0 / 20.0));
    EXPECT_NEAR(lowest, 0.501, 1e-3);
    EXPECT_NEAR(highest, 1.995, 1e-3);
}

TEST(MatchingEq, ThirdOctaveBandsAndTheLowEnd) {
    // No noise on either side. Bin 2 (93.75 Hz) of the output at 0.6 of the reference: +4.44 dB
    // there alone (bins 1 .. 8 are their own bands), and bins 0 and 1 (below 60 Hz) take it.
    NdArray<cd> X = reference_channel();
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 20; t < 30; ++t) X(k, t) = 0.0;
    const FixedCalibration fc = record(0, {1}, 1.0, range(0, 20), range(20, 30));
    const NdArray<double> low =
        matching_eq(X, coloured(X, [](std::size_t k) { return k == 2 ? 0.6 : 1.0; }), fc, SR, NFFT);
    const double boost = std::pow(10.0, 10.0 * std::log10(1.0 / 0.36 + 1e-20) / 20.0);
    EXPECT_NEAR(low(2), boost, 1e-12);
    EXPECT_EQ(low(0), low(2));
    EXPECT_EQ(low(1), low(2));
    EXPECT_EQ(low(3), 1.0);
    // The last bin, 24 kHz, averages bins 457 .. 512 (56 bins): a 6.02 dB step in bin 512 alone
    // reads a 56th of it there.
    const NdArray<double> top =
        matching_eq(X, coloured(X, [](std::size_t k) { return k == 512 ? 0.5 : 1.0; }), fc, SR, NFFT);
    EXPECT_NEAR(top(512), std::pow(10.0, 10.0 * std::log10(4.0 + 1e-20) / 56.0 / 20.0), 1e-12);
    EXPECT_EQ(top(456), 1.0);
}

TEST(MatchingEq, NoiseSubtractionFloor) {
    // Bin 4: the reference's noise frames are louder than its front frames, so its speech power is
    // 0.1 of the front power; the output has no noise. -10 dB there.
    NdArray<cd> X = reference_channel();
    for (std::size_t t = 20; t < 30; ++t) X(4, t) = std::sqrt(2.0) * X(4, t - 20);
    NdArray<cd> Z = X;
    for (std::size_t t = 20; t < 30; ++t) Z(4, t) = 0.0;
    const NdArray<double> g = matching_eq(X, Z, record(0, {1}, 1.0, range(0, 20), range(20, 30)), SR, NFFT, 20.0);
    EXPECT_NEAR(g(4), std::pow(10.0, -10.0 / 20.0), 1e-9);
}

TEST(MatchingEq, MatchesTheNumpyModelAndRefusesBadArguments) {
    const NdArray<cd> X = testing::scene_fixed();
    const auto c = fixed_calibration(X, 8000, 256, 64, 1, 1.0);
    ASSERT_TRUE(c);
    const testing::FixtureCase ref = calib_case("fixed stages");
    const NdArray<cd> w = mvdr_from_calibration(*c);
    expect_matches(w, ref["w"], "beam");
    NdArray<cd> Z(Shape{X.dim(0), X.dim(1)});
    for (std::size_t k = 0; k < X.dim(0); ++k)
        for (std::size_t t = 0; t < X.dim(1); ++t)
            for (std::size_t m = 0; m < X.dim(2); ++m) Z(k, t) += std::conj(w(k, m)) * X(k, t, m);
    expect_matches(matching_eq(X.channel(c->omni), Z, *c, 8000, 64), ref["eq"], "eq");

    expect_error(
        [&] {
            (void)matching_eq(NdArray<cd>(Shape{257, 30}), NdArray<cd>(Shape{257, 30}), *c, SR, NFFT);
        },
        "spectrum has 257 bins, expected 513 for nfft 1024");
}

// ---- fixed mode on a coincident pair ----

// 18 s at 48 kHz: an omni and a gradient capsule hearing ±ŝ, ŝ the source run forward and
// backward through a 1 kHz first-order high-pass. A front talker 0 .. 8 s, a pause, a rear talker
// 10 .. 18 s, both band-limited (300 to 4000 Hz) with syllables; low independent noise on both
// capsules. The beam and the mask of fixed mode are applied to each talker's spectra alone.
TEST(FixedCalibration, CoincidentPairPassesTheFrontAndRejectsTheRear) {
    const double sr = 48000;
    const std::size_t n = 18 * 48000;
    const std::vector<double> env = testing::syllables(n, sr);
    std::vector<double> front = testing::band_limited(301, n, sr, 300.0, 4000.0);
    std::vector<double> rear = testing::band_limited(302, n, sr, 300.0, 4000.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        front[i] = t < 8.0 ? front[i] * env[i] : 0.0;
        rear[i] = t >= 10.0 ? rear[i] * env[i] : 0.0;
    }
    const NdArray<double> f_pair = testing::capture({{front, 1.0}}, "og", sr);
    const NdArray<double> r_pair = testing::capture({{rear, -1.0}}, "og", sr);
    NdArray<double> noise(Shape{n, 2});
    SplitMix64 gen(303);
    for (double& v : noise.values()) v = 0.001 * gen.signed_uniform();
    const NdArray<cd> Sf = stft(f_pair, NFFT, 512), Sr = stft(r_pair, NFFT, 512), N = stft(noise, NFFT, 512);
    NdArray<cd> X = Sf;
    for (std::size_t i = 0; i < X.size(); ++i) X(i) += Sr(i) + N(i);

    const auto c = fixed_calibration(X, sr, 512, NFFT, 0, 1.0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->grads, (std::vector<std::size_t>{1}));
    const NdArray<cd> w = mvdr_from_calibration(*c);
    const NdArray<double> mask = front_mask(X, sr, NFFT, 512, *c);
    double beam_f = 0.0, beam_r = 0.0, omni_f = 0.0, omni_r = 0.0, mask_f = 0.0, mask_r = 0.0;
    for (std::size_t k = 0; k < X.dim(0); ++k)
        for (std::size_t t = 0; t < X.dim(1); ++t) {
            const cd yf = std::conj(w(k, 0)) * Sf(k, t, 0) + std::conj(w(k, 1)) * Sf(k, t, 1);
            const cd yr = std::conj(w(k, 0)) * Sr(k, t, 0) + std::conj(w(k, 1)) * Sr(k, t, 1);
            beam_f += std::norm(yf);
            beam_r += std::norm(yr);
            omni_f += std::norm(Sf(k, t, 0));
            omni_r += std::norm(Sr(k, t, 0));
            mask_f += std::norm(mask(k, t) * Sf(k, t, 0));
            mask_r += std::norm(mask(k, t) * Sr(k, t, 0));
        }
    const auto db = [](double a, double b) { return 10.0 * std::log10(a / b); };
    EXPECT_NEAR(db(beam_f, omni_f), 0.0, 1.0);
    EXPECT_LE(db(beam_r, omni_r), -10.0);  // only the 0.02 loading limits the null
    EXPECT_NEAR(db(mask_r, omni_r), -18.0, 1.0);
    EXPECT_GE(db(mask_f, omni_f), -0.5);
}

}  // namespace
}  // namespace tarkel::ubf
