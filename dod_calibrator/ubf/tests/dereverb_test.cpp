#include "dod_calibrator/ubf/dereverb.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/spectrum.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace tarkel::ubf {
namespace {

using testing::expect_error;
using testing::read_fixture;
using testing::SplitMix64;

// Complex values with signed-uniform parts, row-major (F, T, M).
NdArray<cd> noise_spectrum(std::uint64_t seed, std::size_t F, std::size_t T, std::size_t M) {
    SplitMix64 gen(seed);
    NdArray<cd> X(Shape{F, T, M});
    for (cd& v : X.values()) {
        const double re = gen.signed_uniform();
        v = cd(re, gen.signed_uniform());
    }
    return X;
}

// The fixture's spectra: per-frame levels over 40 dB, then an echo of the frames 3 and 4 back.
NdArray<cd> fixture_spectrum(std::uint64_t seed, std::size_t F, std::size_t T, std::size_t M) {
    SplitMix64 gen(seed);
    std::vector<double> level(T);
    for (double& v : level) v = std::pow(10.0, 2.0 * gen.signed_uniform());
    NdArray<cd> X(Shape{F, T, M});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t m = 0; m < M; ++m) {
                const double re = gen.signed_uniform();
                X(f, t, m) = cd(re, gen.signed_uniform()) * level[t];
            }
    for (std::size_t t = 4; t < T; ++t)
        for (std::size_t f = 0; f < F; ++f)
            for (std::size_t m = 0; m < M; ++m)
                X(f, t, m) += 0.5 * X(f, t - 3, M - 1 - m) - cd(0.0, 0.25) * X(f, t - 4, m);
    return X;
}

bool bin_is_zero(const NdArray<cd>& G, std::size_t f) {
    for (std::size_t r = 0; r < G.dim(1); ++r)
        for (std::size_t m = 0; m < G.dim(2); ++m)
            if (G(f, r, m) != cd(0.0)) return false;
    return true;
}

double max_abs_difference(std::span<const cd> a, const std::vector<double>& interleaved) {
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - cd(interleaved[2 * i], interleaved[2 * i + 1])));
    return worst;
}

TEST(Dereverb, MatchesNumpy) {
    const auto cases = read_fixture("dereverb_reference.txt");
    std::size_t seen = 0;
    for (const auto& c : cases) {
        if (!c.name.starts_with("wpe ")) continue;
        ++seen;
        SCOPED_TRACE(c.name);
        const std::vector<std::size_t> shape = c.shape("shape");
        const NdArray<cd> X = fixture_spectrum(c.count("seed"), shape[0], shape[1], shape[2]);
        const auto taps = static_cast<std::int64_t>(c.scalar("taps"));
        const auto delay = static_cast<std::int64_t>(c.scalar("delay"));
        const double max_bins = c.scalar("max_bins");
        const NdArray<cd> G = wpe_filters(X, taps, delay, static_cast<std::int64_t>(c.scalar("iterations")), 1e-8,
                                          max_bins < 0 ? std::nullopt : std::optional<std::int64_t>(max_bins),
                                          static_cast<std::int64_t>(c.scalar("stride")));
        ASSERT_EQ(G.size() * 2, c["G"].size());
        // See the fixture's header for the tolerance.
        EXPECT_LE(max_abs_difference(G.values(), c["G"]), 1e-9 * c.scalar("max_abs_G"));

        const NdArray<cd> Y = wpe_apply(X, G, taps, delay);
        std::vector<cd> sampled;
        for (std::size_t f = 0; f < Y.dim(0); ++f)
            for (std::size_t t = 0; t < Y.dim(1); t += 5)
                for (std::size_t m = 0; m < Y.dim(2); ++m) sampled.push_back(Y(f, t, m));
        ASSERT_EQ(sampled.size() * 2, c["Y"].size());
        EXPECT_LE(max_abs_difference(sampled, c["Y"]), 1e-9 * c.scalar("max_abs_Y"));
    }
    EXPECT_EQ(seen, 3u);
}

