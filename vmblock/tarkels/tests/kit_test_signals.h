#pragma once
// Signals and closed forms the kit tests compare against, written independently of the kit code.
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kit_test {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double C = 343.0;  // m/s, the speed the kits assume
inline constexpr int LATENCY = 15;  // frames of bulk delay a kit beam adds

/// The Tarkel Quad line: capsules 50 mm apart along x.
inline const double QUAD_X[4] = {-0.075, -0.025, 0.025, 0.075};

/// A plane-wave tone over capsules at positions (metres): capsule k plays sin(2 pi f (t + p.u / c)).
inline std::vector<float> plane_tone(double f, double azimuth_deg, const std::vector<std::array<double, 3>>& pos,
                                     int rate, int frames) {
    const double a = azimuth_deg * PI / 180.0;
    std::vector<float> out(pos.size() * frames);
    for (int n = 0; n < frames; ++n)
        for (std::size_t k = 0; k < pos.size(); ++k) {
            const double lead = (pos[k][0] * std::sin(a) + pos[k][2] * std::cos(a)) / C;
            out[n * pos.size() + k] = static_cast<float>(std::sin(2.0 * PI * f * (double(n) / rate + lead)));
        }
    return out;
}

inline std::vector<std::array<double, 3>> quad_positions() {
    return {{QUAD_X[0], 0, 0}, {QUAD_X[1], 0, 0}, {QUAD_X[2], 0, 0}, {QUAD_X[3], 0, 0}};
}

/// Magnitude response of a delay-and-sum beam steered at `steer` to a tone from `source`.
inline double beam_gain(double f, double source_deg, double steer_deg, const std::vector<std::array<double, 3>>& pos,
                        const std::vector<double>& weights) {
    const double s = source_deg * PI / 180.0, b = steer_deg * PI / 180.0;
    std::complex<double> sum = 0.0;
    double total = 0.0;
    for (std::size_t k = 0; k < pos.size(); ++k) {
        const double diff = (pos[k][0] * (std::sin(s) - std::sin(b)) + pos[k][2] * (std::cos(s) - std::cos(b))) / C;
        sum += weights[k] * std::polar(1.0, 2.0 * PI * f * diff);
        total += weights[k];
    }
    return std::abs(sum) / total;
}

/// RMS of channel `ch` of an interleaved signal over frames [from, to).
inline double rms(const std::vector<float>& x, int channels, int ch, int from, int to) {
    double sum = 0.0;
    for (int n = from; n < to; ++n) sum += double(x[n * channels + ch]) * x[n * channels + ch];
    return std::sqrt(sum / (to - from));
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

/// Deterministic noise in [-1, 1).
inline std::vector<float> noise(std::size_t count, std::uint32_t seed) {
    std::vector<float> out(count);
    for (auto& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return out;
}

/// The mic-array block: u32 n, then per capsule position (m), facing and pattern as float32.
inline std::vector<std::uint8_t> mic_array_blob(const std::vector<std::array<float, 7>>& mics, std::uint32_t count) {
    std::vector<std::uint8_t> out(4 + 28 * mics.size());
    std::memcpy(out.data(), &count, 4);
    for (std::size_t k = 0; k < mics.size(); ++k) std::memcpy(out.data() + 4 + 28 * k, mics[k].data(), 28);
    return out;
}

}  // namespace kit_test
