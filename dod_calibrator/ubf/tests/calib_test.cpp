#include "dod_calibrator/ubf/calib.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/calib_scenes.h"
#include "dod_calibrator/ubf/tests/capsules.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace tarkel::ubf {
namespace {

using testing::bin;
using testing::calib_case;
using testing::is_unit_vector;
using testing::mean_outer;
using testing::row;
using testing::crandom;
using testing::expect_error;
using testing::expect_frames;
using testing::expect_matches;
using testing::SplitMix64;

// The short scenes below run at 1000 Hz with a hop of 10: frame t stands for t / 100 s, and the
// guard of 0.3 s is 30 frames.
constexpr double SR = 1000;
constexpr std::int64_t HOP = 10;

// A span whose guarded frames are first .. first + count - 1 (the ends half a frame inside, so no
// rounding can move them).
Span frames_span(std::size_t first, std::size_t count) {
    return {(static_cast<double>(first) + 0.5) / 100.0 - 0.3, (static_cast<double>(first + count) + 0.5) / 100.0 + 0.3};
}

FrameIndices range(std::int64_t first, std::int64_t end) {
    FrameIndices out;
    for (std::int64_t t = first; t < end; ++t) out.push_back(t);
    return out;
}

double power(cd x) { return std::norm(x); }

// ---- span framing and the MVDR weights ----

TEST(FramesIn, GuardedSpansToFrames) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        Span span;
        double sr;
        std::int64_t hop, n_frames;
        double guard;
        std::int64_t first, end;  // expected first .. end - 1; first == end for none
    };
    const Row rows[] = {
        {"prefix at 48 kHz", {0.0, 7.5}, 48000, 512, 2000, 0.3, 28, 675},
        {"noise segment at 48 kHz", {9.5, 15.5}, 48000, 512, 2000, 0.3, 918, 1425},
        {"prefix at 16 kHz", {0.0, 7.5}, 16000, 256, 2000, 0.3, 18, 450},
        {"half a second", {1.0, 1.5}, 48000, 512, 2000, 0.3, 0, 0},
        {"0.6 s at 48 kHz", {0.0, 0.6}, 48000, 512, 2000, 0.3, 0, 0},
        {"0.6 s at 16 kHz", {0.0, 0.6}, 16000, 256, 2000, 0.3, 0, 0},
        {"start before the capture", {-5.0, 1.0}, 48000, 512, 2000, 0.3, 0, 65},
        {"end after the capture", {10.0, 100.0}, 48000, 512, 2000, 0.3, 965, 2000},
        {"start past the capture", {30.0, 40.0}, 48000, 512, 2000, 0.3, 0, 0},
        {"no guard", {1.0, 2.0}, 48000, 512, 2000, 0.0, 93, 187},
        {"NaN start", {nan, 5.0}, 48000, 512, 2000, 0.3, 0, 0},
        {"NaN end", {0.0, nan}, 48000, 512, 2000, 0.3, 0, 0},
        {"infinite start", {-inf, 1.0}, 48000, 512, 2000, 0.3, 0, 65},
        {"infinite end", {1.0, inf}, 48000, 512, 2000, 0.3, 121, 2000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const FrameIndices got = _frames_in(r.span, r.sr, r.hop, r.n_frames, r.guard);
        EXPECT_EQ(got, range(r.first, r.end));
    }
    EXPECT_EQ(_frames_in({0.0, 7.5}, 48000, 512, 2000).size(), 647u);
}

TEST(MvdrFromCalibration, DistortionlessTowardTheSteering) {
    const std::size_t F = 4, M = 3;
    SplitMix64 gen(11);
    NdArray<cd> d(Shape{F, M}), identity(Shape{F, M, M}), Phi(Shape{F, M, M});
    for (cd& v : d.values()) v = crandom(gen);
    for (std::size_t f = 0; f < F; ++f) {
        Eigen::MatrixXcd B(M, M);
        for (Eigen::Index i = 0; i < 3; ++i)
            for (Eigen::Index j = 0; j < 3; ++j) B(i, j) = crandom(gen);
        const Eigen::MatrixXcd P = B * B.adjoint() + Eigen::MatrixXcd::Identity(3, 3);
        for (std::size_t i = 0; i < M; ++i) {
            identity(f, i, i) = 1.0;
            for (std::size_t j = 0; j < M; ++j)
                Phi(f, i, j) = P(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
        }
    }
    const auto record = [&](NdArray<cd> steer, NdArray<cd> cov) {
        return Calibration(std::move(steer), std::move(cov), NdArray<double>(Shape{F}), 0, 8, 8,
                           NdArray<double>(Shape{F}));
    };
    // With white noise the beam is d / (‖d‖² + 1e-20).
    const NdArray<cd> w = mvdr_from_calibration(record(d, identity));
    for (std::size_t f = 0; f < F; ++f) {
        const double norm2 = row(d, f).squaredNorm();
        for (std::size_t m = 0; m < M; ++m) EXPECT_NEAR(std::abs(w(f, m) - d(f, m) / norm2), 0.0, 1e-15);
    }
    // The unit vector passes itself.
    NdArray<cd> unit(Shape{F, M});
    for (std::size_t f = 0; f < F; ++f) unit(f, 1) = 1.0;
    EXPECT_EQ(mvdr_from_calibration(record(unit, identity)), unit);
    // Any Hermitian noise: wᴴd = 1.
    const NdArray<cd> general = mvdr_from_calibration(record(d, Phi));
    for (std::size_t f = 0; f < F; ++f) EXPECT_NEAR(std::abs(row(general, f).dot(row(d, f)) - 1.0), 0.0, 1e-13);

    testing::expect_error<LinAlgError>(
        [&] {
            (void)mvdr_from_calibration(record(d, NdArray<cd>(Shape{F, M, M})));
        },
        "Singular matrix");
    expect_error(
        [&] {
            (void)mvdr_from_calibration(record(d, NdArray<cd>(Shape{F, 2, 2})));
        },
        "a calibration needs d of (bins, M) and Phi_nn of (bins, M, M), got 4x3 and 4x2x2");
}

// ---- measured calibration ----

void expect_calibration(const Calibration& c, const testing::FixtureCase& ref, const std::string& what) {
    EXPECT_EQ(c.ref, ref.count("ref")) << what;
    EXPECT_EQ(c.n_speech_frames, ref.count("n_speech_frames")) << what;
    EXPECT_EQ(c.n_noise_frames, ref.count("n_noise_frames")) << what;
    expect_matches(c.d, ref["d"], what + " d");
    expect_matches(c.Phi_nn, ref["Phi_nn"], what + " Phi_nn");
    expect_matches(c.noise_psd, ref["noise_psd"], what + " noise_psd");
    expect_matches(c.coherent, ref["coherent"], what + " coherent");
}

TEST(Calibrate, MatchesTheNumpyModel) {
    const NdArray<cd> X = testing::scene_measured();
    const Span speech{-0.3, 0.9}, noise{0.3, 1.5};
    const auto column = calibrate(X, SR, HOP, speech, noise);
    const auto evec = calibrate(X, SR, HOP, speech, noise, 2, 0.001, -45.0, "evec");
    const auto wng = calibrate(X, SR, HOP, speech, noise, std::nullopt, 0.001, -45.0, "column", 3.0);
    ASSERT_TRUE(column && evec && wng);
    expect_calibration(*column, calib_case("measured column"), "column");
    expect_calibration(*evec, calib_case("measured evec ref 2"), "evec");
    expect_calibration(*wng, calib_case("measured wng 3 dB"), "wng");
    // The scene's quiet first frames fell under the speech floor; the silent bins fell back.
    EXPECT_EQ(column->n_speech_frames, 50u);
    EXPECT_TRUE(is_unit_vector(column->d, 5, column->ref));
    EXPECT_FALSE(column->noise_frames);
}

// Speech frames of one steering (every bin, 3 channels, power set by `gains`) then noise frames
// of independent channels; the speech span covers the first gains.size() frames, the noise span
// the rest.
struct SpanScene {
    NdArray<cd> X;
    Span speech, noise;
};
SpanScene span_scene(const std::vector<double>& gains, std::size_t noise_frames, std::size_t F = 6) {
    const std::size_t S = gains.size(), T = S + noise_frames, M = 3;
    SplitMix64 gen(21);
    NdArray<cd> X(Shape{F, T, M});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t t = 0; t < T; ++t) {
            const cd s = crandom(gen);
            for (std::size_t m = 0; m < M; ++m) {
                const cd n = crandom(gen, 0.01);
                X(f, t, m) = t < S ? gains[t] * s * cd(1.0, 0.2 * static_cast<double>(m)) + n : 100.0 * n;
            }
        }
    return {std::move(X), frames_span(0, S), frames_span(S, noise_frames)};
}