TEST(Dereverb, ShortTakes) {
    // With the defaults a take needs more than delay + taps + 2 = 15 frames.
    const NdArray<cd> X15 = noise_spectrum(1, 4, 15, 2);
    const NdArray<cd> G15 = wpe_filters(X15);
    EXPECT_EQ(G15.shape(), (Shape{4, 20, 2}));
    for (std::size_t f = 0; f < 4; ++f) EXPECT_TRUE(bin_is_zero(G15, f));
    EXPECT_EQ(wpe_apply(X15, G15), X15);
    NdArray<cd> input = X15;
    const cd* storage = input.data();
    const NdArray<cd> same = wpe(std::move(input));
    EXPECT_EQ(same.data(), storage);  // the input itself, not a copy

    const NdArray<cd> G16 = wpe_filters(noise_spectrum(1, 4, 16, 2));
    for (std::size_t f = 0; f < 4; ++f) EXPECT_FALSE(bin_is_zero(G16, f)) << f;
}

TEST(Dereverb, IterationsAndBandLimit) {
    const NdArray<cd> X = noise_spectrum(2, 6, 40, 2);
    struct Row {
        const char* name;
        std::int64_t iterations;
        std::optional<std::int64_t> max_bins;
        std::size_t estimated;  // bins 0 .. estimated - 1 get filters
    };
    const std::vector<Row> rows{{"no iterations", 0, std::nullopt, 0},
                                {"max_bins 0", 3, 0, 0},
                                {"negative max_bins", 3, -4, 0},
                                {"max_bins 3", 3, 3, 3},
                                {"max_bins F", 3, 6, 6},
                                {"max_bins above F", 3, 100, 6},
                                {"no limit", 1, std::nullopt, 6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NdArray<cd> G = wpe_filters(X, 10, 3, row.iterations, 1e-8, row.max_bins);
        for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(bin_is_zero(G, f), f >= row.estimated) << f;
        const NdArray<cd> Y = wpe(X, 10, 3, row.iterations, 1e-8, row.max_bins);
        for (std::size_t f = row.estimated; f < 6; ++f)
            for (std::size_t t = 0; t < 40; ++t) EXPECT_EQ(Y(f, t, 1), X(f, t, 1));
    }
}

TEST(Dereverb, FrameStride) {
    // 41 frames: the last one, 40, is kept at stride 2 but not at stride 3; the stacks never reach
    // forward, so a change there reaches the filters only through a kept frame's own values.
    const NdArray<cd> X = noise_spectrum(3, 3, 41, 2);
    NdArray<cd> changed = X;
    changed(1, 40, 0) += cd(5.0, -2.0);
    const NdArray<cd> every = wpe_filters(X, 4, 2, 3, 1e-8, std::nullopt, 1);
    for (const std::int64_t stride : {0, -1})
        EXPECT_EQ(wpe_filters(X, 4, 2, 3, 1e-8, std::nullopt, stride), every) << stride;
    EXPECT_NE(wpe_filters(changed, 4, 2, 3, 1e-8, std::nullopt, 2), wpe_filters(X, 4, 2, 3, 1e-8, std::nullopt, 2));
    EXPECT_EQ(wpe_filters(changed, 4, 2, 3, 1e-8, std::nullopt, 3), wpe_filters(X, 4, 2, 3, 1e-8, std::nullopt, 3));

    // Application filters every frame, the odd ones too.
    const NdArray<cd> G = wpe_filters(X, 4, 2, 3, 1e-8, std::nullopt, 2);
    const NdArray<cd> Y = wpe_apply(X, G, 4, 2);
    for (std::size_t t = 2; t < 41; ++t) EXPECT_NE(Y(0, t, 0), X(0, t, 0)) << t;
}

TEST(Dereverb, ZeroBinsAndEarlyFramesPassUnchanged) {
    NdArray<cd> X = noise_spectrum(4, 5, 30, 3);
    for (std::size_t t = 0; t < 30; ++t)
        for (std::size_t m = 0; m < 3; ++m) X(2, t, m) = 0.0;
    // The silent bin's power is floored at eps², R becomes eps·I and P zero.
    NdArray<cd> G = wpe_filters(X, 3, 2);
    EXPECT_TRUE(bin_is_zero(G, 2));
    EXPECT_FALSE(bin_is_zero(G, 1));
    // A stored filter set with bin 4 cleared: bins 2 and 4 and frames 0 and 1 are exact copies.
    for (std::size_t r = 0; r < 9; ++r)
        for (std::size_t m = 0; m < 3; ++m) G(4, r, m) = 0.0;
    const NdArray<cd> Y = wpe_apply(X, G, 3, 2);
    for (std::size_t f = 0; f < 5; ++f)
        for (std::size_t t = 0; t < 30; ++t)
            for (std::size_t m = 0; m < 3; ++m) {
                const bool copied = f == 2 || f == 4 || t < 2;
                EXPECT_EQ(Y(f, t, m) == X(f, t, m), copied) << f << " " << t << " " << m;
            }

    // A take of at most `delay` frames has nothing to predict from; shorter than delay + taps,
    // the taps that would reach before frame 0 add nothing.
    const NdArray<cd> G_short = noise_spectrum(5, 5, 9, 3);  // (F, taps·M, M) for 3 taps
    const NdArray<cd> X2 = noise_spectrum(6, 5, 2, 3);
    EXPECT_EQ(wpe_apply(X2, G_short, 3, 2), X2);
    const NdArray<cd> X4 = noise_spectrum(7, 5, 4, 3);
    const NdArray<cd> Y4 = wpe_apply(X4, G_short, 3, 2);
    for (std::size_t m = 0; m < 3; ++m) {
        cd prediction = 0.0;  // frame 3 sees frames 1 (tap 0) and 0 (tap 1)
        for (std::size_t k = 0; k < 2; ++k)
            for (std::size_t i = 0; i < 3; ++i) prediction += X4(0, 1 - k, i) * G_short(0, k * 3 + i, m);
        EXPECT_NEAR(std::abs(Y4(0, 3, m) - (X4(0, 3, m) - prediction)), 0.0, 1e-15);
    }
}

TEST(Dereverb, OneShotEqualsFiltersThenApply) {
    for (const std::size_t M : {1u, 3u}) {
        SCOPED_TRACE(M);
        const NdArray<cd> X = noise_spectrum(8, 6, 50, M);
        EXPECT_EQ(wpe(X, 4, 2, 3, 1e-8, 5), wpe_apply(X, wpe_filters(X, 4, 2, 3, 1e-8, 5), 4, 2));
    }
}

TEST(Dereverb, AHeldSpectrumFilteredInPlaceGivesTheBitsOfItsFilteredCopy) {
    // 700 frames: the residual goes over them in stretches, and taps reaching 3 to 12 frames back
    // cross every edge between two stretches.
    const std::size_t F = 3, T = 700, M = 2;
    const NdArray<cd> wide = noise_spectrum(14, F, T, M);
    NdArray<cf> narrow(wide.shape());
    for (std::size_t i = 0; i < wide.size(); ++i) narrow[i] = to_single(wide[i]);
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "single" : "double");
        const Spectrum held = single ? Spectrum(narrow) : Spectrum(wide);
        const NdArray<cd> X = held.view().widened();
        const NdArray<cd> G = wpe_filters(X, 10, 3, 2, 1e-8);
        const NdArray<cd> copy = wpe_apply(X, G, 10, 3);
        const Spectrum in_place = wpe_apply_held(held, G, 10, 3);
        if (single)
            for (std::size_t i = 0; i < copy.size(); ++i) ASSERT_EQ(in_place.narrow_data()[i], to_single(copy[i])) << i;
        else
            EXPECT_EQ(in_place.view().widened(), copy);
        EXPECT_EQ(wpe(X, 10, 3, 2, 1e-8), copy) << "the one-shot form";
        Spectrum applied = single ? Spectrum(narrow) : Spectrum(wide);
        EXPECT_EQ(wpe_filters_applied(applied, 10, 3, 2, 1e-8), G);
        EXPECT_EQ(applied.view().widened(), in_place.view().widened()) << "filtered as it is estimated";
    }
}

