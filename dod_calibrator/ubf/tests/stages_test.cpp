#include "dod_calibrator/ubf/stages.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace tarkel::ubf {
namespace {

using testing::expect_error;
using testing::SplitMix64;

constexpr double SR = 48000.0;
constexpr std::int64_t NFFT = 1024, HOP = 512;
constexpr std::size_t F = NFFT / 2 + 1;

NdArray<double> sequence(std::vector<double> values) { return NdArray<double>::vector(std::move(values)); }

NdArray<cd> random_spectrum(std::uint64_t seed, Shape shape, double scale) {
    SplitMix64 gen(seed);
    NdArray<cd> X(shape);
    for (cd& v : X.values()) {
        const double re = gen.signed_uniform();
        v = scale * cd(re, gen.signed_uniform());
    }
    return X;
}

// ---- wind evidence

TEST(WindEvidence, SmoothsTheRawEvidenceOfTheLowBandOnly) {
    // Frame 0: the two channels in anti-phase and 40 dB loud over the low band (bins 1..6), raw
    // evidence 1; frames 1..19 quiet and coherent, raw 0. Bins 0 and 7 hold loud anti-phase
    // content in every frame, which a band with loose edges would count.
    const std::size_t T = 20;
    NdArray<cd> X(Shape{F, T, 2});
    for (std::size_t t = 0; t < T; ++t) {
        for (std::size_t k = 1; k <= 6; ++k) {
            const double a = t == 0 ? 100.0 : 1.0;
            X(k, t, 0) = a;
            X(k, t, 1) = t == 0 ? -a : a;
        }
        for (const std::size_t k : {0u, 7u}) {
            X(k, t, 0) = 1000.0;
            X(k, t, 1) = -1000.0;
        }
    }
    const NdArray<double> ev = wind_evidence(X, SR, NFFT, HOP);
    ASSERT_EQ(ev.shape(), Shape{T});
    EXPECT_NEAR(ev(0), 1.0, 1e-15);  // the recursion starts from the first raw value
    const double a = std::exp(-512.0 / (0.3 * SR));
    EXPECT_NEAR(a, 0.9651, 5e-5);
    for (std::size_t t = 1; t < T; ++t) EXPECT_NEAR(ev(t), std::pow(a, static_cast<double>(t)), 1e-12) << t;

    // Two identical channels are coherent however loud; one channel has nothing to compare.
    NdArray<cd> same = X;
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < T; ++t) same(k, t, 1) = same(k, t, 0);
    const std::vector<double> zeros(T, 0.0);
    EXPECT_EQ(wind_evidence(same, SR, NFFT, HOP), sequence(zeros));
    EXPECT_EQ(wind_evidence(X.select_channels({0}), SR, NFFT, HOP), sequence(zeros));
    // A bin spacing of 375 Hz leaves no bin inside 20..300 Hz: no wind can be seen.
    EXPECT_EQ(wind_evidence(X, SR, 128, HOP), sequence(zeros));
}

TEST(WindEvidence, IndependentLoudLowBandNoiseSettlesNearOneMinusOneOverM) {
    // Four channels: a common quiet low band over the first half, independent noise 20 dB louder
    // over the second.
    const std::size_t T = 400, M = 4;
    NdArray<cd> X = random_spectrum(31, Shape{F, T, M}, 10.0);
    const NdArray<cd> common = random_spectrum(32, Shape{F, T, 1}, 1.0);
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < T / 2; ++t)
            for (std::size_t m = 0; m < M; ++m) X(k, t, m) = common(k, t, 0);
    const NdArray<double> ev = wind_evidence(X, SR, NFFT, HOP);
    for (std::size_t t = 0; t < T / 2; ++t) EXPECT_LT(ev(t), 1e-12) << t;
    for (std::size_t t = T / 2 + 100; t < T; ++t) EXPECT_NEAR(ev(t), 0.75, 0.1) << t;
}

TEST(WindEvidence, RefusesASpectrumWithoutFrames) {
    expect_error(
        [] {
            (void)wind_evidence(NdArray<cd>(Shape{F, 0, 2}), SR, NFFT, HOP);
        },
        "wind evidence needs a spectrum with at least one frame");
    expect_error(
        [] {
            (void)wind_evidence(NdArray<cd>(Shape{F, 4}), SR, NFFT, HOP);
        },
        "spectrum must have 3 axes (bins, frames, channels)");
}

