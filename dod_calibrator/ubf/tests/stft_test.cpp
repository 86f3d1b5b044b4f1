/*
 * Exercises the short-time Fourier transform and its inverse, starting from values known
 * beforehand. Two cases of stored reference values pin stft and istft to within rounding, and
 * seeded noise then goes through round trips. The gained, first-frames, per-channel, streamed,
 * partial and threaded paths are compared with plain stft and istft by exact equality, so a change
 * to the order of floating-point operations in one path alone can fail here. Refusals are checked
 * with the message text they give.
 */
#include "dod_calibrator/ubf/stft.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/spectrum.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

namespace tarkel::ubf {
namespace {

using testing::expect_error;

using testing::read_fixture;
using testing::SplitMix64;

NdArray<double> noise(std::uint64_t seed, const Shape& shape) {
    SplitMix64 gen(seed);
    NdArray<double> x(shape);
    for (double& v : x.values()) v = gen.signed_uniform();
    return x;
}

TEST(Stft, MatchesNumpyFramesAndInverse) {
    const auto cases = read_fixture("stft_reference.txt");
    ASSERT_EQ(cases.size(), 2u);
    // The fixture's signal: 3000 x 2 signed uniforms, row by row, from seed 4000.
    const NdArray<double> x = noise(4000, Shape{3000, 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto nfft = static_cast<std::int64_t>(c.scalar("nfft"));
        const auto hop = static_cast<std::int64_t>(c.scalar("hop"));
        const NdArray<cd> X = stft(x, nfft, hop);
        const std::vector<std::size_t> shape = c.shape("shape");
        ASSERT_EQ(X.shape(), Shape(std::span<const std::size_t>(shape)));

        // Implementations differ in their last bits; a wrong window or frame offset by order 1.
        const double tolerance_X = 1e-12 * c.scalar("max_abs_X");
        // A flat list of real and imaginary pairs: the listed bins outermost, then the frames,
        // then the two channels. The loops must keep this nesting, since the index only steps
        // forward, by 2 per value.
        const std::vector<double>& reference = c["X"];
        std::size_t at = 0;
        double worst = 0.0;
        for (const std::size_t f : c.shape("bins"))
            for (std::size_t t = 0; t < X.dim(1); ++t)
                for (std::size_t m = 0; m < 2; ++m, at += 2)
                    worst = std::max(worst, std::abs(X(f, t, m) - cd(reference[at], reference[at + 1])));
        EXPECT_LE(worst, tolerance_X);

        const double tolerance_y = 1e-12 * c.scalar("max_abs_y");
        const NdArray<double> y0 = istft(X.channel(0), nfft, hop, 3000);
        const NdArray<double> y1 = istft(X.channel(1), nfft, hop, 3000);
        const std::vector<double>& y = c["y"];
        // The index starts again because y is a separate list, with channel 0 and channel 1 side
        // by side for each listed sample.
        at = 0;
        for (const std::size_t i : c.shape("samples")) {
            EXPECT_NEAR(y0(i), y[at++], tolerance_y) << "sample " << i;
            EXPECT_NEAR(y1(i), y[at++], tolerance_y) << "sample " << i;
        }
    }
}

// The expected counts fit n / hop + nfft / hop in whole numbers: 511 samples give 0 + 2, 512 give
// 1 + 2 and 48000 give 93 + 2 = 95. Even an empty signal has 2 frames.
TEST(Stft, FrameCounts) {
    for (const auto& [n, frames] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {511, 2}, {512, 3}, {48000, 95}}) {
        SCOPED_TRACE(n);
        const NdArray<cd> X = stft(NdArray<double>(Shape{n}), 1024, 512);
        EXPECT_EQ(X.shape(), (Shape{513, frames}));
    }
    // The synthesis buffer of 95 frames holds (95 - 1) * 512 + 1024 = 49152 samples, of which the
    // first 512 are dropped: a last frame that is not silent reaches sample 48639, and no further.
    NdArray<cd> X(Shape{513, 95});
    X(1, 94) = cd(1.0, 0.0);  // one period of a cosine over the last frame
    // Ten samples more are asked for than the frames reach (48640), so the end of the buffer falls
    // inside the output and the rest must be zeros.
    const NdArray<double> y = istft(X, 1024, 512, 48650);
    EXPECT_NE(y(48639), 0.0);
    for (std::size_t i = 48640; i < 48650; ++i) EXPECT_EQ(y(i), 0.0) << i;
}

TEST(Stft, ChannelShapes) {
    const NdArray<double> two = noise(1, Shape{2000, 2});
    const NdArray<cd> X = stft(two, 512, 256);
    ASSERT_EQ(X.shape(), (Shape{257, 9, 2}));
    const NdArray<cd> left = stft(two.channel(0), 512, 256);
    const NdArray<cd> column = stft(two.select_channels({1}), 512, 256);
    EXPECT_EQ(left.shape(), (Shape{257, 9}));
    EXPECT_EQ(column.shape(), (Shape{257, 9}));
    EXPECT_EQ(X.channel(0), left);
    EXPECT_EQ(X.channel(1), column);
}

TEST(Stft, RoundTrip) {
    // 4801 is 9 * 512 + 193, so the signal ends inside a hop and its last samples depend on frames
    // that run past its end.
    const NdArray<double> x = noise(2, Shape{4801});
    const NdArray<double> y = istft(stft(x, 1024, 512), 1024, 512, 4801);
    ASSERT_EQ(y.shape(), x.shape());
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y(i), x(i), 1e-12) << "sample " << i;
    // Float samples are widened before the transform; the result is double.
    const NdArray<float> x32 = x.cast<float>();
    const NdArray<double> y32 = istft(stft(x32, 1024, 512), 1024, 512, 4801);
    EXPECT_NEAR(y32(0), static_cast<double>(x32(0)), 1e-12);
    EXPECT_NEAR(y32(4800), static_cast<double>(x32(4800)), 1e-12);
    // A single-precision spectrum is inverted in single precision.
    const NdArray<double> ys = istft(stft(x, 1024, 512).cast<cf>(), 1024, 512, 4801);
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(ys(i) - x(i)));
    EXPECT_LT(worst, 1e-5);
    // The lower bound shows that the values did lose precision on the way; a result as close as
    // the double round trip would mean the cast had no effect.
    EXPECT_GT(worst, 1e-12);
}