TEST(Calibrate, NeedsEightFramesInEachSpan) {
    const SpanScene scene = span_scene(std::vector<double>(20, 1.0), 20);
    const auto frames = [&](std::size_t speech, std::size_t noise) {
        return calibrate(scene.X, SR, HOP, frames_span(0, speech), frames_span(20, noise));
    };
    EXPECT_FALSE(frames(7, 20));
    EXPECT_FALSE(frames(20, 7));
    const auto eight = frames(8, 8);
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->n_speech_frames, 8u);
    EXPECT_EQ(eight->n_noise_frames, 8u);
}

TEST(Calibrate, SpeechFloorKeepsPausesOutOfTheSpeechStatistics) {
    // 8 bins x 2 channels: a loud frame has ten cells of 40 (mean power 1000), a frame at the
    // floor every cell 1 (mean power 1.0 = 10^(-30/10) x 1000), a quiet frame 1e-3 everywhere.
    ASSERT_EQ(std::pow(10.0, -30.0 / 10.0) * 1000.0, 1.0);
    const std::size_t F = 8, M = 2, S = 200;
    const auto scene = [&](std::size_t loud) {
        NdArray<cd> X(Shape{F, S + 20, M});
        SplitMix64 gen(31);
        for (std::size_t t = 0; t < S + 20; ++t)
            for (std::size_t f = 0; f < F; ++f)
                for (std::size_t m = 0; m < M; ++m) {
                    const std::size_t cell = f * M + m;
                    if (t >= S)
                        X(f, t, m) = crandom(gen);
                    else if (t < loud)
                        X(f, t, m) = cell < 10 ? 40.0 : 0.0;
                    else if (t == loud)
                        X(f, t, m) = 1.0;
                    else
                        X(f, t, m) = 1e-3;
                }
        return calibrate(X, SR, HOP, frames_span(0, S), frames_span(S, 20), 0, 0.001, -30.0);
    };
    // Seven frames above the floor are too few: all 200 stay. Eight make the statistics; the frame
    // exactly at the floor is not above it.
    const auto seven = scene(7), eight = scene(8);
    ASSERT_TRUE(seven && eight);
    EXPECT_EQ(seven->n_speech_frames, 200u);
    EXPECT_EQ(eight->n_speech_frames, 8u);
    EXPECT_EQ(eight->n_noise_frames, 20u);
}

TEST(Calibrate, SteeringModes) {
    const NdArray<cd> X = testing::scene_measured();
    const Span speech{-0.3, 0.9}, noise{0.3, 1.5};
    const auto with = [&](std::string_view steering) {
        return calibrate(X, SR, HOP, speech, noise, 0, 0.001, -45.0, steering);
    };
    const auto column = with("column"), misspelt = with("eVec"), evec = with("evec");
    EXPECT_EQ(misspelt->d, column->d);
    EXPECT_FALSE(evec->d == column->d);
    // The eigenvector estimate is the principal eigenvector of the speech covariance, scaled to 1
    // on the reference channel.
    const FrameIndices loud = range(10, 60);
    for (const std::size_t f : {0u, 7u, 16u}) {
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(mean_outer(X, f, loud));
        const Eigen::VectorXcd u = solver.eigenvectors().col(2) / solver.eigenvectors()(0, 2);
        EXPECT_NEAR((row(evec->d, f) - u).norm(), 0.0, 1e-12) << f;
    }
}

TEST(Calibrate, BinsBelowTheCoherenceThresholdSteerAtTheReference) {
    // Bin 1's speech covariance is diagonal: channel 0 at power a0² (a0 just below 1), channel 1 at
    // power 1 and channel 2 at b², orthogonal by their sign patterns over the 8 speech frames;
    // channel 3 silent. Its coherence is 1 / (a0² + 1 + b²), 0.35 near b² = 6/7. One step of b
    // can move the coherence by two of its ulps, so b is stepped for several a0 until the
    // calibration itself reports exactly 0.35. The principal eigenvector lies along channel 1, so
    // the estimate kept is far from the unit vector of the reference channel 0.
    const std::size_t F = 3, M = 4, S = 8;
    const int walsh[3][S] = {{1, 1, 1, 1, 1, 1, 1, 1}, {1, -1, 1, -1, 1, -1, 1, -1}, {1, 1, -1, -1, 1, 1, -1, -1}};
    const auto calibrate_at = [&](double a0, double b) {
        NdArray<cd> X(Shape{F, S + 10, M});
        SplitMix64 gen(41);
        for (std::size_t t = 0; t < S + 10; ++t)
            for (std::size_t f = 0; f < F; ++f)
                for (std::size_t m = 0; m < M; ++m) {
                    if (t >= S)
                        X(f, t, m) = crandom(gen);
                    else if (f != 1)
                        X(f, t, m) = m == 3 ? 0.0 : 1.0;  // coherent: one direction
                    else if (m < 3)
                        X(f, t, m) = (m == 0 ? a0 : m == 2 ? b : 1.0) * walsh[m][t];
                }
        return calibrate(X, SR, HOP, frames_span(0, S), frames_span(S, 10), 0, 0.001, -45.0, "evec");
    };
    double a0 = 1.0, b = 0.0;
    std::shared_ptr<Calibration> at;
    for (int j = 0; j < 64 && !at; ++j) {
        a0 = 1.0 - j * 0x1p-53;
        b = std::sqrt(6.0 / 7.0);
        double previous = calibrate_at(a0, b)->coherent(1);
        for (int step = 0; step < 40; ++step) {
            if (previous == 0.35) {
                at = calibrate_at(a0, b);
                break;
            }
            const double next_b = std::nextafter(b, previous > 0.35 ? 2.0 : 0.0);
            const double next = calibrate_at(a0, next_b)->coherent(1);
            if ((previous < 0.35) != (next < 0.35) && next != 0.35) break;  // jumped over it
            b = next_b;
            previous = next;
        }
    }
    ASSERT_TRUE(at) << "no spectrum gives a coherence of exactly 0.35";
    EXPECT_FALSE(is_unit_vector(at->d, 1, 0));
    std::shared_ptr<Calibration> below;
    for (int step = 0; step < 20 && !below; ++step) {
        b = std::nextafter(b, 2.0);
        auto c = calibrate_at(a0, b);
        if (c->coherent(1) < 0.35) below = std::move(c);
    }
    ASSERT_TRUE(below);
    EXPECT_TRUE(is_unit_vector(below->d, 1, 0));
    EXPECT_FALSE(is_unit_vector(below->d, 0, 0));
}

TEST(Calibrate, SilentSpeechSpan) {
    SpanScene scene = span_scene(std::vector<double>(20, 0.0), 20);
    for (std::size_t f = 0; f < scene.X.dim(0); ++f)
        for (std::size_t t = 0; t < 20; ++t)
            for (std::size_t m = 0; m < 3; ++m) scene.X(f, t, m) = 0.0;
    const auto c = calibrate(scene.X, SR, HOP, scene.speech, scene.noise);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ref, 0u);  // every SNR is 0
    for (std::size_t f = 0; f < c->d.dim(0); ++f) {
        EXPECT_TRUE(is_unit_vector(c->d, f, 0)) << f;
        EXPECT_EQ(c->coherent(f), 0.0);
    }
}

TEST(Calibrate, ReferenceOfTheLargestSnr) {
    // Channels 1 and 2 are the same capsule, louder in speech than channel 0: the lower one wins.
    SpanScene scene = span_scene(std::vector<double>(20, 1.0), 20);
    for (std::size_t f = 0; f < scene.X.dim(0); ++f)
        for (std::size_t t = 0; t < 40; ++t) {
            scene.X(f, t, 1) = t < 20 ? 3.0 * scene.X(f, t, 0) : scene.X(f, t, 0);
            scene.X(f, t, 2) = scene.X(f, t, 1);
        }
    const auto c = calibrate(scene.X, SR, HOP, scene.speech, scene.noise);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ref, 1u);
    for (std::size_t f = 0; f < c->d.dim(0); ++f) EXPECT_NEAR(std::abs(c->d(f, 1) - 1.0), 0.0, 1e-15);
}

