#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "signal/real_fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

// Signals the stage tests build their scenes from: seeded noise, band limits and FFT convolution
// (a room tail of a second convolved with ten seconds of audio).
namespace tarkel::ubf::testing {

/// n signed uniforms from `seed`.
inline std::vector<double> white(std::uint64_t seed, std::size_t n) {
    SplitMix64 gen(seed);
    std::vector<double> x(n);
    for (double& v : x) v = gen.signed_uniform();
    return x;
}

/// An approximately Gaussian sample (the sum of four uniforms, unit variance).
inline double gaussian(SplitMix64& gen) {
    double s = 0.0;
    for (int i = 0; i < 4; ++i) s += gen.signed_uniform();
    return s * std::sqrt(3.0 / 4.0);
}

/// The first x.size() samples of x convolved with h, by overlap-add over FFT blocks. (The blocks
/// stay at 2^18 points or below: longer double transforms take a slow path in the FFT library.)
inline std::vector<double> convolved(const std::vector<double>& x, const std::vector<double>& h) {
    std::size_t n = 65536;
    while (n < 2 * h.size()) n *= 2;
    const std::size_t block = n - h.size() + 1;
    signal::RealFft<double> fft(n);
    std::vector<double> frame(n), out(x.size() + n, 0.0);
    std::vector<std::complex<double>> H(fft.bins()), B(fft.bins());
    std::fill(frame.begin(), frame.end(), 0.0);
    std::copy(h.begin(), h.end(), frame.begin());
    fft.forward(frame, H);
    for (std::size_t start = 0; start < x.size(); start += block) {
        std::fill(frame.begin(), frame.end(), 0.0);
        std::copy(x.begin() + static_cast<std::ptrdiff_t>(start),
                  x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), start + block)), frame.begin());
        fft.forward(frame, B);
        for (std::size_t k = 0; k < B.size(); ++k) B[k] *= H[k];
        fft.inverse(B, frame);
        for (std::size_t i = 0; i < n; ++i) out[start + i] += frame[i];
    }
    out.resize(x.size());
    return out;
}

/// x band-limited to lo_hz .. hi_hz by a linear-phase FIR (a Blackman-windowed sinc band-pass of
/// 2001 taps: edges about 130 Hz wide at 48 kHz, stop band below -70 dB), its delay removed.
inline std::vector<double> band_limited(const std::vector<double>& x, double sr, double lo_hz, double hi_hz) {
    const std::size_t taps = 2001, half = taps / 2;
    std::vector<double> h(taps);
    const auto sinc_lowpass = [&](double fc, std::size_t j) {
        const double t = static_cast<double>(j) - static_cast<double>(half);
        return t == 0.0 ? 2.0 * fc / sr : std::sin(2.0 * std::numbers::pi * fc / sr * t) / (std::numbers::pi * t);
    };
    for (std::size_t j = 0; j < taps; ++j) {
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(taps - 1);
        const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
        h[j] = (sinc_lowpass(hi_hz, j) - sinc_lowpass(lo_hz, j)) * window;
    }
    std::vector<double> padded = x;
    padded.resize(x.size() + half, 0.0);
    std::vector<double> y = convolved(padded, h);
    y.erase(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(half));
    return y;
}

/// Columns as one (n, M) capture.
inline NdArray<double> columns(const std::vector<std::vector<double>>& cols) {
    const std::size_t n = cols.front().size(), M = cols.size();
    NdArray<double> x(Shape{n, M});
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t m = 0; m < M; ++m) x(i, m) = cols[m][i];
    return x;
}

/// 10 log10 of a power ratio.
inline double db(double ratio) { return 10.0 * std::log10(ratio); }

}  // namespace tarkel::ubf::testing