TEST(Stft, OutputLengthAndIgnoredImaginaryParts) {
    const NdArray<double> x = noise(3, Shape{2048});
    NdArray<cd> X = stft(x, 512, 256);
    const NdArray<double> longer = istft(X, 512, 256, 3000);
    // 2048 samples make 8 + 2 = 10 frames, whose buffer holds 9 * 256 + 512 = 2816 samples. Less
    // the 256 dropped at the front, the output ends at 2560 = 2048 + 512, and zeros follow.
    for (std::size_t i = 2048 + 512; i < 3000; ++i) EXPECT_EQ(longer(i), 0.0);
    const NdArray<double> shorter = istft(X, 512, 256, 100);
    ASSERT_EQ(shorter.size(), 100u);
    EXPECT_EQ(shorter(99), longer(99));
    // Bins 0 and 256 are the zero and half-sampling frequencies, which are real in the spectrum of
    // a real signal. An inverse that let these imaginary parts through would change the output, so
    // the comparison is exact.
    for (std::size_t t = 0; t < X.dim(1); ++t) {
        X(0, t) += cd(0.0, 7.0);
        X(256, t) += cd(0.0, -3.0);
    }
    EXPECT_EQ(istft(X, 512, 256, 3000), longer);
}

TEST(Stft, GainedInverseIsTheInverseOfTheProductOverTheCommonFrames) {
    const NdArray<double> x = noise(5, Shape{4000});
    const NdArray<cd> Y = stft(x, 512, 256);
    // 14 of the 17 frames, while the gain below has 19 columns: the count is smaller than both, so
    // neither array's own width may decide how much is inverted.
    const std::size_t frames = Y.dim(1) - 3;
    NdArray<double> G = noise(6, Shape{257, Y.dim(1) + 2});
    NdArray<cd> product(Shape{257, frames});
    for (std::size_t f = 0; f < 257; ++f)
        for (std::size_t t = 0; t < frames; ++t) product(f, t) = Y(f, t) * G(f, t);
    // 14 frames reach 13 * 256 + 512 - 256 = 3584 samples, so 4000 and 6000 run into the zeros
    // after them and 100 stops early.
    for (const std::size_t n_out : {std::size_t{4000}, std::size_t{100}, std::size_t{6000}}) {
        SCOPED_TRACE(n_out);
        EXPECT_EQ(istft_gained(Y, G, frames, 512, 256, n_out), istft(product, 512, 256, n_out));
    }
    expect_error([&] { (void)istft_gained(Y, G, Y.dim(1) + 1, 512, 256, 10); },
                 "istft needs 18 frames of a 257-bin spectrum and gain, got 257x17 and 257x19");
}