TEST(Calibrate, LoadedNoiseCovarianceAndNoisePower) {
    const SpanScene scene = span_scene(std::vector<double>(20, 1.0), 30);
    const auto c = calibrate(scene.X, SR, HOP, scene.speech, scene.noise, 2, 0.05);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->n_noise_frames, 30u);
    const FrameIndices noise = range(20, 50);
    for (std::size_t f = 0; f < c->d.dim(0); ++f) {
        const Eigen::MatrixXcd plain = mean_outer(scene.X, f, noise);
        const double tr = plain.trace().real() / 3.0;
        const Eigen::MatrixXcd want = plain + (0.05 * tr + 1e-20) * Eigen::MatrixXcd::Identity(3, 3);
        EXPECT_NEAR((bin(c->Phi_nn, f) - want).norm(), 0.0, 1e-12 * want.norm()) << f;
        EXPECT_NEAR(c->noise_psd(f), plain(2, 2).real() + 0.05 * tr + 1e-20, 1e-12 * tr) << f;
    }
}

TEST(Calibrate, WhiteNoiseGainFloor) {
    const NdArray<cd> X = testing::scene_measured();
    const Span speech{-0.3, 0.9}, noise{0.3, 1.5};
    const FrameIndices noise_frames = range(60, 120);
    // The relative loading each bin received, read back from the loaded covariance.
    const auto loads = [&](const Calibration& c) {
        std::vector<double> out;
        for (std::size_t f = 0; f < c.d.dim(0); ++f) {
            const Eigen::MatrixXcd plain = mean_outer(X, f, noise_frames);
            const double tr = plain.trace().real() / 3.0;
            out.push_back((c.Phi_nn(f, 0, 0).real() - plain(0, 0).real()) / tr);
        }
        return out;
    };
    const auto at = [&](double wng_db) {
        return calibrate(X, SR, HOP, speech, noise, std::nullopt, 0.001, -45.0, "column", wng_db);
    };
    // No distortionless beam of 3 channels has a white-noise gain of 20 dB: the search ends at
    // 10. A floor of -20 dB is met at once: each step halves the exponent toward diag_load.
    for (const double load : loads(*at(20.0))) EXPECT_NEAR(load, 10.0, 1e-9);
    const double met = 0.001 * std::pow(10.0 / 0.001, std::pow(2.0, -24));
    for (const double load : loads(*at(-20.0))) EXPECT_NEAR(load, met, 1e-12);
    EXPECT_NEAR(met / 0.001, 1.00000055, 1e-8);
    // At 3 dB some bins need more loading; wherever the floor was reachable the beam meets it.
    const auto floor3 = at(3.0);
    const NdArray<cd> w = mvdr_from_calibration(*floor3);
    const double target = std::pow(10.0, -0.3);
    const std::vector<double> l = loads(*floor3);
    std::size_t raised = 0;
    for (std::size_t f = 0; f < w.dim(0); ++f) {
        if (l[f] > 0.0011) ++raised;
        if (l[f] < 9.999) {
            EXPECT_LE(row(w, f).squaredNorm(), target * (1 + 1e-12)) << f;
        }
    }
    EXPECT_GE(raised, 3u);
}

TEST(Calibrate, RefusesBadArguments) {
    const SpanScene scene = span_scene(std::vector<double>(20, 1.0), 20);
    NdArray<cd> four(Shape{6, 40, 4});
    expect_error([&] { (void)calibrate(four, SR, HOP, scene.speech, scene.noise, 5); },
                 "reference channel 5 is outside channels 0..3");
    expect_error(
        [&] { (void)calibrate(scene.X, SR, HOP, scene.speech, scene.noise, std::nullopt, 0.0, -45.0, "column", 3.0); },
        "calibrate needs a positive diag_load with a white-noise-gain floor, got 0");
    expect_error(
        [&] {
            (void)calibrate(NdArray<cd>(Shape{6, 40}), SR, HOP, scene.speech, scene.noise);
        },
        "spectrum must have 3 axes (bins, frames, channels)");
}

// The measured calibration's use: 30 s at 48 kHz on 4 capsules. A band-limited talker (300 to
// 4000 Hz, syllables and pauses) reaches the capsules 0, 16, 34 and -22 samples late, clean over
// 0 .. 7.5 s, absent over 9.5 .. 15.5 s; independent band-limited noise per capsule from 7.5 s on,
// as loud as the talker on capsule 0. The beam from the prefix and the noise segment is applied to
// the talker's and the noise's spectra separately from 16 s on.
TEST(Calibrate, MvdrFromTheProtocolSpansRejectsSpatiallyWhiteNoise) {
    const double sr = 48000;
    const std::size_t n = 30 * 48000, M = 4;
    const int delays[M] = {0, 16, 34, -22};
    const std::vector<double> source = testing::band_limited(101, n, sr, 300.0, 4000.0);
    const std::vector<double> env = testing::syllables(n, sr);
    std::vector<double> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        s[i] = t >= 9.5 && t < 15.5 ? 0.0 : source[i] * env[i];
    }
    NdArray<double> talker(Shape{n, M}), noise(Shape{n, M});
    for (std::size_t m = 0; m < M; ++m) {
        const std::vector<double> own = testing::band_limited(200 + m, n, sr, 300.0, 4000.0);
        for (std::size_t i = 0; i < n; ++i) {
            const auto from = static_cast<std::int64_t>(i) - delays[m];
            talker(i, m) = from >= 0 && from < static_cast<std::int64_t>(n) ? s[static_cast<std::size_t>(from)] : 0.0;
            noise(i, m) = static_cast<double>(i) >= 7.5 * sr ? own[i] : 0.0;
        }
    }
    double talker_power = 0.0, noise_power = 0.0;
    for (std::size_t i = static_cast<std::size_t>(15.5 * sr); i < n; ++i) {
        talker_power += talker(i, 0) * talker(i, 0);
        noise_power += noise(i, 0) * noise(i, 0);
    }
    for (double& v : noise.values()) v *= std::sqrt(talker_power / noise_power);

    const NdArray<cd> S = stft(talker, 1024, 512), N = stft(noise, 1024, 512);
    NdArray<cd> X = S;
    for (std::size_t i = 0; i < X.size(); ++i) X(i) += N(i);
    const auto c = calibrate(X, sr, 512, {0.0, 7.5}, {9.5, 15.5});
    ASSERT_TRUE(c);
    const NdArray<cd> w = mvdr_from_calibration(*c);

    double out_s = 0.0, out_n = 0.0, in_s = 0.0, in_n = 0.0;
    for (std::size_t f = 0; f < S.dim(0); ++f)
        for (std::size_t t = 1500; t < S.dim(1); ++t) {
            cd ys = 0.0, yn = 0.0;
            for (std::size_t m = 0; m < M; ++m) {
                ys += std::conj(w(f, m)) * S(f, t, m);
                yn += std::conj(w(f, m)) * N(f, t, m);
            }
            out_s += power(ys);
            out_n += power(yn);
            in_s += power(S(f, t, 0));
            in_n += power(N(f, t, 0));
        }
    const double gain_db = 10.0 * std::log10((out_s / out_n) / (in_s / in_n));
    const double level_db = 10.0 * std::log10(out_s / in_s);
    EXPECT_GE(gain_db, 5.5);  // spatially white noise on 4 capsules: at most 10 log10 4 = 6.02 dB
    EXPECT_NEAR(level_db, 0.0, 0.5);
}

// ---- speech-path EQ ----

