#include "dod_calibrator/ubf/mfmvdr.h"

#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tarkel::ubf {
namespace {

using testing::expect_error;
using testing::read_fixture;
using testing::SplitMix64;

using Frames = std::vector<std::int64_t>;

Frames frame_range(std::int64_t a, std::int64_t b) {
    Frames out(static_cast<std::size_t>(b - a));
    std::iota(out.begin(), out.end(), a);
    return out;
}

// The frames of a span in seconds, 0.3 s guards at both ends, as the span framing gives them.
Frames frames_in(double t0, double t1, double sr, double hop, std::int64_t T) {
    const auto a = std::max<std::int64_t>(0, static_cast<std::int64_t>((t0 + 0.3) * sr / hop));
    const auto b = std::min<std::int64_t>(T, static_cast<std::int64_t>((t1 - 0.3) * sr / hop));
    return b > a ? frame_range(a, b) : Frames{};
}

NdArray<cd> noise_beam(std::uint64_t seed, std::size_t F, std::size_t T) {
    SplitMix64 gen(seed);
    NdArray<cd> Y(Shape{F, T});
    for (cd& v : Y.values()) {
        const double re = gen.signed_uniform();
        v = cd(re, gen.signed_uniform());
    }
    return Y;
}

// The fixture's beam: noise, a turning phasor per bin clean over frames 0-39 and added from 80.
NdArray<cd> fixture_beam() {
    const std::size_t F = 9, T = 120;
    SplitMix64 gen(7200);
    NdArray<cd> Y(Shape{F, T});
    for (cd& v : Y.values()) {
        const double re = gen.signed_uniform();
        v = 0.3 * cd(re, gen.signed_uniform());
    }
    std::vector<double> turn(F);
    for (double& v : turn) v = gen.uniform();
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t t = 0; t < T; ++t) {
            const cd speech = std::exp(cd(0.0, 2.0 * std::numbers::pi * turn[f] * static_cast<double>(t))) *
                              (1.0 + 0.5 * std::sin(static_cast<double>(t) / 7.0));
            if (t < 40) Y(f, t) = speech;
            if (t >= 80) Y(f, t) += speech;
        }
    return Y;
}

TEST(MfMvdr, MatchesNumpy) {
    const NdArray<cd> Y = fixture_beam();
    std::size_t seen = 0;
    for (const auto& c : read_fixture("dereverb_reference.txt")) {
        if (!c.name.starts_with("mf_mvdr")) continue;
        ++seen;
        SCOPED_TRACE(c.name);
        const auto to_frames = [](const std::vector<double>& v) { return Frames(v.begin(), v.end()); };
        const NdArray<cd> out =
            mf_mvdr(Y, to_frames(c["speech"]), to_frames(c["noise"]), static_cast<std::int64_t>(c.scalar("L")),
                    static_cast<std::int64_t>(c.scalar("lookahead")), c.scalar("diag_load"));
        ASSERT_EQ(out.shape(), Y.shape());
        const std::vector<double>& reference = c["out"];
        std::size_t at = 0;
        double worst = 0.0;
        for (std::size_t f = 0; f < Y.dim(0); ++f)
            for (std::size_t t = 0; t < Y.dim(1); t += 5, at += 2)
                worst = std::max(worst, std::abs(out(f, t) - cd(reference[at], reference[at + 1])));
        // See the fixture's header for the tolerance.
        EXPECT_LE(worst, 1e-12 * c.scalar("max_abs_out"));
        // The bins passed through are the reference's.
        for (std::size_t f = 0; f < Y.dim(0); ++f) {
            const bool passed = out(f, 7) == Y(f, 7) && out(f, 50) == Y(f, 50);
            EXPECT_EQ(passed, c["bad"][f] == 1.0) << "bin " << f;
        }
    }
    EXPECT_EQ(seen, 2u);
}

TEST(MfMvdr, Stack) {
    NdArray<cd> Y(Shape{2, 6});
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t t = 0; t < 6; ++t) Y(f, t) = cd(static_cast<double>(t + 1), static_cast<double>(f));
    const NdArray<cd> S = _stack(Y, 4, 1);
    ASSERT_EQ(S.shape(), (Shape{2, 6, 4}));
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t t = 0; t < 6; ++t)
            for (std::size_t k = 0; k < 4; ++k) {
                // Slot 0 is the next frame, slot 1 the frame itself, slots 2 and 3 the two before.
                const auto source = static_cast<std::int64_t>(t) + 1 - static_cast<std::int64_t>(k);
                const cd want = source >= 0 && source < 6 ? Y(f, static_cast<std::size_t>(source)) : cd(0.0);
                EXPECT_EQ(S(f, t, k), want) << f << " " << t << " " << k;
            }
}

TEST(MfMvdr, OneSlotIsTheIdentity) {
    const NdArray<cd> Y = noise_beam(1, 5, 60);
    const NdArray<cd> out = mf_mvdr(Y, frame_range(0, 20), frame_range(30, 50), 1, 0);
    for (std::size_t i = 0; i < Y.size(); ++i) EXPECT_NEAR(std::abs(out(i) - Y(i)), 0.0, 1e-15 * std::abs(Y(i)));
}