// The resynthesis of a run folds its gain into the beam and inverts the frames the gain covers: the
// frames past them must not reach the output.
TEST(Stft, InverseOfTheFirstFramesIgnoresTheRest) {
    const NdArray<double> x = noise(7, Shape{4000});
    NdArray<cd> Y = stft(x, 512, 256);
    const std::size_t frames = Y.dim(1) - 3;
    NdArray<cd> first(Shape{257, frames});
    for (std::size_t f = 0; f < 257; ++f)
        for (std::size_t t = 0; t < frames; ++t) first(f, t) = Y(f, t);
    // Large values beside samples of order one: even a slight leak from a later frame would break
    // the equality below.
    for (std::size_t f = 0; f < 257; ++f)
        for (std::size_t t = frames; t < Y.dim(1); ++t) Y(f, t) = cd(1e3, -1e3);
    for (const std::size_t n_out : {std::size_t{4000}, std::size_t{100}, std::size_t{6000}}) {
        SCOPED_TRACE(n_out);
        EXPECT_EQ(istft(Y, frames, 512, 256, n_out), istft(first, 512, 256, n_out));
    }
    EXPECT_EQ(istft(Y, Y.dim(1), 512, 256, 4000), istft(Y, 512, 256, 4000));
    expect_error([&] { (void)istft(Y, Y.dim(1) + 1, 512, 256, 10); },
                 "istft needs 18 frames of a 257-bin spectrum, got 257x17");
}

TEST(Stft, WindowAndSmoothers) {
    const std::vector<double> w = stft_window(1024);
    // Zero at the start and exactly 1 at index 512 = nfft / 2: the window's period is the frame
    // length, so its peak falls on a sample.
    EXPECT_EQ(w[0], 0.0);
    EXPECT_EQ(w[512], 1.0);
    // The coefficient is exp(-hop / (tc * rate)): 512 / (0.5 * 48000) = 0.021333, whose negative
    // exponential is 0.97889.
    EXPECT_EQ(_tc_to_alpha(0.5, 512, 48000), 0.9788926126429459);
    EXPECT_EQ(_tc_to_alpha(0.0, 512, 48000), 0.0);
    EXPECT_EQ(_tc_to_alpha(-1.0, 512, 48000), 0.0);
    // NaN compares false with everything, so a guard written as tc <= 0 would let it through to
    // the exponential; it must switch smoothing off as zero does.
    EXPECT_EQ(_tc_to_alpha(std::nan(""), 512, 48000), 0.0);
    // Switched off, both smoothers hand back the very array they were given.
    NdArray<double> a = noise(4, Shape{8, 5});
    const double* data = a.data();
    a = _smooth_t(std::move(a), 0.0);
    a = _smooth_t(std::move(a), -0.5);
    a = _smooth_f(std::move(a), 1);
    a = _smooth_f(std::move(a), 0);
    EXPECT_EQ(a.data(), data);
    // The first frame has no predecessor and is blended with itself. The expectation is written as
    // the sum, not as a(0, 0), because the two products may round to a slightly different value.
    EXPECT_EQ(_smooth_t(a, 0.3)(0, 0), 0.3 * a(0, 0) + 0.7 * a(0, 0));
}