TEST(SpeechPathEq, MatchesTheNumpyModel) {
    const testing::SpeechSignals sig = testing::speech_signals();
    struct Row {
        const char* name;
        std::optional<Span> span;
        std::int64_t smooth;
    };
    const Row rows[] = {{"eq span", Span{0.0, 1.0}, 9},
                        {"eq found", std::nullopt, 9},
                        {"eq found even", std::nullopt, 4},
                        {"eq found raw", std::nullopt, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const NdArray<double> gains = speech_path_eq(sig.ref, sig.cap, 8000, 64, 32, r.span, 6.0, 18.0, r.smooth);
        expect_matches(gains, calib_case(r.name)["gains"], r.name);
    }
}

// White noise, n samples at 16 kHz.
NdArray<double> white(std::uint64_t seed, std::size_t n) { return NdArray<double>::vector(testing::talker(seed, n)); }

TEST(SpeechPathEq, AFlatPathNeedsNoCorrection) {
    const NdArray<double> ref = white(51, 32000);
    NdArray<double> louder = ref;
    for (double& v : louder.values()) v *= 3.0;
    const std::optional<Span> spans[] = {Span{0.0, 1.5}, std::nullopt};
    for (const NdArray<double>* cap : {&ref, static_cast<const NdArray<double>*>(&louder)})
        for (const std::optional<Span>& span : spans) {
            const NdArray<double> g = speech_path_eq(ref, *cap, 16000, 512, 256, span);
            ASSERT_EQ(g.size(), 257u);
            for (const double v : g.values()) EXPECT_NEAR(v, 1.0, 1e-9);
        }
}

TEST(SpeechPathEq, InvertsTheSpeechPath) {
    // The capture hears the reference through (1 + 0.9 z^-1) / (1 - 0.95 z^-1): +31.6 dB at 0 Hz,
    // -25.8 dB at 8 kHz, about -0.2 dB in the middle.
    const std::size_t n = 64000;
    const NdArray<double> ref = white(52, n);
    NdArray<double> cap(Shape{n});
    double y = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        y = ref(i) + (i ? 0.9 * ref(i - 1) : 0.0) + 0.95 * y;
        cap(i) = y;
    }
    const auto response_db = [](double hz) {
        const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / 16000.0);
        return 20.0 * std::log10(std::abs((1.0 + 0.9 * z) / (1.0 - 0.95 * z)));
    };
    const NdArray<double> g = speech_path_eq(ref, cap, 16000, 512, 256, Span{0.0, 4.0});
    // Between 1 and 5 kHz gain times path is flat within 1 dB; at the ends the limits hold exactly.
    std::vector<double> flat;
    for (std::size_t k = 32; k <= 160; ++k) flat.push_back(20.0 * std::log10(g(k)) + response_db(k * 31.25));
    std::vector<double> sorted = flat;
    std::sort(sorted.begin(), sorted.end());
    const double level = sorted[sorted.size() / 2];
    for (std::size_t i = 0; i < flat.size(); ++i) EXPECT_NEAR(flat[i], level, 1.0) << "bin " << i + 32;
    EXPECT_EQ(g(0), std::pow(10.0, -18.0 / 20.0));
    EXPECT_EQ(g(256), std::pow(10.0, 6.0 / 20.0));
    EXPECT_NEAR(g(0), 0.1259, 1e-4);
    EXPECT_NEAR(g(256), 1.9953, 1e-4);
    for (const double v : g.values()) {
        EXPECT_GE(v, std::pow(10.0, -18.0 / 20.0));
        EXPECT_LE(v, std::pow(10.0, 6.0 / 20.0));
    }
    // 513 bins: the median bin is left exactly alone.
    const NdArray<double> g513 = speech_path_eq(ref, cap, 16000, 1024, 512, Span{0.0, 4.0});
    std::vector<double> odd(g513.values().begin(), g513.values().end());
    std::nth_element(odd.begin(), odd.begin() + 256, odd.end());
    EXPECT_EQ(odd[256], 1.0);
}

TEST(SpeechPathEq, UnityWhereThereIsNothingToMeasure) {
    const NdArray<double> ref = white(53, 32000), silent(Shape{32000});
    const auto expect_unity = [](const NdArray<double>& g, const char* what) {
        ASSERT_EQ(g.size(), 257u) << what;
        for (const double v : g.values()) ASSERT_EQ(v, 1.0) << what;
    };
    expect_unity(speech_path_eq(silent, ref, 16000, 512, 256, Span{0.0, 1.5}), "silent reference, span");
    expect_unity(speech_path_eq(silent, ref, 16000, 512, 256), "silent reference, no span");
    expect_unity(speech_path_eq(ref, ref, 16000, 512, 256, Span{1.0, 1.6}), "0.6 s span");
    expect_unity(speech_path_eq(ref, ref, 16000, 512, 256, Span{5.0, 9.0}), "span past the end");
    // A span reaching past the end is cut there.
    EXPECT_EQ(speech_path_eq(ref, white(54, 32000), 16000, 512, 256, Span{1.0, 99.0}),
              speech_path_eq(ref, white(54, 32000), 16000, 512, 256, Span{1.0, 127.5 * 256.0 / 16000.0 + 0.3}));
}

TEST(SpeechPathEq, FramesFoundBeforeTheFirstSustainedNoise) {
    // Loud noise from sample 128000 on, the start of frame 500 (hop 256): frames 500 on are loud,
    // and the window 499 .. 518 is the first with 19 loud frames, so frames 0 .. 508 count, the
    // loud frames 500 .. 508 among them.
    const std::size_t n = 160000;
    const NdArray<double> ref = white(55, n);
    NdArray<double> cap = ref;
    const NdArray<double> loud = white(56, n);
    for (std::size_t i = 128000; i < n; ++i) cap(i) += 100.0 * loud(i);
    const auto span_to = [](double frames) { return Span{-0.3, frames * 256.0 / 16000.0 + 0.3}; };
    const NdArray<double> found = speech_path_eq(ref, cap, 16000, 512, 256);
    EXPECT_EQ(found, speech_path_eq(ref, cap, 16000, 512, 256, span_to(509.5)));
    EXPECT_FALSE(found == speech_path_eq(ref, cap, 16000, 512, 256, span_to(508.5)));
    EXPECT_FALSE(found == speech_path_eq(ref, cap, 16000, 512, 256, span_to(510.5)));
}

TEST(SpeechPathEq, ALongTakeGivesTheBitsOfItsWholeSpectra) {
    // 5001 frames at 8 kHz, hop 32: the spectra are worked through in several stretches of frames.
    // Loud noise from frame 4500 on, so frames 0 .. 4508 count with or without a span. Unsmoothed
    // and unlimited, the gains follow from the sums over those frames of the whole spectra.
    const std::size_t n = 160000;
    const NdArray<double> ref = white(60, n), loud = white(61, n);
    NdArray<double> cap(Shape{n});
    for (std::size_t i = 0; i < n; ++i)
        cap(i) = ref(i) + (i ? 0.5 * ref(i - 1) : 0.0) + (i >= 144000 ? 100.0 * loud(i) : 0.0);

    const NdArray<cd> R = stft(ref, 64, 32), C = stft(cap, 64, 32);
    const std::size_t F = R.dim(0);
    const auto squared_magnitude = [](cd x) { return std::abs(x) * std::abs(x); };
    std::vector<double> Sxx(F, 0.0), hi(F);
    for (std::size_t f = 0; f < F; ++f) {
        cd Sxy = 0.0;
        for (std::size_t t = 0; t <= 4508; ++t) {
            Sxx[f] += squared_magnitude(R(f, t));
            Sxy += std::conj(R(f, t)) * C(f, t);
        }
        Sxx[f] /= 4509.0;
        Sxy /= 4509.0;
        hi[f] = 20.0 * std::log10(std::abs(Sxy) / (Sxx[f] + 1e-20) + 1e-12);
    }
    const double level = median(hi);
    NdArray<double> expected(Shape{F});
    for (std::size_t f = 0; f < F; ++f)
        expected(f) = std::pow(10.0, std::min(std::max(level - hi[f], -1e3), 1e3) / 20.0);

    const std::optional<Span> spans[] = {Span{-0.3, 4509.5 * 32.0 / 8000.0 + 0.3}, std::nullopt};
    for (const std::optional<Span>& span : spans) {
        SCOPED_TRACE(span ? "span" : "found");
        EXPECT_EQ(speech_path_eq(ref, cap, 8000, 64, 32, span, 1e3, 1e3, 1), expected);
    }
}

TEST(SpeechPathEq, SurplusFramesOfTheLongerSignalAreIgnored) {
    // The reference's 127 frames reach sample 127 x 256 - 1 = 32511; a longer capture differs
    // only after that.
    const NdArray<double> ref = white(57, 32000), cap = white(58, 32000);
    NdArray<double> longer(Shape{40000});
    for (std::size_t i = 0; i < 32000; ++i) longer(i) = cap(i);
    for (std::size_t i = 32512; i < 40000; ++i) longer(i) = 7.0;
    EXPECT_EQ(speech_path_eq(ref, longer, 16000, 512, 256), speech_path_eq(ref, cap, 16000, 512, 256));
    NdArray<double> longer_ref(Shape{40000});
    for (std::size_t i = 0; i < 32000; ++i) longer_ref(i) = ref(i);
    for (std::size_t i = 32512; i < 40000; ++i) longer_ref(i) = 5.0;
    EXPECT_EQ(speech_path_eq(longer_ref, cap, 16000, 512, 256), speech_path_eq(ref, cap, 16000, 512, 256));
}

TEST(SpeechPathEq, RefusesBadArguments) {
    const NdArray<double> ref = white(59, 8000);
    expect_error(
        [&] {
            (void)speech_path_eq(ref, NdArray<double>(Shape{8000, 4}), 16000, 512, 256);
        },
        "speech_path_eq takes one capture channel, got 4");
    expect_error(
        [&] {
            (void)speech_path_eq(NdArray<double>(Shape{8000, 2}), ref, 16000, 512, 256);
        },
        "speech_path_eq takes a one-channel reference stimulus, got 2");
    expect_error([&] { (void)speech_path_eq(ref, ref, 16000, 512, 256, std::nullopt, 6.0, 18.0, 0); },
                 "smooth_bins must be at least 1, got 0");
    // A one-column capture is one channel.
    EXPECT_EQ(speech_path_eq(ref, ref.reshaped(Shape{8000, 1}), 16000, 512, 256).size(), 257u);
}