// ---- calmest channel

// A spectrum whose low band (bins 1..6) holds, per frame and channel, the level given in dB.
NdArray<cd> low_band_levels(const std::vector<std::vector<double>>& levels_db) {
    const std::size_t M = levels_db.size(), T = levels_db.front().size();
    NdArray<cd> X(Shape{F, T, M});
    for (std::size_t m = 0; m < M; ++m)
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t k = 1; k <= 6; ++k) X(k, t, m) = std::pow(10.0, levels_db[m][t] / 20.0);
    return X;
}

TEST(CalmestChannel, JudgesOverTheWindyFramesWhenThereAreEnough) {
    // Capsule 0 is 30 dB up in frames 0..8 (a gust), capsule 1 20 dB up over frames 20..39 (say,
    // handling noise while the wind has dropped). Over all 40 frames capsule 0 is the calmer (6.75
    // against 10 dB of excess); over the gust frames capsule 1 is (0 against 30 dB).
    const std::size_t T = 40;
    std::vector<double> c0(T, 0.0), c1(T, 0.0);
    for (std::size_t t = 0; t < 9; ++t) c0[t] = 30.0;
    for (std::size_t t = 20; t < T; ++t) c1[t] = 20.0;
    const NdArray<cd> X = low_band_levels({c0, c1});

    const auto wind = [](std::size_t n, std::size_t windy_from, std::size_t windy_to) {
        std::vector<double> w(n, 0.1);
        for (std::size_t t = windy_from; t < windy_to; ++t) w[t] = 0.9;
        return sequence(w);
    };
    struct Case {
        const char* what;
        NdArray<double> wind;
        std::size_t want;
    };
    const Case cases[] = {
        {"8 windy frames: all frames judge", wind(T, 0, 8), 0},
        {"9 windy frames: the windy ones judge", wind(T, 0, 9), 1},
        {"a short evidence is padded with calm frames", wind(9, 0, 9), 1},
        {"only the evidence of the take's frames counts", wind(50, 32, 50), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(calmest_channel(X, SR, NFFT, c.wind), c.want) << c.what;
}

TEST(CalmestChannel, AHotCapsuleIsNotTakenForAWindyOne) {
    // Capsule 1 runs 40 dB hotter throughout; capsule 0 rises 30 dB in the gust frames.
    const std::size_t T = 30;
    std::vector<double> c0(T, 0.0), c1(T, 40.0), w(T, 0.0);
    for (std::size_t t = 10; t < 20; ++t) {
        c0[t] = 30.0;
        w[t] = 1.0;
    }
    EXPECT_EQ(calmest_channel(low_band_levels({c0, c1}), SR, NFFT, sequence(w)), 1u);
    // Without a low band no wind can be seen, and the first capsule stays.
    EXPECT_EQ(calmest_channel(low_band_levels({c0, c1}), SR, 128, sequence(w)), 0u);
}

// ---- fallback

TEST(WindFallback, BlendsTheLevelMatchedCapsuleBelowTheCutoff) {
    const NdArray<cd> Y = random_spectrum(41, Shape{F, 12}, 1.0);
    const NdArray<cd> X = random_spectrum(42, Shape{F, 14, 3}, 5.0);
    const std::size_t T = 10;  // the evidence is the shortest

    // The capsule's level brought to the beam's over the frames used.
    double py = 0.0, px = 0.0;
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < T; ++t) {
            py += std::norm(Y(k, t));
            px += std::norm(X(k, t, 2));
        }
    const double match = std::sqrt(py / (F * T)) / std::sqrt(px / (F * T));

    const auto evidence = [&](double v) { return sequence(std::vector<double>(T, v)); };
    struct Case {
        const char* what;
        NdArray<double> wind;
        double onset, full;
        std::optional<double> cutoff;
        double weight;        // the capsule's share below the cutoff
        std::size_t top_bin;  // the bins from here up stay the beam
    };
    const Case cases[] = {
        {"calm: the beam", evidence(0.35), 0.35, 0.75, 500.0, 0.0, 0},
        {"full wind below 500 Hz: bins 0..10", evidence(0.75), 0.35, 0.75, 500.0, 1.0, 11},
        {"half way", evidence(0.55), 0.35, 0.75, 500.0, 0.5, 11},
        {"no cutoff: every bin", evidence(0.9), 0.35, 0.75, std::nullopt, 1.0, F},
        {"cutoff 0: every bin", evidence(0.9), 0.35, 0.75, 0.0, 1.0, F},
        {"full <= onset: at the onset still the beam", evidence(0.5), 0.5, 0.4, std::nullopt, 0.0, F},
        {"full <= onset: just above it the capsule", evidence(0.5 + 1e-5), 0.5, 0.4, std::nullopt, 1.0, F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NdArray<cd> out = apply_wind_fallback(Y, X, 2, c.wind, c.onset, c.full, SR, NFFT, c.cutoff);
        ASSERT_EQ(out.shape(), (Shape{F, T}));
        for (std::size_t k = 0; k < F; ++k)
            for (std::size_t t = 0; t < T; ++t) {
                if (k >= c.top_bin || c.weight == 0.0) {
                    ASSERT_EQ(out(k, t), Y(k, t)) << k << " " << t;  // bit for bit
                    continue;
                }
                const cd want = (1.0 - c.weight) * Y(k, t) + c.weight * match * X(k, t, 2);
                ASSERT_NEAR(std::abs(out(k, t) - want), 0.0, 1e-12 * std::abs(want)) << k << " " << t;
            }
    }
}

TEST(WindFallback, RefusesACapsuleOrBinsThatDoNotFit) {
    const NdArray<cd> Y(Shape{F, 4}), X(Shape{F, 4, 4});
    const NdArray<double> w = sequence({0.0, 0.0, 0.0, 0.0});
    expect_error([&] { (void)apply_wind_fallback(Y, X, 4, w); }, "wind fallback capsule 4 is outside channels 0..3");
    expect_error(
        [&] {
            (void)apply_wind_fallback(NdArray<cd>(Shape{257, 4}), X, 0, w);
        },
        "beam spectrum has 257 bins, the capsule spectrum 513");
    expect_error([&] { (void)apply_wind_fallback(X, X, 0, w); }, "beam spectrum must have 2 axes (bins, frames)");
}

// ---- a gusty scene

// 12 s at 48 kHz: a common 300-4000 Hz talker and a faint independent sensor floor on four
// capsules; 1 s gusts of independent noise below 150 Hz every 3 s, from 1 s on, 30 dB above the
// calm low band, on capsules 0, 1 and 3. Capsule 2 stays calm.
constexpr std::array<double, 4> GUST_STARTS = {1.0, 4.0, 7.0, 10.0};

NdArray<cd> gusty_capsules() {
    const std::size_t n = 12 * 48000, M = 4;
    const std::vector<double> talker = testing::band_limited(testing::white(50, n), SR, 300.0, 4000.0);
    std::vector<std::vector<double>> capsules(M);
    for (std::size_t m = 0; m < M; ++m) {
        capsules[m] = testing::white(60 + m, n);
        for (std::size_t i = 0; i < n; ++i) capsules[m][i] = 0.1 * talker[i] + 1e-4 * capsules[m][i];
    }
    const auto power = [](const std::vector<double>& x) {
        double s = 0.0;
        for (const double v : x) s += v * v;
        return s / static_cast<double>(x.size());
    };
    const double calm_low = power(testing::band_limited(capsules[2], SR, 20.0, 300.0));
    for (const std::size_t m : {0u, 1u, 3u}) {
        const std::vector<double> gust = testing::band_limited(testing::white(70 + m, n), SR, 20.0, 150.0);
        const double gain = std::sqrt(1000.0 * calm_low / power(gust));
        for (const double start : GUST_STARTS)
            for (auto i = static_cast<std::size_t>(start * SR); i < static_cast<std::size_t>((start + 1.0) * SR); ++i)
                capsules[m][i] += gain * gust[i];
    }
    return stft(testing::columns(capsules), NFFT, HOP);
}

TEST(WindStages, FollowGustsOnFourCapsules) {
    const NdArray<cd> X = gusty_capsules();
    const NdArray<double> ev = wind_evidence(X, SR, NFFT, HOP);

    // Frame t holds samples (t + 1)·hop - nfft .. (t + 1)·hop - 1; time it by its centre.
    const auto time_of = [](std::size_t t) { return (static_cast<double>((t + 1) * HOP) - 0.5 * NFFT) / SR; };
    for (const double start : GUST_STARTS) {
        SCOPED_TRACE(start);
        double first_over = std::numeric_limits<double>::infinity(), highest_after = 0.0;
        for (std::size_t t = 0; t < ev.size(); ++t) {
            const double s = time_of(t);
            if (s >= start && ev(t) > 0.42) first_over = std::min(first_over, s);
            if (s > start + 2.0 && s < start + 3.0) highest_after = std::max(highest_after, ev(t));
        }
        EXPECT_LT(first_over - start, 0.5);
        EXPECT_LT(highest_after, 0.1);
    }
    EXPECT_EQ(calmest_channel(X, SR, NFFT, ev), 2u);
}

TEST(WindStages, SameBitsOnOneThreeAndFifteenThreads) {
    const NdArray<cd> X = gusty_capsules();
    struct Stages {
        NdArray<double> ev;
        std::size_t calm;
        NdArray<cd> fallback;
        NdArray<double> scores;
    };
    const auto stages = [&](std::size_t threads) {
        const BinWorkersScope workers(threads);
        Stages out{wind_evidence(X, SR, NFFT, HOP), 0, {}, omni_score(X, SR, NFFT)};
        out.calm = calmest_channel(X, SR, NFFT, out.ev);
        out.fallback = apply_wind_fallback(X.channel(0), X, out.calm, out.ev);
        return out;
    };
    const Stages one = stages(1);
    ASSERT_EQ(one.calm, 2u);
    ASSERT_NE(one.fallback, X.channel(0));  // the gusts hand the low band over
    for (const std::size_t threads : {3u, 15u}) {
        SCOPED_TRACE(threads);
        const Stages many = stages(threads);
        EXPECT_EQ(many.ev, one.ev);
        EXPECT_EQ(many.calm, one.calm);
        EXPECT_EQ(many.fallback, one.fallback);
        EXPECT_EQ(many.scores, one.scores);
    }
}

// ---- automatic gain

// Samples at the given per-frame levels (dBFS, constant within each 20 ms frame; none: silent).
NdArray<double> framed(const std::vector<std::optional<double>>& levels_db, std::size_t tail = 0) {
    const std::size_t frame = 960;
    std::vector<double> y(levels_db.size() * frame + tail, 0.0);
    for (std::size_t i = 0; i < levels_db.size(); ++i)
        if (levels_db[i])
            for (std::size_t j = 0; j < frame; ++j)
                y[i * frame + j] = (j % 2 ? 1.0 : -1.0) * std::pow(10.0, *levels_db[i] / 20.0);
    for (std::size_t j = levels_db.size() * frame; j < y.size(); ++j) y[j] = 0.01;
    return sequence(y);
}

TEST(Agc, StaticGainFromTheActiveSpeechLevel) {
    // Bursts at a level over whole frames with pauses between: the bursts are the active frames.
    const auto bursts = [](double level_db) {
        std::vector<std::optional<double>> levels;
        for (int i = 0; i < 50; ++i) levels.push_back(i % 5 < 3 ? std::optional<double>(level_db) : std::nullopt);
        return framed(levels);
    };
    std::vector<double> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / SR);
    struct Case {
        const char* what;
        NdArray<double> y;
        double want_db;
    };
    const Case cases[] = {
        {"a tone at -9.03 dBFS", sequence(tone), -26.0 - 10.0 * std::log10(0.125)},
        {"speech at -46 dBFS", bursts(-46.0), 20.0},
        {"speech at -80 dBFS, held to +45", bursts(-80.0), 45.0},
        {"speech at +30 dBFS, held to -45", bursts(30.0), -45.0},
        {"90 frames at -40 and 10 at -20: the loud ten", framed([] {
             std::vector<std::optional<double>> l(90, -40.0);
             l.insert(l.end(), 10, -20.0);
             return l;
         }()),
         -6.0},
        {"3 active frames are too few", framed({-30.0, -30.0, -30.0, std::nullopt}), 0.0},
        {"4 active frames are enough", framed({-30.0, -30.0, -30.0, -30.0, std::nullopt}), 4.0},
        {"1000 samples make one frame", framed({-30.0}, 40), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double g = agc_static_gain_db(c.y, SR);
        EXPECT_NEAR(g, c.want_db, 1e-9);
        const NdArray<double> out = agc(c.y, SR);
        for (std::size_t i = 0; i < c.y.size(); ++i)
            if (c.want_db == 0.0)
                ASSERT_EQ(out(i), c.y(i));
            else
                ASSERT_NEAR(out(i), c.y(i) * std::pow(10.0, g / 20.0), 1e-12 * std::abs(c.y(i)) + 1e-300);
    }
    // Below 50 Hz there is no 20 ms frame.
    const NdArray<double> y = bursts(-46.0);
    EXPECT_EQ(agc_static_gain_db(y, 40.0), 0.0);
    EXPECT_EQ(agc(y, 40.0), y);
}

TEST(Agc, SmoothedGainFollowsActiveFramesAndHoldsInPauses) {
    // Frames at -40, -30, -35 dBFS, two silent, -32; a 100-sample tail. Four frames are active.
    const NdArray<double> y = framed({-40.0, -30.0, -35.0, std::nullopt, std::nullopt, -32.0}, 100);
    const double a = std::exp(-960.0 / (3.0 * SR));
    EXPECT_NEAR(a, 0.99336, 5e-6);
    const double asl = 10.0 * std::log10((1e-4 + 1e-3 + std::pow(10.0, -3.5) + std::pow(10.0, -3.2)) / 4.0);
    const double g = -26.0 - asl;
    EXPECT_NEAR(agc_static_gain_db(y, SR), g, 1e-9);

    std::vector<double> want(6);
    want[0] = a * g + (1.0 - a) * (-26.0 + 40.0);
    want[1] = a * want[0] + (1.0 - a) * (-26.0 + 30.0);
    want[2] = a * want[1] + (1.0 - a) * (-26.0 + 35.0);
    want[3] = want[4] = want[2];  // the pause holds
    want[5] = a * want[2] + (1.0 - a) * (-26.0 + 32.0);

    const NdArray<double> out = agc(y, SR, -26.0, false);
    ASSERT_EQ(out.size(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (y(i) == 0.0) {
            ASSERT_EQ(out(i), 0.0);
            continue;
        }
        const std::size_t frame = std::min<std::size_t>(i / 960, 5);  // the tail takes the last gain
        ASSERT_NEAR(out(i) / y(i), std::pow(10.0, want[frame] / 20.0), 1e-12) << i;
    }
}

TEST(Agc, RefusesATargetOrLimitThatIsNoNumber) {
    const NdArray<double> y = framed({-30.0, -30.0, -30.0, -30.0});
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    expect_error([&] { (void)agc(y, SR, nan); }, "agc target and limit must be finite numbers");
    expect_error([&] { (void)agc_static_gain_db(y, SR, -26.0, inf); }, "agc target and limit must be finite numbers");
    expect_error([] { (void)agc(NdArray<double>(Shape{1000, 2}), SR); }, "agc needs a mono signal, got 1000x2");
}

TEST(PeakLimit, ScalesDownOnly) {
    NdArray<double> quiet = sequence({0.1, -0.5, 0.25});
    const double* storage = quiet.data();
    const NdArray<double> same = peak_limit(std::move(quiet));
    EXPECT_EQ(same.data(), storage);  // returned as it came, not copied
    EXPECT_EQ(same, sequence({0.1, -0.5, 0.25}));

    const NdArray<double> loud = peak_limit(sequence({1.0, -2.0, 0.5}));
    const double lim = std::pow(10.0, -1.0 / 20.0);
    EXPECT_NEAR(lim, 0.891, 5e-4);
    EXPECT_NEAR(loud(1), -lim, 1e-15);
    EXPECT_NEAR(loud(0), lim / 2.0, 1e-15);
}

}  // namespace
}  // namespace tarkel::ubf