TEST(Stft, SameBitsOnOneThreeAndFifteenThreads) {
    // 1097 frames of three channels at a quarter-frame hop: many blocks of frames to share, and a
    // synthesis that overlap-adds four frames per sample across more than one batch of frames.
    const NdArray<double> x = noise(5, Shape{70000, 3});
    const auto transforms = [&](std::size_t threads) {
        // Named so that it lives through all four transforms; an unnamed temporary would be
        // destroyed at the end of this statement.
        const BinWorkersScope workers(threads);
        const NdArray<cd> X = stft(x, 256, 64);
        const NdArray<cf> Xs = stft_single(x, 256, 64);
        return std::tuple{X, Xs, istft(X.channel(1), 256, 64, 70000), istft(Xs.channel(2), 256, 64, 70000)};
    };
    const auto [X, Xs, y, ys] = transforms(1);
    ASSERT_EQ(X.dim(1), 1097u);
    // The one-thread result is checked against the signal first, because equal bits on more
    // threads would prove nothing if the baseline were wrong.
    for (std::size_t i = 0; i < x.dim(0); ++i) ASSERT_NEAR(y(i), x(i, 1), 1e-12) << "sample " << i;
    for (const std::size_t threads : {3u, 15u}) {
        SCOPED_TRACE(threads);
        const auto [X_many, Xs_many, y_many, ys_many] = transforms(threads);
        EXPECT_EQ(X_many, X);
        EXPECT_EQ(Xs_many, Xs);
        EXPECT_EQ(y_many, y);
        EXPECT_EQ(ys_many, ys);
    }
}

TEST(Stft, OneChannelAtATimeGivesTheBitsOfAllColumnsAtOnce) {
    const NdArray<double> x = noise(9, Shape{5000, 3});
    const NdArray<cd> X = stft(x, 256, 64);
    const NdArray<cf> Xs = stft_single(x, 256, 64);
    const Shape shape = spectrum_shape(x.dim(0), 256, 64, 3);
    ASSERT_EQ(shape, X.shape());
    NdArray<cd> by_channel(shape);
    NdArray<cf> by_channel_single(shape);
    // Taken out of order, so a channel's write may neither depend on an earlier one nor disturb
    // it.
    for (const std::size_t m : {2u, 0u, 1u}) {
        stft_into(x.channel(m), 256, 64, by_channel, m);
        stft_into(x.channel(m), 256, 64, by_channel_single, m);
    }
    EXPECT_EQ(by_channel, X);
    EXPECT_EQ(by_channel_single, Xs);
    expect_error([&] { stft_into(x.channel(0), 256, 64, by_channel, 3); },
                 "stft of 5000 samples has no channel 3 in a 129x82x3 spectrum");
    expect_error(
        [&] {
            stft_into(x.channel(0).reshaped(Shape{2500, 2}), 256, 64, by_channel, 0);
        },
        "stft of 2500x2 samples has no channel 0 in a 129x82x3 spectrum");
    expect_error([&] { (void)spectrum_shape(10, 256, 0, 1); }, "stft needs 0 < hop <= nfft, got hop 0 for nfft 256");
}

TEST(Stft, ChannelsHandedOutAStretchAtATimeGiveTheBitsOfAllColumnsAtOnce) {
    // 82 frames; a stretch of the fewest frames (none held) makes three stretches, whose first
    // frames reach back into the last stretch's samples; one of all the bytes makes one.
    const NdArray<double> x = noise(10, Shape{5000, 3});
    const NdArray<cd> X = stft(x, 256, 64);
    const NdArray<cf> Xs = stft_single(x, 256, 64);
    const tarkel::testing::TempDir temp;
    const BinWorkersScope workers(3);
    for (const bool single : {false, true})
        for (const bool in_file : {false, true})
            for (const std::size_t held : {std::size_t{0}, x.size() * sizeof(double)}) {
                SCOPED_TRACE(std::string(single ? "single" : "double") + (in_file ? " in a file" : " in memory") +
                             ", " + std::to_string(held) + " bytes held");
                const std::size_t bytes = X.size() * (single ? sizeof(cf) : sizeof(cd));
                Spectrum made = in_file
                                    ? Spectrum(X.shape(), single, std::make_shared<ScratchMapping>(temp.path(), bytes))
                                : single ? Spectrum(NdArray<cf>(X.shape()))
                                         : Spectrum(NdArray<cd>(X.shape()));
                std::vector<std::size_t> next(3, 0);  // each channel's next sample
                stft_into_streamed(5000, 256, 64, made, held,
                                   [&](std::size_t m, std::size_t first, std::span<double> out) {
                                       // Each channel is read strictly forwards with no sample
                                       // asked for twice, so the source may be a one-way reader.
                                       // The transform has to keep for itself the samples that
                                       // frames of the next stretch share with this one.
                                       ASSERT_EQ(first, next[m]) << "channel " << m << " asked for out of order";
                                       for (std::size_t i = 0; i < out.size(); ++i) out[i] = x(first + i, m);
                                       next[m] = first + out.size();
                                   });
                // Each channel was read to its end and no further: the padding past sample 5000 is
                // never asked of the source.
                EXPECT_EQ(next, std::vector<std::size_t>(3, 5000));
                const SpectrumView view = made;
                for (std::size_t i = 0; i < X.size(); ++i) ASSERT_EQ(view[i], single ? cd(Xs[i]) : X[i]) << i;
            }
    Spectrum made{NdArray<cd>(X.shape())};
    // 5065 samples make 79 + 4 = 83 frames, one more than the 82 of this spectrum; up to 5055 they
    // would still fit.
    expect_error(
        [&] { stft_into_streamed(5001 + 64, 256, 64, made, 0, [](std::size_t, std::size_t, std::span<double>) {}); },
        "stft of 5065 samples does not make a 129x82x3 spectrum");
}

