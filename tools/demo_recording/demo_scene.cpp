#include "demo_scene.h"

#include <cmath>
#include <cstdint>

#include "vmblock/tarkels/tarkel_geometry.h"

namespace tarkel::tools {
namespace {

constexpr double PI = 3.14159265358979323846;

// A raised-cosine gate that is 1 inside [start, end] with 50 ms ramps.
double gate(double t, double start, double end) {
    constexpr double ramp = 0.05;
    if (t <= start || t >= end) return 0.0;
    if (t < start + ramp) return 0.5 - 0.5 * std::cos(PI * (t - start) / ramp);
    if (t > end - ramp) return 0.5 - 0.5 * std::cos(PI * (end - t) / ramp);
    return 1.0;
}

// Voiced, speech-like: a gliding fundamental with formant-shaped harmonics and a syllable rhythm.
double talker(double t) {
    const double f0 = 125.0 + 25.0 * std::sin(2.0 * PI * 0.7 * t);
    const double phase = 2.0 * PI * (125.0 * t - 25.0 / (2.0 * PI * 0.7) * std::cos(2.0 * PI * 0.7 * t));
    double v = 0.0;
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

// A sustained chord with a slow swell.
double distractor(double t) {
    static constexpr double notes[3] = {330.0, 415.3, 493.9};
    double v = 0.0;
    for (double f : notes) v += std::sin(2.0 * PI * f * t) + 0.4 * std::sin(4.0 * PI * f * t + 0.3);
    return 0.05 * v * (0.75 + 0.25 * std::sin(2.0 * PI * 0.5 * t));
}

}  // namespace

std::vector<float> synthesise(const DemoScene& scene, DemoPart part) {
    const auto frames = static_cast<std::size_t>(std::llround(scene.duration_s * scene.sample_rate));
    std::vector<float> out(frames * TARKEL_QUAD_MICS, 0.0f);
    double lead_talker[TARKEL_QUAD_MICS], lead_distractor[TARKEL_QUAD_MICS];
    const double ta = scene.talker_azimuth_deg * PI / 180.0, da = scene.distractor_azimuth_deg * PI / 180.0;
    for (int k = 0; k < TARKEL_QUAD_MICS; ++k) {
        // A capsule nearer the source hears it earlier: it plays the source at t + p.u / c.
        const double* p = tarkel_quad_pos_m[k];
        lead_talker[k] = (p[0] * std::sin(ta) + p[2] * std::cos(ta)) / TARKEL_SOUND_SPEED_MPS;
        lead_distractor[k] = (p[0] * std::sin(da) + p[2] * std::cos(da)) / TARKEL_SOUND_SPEED_MPS;
    }
    std::uint32_t state[TARKEL_QUAD_MICS] = {1u, 2u, 3u, 4u};
    double lowpass[TARKEL_QUAD_MICS] = {};
    const bool want_talker = part == DemoPart::all || part == DemoPart::talker;
    const bool want_distractor = part == DemoPart::all || part == DemoPart::distractor;
    const bool want_noise = part == DemoPart::all || part == DemoPart::noise;
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / scene.sample_rate;
        for (int k = 0; k < TARKEL_QUAD_MICS; ++k) {
            double v = 0.0;
            if (want_talker) {
                const double tk = t + lead_talker[k];
                v += talker(tk) * gate(tk, scene.talker_start_s, scene.talker_end_s);
            }
            if (want_distractor) {
                const double tk = t + lead_distractor[k];
                v += distractor(tk) * gate(tk, scene.distractor_start_s, scene.distractor_end_s);
            }
            // Uniform noise from a per-capsule linear congruential generator, gently low-passed;
            // the factor restores the requested RMS after the low-pass (pole 0.5).
            state[k] = state[k] * 1664525u + 1013904223u;
            const double white = (static_cast<double>(state[k] >> 8) / 16777216.0 - 0.5) * std::sqrt(12.0);
            lowpass[k] = 0.5 * lowpass[k] + 0.5 * white;
            if (want_noise) v += scene.noise_level * std::sqrt(3.0) * lowpass[k];
            out[n * TARKEL_QUAD_MICS + k] = static_cast<float>(v);
        }
    }
    return out;
}

std::vector<DemoLabel> labels(const DemoScene& scene) {
    return {
        {scene.talker_start_s, scene.distractor_start_s, "Talker alone"},
        {scene.distractor_start_s, scene.talker_end_s, "Both sources"},
        {scene.talker_end_s, scene.distractor_end_s, "Distractor alone"},
    };
}

}  // namespace tarkel::tools
