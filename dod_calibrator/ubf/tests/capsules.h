#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

// Synthetic capsules for the estimator tests, made by the tests themselves: an omni capsule hears
// the talker's signal s; a coincident pressure-gradient capsule hears ±ŝ, ŝ being s run forward and
// backward through a first-order 1 kHz high-pass (zero phase, so in phase with the omni, rolled off
// by 6 dB per octave per pass below 1 kHz). The sign is the talker's side: + in front (the
// gradient's positive lobe), - behind.
namespace tarkel::ubf::testing {

inline std::vector<double> talker(std::uint64_t seed, std::size_t n) {
    SplitMix64 gen(seed);
    std::vector<double> s(n);
    for (double& v : s) v = gen.signed_uniform();
    return s;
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

}  // namespace tarkel::ubf::testing