TEST(Stft, AStretchOfFramesGivesTheBitsOfTheWholeSpectrum) {
    // 82 frames at a quarter-frame hop: the first three reach back before the signal, the last two
    // past its end.
    const NdArray<double> x = noise(11, Shape{5000});
    const NdArray<cd> X = stft(x, 256, 64);
    ASSERT_EQ(X.dim(1), 82u);
    // First frame and one past the last. The list holds the whole range, single frames, both
    // padded ends and an empty stretch, which must give a 129 x 0 array.
    const std::pair<std::size_t, std::size_t> stretches[] = {{0, 82}, {0, 1}, {2, 40}, {40, 41}, {77, 82}, {82, 82}};
    for (const auto& [first, last] : stretches) {
        SCOPED_TRACE(std::to_string(first) + " to " + std::to_string(last));
        for (const NdArray<double>& signal : {x, x.reshaped(Shape{5000, 1})}) {
            const NdArray<cd> part = stft_frames(signal, 256, 64, first, last);
            ASSERT_EQ(part.shape(), (Shape{129, last - first}));
            for (std::size_t f = 0; f < 129; ++f)
                for (std::size_t t = first; t < last; ++t) ASSERT_EQ(part(f, t - first), X(f, t)) << f << ", " << t;
        }
    }
    expect_error([&] { (void)stft_frames(x, 256, 64, 80, 83); },
                 "stft of 5000 samples has no one-channel frames 80 to 83 of 82");
    // 2500 samples have 39 + 4 = 43 frames, so 0 to 1 would be in range; the second channel is the
    // reason for the refusal.
    expect_error(
        [&] {
            (void)stft_frames(x.reshaped(Shape{2500, 2}), 256, 64, 0, 1);
        },
        "stft of 2500x2 samples has no one-channel frames 0 to 1 of 43");
    expect_error([&] { (void)stft_frames(x, 256, 0, 0, 1); }, "stft needs 0 < hop <= nfft, got hop 0 for nfft 256");
}

TEST(Stft, Refusals) {
    expect_error([] { (void)stft(NdArray<double>(Shape{10}), 1024, 0); },
                 "stft needs 0 < hop <= nfft, got hop 0 for nfft 1024");
    expect_error([] { (void)stft(NdArray<double>(Shape{10}), 256, 512); },
                 "stft needs 0 < hop <= nfft, got hop 512 for nfft 256");
    // 257 bins belong to nfft = 512, so the spectrum and the nfft passed disagree.
    expect_error(
        [] {
            (void)istft(NdArray<cd>(Shape{257, 95}), 1024, 512, 10);
        },
        "istft needs a one-channel spectrum of nfft/2 + 1 = 513 bins, got 257 x 95");
    expect_error(
        [] {
            (void)stft(NdArray<double>(Shape{10, 2, 2}), 8, 4);
        },
        "stft takes samples or samples x channels, got 3 axes");
}

}  // namespace
}  // namespace tarkel::ubf