TEST(MfMvdr, CausalWithoutLookahead) {
    const NdArray<cd> Y = noise_beam(2, 4, 80);
    NdArray<cd> head(Shape{4, 50});
    for (std::size_t f = 0; f < 4; ++f)
        for (std::size_t t = 0; t < 50; ++t) head(f, t) = Y(f, t);
    const Frames si = frame_range(2, 20), ni = frame_range(22, 44);
    const NdArray<cd> whole = mf_mvdr(Y, si, ni, 4, 0), cut = mf_mvdr(head, si, ni, 4, 0);
    for (std::size_t f = 0; f < 4; ++f)
        for (std::size_t t = 0; t < 50; ++t) EXPECT_EQ(whole(f, t), cut(f, t)) << f << " " << t;
    // With a look-ahead the frame before the cut sees the frames behind it.
    EXPECT_NE(mf_mvdr(Y, si, ni, 4, 2)(0, 49), mf_mvdr(head, si, ni, 4, 2)(0, 49));
}

TEST(MfMvdr, SpanRules) {
    const NdArray<cd> Y = noise_beam(3, 4, 100);
    struct Row {
        const char* name;
        Frames si, ni;
        bool filtered;
    };
    const std::vector<Row> rows{{"15 speech frames", frame_range(0, 15), frame_range(40, 60), false},
                                {"15 noise frames", frame_range(0, 20), frame_range(40, 55), false},
                                {"16 of each", frame_range(0, 16), frame_range(40, 56), true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NdArray<cd> input = Y;
        const cd* storage = input.data();
        const NdArray<cd> out = mf_mvdr(std::move(input), row.si, row.ni);
        EXPECT_EQ(out.data() == storage, !row.filtered);
        EXPECT_EQ(out.shape(), Y.shape());
        EXPECT_EQ(out == Y, !row.filtered);
    }

    // A digitally silent speech span: every power equals the median, none lies above it.
    NdArray<cd> silent = Y;
    for (std::size_t f = 0; f < 4; ++f)
        for (std::size_t t = 0; t < 30; ++t) silent(f, t) = 0.0;
    const cd* storage = silent.data();
    EXPECT_EQ(mf_mvdr(std::move(silent), frame_range(5, 25), frame_range(40, 60)).data(), storage);
}

TEST(MfMvdr, TheLouderHalfOfTheSpeechFramesMakesTheStatistics) {
    // 16 speech frames of distinct powers: the 8 louder (frames 10-17) and 8 quieter (20-27). The
    // quieter frames may be exchanged for any other 8 quieter ones (frames 30-37, of other content)
    // without changing the result; exchanging a louder one (for frame 50, as loud) changes it.
    NdArray<cd> Y = noise_beam(4, 3, 120);
    for (std::size_t f = 0; f < 3; ++f) {
        for (std::size_t j = 0; j < 8; ++j) {
            Y(f, 10 + j) *= 10.0 + static_cast<double>(j);
            Y(f, 20 + j) *= 0.1 + 0.01 * static_cast<double>(j);
            Y(f, 30 + j) *= 0.2 + 0.01 * static_cast<double>(j);
        }
        Y(f, 50) *= 12.5;
    }
    Frames first = frame_range(10, 18), second = first, third = first;
    third[3] = 50;
    for (std::int64_t j = 0; j < 8; ++j) {
        first.push_back(20 + j);
        second.push_back(30 + j);
        third.push_back(20 + j);
    }
    std::sort(third.begin(), third.end());
    const Frames ni = frame_range(60, 100);
    const NdArray<cd> out = mf_mvdr(Y, first, ni);
    EXPECT_NE(out, Y);
    EXPECT_EQ(out, mf_mvdr(Y, second, ni));
    EXPECT_NE(out, mf_mvdr(Y, third, ni));
}

TEST(MfMvdr, BinsThatWouldAmplifyNoisePassThrough) {
    const NdArray<cd> Y = noise_beam(5, 6, 90);
    // A limit of 10^-20 on the squared norm flags every bin.
    EXPECT_EQ(mf_mvdr(Y, frame_range(0, 30), frame_range(40, 80), 5, 2, 0.01, 200.0), Y);
    const NdArray<cd> out = mf_mvdr(Y, frame_range(0, 30), frame_range(40, 80));
    for (std::size_t f = 0; f < 6; ++f) {
        const bool passed = out(f, 10) == Y(f, 10);
        for (std::size_t t = 0; t < 90; ++t) EXPECT_EQ(out(f, t) == Y(f, t), passed) << f << " " << t;
    }
}

TEST(MfMvdr, UnloadedRankDeficientNoiseIsSingular) {
    // A constant noise span: Rn is all ones, and the 1e-20 guard cannot lift its diagonal.
    NdArray<cd> Y = noise_beam(6, 2, 100);
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t t = 40; t < 80; ++t) Y(f, t) = 1.0;
    expect_error<LinAlgError>([&] { (void)mf_mvdr(Y, frame_range(0, 30), frame_range(45, 75), 5, 2, 0.0); },
                              "Singular matrix");
    EXPECT_NO_THROW((void)mf_mvdr(Y, frame_range(0, 30), frame_range(45, 75), 5, 2, 0.01));
}