// ---- blind segment finder ----

// Frames of the given amplitudes on channel 1 and half of them on channel 0, in 2 bins: a frame's
// level is 20 log10 of its amplitude.
NdArray<cd> level_scene(const std::vector<double>& amplitude) {
    NdArray<cd> X(Shape{2, amplitude.size(), 2});
    for (std::size_t t = 0; t < amplitude.size(); ++t)
        for (std::size_t f = 0; f < 2; ++f) {
            X(f, t, 0) = 0.5 * amplitude[t];
            X(f, t, 1) = cd(0.0, amplitude[t]);
        }
    return X;
}

// Loud frames (amplitude 1) with quiet ones (0.01) over the runs [first, end) given, and every
// frame t with t % 10 == 5 quiet too when `scattered`.
std::vector<double> quiet_runs(std::size_t T, std::initializer_list<std::pair<std::size_t, std::size_t>> runs,
                               bool scattered = false) {
    std::vector<double> a(T, 1.0);
    for (const auto& [first, end] : runs)
        for (std::size_t t = first; t < end; ++t) a[t] = 0.01;
    if (scattered)
        for (std::size_t t = 5; t < T; t += 10) a[t] = 0.01;
    return a;
}

FrameIndices quiet_frames(const std::vector<double>& a) {
    FrameIndices out;
    for (std::size_t t = 0; t < a.size(); ++t)
        if (a[t] < 0.5) out.push_back(static_cast<std::int64_t>(t));
    return out;
}

FrameIndices loud_frames(const std::vector<double>& a) {
    FrameIndices out;
    for (std::size_t t = 0; t < a.size(); ++t)
        if (a[t] >= 0.5) out.push_back(static_cast<std::int64_t>(t));
    return out;
}

TEST(FindSegments, LongestQuietRunIsTheNoise) {
    // At 48 kHz with a hop of 512 a noise segment needs trunc(1.5 x 93.75) = 140 frames.
    struct Row {
        const char* name;
        std::vector<double> amplitude;
        FrameIndices noise;
    };
    const std::vector<double> run139 = quiet_runs(1000, {{400, 539}}, true);
    const Row rows[] = {
        {"constant level", std::vector<double>(200, 1.0), range(20, 180)},
        {"300 frames from 900", quiet_runs(1500, {{900, 1200}}), range(930, 1170)},
        {"140 frames, pad 14", quiet_runs(1000, {{400, 540}}, true), range(414, 526)},
        {"139 frames: every quiet frame", run139, quiet_frames(run139)},
        {"equal runs: the earliest", quiet_runs(1000, {{100, 300}, {600, 800}}), range(120, 280)},
        {"a run to the last frame", quiet_runs(1000, {{100, 250}, {800, 1000}}), range(820, 980)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Segments seg = find_segments(level_scene(r.amplitude), 48000, 512);
        EXPECT_EQ(seg.noise, r.noise);
        EXPECT_EQ(seg.speech, r.name == std::string("constant level") ? FrameIndices{} : loud_frames(r.amplitude));
    }
    // At 16 kHz with a hop of 256 it needs trunc(93.75) = 93.
    const std::vector<double> run92 = quiet_runs(600, {{200, 292}}, true);
    EXPECT_EQ(find_segments(level_scene(quiet_runs(600, {{200, 293}}, true)), 16000, 256).noise, range(209, 284));
    EXPECT_EQ(find_segments(level_scene(run92), 16000, 256).noise, quiet_frames(run92));
}

TEST(FindSegments, AFrameAtTheThresholdIsQuiet) {
    // Quiet frames at 0 dB and loud ones at 40 dB put the threshold at 0.45 x 40 = 18 dB exactly;
    // the amplitude of the frame under test is stepped until its level is exactly 18 dB.
    ASSERT_EQ(0.45 * 40.0, 18.0);
    ASSERT_EQ(10.0 * std::log10(100.0 * 100.0 + 1e-20), 40.0);
    double a = std::pow(10.0, 0.9);
    for (int step = 0; step < 100 && 10.0 * std::log10(a * a + 1e-20) != 18.0; ++step)
        a = std::nextafter(a, 10.0 * std::log10(a * a + 1e-20) < 18.0 ? 100.0 : 0.0);
    ASSERT_EQ(10.0 * std::log10(a * a + 1e-20), 18.0);
    std::vector<double> amplitude(100, 1.0);
    for (std::size_t t = 50; t < 99; ++t) amplitude[t] = 100.0;
    amplitude[99] = a;
    const FrameIndices speech = find_segments(level_scene(amplitude), 48000, 512).speech;
    EXPECT_EQ(speech, range(50, 99));
    amplitude[99] = std::nextafter(a, 100.0);
    EXPECT_EQ(find_segments(level_scene(amplitude), 48000, 512).speech, range(50, 100));
}

TEST(FindSegments, RunsOfOneOrTwoFramesLeaveNoNoise) {
    // 100 Hz and a hop of 1: min_noise_s 0, 0.01 and 0.02 need 0, 1 and 2 frames. The one frame
    // taken off each end empties a run of 1 or 2.
    std::vector<double> pair(20, 100.0), apart(20, 100.0);
    pair[5] = pair[6] = 1.0;
    apart[5] = apart[12] = 1.0;
    struct Row {
        const std::vector<double>* amplitude;
        double min_noise_s;
    };
    for (const Row& r : {Row{&pair, 0.0}, Row{&pair, 0.01}, Row{&pair, 0.02}, Row{&apart, 0.0}, Row{&apart, 0.01}}) {
        const Segments seg = find_segments(level_scene(*r.amplitude), 100, 1, r.min_noise_s);
        EXPECT_TRUE(seg.noise.empty()) << r.min_noise_s;
        EXPECT_EQ(seg.speech.size(), 18u);
    }
    // A run shorter than the need falls back to every quiet frame.
    EXPECT_EQ(find_segments(level_scene(apart), 100, 1, 0.02).noise, (FrameIndices{5, 12}));
    const Segments none = find_segments(NdArray<cd>(Shape{4, 0, 2}), 48000, 512);
    EXPECT_TRUE(none.speech.empty() && none.noise.empty());
}

TEST(FindSegments, MatchesTheNumpyModel) {
    const Segments seg = find_segments(testing::scene_blind(), 1000, 10);
    const testing::FixtureCase ref = calib_case("segments");
    expect_frames(seg.speech, ref["speech"], "speech");
    expect_frames(seg.noise, ref["noise"], "noise");
}

TEST(FindSegments, SameFramesOnOneThreeAndFifteenThreads) {
    // 1500 frames of 65 bins on three capsules at random levels from -14 to 0 dB around a 200-frame
    // pause 40 dB down: many blocks of frames to share out.
    SplitMix64 gen(62);
    NdArray<cd> X(Shape{65, 1500, 3});
    for (std::size_t t = 0; t < 1500; ++t) {
        const double level = t >= 700 && t < 900 ? 0.01 : 0.2 + 0.8 * gen.uniform();
        for (std::size_t f = 0; f < 65; ++f)
            for (std::size_t m = 0; m < 3; ++m) X(f, t, m) = crandom(gen, level);
    }
    const auto segments = [&](std::size_t threads) {
        const BinWorkersScope workers(threads);
        return find_segments(X, 48000, 512);
    };
    const Segments one = segments(1);
    EXPECT_EQ(one.noise, range(720, 880));
    for (const std::size_t threads : {3u, 15u}) {
        SCOPED_TRACE(threads);
        const Segments many = segments(threads);
        EXPECT_EQ(many.speech, one.speech);
        EXPECT_EQ(many.noise, one.noise);
    }
}

// ---- blind calibration ----

// At 10 Hz with a hop of 1 a noise segment needs 15 frames. `speech` frames of a talker (steering
// a per bin, 4 bins, 3 channels) followed by a pause of `pause` frames, noise throughout: the
// noise frames are the pause less max(1, pause / 10) frames at each end. The speech frames of
// bin `faint_bin` are scaled by `faint_gain`.
NdArray<cd> blind_scene(std::size_t speech, std::size_t pause, std::uint64_t seed = 61, std::size_t faint_bin = 4,
                        double faint_gain = 1.0) {
    const std::size_t F = 4, M = 3, T = speech + pause;
    SplitMix64 gen(seed);
    const auto a = testing::random_steering(gen, F, M, 0);
    NdArray<cd> X(Shape{F, T, M});
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t f = 0; f < F; ++f) {
            const cd s = crandom(gen);
            for (std::size_t m = 0; m < M; ++m) {
                const cd n = crandom(gen, 0.1);
                X(f, t, m) = t < speech ? (f == faint_bin ? faint_gain : 1.0) * (s * a[f][m] + n) : n;
            }
        }
    return X;
}

