#include "dod_calibrator/ubf/calib.h"

#include "dod_calibrator/ubf/errors.h"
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

using testing::calib_case;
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

double power(cd x) {
    return std::norm(x);
}

// The mean outer product over `frames`, by the definition.
Eigen::MatrixXcd mean_outer(const NdArray<cd>& X, std::size_t f, const FrameIndices& frames) {
    const auto M = static_cast<Eigen::Index>(X.dim(2));
    Eigen::MatrixXcd P = Eigen::MatrixXcd::Zero(M, M);
    for (const std::int64_t t : frames) {
        Eigen::VectorXcd x(M);
        for (Eigen::Index m = 0; m < M; ++m) x(m) = X(f, static_cast<std::size_t>(t), static_cast<std::size_t>(m));
        P += x * x.adjoint();
    }
    return P / static_cast<double>(frames.size());
}

Eigen::MatrixXcd bin(const NdArray<cd>& Phi, std::size_t f) {
    const auto M = static_cast<Eigen::Index>(Phi.dim(1));
    Eigen::MatrixXcd P(M, M);
    for (Eigen::Index i = 0; i < M; ++i)
        for (Eigen::Index j = 0; j < M; ++j) P(i, j) = Phi(f, static_cast<std::size_t>(i), static_cast<std::size_t>(j));
    return P;
}

Eigen::VectorXcd row(const NdArray<cd>& d, std::size_t f) {
    Eigen::VectorXcd v(static_cast<Eigen::Index>(d.dim(1)));
    for (std::size_t m = 0; m < d.dim(1); ++m) v(static_cast<Eigen::Index>(m)) = d(f, m);
    return v;
}

bool is_unit_vector(const NdArray<cd>& d, std::size_t f, std::size_t ref) {
    for (std::size_t m = 0; m < d.dim(1); ++m)
        if (d(f, m) != cd(m == ref ? 1.0 : 0.0)) return false;
    return true;
}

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
            for (std::size_t j = 0; j < M; ++j) Phi(f, i, j) = P(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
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

    testing::expect_error<LinAlgError>([&] { (void)mvdr_from_calibration(record(d, NdArray<cd>(Shape{F, M, M}))); },
                                       "Singular matrix");
    expect_error([&] { (void)mvdr_from_calibration(record(d, NdArray<cd>(Shape{F, 2, 2}))); },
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
                    if (t >= S) X(f, t, m) = crandom(gen);
                    else if (t < loud) X(f, t, m) = cell < 10 ? 40.0 : 0.0;
                    else if (t == loud) X(f, t, m) = 1.0;
                    else X(f, t, m) = 1e-3;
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
                    if (t >= S) X(f, t, m) = crandom(gen);
                    else if (f != 1) X(f, t, m) = m == 3 ? 0.0 : 1.0;  // coherent: one direction
                    else if (m < 3) X(f, t, m) = (m == 0 ? a0 : m == 2 ? b : 1.0) * walsh[m][t];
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
    expect_error([&] { (void)calibrate(scene.X, SR, HOP, scene.speech, scene.noise, std::nullopt, 0.0, -45.0, "column", 3.0); },
                 "calibrate needs a positive diag_load with a white-noise-gain floor, got 0");
    expect_error([&] { (void)calibrate(NdArray<cd>(Shape{6, 40}), SR, HOP, scene.speech, scene.noise); },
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
    const Row rows[] = {{"eq span", Span{0.0, 1.0}, 9}, {"eq found", std::nullopt, 9},
                        {"eq found even", std::nullopt, 4}, {"eq found raw", std::nullopt, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const NdArray<double> gains = speech_path_eq(sig.ref, sig.cap, 8000, 64, 32, r.span, 6.0, 18.0, r.smooth);
        expect_matches(gains, calib_case(r.name)["gains"], r.name);
    }
}

// White noise, n samples at 16 kHz.
NdArray<double> white(std::uint64_t seed, std::size_t n) {
    return NdArray<double>::vector(testing::talker(seed, n));
}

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
    expect_error([&] { (void)speech_path_eq(ref, NdArray<double>(Shape{8000, 4}), 16000, 512, 256); },
                 "speech_path_eq takes one capture channel, got 4");
    expect_error([&] { (void)speech_path_eq(NdArray<double>(Shape{8000, 2}), ref, 16000, 512, 256); },
                 "speech_path_eq takes a one-channel reference stimulus, got 2");
    expect_error([&] { (void)speech_path_eq(ref, ref, 16000, 512, 256, std::nullopt, 6.0, 18.0, 0); },
                 "smooth_bins must be at least 1, got 0");
    // A one-column capture is one channel.
    EXPECT_EQ(speech_path_eq(ref, ref.reshaped(Shape{8000, 1}), 16000, 512, 256).size(), 257u);
}

}  // namespace
}  // namespace tarkel::ubf