TEST(MfMvdr, RaisesTheSnrOfAHarmonicTalkerInWhiteNoise) {
    // 30 s at 48 kHz: a steady talker (f0 150 Hz, 26 harmonics falling as 1/h) alone over 0-7.5 s,
    // white noise alone over 7.5-15.8 s, both from there on. The statistics come from the spans
    // 0-7.5 s and 9.5-15.5 s; beyond 15.8 s two probes carry the talker alone and the noise alone,
    // so the filter (the same for all three, made before 15.8 s) can be judged on each part.
    const double sr = 48000;
    const std::size_t n = 30 * 48000, split = static_cast<std::size_t>(15.8 * sr),
                      clean_end = static_cast<std::size_t>(7.5 * sr);
    SplitMix64 gen(30);
    std::vector<double> phase(26);
    for (double& p : phase) p = 2.0 * std::numbers::pi * gen.uniform();
    std::vector<double> talker(n), noise = testing::white(31, n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t h = 1; h <= 26; ++h)
            talker[i] +=
                std::cos(2.0 * std::numbers::pi * 150.0 * static_cast<double>(h) * static_cast<double>(i) / sr +
                         phase[h - 1]) /
                static_cast<double>(h);
        if (i >= clean_end && i < split) talker[i] = 0.0;
        if (i < clean_end) noise[i] = 0.0;
        noise[i] *= 1.5;
    }
    std::vector<double> mix(n), speech_probe(n), noise_probe(n);
    for (std::size_t i = 0; i < n; ++i) {
        mix[i] = talker[i] + noise[i];
        speech_probe[i] = i < split ? mix[i] : talker[i];
        noise_probe[i] = i < split ? mix[i] : noise[i];
    }
    const auto spectrum = [](const std::vector<double>& x) {
        return stft(NdArray<double>(Shape{x.size()}, x), 1024, 512);
    };
    const NdArray<cd> Ym = spectrum(mix), Ys = spectrum(speech_probe), Yn = spectrum(noise_probe);
    const auto T = static_cast<std::int64_t>(Ym.dim(1));
    const Frames si = frames_in(0.0, 7.5, sr, 512, T), ni = frames_in(9.5, 15.5, sr, 512, T);
    const NdArray<cd> Os = mf_mvdr(Ys, si, ni), On = mf_mvdr(Yn, si, ni);
    // The filter is linear and, made before the split, the same for all three.
    const cd whole = mf_mvdr(Ym, si, ni)(100, 2000);
    EXPECT_NEAR(std::abs(whole - (Os(100, 2000) + On(100, 2000))), 0.0, 1e-12 * std::abs(whole));

    const auto power = [](const NdArray<cd>& Z) {
        double sum = 0.0;
        for (std::size_t f = 0; f < Z.dim(0); ++f)
            for (std::size_t t = static_cast<std::size_t>(16.0 * 48000 / 512) + 3; t < Z.dim(1); ++t)
                sum += std::norm(Z(f, t));
        return sum;
    };
    const double snr_in = testing::db(power(Ys) / power(Yn)), snr_out = testing::db(power(Os) / power(On));
    const double talker_change = testing::db(power(Os) / power(Ys));
    EXPECT_GE(snr_out - snr_in, 2.0) << "SNR " << snr_in << " dB in, " << snr_out << " dB out";
    EXPECT_NEAR(talker_change, 0.0, 1.0);
}

TEST(MfMvdr, RefusesBadArguments) {
    const NdArray<cd> Y = noise_beam(7, 3, 40);
    const Frames si = frame_range(0, 16), ni = frame_range(20, 36);
    expect_error([&] { (void)mf_mvdr(Y, si, ni, 5, 5); },
                 "multi-frame filter needs 0 <= lookahead < L, got L 5 and lookahead 5");
    expect_error([&] { (void)_stack(Y, 0, 0); },
                 "multi-frame filter needs 0 <= lookahead < L, got L 0 and lookahead 0");
    expect_error([&] { (void)mf_mvdr(Y, si, ni, 3, -1); },
                 "multi-frame filter needs 0 <= lookahead < L, got L 3 and lookahead -1");
    expect_error([&] { (void)mf_mvdr(Y, frame_range(30, 41), ni); }, "speech frame 40 is outside frames 0..39");
    expect_error(
        [&] {
            (void)mf_mvdr(NdArray<cd>(Shape{3, 40, 1}), si, ni);
        },
        "beam spectrum must have 2 axes (bins, frames)");
}

}  // namespace
}  // namespace tarkel::ubf