constexpr double BLIND_SR = 10;
constexpr std::int64_t BLIND_HOP = 1;

FrameMask mask_of(std::size_t length, std::initializer_list<std::pair<std::int64_t, std::int64_t>> marked) {
    FrameMask mask(length, false);
    for (const auto& [first, end] : marked)
        for (std::int64_t t = first; t < end; ++t) mask[static_cast<std::size_t>(t)] = true;
    return mask;
}

TEST(CalibrateBlind, SixteenFramesOfEachKind) {
    const auto sixteen = calibrate_blind(blind_scene(16, 20), BLIND_SR, BLIND_HOP);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->n_speech_frames, 16u);
    EXPECT_EQ(sixteen->n_noise_frames, 16u);
    EXPECT_EQ(sixteen->noise_frames, range(18, 34));
    EXPECT_FALSE(calibrate_blind(blind_scene(15, 20), BLIND_SR, BLIND_HOP));
    EXPECT_FALSE(calibrate_blind(blind_scene(16, 17), BLIND_SR, BLIND_HOP));  // 15 noise frames
}

TEST(CalibrateBlind, FrameMasks) {
    // 40 speech frames, a pause of 25 whose noise frames are 42 .. 62 (21 of them).
    const NdArray<cd> X = blind_scene(40, 25);
    const auto plain = calibrate_blind(X, BLIND_SR, BLIND_HOP);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->noise_frames, range(42, 63));
    struct Row {
        const char* name;
        std::optional<FrameMask> keep, drop;
        std::size_t n_speech;
        FrameIndices noise;
    };
    FrameIndices thinned = range(42, 63);
    thinned.erase(thinned.begin() + 3, thinned.begin() + 8);  // frames 45 .. 49 dropped
    const Row rows[] = {
        {"drop leaving 31 speech frames: ignored", std::nullopt, mask_of(65, {{0, 9}}), 40, range(42, 63)},
        {"drop leaving 15 noise frames: ignored", std::nullopt, mask_of(65, {{0, 8}, {45, 51}}), 40, range(42, 63)},
        {"drop leaving 32 and 16: both thinned", std::nullopt, mask_of(65, {{0, 8}, {45, 50}}), 32, thinned},
        {"a short drop mask keeps the frames past it", std::nullopt, mask_of(8, {{0, 8}}), 32, range(42, 63)},
        {"keep admitting 32", mask_of(65, {{0, 32}}), std::nullopt, 32, range(42, 63)},
        {"keep admitting 31: ignored", mask_of(65, {{0, 31}}), std::nullopt, 40, range(42, 63)},
        {"keep never admits frames past it", mask_of(35, {{0, 35}}), std::nullopt, 35, range(42, 63)},
        {"keep works on what drop left", mask_of(65, {{0, 36}}), mask_of(65, {{0, 8}}), 32, range(42, 63)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto c = calibrate_blind(X, BLIND_SR, BLIND_HOP, std::nullopt, r.keep, r.drop);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->n_speech_frames, r.n_speech);
        EXPECT_EQ(c->noise_frames, r.noise);
        EXPECT_EQ(c->n_noise_frames, r.noise.size());
    }
    // An ignored mask gives the unfiltered calibration itself.
    const auto ignored = calibrate_blind(X, BLIND_SR, BLIND_HOP, std::nullopt, std::nullopt, mask_of(65, {{0, 9}}));
    EXPECT_EQ(ignored->d, plain->d);
    EXPECT_EQ(ignored->Phi_nn, plain->Phi_nn);
}

TEST(CalibrateBlind, ReferenceOfTheLargestSnr) {
    NdArray<cd> X = blind_scene(40, 25);
    for (std::size_t f = 0; f < X.dim(0); ++f)
        for (std::size_t t = 0; t < X.dim(1); ++t) X(f, t, 2) = X(f, t, 1) = t < 40 ? 4.0 * X(f, t, 0) : X(f, t, 0);
    const auto c = calibrate_blind(X, BLIND_SR, BLIND_HOP);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ref, 1u);
}

TEST(CalibrateBlind, IncoherentBinsSteerAtTheReference) {
    // Bin 3's speech frames are scaled by g: λ, 1 plus the best beam's SNR, grows with g from 0.
    // Silence in the speech frames gives λ < 1 and coherence 0.
    const auto scene = [](double g) { return calibrate_blind(blind_scene(40, 25, 62, 3, g), BLIND_SR, BLIND_HOP, 0); };
    const auto silent = [] {
        NdArray<cd> X = blind_scene(40, 25, 62);
        for (std::size_t t = 0; t < 40; ++t)
            for (std::size_t m = 0; m < 3; ++m) X(3, t, m) = 0.0;
        return calibrate_blind(X, BLIND_SR, BLIND_HOP, 0);
    }();
    EXPECT_EQ(silent->coherent(3), 0.0);
    EXPECT_TRUE(is_unit_vector(silent->d, 3, 0));
    // The coherence (λ - 1)/λ never rounds to exactly 0.15 near λ = 1/0.85, so the threshold is
    // shown by the two gains whose coherences lie on either side of it, found by bisection: the
    // coherence at or above 0.15 keeps its estimate, the one below falls back.
    double lo = 0.0, hi = 1.0;
    ASSERT_LT(scene(lo)->coherent(3), 0.15);
    ASSERT_GE(scene(hi)->coherent(3), 0.15);
    while (std::nextafter(lo, 1.0) < hi) {
        const double mid = lo + (hi - lo) / 2.0;
        if (mid <= lo || mid >= hi) break;
        (scene(mid)->coherent(3) < 0.15 ? lo : hi) = mid;
    }
    const auto below = scene(lo), above = scene(hi);
    EXPECT_LT(below->coherent(3), 0.15);
    EXPECT_TRUE(is_unit_vector(below->d, 3, 0));
    EXPECT_GE(above->coherent(3), 0.15);
    EXPECT_FALSE(is_unit_vector(above->d, 3, 0));
    EXPECT_LT(above->coherent(3) - 0.15, 1e-9);
}

TEST(CalibrateBlind, SteeringNormalisedAndNoiseLoaded) {
    const NdArray<cd> X = testing::scene_blind();
    const auto c = calibrate_blind(X, 1000, 10, std::nullopt, std::nullopt, std::nullopt, 0.01);
    ASSERT_TRUE(c && c->noise_frames);
    for (std::size_t f = 0; f < X.dim(0); ++f) {
        EXPECT_NEAR(std::abs(c->d(f, c->ref) - 1.0), 0.0, 1e-15) << f;
        const Eigen::MatrixXcd plain = mean_outer(X, f, *c->noise_frames);
        const double tr = plain.trace().real() / 3.0;
        const Eigen::MatrixXcd want = plain + (0.01 * tr + 1e-20) * Eigen::MatrixXcd::Identity(3, 3);
        EXPECT_NEAR((bin(c->Phi_nn, f) - want).norm(), 0.0, 1e-13 * want.norm()) << f;
        EXPECT_EQ(c->noise_psd(f), c->Phi_nn(f, c->ref, c->ref).real());
    }
}

TEST(CalibrateBlind, MatchesTheNumpyModel) {
    const NdArray<cd> X = testing::scene_blind();
    FrameMask keep(600, false), drop(160, false);
    for (std::size_t t = 0; t < 500; ++t) keep[t] = true;
    for (std::size_t t = 0; t < 5; ++t) drop[t] = true;
    for (std::size_t t = 150; t < 160; ++t) drop[t] = true;
    const auto plain = calibrate_blind(X, 1000, 10);
    const auto masked = calibrate_blind(X, 1000, 10, 2, keep, drop);
    ASSERT_TRUE(plain && masked);
    for (const auto& [c, name] : {std::pair{plain, "blind"}, std::pair{masked, "blind keep drop"}}) {
        const testing::FixtureCase ref = calib_case(name);
        expect_calibration(*c, ref, name);
        expect_frames(*c->noise_frames, ref["noise_frames"], name);
    }
}