TEST(Dereverb, SingularSystemStopsItsWholeBatch) {
    // T·D·16 bytes = 25000·80·16 = 32 MB per stack: batches of two bins, {0, 1} and {2}. Bin 0 is
    // nonzero only at multiples of 11 frames, the kept frames at stride 11, and with delay 1 the
    // ten taps of a kept frame all fall between them: its stack is zero, and with eps 0 its R is
    // exactly zero. Bin 1 is well posed but shares the batch; bin 2 has one of its own.
    const std::size_t T = 25000, M = 8;
    NdArray<cd> X = noise_spectrum(9, 3, T, M);
    for (std::size_t t = 0; t < T; ++t)
        if (t % 11)
            for (std::size_t m = 0; m < M; ++m) X(0, t, m) = 0.0;
    // On four threads both batches run side by side; the stop still keeps to its own batch.
    for (const std::size_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const BinWorkersScope workers(threads);
        const NdArray<cd> G = wpe_filters(X, 10, 1, 2, 0.0, std::nullopt, 11);
        EXPECT_TRUE(bin_is_zero(G, 0));
        EXPECT_TRUE(bin_is_zero(G, 1));
        EXPECT_FALSE(bin_is_zero(G, 2));
    }
}

TEST(Dereverb, SameBitsOnAnyThreadCount) {
    // Sixty bins in batches of all of them and, with a long take, of a few each.
    for (const std::size_t T : {60u, 9000u}) {
        SCOPED_TRACE(T);
        const NdArray<cd> X = noise_spectrum(12, 60, T, 3);
        const NdArray<cd> G = wpe_filters(X, 4, 2, 3, 1e-8, 50, 2);
        const NdArray<cd> Y = wpe_apply(X, G, 4, 2);
        const NdArray<cd> once = wpe(X, 4, 2, 3, 1e-8, 50);
        for (const std::size_t threads : {2u, 5u}) {
            SCOPED_TRACE(threads);
            const BinWorkersScope workers(threads);
            EXPECT_EQ(wpe_filters(X, 4, 2, 3, 1e-8, 50, 2), G);
            EXPECT_EQ(wpe_apply(X, G, 4, 2), Y);
            EXPECT_EQ(wpe(X, 4, 2, 3, 1e-8, 50), once);
            // Filtered a group of bins at a time as their filters are made, the last group cut
            // short by the bins estimated.
            Spectrum applied(X);
            EXPECT_EQ(wpe_filters_applied(applied, 4, 2, 3, 1e-8, 50, 2), G);
            EXPECT_EQ(applied.view().widened(), Y);
        }
    }
}

