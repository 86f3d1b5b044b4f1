#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/stages.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/test_signals.h"
#include "signal/real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

// Synthetic capsules for the estimator tests, made by the tests themselves: an omni capsule hears
// the talker's signal s; a coincident pressure-gradient capsule hears ±ŝ, ŝ being s run forward and
// backward through a first-order 1 kHz high-pass (zero phase, so in phase with the omni, rolled off
// by 6 dB per octave per pass below 1 kHz). The sign is the talker's side: + in front (the
// gradient's positive lobe), - behind.
namespace tarkel::ubf::testing {

/// The talker: white noise from `seed`.
inline std::vector<double> talker(std::uint64_t seed, std::size_t n) { return white(seed, n); }

/// White noise of `seed`, n samples, band-limited to lo_hz .. hi_hz by a 511-tap Hann-windowed
/// sinc band-pass (overlap-add FFT convolution in blocks of 4096), scaled to unit RMS.
inline std::vector<double> band_limited(std::uint64_t seed, std::size_t n, double sr, double lo_hz, double hi_hz) {
    constexpr std::size_t TAPS = 511, N = 4096, BLOCK = N - TAPS + 1;
    const auto sinc = [](double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); };
    std::vector<double> h(N, 0.0);
    const double f1 = lo_hz / sr, f2 = hi_hz / sr, centre = (TAPS - 1) / 2.0;
    for (std::size_t i = 0; i < TAPS; ++i) {
        const double x = static_cast<double>(i) - centre;
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (TAPS - 1));
        h[i] = w * (2.0 * f2 * sinc(2.0 * f2 * x) - 2.0 * f1 * sinc(2.0 * f1 * x));
    }
    signal::RealFft<double> fft(N);
    std::vector<cd> H(N / 2 + 1), X(N / 2 + 1);
    fft.forward(h, H);
    const std::vector<double> white = talker(seed, n);
    std::vector<double> out(n + N, 0.0), block(N);
    for (std::size_t start = 0; start < n; start += BLOCK) {
        std::fill(block.begin(), block.end(), 0.0);
        for (std::size_t i = 0; i < BLOCK && start + i < n; ++i) block[i] = white[start + i];
        fft.forward(block, X);
        for (std::size_t k = 0; k < X.size(); ++k) X[k] *= H[k];
        fft.inverse(X, block);
        for (std::size_t i = 0; i < N; ++i) out[start + i] += block[i];
    }
    // Drop the filter's delay, so that the band-limited signal lines up with the white one.
    std::vector<double> x(out.begin() + static_cast<std::ptrdiff_t>(centre),
                          out.begin() + static_cast<std::ptrdiff_t>(centre + n));
    double power = 0.0;
    for (const double v : x) power += v * v;
    const double scale = 1.0 / std::sqrt(power / static_cast<double>(n));
    for (double& v : x) v *= scale;
    return x;
}

/// A talker's syllable envelope: sin² bursts at 4 Hz in words of 1.2 s, 0.3 s apart.
inline std::vector<double> syllables(std::size_t n, double sr) {
    std::vector<double> env(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        const double in_word = std::fmod(t, 1.5);
        const double s = std::sin(std::numbers::pi * 4.0 * t);
        env[i] = in_word < 1.2 ? s * s : 0.0;
    }
    return env;
}

/// s forward and backward through a first-order high-pass at `corner_hz`.
inline std::vector<double> zero_phase_highpass(std::vector<double> s, double sr, double corner_hz = 1000.0) {
    const double rc = 1.0 / (2.0 * std::numbers::pi * corner_hz);
    const double a = rc / (rc + 1.0 / sr);
    const auto pass = [a](std::vector<double>& x) {
        double y = 0.0, previous = 0.0;
        for (double& v : x) {
            y = a * (y + v - previous);
            previous = v;
            v = y;
        }
    };
    pass(s);
    std::reverse(s.begin(), s.end());
    pass(s);
    std::reverse(s.begin(), s.end());
    return s;
}

/// A capture of `columns` capsules (n samples): column m is gains[m] times the omni signal (kind
/// 'o') or the gradient signal (kind 'g'), summed over the talkers; a talker is a signal with the
/// side (+1 front, -1 behind) its gradient copy takes.
struct Talker {
    std::vector<double> s;
    double side;
};
inline NdArray<double> capture(const std::vector<Talker>& talkers, const std::string& kinds, double sr) {
    const std::size_t n = talkers.front().s.size(), M = kinds.size();
    NdArray<double> x(Shape{n, M});
    for (const Talker& t : talkers) {
        const std::vector<double> hat = zero_phase_highpass(t.s, sr);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t m = 0; m < M; ++m) x(i, m) += kinds[m] == 'o' ? t.s[i] : t.side * hat[i];
    }
    return x;
}

// Spectra at exact omni-score thresholds, on the grid of 48 kHz and nfft 1024 (513 bins).
inline constexpr double SCORE_SR = 48000;
inline constexpr std::int64_t SCORE_NFFT = 1024;

/// A synthetic (513, T, M) spectrum from two parameters: c, the low-band gain of the capsule under
/// test, and m, the low-band gain of the omni capsule 0, just below 1.
using Builder = std::function<NdArray<cd>(double c, double m)>;

/// The builder's spectrum at parameters for which capsule `idx` scores exactly `target` dB, so
/// that the thresholds can be met exactly with the scores omni_score itself computes. Stepping c by
/// one ulp may jump over the target, since the band means are coarse; the omni capsule's tilt, near
/// 0 dB where doubles lie densely, moves the difference by finer steps.
inline NdArray<cd> scored_exactly(const Builder& build, std::size_t idx, double target) {
    for (int j = 0; j < 2000; ++j) {
        const double m = 1.0 - j * 0x1p-53;
        double c = std::pow(10.0, target / 20.0);
        double previous = omni_score(build(c, m), SCORE_SR, SCORE_NFFT)(idx);
        for (int step = 0; step < 400; ++step) {
            if (previous == target) return build(c, m);
            const double next_c = std::nextafter(c, previous < target ? 1.0 : 0.0);
            const double next = omni_score(build(next_c, m), SCORE_SR, SCORE_NFFT)(idx);
            if ((previous < target) != (next < target) && next != target) break;  // jumped over it
            c = next_c;
            previous = next;
        }
    }
    ADD_FAILURE() << "no spectrum scores exactly " << target;
    return build(1.0, 1.0);
}

/// Capsule 0 flat but for gain m in the omni score's low band (bins 3 .. 8), capsule 1 with gain c
/// there; times `gains` per frame.
inline NdArray<cd> low_band_pair(double c, double m, const std::vector<double>& gains0,
                                 const std::vector<double>& gains1) {
    const std::size_t F = SCORE_NFFT / 2 + 1, T = gains0.size();
    NdArray<cd> X(Shape{F, T, 2});
    for (std::size_t k = 1; k < F; ++k)
        for (std::size_t t = 0; t < T; ++t) {
            const bool low = k >= 3 && k <= 8;
            X(k, t, 0) = (low ? m : 1.0) * gains0[t];
            X(k, t, 1) = (low ? c : 1.0) * gains1[t];
        }
    return X;
}

}  // namespace tarkel::ubf::testing