TEST(CalibrateBlind, RefusesBadArgumentsAndReportsAFailedFactorisation) {
    const NdArray<cd> X = blind_scene(40, 25);
    expect_error([&] { (void)calibrate_blind(X, BLIND_SR, BLIND_HOP, 3); },
                 "reference channel 3 is outside channels 0..2");
    // A negative loading leaves the noise covariance indefinite: an error, not a none.
    testing::expect_error<LinAlgError>(
        [&] { (void)calibrate_blind(X, BLIND_SR, BLIND_HOP, std::nullopt, std::nullopt, std::nullopt, -2.0); },
        "Matrix is not positive definite");
}

// ---- streaming calibration ----

NdArray<cd> frame_of(const NdArray<cd>& X, std::size_t t) { return X.frame(t); }

// A frame (F, M) of independent noise of the given amplitude.
NdArray<cd> noise_frame(SplitMix64& gen, std::size_t F, std::size_t M, double amplitude) {
    NdArray<cd> x(Shape{F, M});
    for (cd& v : x.values()) v = crandom(gen, amplitude);
    return x;
}

TEST(StreamingCalibration, MatchesTheNumpyModel) {
    const NdArray<cd> X = testing::streaming_frames();
    StreamingCalibration calib(9, 3, 1000, 10);
    std::shared_ptr<const NdArray<cd>> w, snapshot;
    for (std::size_t t = 0; t < X.dim(1); ++t) {
        w = calib.push(frame_of(X, t));
        if (t == 299) snapshot = w;
    }
    const testing::FixtureCase ref = calib_case("streaming");
    EXPECT_EQ(calib.n_noise(), static_cast<std::int64_t>(ref.count("n_noise")));
    EXPECT_EQ(calib.n_speech(), static_cast<std::int64_t>(ref.count("n_speech")));
    EXPECT_EQ(calib.k(), 600);
    expect_matches(*w, ref["w"], "w");
    expect_matches(*snapshot, ref["w_snapshot"], "w at frame 299");
    expect_matches(calib.Phi_nn(), ref["Phi_nn"], "Phi_nn");
    expect_matches(calib.Phi_x(), ref["Phi_x"], "Phi_x");
}

TEST(StreamingCalibration, WarmsUpOnNoise) {
    StreamingCalibration calib(5, 3, 48000, 512, 1);
    SplitMix64 gen(71);
    const auto first = calib.push(noise_frame(gen, 5, 3, 10.0));
    for (std::size_t f = 0; f < 5; ++f)
        for (std::size_t m = 0; m < 3; ++m) EXPECT_EQ((*first)(f, m), cd(m == 1 ? 1.0 : 0.0));
    const NdArray<cd> start_x = calib.Phi_x();
    // However loud, the first 39 frames are noise.
    for (int t = 1; t < 39; ++t) EXPECT_EQ(calib.push(noise_frame(gen, 5, 3, t % 2 ? 1000.0 : 0.001)), first);
    EXPECT_EQ(calib.n_noise(), 39);
    EXPECT_EQ(calib.n_speech(), 0);
    EXPECT_EQ(calib.k(), 39);
    EXPECT_EQ(calib.level_history().size(), 39u);
    EXPECT_EQ(calib.Phi_x(), start_x);
    EXPECT_EQ(start_x(2, 1, 1), cd(1e-6 * 1.01));
    EXPECT_GT(std::abs(calib.Phi_nn()(2, 1, 1)), 1.0);
}

TEST(StreamingCalibration, ConstantPowerIsNeverSpeech) {
    StreamingCalibration calib(4, 2, 48000, 512, 0, 3.0, 2.0, 1);
    const auto start = calib.w();
    NdArray<cd> x(Shape{4, 2});
    for (int t = 0; t < 300; ++t) {
        for (std::size_t i = 0; i < x.size(); ++i) x(i) = std::polar(2.0, 0.1 * t * static_cast<double>(i + 1));
        EXPECT_EQ(calib.push(x), start);
    }
    EXPECT_EQ(calib.n_speech(), 0);
}

TEST(StreamingCalibration, DecidesOnTheLast4000Levels) {
    // The decision over a running history, against the plain rule on a list of the levels.
    StreamingCalibration calib(2, 1, 48000, 512, 0, 3.0, 2.0, 1000000);
    SplitMix64 gen(72);
    std::vector<double> history;
    std::int64_t speech = 0;
    for (int t = 0; t < 4600; ++t) {
        const double amplitude = std::pow(10.0, 3.0 * gen.uniform());
        NdArray<cd> x(Shape{2, 1});
        x(0, 0) = amplitude;
        x(1, 0) = cd(0.0, amplitude);
        (void)calib.push(x);
        const double p = (amplitude * amplitude + amplitude * amplitude) / 2.0;
        history.push_back(10.0 * std::log10(p + 1e-20));
        if (history.size() > 4000) history.erase(history.begin());
        if (history.size() >= 40) {
            const double lo = percentile(history, 10), hi = percentile(history, 90);
            if (history.back() > lo + 0.45 * (hi - lo)) ++speech;
        }
        ASSERT_EQ(calib.n_speech(), speech) << "frame " << t;
    }
    EXPECT_EQ(calib.level_history(), history);
    EXPECT_EQ(calib.level_history().size(), 4000u);
}

TEST(StreamingCalibration, FrozenPushChangesNothing) {
    const NdArray<cd> X = testing::streaming_frames();
    StreamingCalibration calib(9, 3, 1000, 10);
    for (std::size_t t = 0; t < 250; ++t) (void)calib.push(frame_of(X, t));
    const auto held = calib.w();
    const NdArray<cd> Phi_nn = calib.Phi_nn(), Phi_x = calib.Phi_x();
    const std::vector<double> history = calib.level_history();
    for (std::size_t t = 250; t < 400; ++t) EXPECT_EQ(calib.push(frame_of(X, t), true), held);
    EXPECT_EQ(calib.k(), 250);
    EXPECT_EQ(calib.Phi_nn(), Phi_nn);
    EXPECT_EQ(calib.Phi_x(), Phi_x);
    EXPECT_EQ(calib.level_history(), history);
    // Unfrozen again, it goes on from there.
    (void)calib.push(frame_of(X, 250));
    EXPECT_EQ(calib.k(), 251);
}

TEST(StreamingCalibration, RefreshNeedsMoreThanTwentyFramesOfEachKind) {
    // 39 quiet frames, then loud ones: the loud ones are speech from the first on.
    for (const std::int64_t every : {1, 8}) {
        SCOPED_TRACE(every);
        StreamingCalibration calib(3, 2, 48000, 512, 0, 3.0, 2.0, every);
        SplitMix64 gen(73);
        const auto start = calib.w();
        for (int t = 0; t < 39; ++t) (void)calib.push(noise_frame(gen, 3, 2, 0.01));
        for (int t = 0; t < 20; ++t) EXPECT_EQ(calib.push(noise_frame(gen, 3, 2, 1.0)), start);
        ASSERT_EQ(calib.n_speech(), 20);
        // The 21st speech frame is frame 60; the next multiple of 8 is 64.
        const std::int64_t refresh_at = every == 1 ? 60 : 64;
        while (calib.k() + 1 < refresh_at) EXPECT_EQ(calib.push(noise_frame(gen, 3, 2, 1.0)), start);
        EXPECT_NE(calib.push(noise_frame(gen, 3, 2, 1.0)), start);
        EXPECT_EQ(calib.k(), refresh_at);
    }
}

// Two channels, 3 bins: independent noise and a talker in bursts; bin 0's noise turns into one
// source on both channels (`coherent_from` on), which a negative loading leaves indefinite.
void push_two_channel_scene(StreamingCalibration& calib, int frames, int coherent_from,
                            std::vector<std::shared_ptr<const NdArray<cd>>>* refreshed = nullptr) {
    SplitMix64 gen(74);
    for (int t = 0; t < frames; ++t) {
        const bool talking = (t / 60) % 2 == 1;
        NdArray<cd> x = noise_frame(gen, 3, 2, 0.1);
        if (t >= coherent_from) x(0, 1) = x(0, 0);
        const cd s = crandom(gen, 2.0);
        if (talking)
            for (std::size_t f = 0; f < 3; ++f) {
                x(f, 0) += s;
                x(f, 1) += cd(0.3, 0.4) * s;
            }
        const auto before = calib.w();
        const auto w = calib.push(x);
        if (refreshed && w != before) refreshed->push_back(w);
    }
}