TEST(Dereverb, RecoversAModelFilter) {
    // X[t] = S[t] + stack[t]·G_true, built recursively, with an S whose variance changes per frame
    // over 30 dB: the weighted fit is the maximum-likelihood estimate of G_true.
    const std::size_t T = 6000, M = 2, taps = 3, delay = 2, D = taps * M;
    SplitMix64 gen(10);
    NdArray<cd> G_true(Shape{1, D, M});
    for (cd& g : G_true.values()) {
        const double re = gen.signed_uniform();
        g = 0.15 * cd(re, gen.signed_uniform());
    }
    NdArray<cd> X(Shape{1, T, M});
    for (std::size_t t = 0; t < T; ++t) {
        const double level = std::pow(10.0, 1.5 * gen.signed_uniform());
        for (std::size_t m = 0; m < M; ++m) {
            const double re = testing::gaussian(gen);
            cd x = level * cd(re, testing::gaussian(gen));
            for (std::size_t k = 0; k < taps && t >= delay + k; ++k)
                for (std::size_t i = 0; i < M; ++i) x += X(0, t - delay - k, i) * G_true(0, k * M + i, m);
            X(0, t, m) = x;
        }
    }
    const NdArray<cd> G = wpe_filters(X, taps, delay, 3);
    double error = 0.0, norm = 0.0;
    for (std::size_t i = 0; i < G.size(); ++i) {
        error += std::norm(G(i) - G_true(i));
        norm += std::norm(G_true(i));
    }
    EXPECT_LT(std::sqrt(error / norm), 0.05);
}

