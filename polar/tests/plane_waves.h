#pragma once
#include "polar/polar_records.h"
#include "signal/audio_buffer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

// Turntable measurements of an ideal line array, built in the test: plane waves from every angle
// on the Tarkel Quad's four omni capsules, and the ideal beam over them. Shared by the polar run's
// tests, the figures' tests and the screenshot tool.
namespace tarkel::polar::testing {

using signal::NdArray;
using signal::Shape;

/// Angles 0, step, 2 step, ... below 360.
inline std::vector<double> angles_every(double step) {
    std::vector<double> a;
    for (double x = 0.0; x < 360.0; x += step) a.push_back(x);
    return a;
}

/// The Tarkel Quad's capsule positions along x, m, and the speed of sound (vmblock/tarkels/tarkel_geometry.h).
inline constexpr double QUAD_X_M[4] = {-0.075, -0.025, 0.025, 0.075};
inline constexpr double SOUND_SPEED = 343.0;

/// A Blackman-windowed sinc of `taps` taps delaying by `delay` samples.
inline std::vector<double> fractional_delay(double delay, std::size_t taps) {
    std::vector<double> h(taps);
    const double n1 = static_cast<double>(taps - 1);
    for (std::size_t n = 0; n < taps; ++n) {
        const double t = static_cast<double>(n) - delay;
        const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / n1) +
                         0.08 * std::cos(4.0 * std::numbers::pi * static_cast<double>(n) / n1);
        h[n] = sinc * w;
    }
    return h;
}

/// Plane waves on the Tarkel Quad's four omni capsules M1 to M4 from every 5 degrees: capsule i
/// hears a wave from θ x_i sin θ / c early, through a fractional delay of 257 taps.
inline Measurement quad_plane_waves(std::int64_t fs) {
    const std::size_t taps = 257;
    Measurement m;
    m.id = 9;
    const std::vector<double> angles = angles_every(5.0);
    m.angles = NdArray<double>::vector(angles);
    m.channels = {"M1", "M2", "M3", "M4"};
    m.sample_rate = fs;
    m.ir = NdArray<float>(Shape{angles.size(), 4, taps});
    for (std::size_t a = 0; a < angles.size(); ++a)
        for (std::size_t c = 0; c < 4; ++c) {
            const double early = QUAD_X_M[c] * std::sin(angles[a] * std::numbers::pi / 180.0) / SOUND_SPEED;
            const std::vector<double> h = fractional_delay(128.0 - early * static_cast<double>(fs), taps);
            for (std::size_t t = 0; t < taps; ++t) m.ir(a, c, t) = static_cast<float>(h[t]);
        }
    return m;
}

/// An ideal delay-and-sum beam steered ahead: the mean of the four columns, formed in double and
/// rounded once.
inline signal::AudioBuffer ideal_average(signal::AudioView in) {
    std::vector<float> out(in.frames());
    for (std::size_t f = 0; f < in.frames(); ++f) {
        double sum = 0.0;
        for (std::size_t c = 0; c < 4; ++c) sum += static_cast<double>(in(f, c));
        out[f] = static_cast<float>(sum / 4.0);
    }
    return signal::AudioBuffer::matrix(std::move(out), 1);
}

}  // namespace tarkel::polar::testing