TEST(StreamingCalibration, AFailedRefreshChangesNoBin) {
    // With diag_load -0.5 a bin's loaded noise covariance is positive definite only while its
    // larger eigenvalue stays below 3 times its smaller: the white bins keep it, bin 0 loses it
    // once its noise is coherent.
    StreamingCalibration calib(3, 2, 1000, 10, 0, 3.0, 2.0, 8, -0.5);
    std::vector<std::shared_ptr<const NdArray<cd>>> refreshed;
    push_two_channel_scene(calib, 600, 300, &refreshed);
    ASSERT_FALSE(refreshed.empty());
    const auto held = calib.w();
    // From here every refresh fails in bin 0 alone, and no bin's weights move.
    for (std::size_t f = 0; f < 3; ++f) {
        Eigen::MatrixXcd Pn = bin(calib.Phi_nn(), f);
        const double tr = Pn.trace().real() / 2.0;
        Pn -= (0.5 * tr) * Eigen::MatrixXcd::Identity(2, 2);
        const double smallest = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(Pn).eigenvalues()(0);
        if (f == 0)
            EXPECT_LT(smallest, 0.0);
        else
            EXPECT_GT(smallest, 0.0);
    }
    std::vector<std::shared_ptr<const NdArray<cd>>> later;
    push_two_channel_scene(calib, 400, 0, &later);
    EXPECT_TRUE(later.empty());
    EXPECT_EQ(calib.w(), held);
    // The same frames without the coherent bin refresh all the way.
    StreamingCalibration control(3, 2, 1000, 10, 0, 3.0, 2.0, 8, -0.5);
    std::vector<std::shared_ptr<const NdArray<cd>>> control_refreshed;
    push_two_channel_scene(control, 1000, 100000, &control_refreshed);
    EXPECT_GT(control_refreshed.size(), refreshed.size() + 10);
}

TEST(StreamingCalibration, RefreshedWeightsAreDistortionless) {
    // Bin 2 is silent while the talker speaks: its whitened speech power stays below the noise,
    // and it falls back to the reference channel.
    StreamingCalibration calib(3, 2, 1000, 10, 1, 3.0, 2.0, 8);
    SplitMix64 gen(75);
    std::shared_ptr<const NdArray<cd>> w = calib.w();
    for (int t = 0; t < 600; ++t) {
        NdArray<cd> x = noise_frame(gen, 3, 2, 0.1);
        const cd s = crandom(gen, 2.0);
        if ((t / 60) % 2 == 1) {
            for (std::size_t f = 0; f < 2; ++f) {
                x(f, 0) += cd(0.5, -0.2) * s;
                x(f, 1) += s;
            }
            x(2, 0) = x(2, 1) = 0.0;
        }
        const auto before = calib.w();
        w = calib.push(x);
        if (w != before && t > 400) break;  // a refresh on this very frame's statistics
    }
    ASSERT_GT(calib.k(), 400);
    for (std::size_t f = 0; f < 3; ++f) {
        Eigen::MatrixXcd Pn = bin(calib.Phi_nn(), f);
        Pn += (0.001 * Pn.trace().real() / 2.0 + 1e-20) * Eigen::MatrixXcd::Identity(2, 2);
        const Eigen::VectorXcd wf = row(*w, f);
        if (f < 2) {
            // The steering: the principal generalised eigenvector of (Phi_x, Pn), de-whitened.
            Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXcd> ges(bin(calib.Phi_x(), f), Pn);
            Eigen::VectorXcd d = Pn * ges.eigenvectors().col(1);
            d /= d(1);
            EXPECT_NEAR(std::abs(wf.dot(d) - 1.0), 0.0, 1e-9) << f;
            EXPECT_NEAR(std::abs(d(0) - cd(0.5, -0.2)), 0.0, 0.1) << f;
        } else {
            const Eigen::MatrixXcd inverse = Pn.inverse();
            const Eigen::VectorXcd want = inverse.col(1) / (inverse(1, 1) + 1e-20);
            EXPECT_NEAR((wf - want).norm(), 0.0, 1e-12 * want.norm());
            EXPECT_NEAR(std::abs(wf(1) - 1.0), 0.0, 1e-12);
        }
    }
}

TEST(StreamingCalibration, ForgettingFactorsAndRefusals) {
    const StreamingCalibration calib(513, 4, 48000, 512);
    EXPECT_NEAR(calib.an(), 0.996451, 1e-6);
    EXPECT_NEAR(calib.as_(), 0.994681, 1e-6);
    expect_error([] { (void)StreamingCalibration(513, 4, 48000, 512, 0, 3.0, 2.0, 0); },
                 "update_every must be at least 1, got 0");
    expect_error([] { (void)StreamingCalibration(513, 2, 48000, 512, 2); },
                 "reference channel 2 is outside channels 0..1");
    StreamingCalibration four(513, 4, 48000, 512);
    expect_error([&] { (void)four.push(NdArray<cd>(Shape{513, 3})); }, "frame must be 513x4, got 513x3");
}

// ---- blind and streaming calibration on a scene with a known answer ----

// 30 s at 48 kHz with a hop of 512 (2812 frames), 33 bins, 4 channels: X = s·d + n with a random
// steering d per bin (1 on channel 0) and noise of a random covariance B Bᴴ per bin. The talker
// speaks for 125 frames and pauses for 187 (2 s): 40 % of the frames. Its SNR on channel 0 runs
// from -6 to +24 dB across the bins.
struct KnownScene {
    NdArray<cd> X;
    std::vector<Eigen::VectorXcd> d;
    std::vector<Eigen::MatrixXcd> Phi_n;
    std::vector<double> snr_db;
};
KnownScene known_scene() {
    const std::size_t F = 33, T = 2812, M = 4;
    SplitMix64 gen(81);
    KnownScene scene{NdArray<cd>(Shape{F, T, M}), {}, {}, {}};
    std::vector<Eigen::MatrixXcd> B;
    std::vector<double> gain(F);
    for (std::size_t f = 0; f < F; ++f) {
        Eigen::VectorXcd d(M);
        for (Eigen::Index m = 0; m < 4; ++m) d(m) = m == 0 ? cd(1.0) : crandom(gen);
        Eigen::MatrixXcd b(M, M);
        for (Eigen::Index i = 0; i < 4; ++i)
            for (Eigen::Index j = 0; j < 4; ++j) b(i, j) = crandom(gen, i == j ? 1.0 : 0.4);
        // E|z|² = 2/3 for the complex uniform draws.
        const Eigen::MatrixXcd Phi_n = (2.0 / 3.0) * b * b.adjoint();
        scene.snr_db.push_back(-6.0 + 30.0 * static_cast<double>(f) / static_cast<double>(F - 1));
        gain[f] = std::sqrt(std::pow(10.0, scene.snr_db[f] / 10.0) * Phi_n(0, 0).real() / (2.0 / 3.0));
        scene.d.push_back(d);
        scene.Phi_n.push_back(Phi_n);
        B.push_back(b);
    }
    for (std::size_t t = 0; t < T; ++t) {
        const bool talking = t % 312 < 125;
        for (std::size_t f = 0; f < F; ++f) {
            const cd s = crandom(gen, gain[f]);
            Eigen::VectorXcd z(M);
            for (Eigen::Index m = 0; m < 4; ++m) z(m) = crandom(gen);
            const Eigen::VectorXcd x = B[f] * z + (talking ? s : cd(0.0)) * scene.d[f];
            for (std::size_t m = 0; m < M; ++m) scene.X(f, t, m) = x(static_cast<Eigen::Index>(m));
        }
    }
    return scene;
}

TEST(CalibrateBlind, RecoversTheSteeringOfAKnownScene) {
    const KnownScene scene = known_scene();
    const auto c = calibrate_blind(scene.X, 48000, 512, 0);
    ASSERT_TRUE(c);
    double worst = 0.0;
    for (std::size_t f = 0; f < scene.d.size(); ++f) {
        if (scene.snr_db[f] <= 10.0) continue;
        worst = std::max(worst, (row(c->d, f) - scene.d[f]).norm() / scene.d[f].norm());
    }
    EXPECT_LT(worst, 0.05);
}

TEST(StreamingCalibration, ConvergesToTheMvdrBeamOfAKnownScene) {
    const KnownScene scene = known_scene();
    StreamingCalibration calib(33, 4, 48000, 512);
    std::shared_ptr<const NdArray<cd>> w;
    for (std::size_t t = 0; t < scene.X.dim(1); ++t) w = calib.push(frame_of(scene.X, t));
    std::vector<double> errors;
    for (std::size_t f = 0; f < scene.d.size(); ++f) {
        if (scene.snr_db[f] <= 10.0) continue;
        const Eigen::VectorXcd x = scene.Phi_n[f].ldlt().solve(scene.d[f]);
        const Eigen::VectorXcd truth = x / scene.d[f].dot(x);
        errors.push_back((row(*w, f) - truth).norm() / truth.norm());
    }
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    EXPECT_LT(errors[errors.size() / 2], 0.10);
}

}  // namespace
}  // namespace tarkel::ubf