TEST(Dereverb, RaisesTheDirectToResidualRatioOfAReverberantTalker) {
    // 12 s at 48 kHz: a 300-4000 Hz talker in syllables of 0.15-0.45 s with pauses, heard by two
    // capsules, each with its own tail of exponentially decaying noise (RT60 0.6 s) from 40 ms after
    // the direct sound, scaled to a direct-to-reverberant ratio of 5 dB.
    const double sr = 48000;
    const std::size_t n = 12 * 48000;
    std::vector<double> s = testing::band_limited(testing::white(11, n), sr, 300.0, 4000.0);
    SplitMix64 gen(12);
    for (std::size_t i = 0; i < n;) {
        const auto on = static_cast<std::size_t>((0.15 + 0.3 * gen.uniform()) * sr);
        const auto off = static_cast<std::size_t>((0.05 + 0.3 * gen.uniform()) * sr);
        const double level = std::pow(10.0, 0.5 * gen.signed_uniform());
        for (std::size_t j = 0; j < on + off && i < n; ++j, ++i) s[i] *= j < on ? level : 0.0;
    }
    std::vector<std::vector<double>> capsules;
    for (std::uint64_t m = 0; m < 2; ++m) {
        const auto start = static_cast<std::size_t>(0.04 * sr), length = static_cast<std::size_t>(0.7 * sr);
        std::vector<double> h(start + length, 0.0);
        SplitMix64 tail(20 + m);
        double energy = 0.0;
        for (std::size_t j = 0; j < length; ++j) {
            h[start + j] = testing::gaussian(tail) * std::exp(-3.0 * std::log(10.0) * (j / sr) / 0.6);
            energy += h[start + j] * h[start + j];
        }
        const double scale = std::sqrt(std::pow(10.0, -0.5) / energy);
        for (double& v : h) v *= scale;
        h[0] = 1.0;
        capsules.push_back(testing::convolved(s, h));
    }
    const NdArray<cd> X = stft(testing::columns(capsules), 1024, 512);
    const NdArray<cd> S = stft(NdArray<double>(Shape{n}, s), 1024, 512);

    const NdArray<cd> G = wpe_filters(X, 10, 3, 3, 1e-8, 171, 2);
    const NdArray<cd> Y = wpe_apply(X, G, 10, 3);
    const auto drr = [&](const NdArray<cd>& Z) {
        double direct = 0.0, residual = 0.0;
        for (std::size_t f = 0; f < 171; ++f)
            for (std::size_t t = 0; t < X.dim(1); ++t)
                for (std::size_t m = 0; m < 2; ++m) {
                    direct += std::norm(S(f, t));
                    residual += std::norm(Z(f, t, m) - S(f, t));
                }
        return testing::db(direct / residual);
    };
    const double before = drr(X), after = drr(Y);
    EXPECT_NEAR(before, 5.0, 1.0);
    EXPECT_GE(after - before, 2.5) << "before " << before << " dB, after " << after << " dB";
}

TEST(Dereverb, RefusesBadArguments) {
    const NdArray<cd> X = noise_spectrum(13, 513, 20, 4);
    expect_error(
        [&] {
            (void)wpe_apply(X, NdArray<cd>(Shape{513, 30, 3}));
        },
        "dereverberation filters are 513x30x3, this spectrum needs 513x40x4 for 10 taps");
    expect_error([&] { (void)wpe_filters(X, 0); }, "taps must be at least 1, got 0");
    expect_error([&] { (void)wpe(X, 10, -1); }, "delay must be at least 0, got -1");
    expect_error(
        [&] {
            (void)wpe_filters(NdArray<cd>(Shape{513, 20}));
        },
        "spectrum must have 3 axes (bins, frames, channels)");
}

}  // namespace
}  // namespace tarkel::ubf
