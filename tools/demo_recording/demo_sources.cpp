/*
 * Closed-form signals that keep no state between calls, so a caller may evaluate them at any time
 * offset and in any order.
 */
#include "demo_sources.h"

#include <cmath>

namespace tarkel::tools {
namespace {
constexpr double PI = 3.14159265358979323846;
}  // namespace

double source_gate(double t, double start, double end) {
    constexpr double ramp = 0.05;
    if (t <= start || t >= end) return 0.0;
    // Halfway up the ramp, 25 ms after start, the gain is 0.5. Spans under 100 ms would make the
    // two ramps overlap.
    if (t < start + ramp) return 0.5 - 0.5 * std::cos(PI * (t - start) / ramp);
    if (t > end - ramp) return 0.5 - 0.5 * std::cos(PI * (end - t) / ramp);
    return 1.0;
}

double talker_signal(double t) {
    const double f0 = 125.0 + 25.0 * std::sin(2.0 * PI * 0.7 * t);
    // The phase is the integral of f0; multiplying the gliding f0 by t instead would bend the
    // pitch increasingly as t grows.
    const double phase = 2.0 * PI * (125.0 * t - 25.0 / (2.0 * PI * 0.7) * std::cos(2.0 * PI * 0.7 * t));
    double v = 0.0;
    // At f0 = 150 Hz the last harmonic is the 25th, at 3750 Hz.
    for (int k = 1; k * f0 < 3800.0; ++k) {
        const double f = k * f0;
        const double formants = 1.0 + 2.0 * std::exp(-std::pow((f - 700.0) / 300.0, 2)) +
                                1.5 * std::exp(-std::pow((f - 1200.0) / 400.0, 2)) +
                                0.8 * std::exp(-std::pow((f - 2500.0) / 500.0, 2));
        v += formants / k * std::sin(k * phase);
    }
    const double syllables = std::pow(0.5 - 0.5 * std::cos(2.0 * PI * 3.5 * t), 1.5);
    return 0.08 * v * syllables;
}

double chord_signal(double t) {
    static constexpr double notes[3] = {330.0, 415.3, 493.9};
    double v = 0.0;
    for (double f : notes) v += std::sin(2.0 * PI * f * t) + 0.4 * std::sin(4.0 * PI * f * t + 0.3);
    // The swell moves the gain between 0.5 and 1.0 every 2 s.
    return 0.05 * v * (0.75 + 0.25 * std::sin(2.0 * PI * 0.5 * t));
}

}  // namespace tarkel::tools
