/*
 * Renders the scene frame by frame into one interleaved buffer. Each capsule's lead is worked out
 * once per source, then added to the frame time before the source and its gate are evaluated.
 * Noise state lives inside the call, so repeated renders match and the separate parts add up to
 * the full mix within float rounding. The label rows come from the same scene times that drive the
 * gates.
 */
#include "demo_scene.h"

#include "demo_sources.h"
#include "vmblock/tarkels/tarkel_geometry.h"

#include <cmath>
#include <cstdint>

namespace tarkel::tools {
namespace {

constexpr double PI = 3.14159265358979323846;

}  // namespace

std::vector<float> synthesise(const DemoScene& scene, DemoPart part) {
    const auto frames = static_cast<std::size_t>(std::llround(scene.duration_s * scene.sample_rate));
    std::vector<float> out(frames * TARKEL_QUAD_MICS, 0.0f);
    double lead_talker[TARKEL_QUAD_MICS], lead_distractor[TARKEL_QUAD_MICS];
    const double ta = scene.talker_azimuth_deg * PI / 180.0, da = scene.distractor_azimuth_deg * PI / 180.0;
    for (int k = 0; k < TARKEL_QUAD_MICS; ++k) {
        // A capsule nearer the source hears it earlier: it plays the source at t + p.u / c.
        const double* p = tarkel_quad_pos_m[k];
        // Azimuth 0 points along p[2] and positive angles turn towards p[0]: at 30 degrees, a
        // capsule 0.1 m out along p[0] gains 0.05 m of path.
        lead_talker[k] = (p[0] * std::sin(ta) + p[2] * std::cos(ta)) / TARKEL_SOUND_SPEED_MPS;
        lead_distractor[k] = (p[0] * std::sin(da) + p[2] * std::cos(da)) / TARKEL_SOUND_SPEED_MPS;
    }
    // Seeds must differ, or the capsules would carry identical, fully correlated noise.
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
                v += talker_signal(tk) * source_gate(tk, scene.talker_start_s, scene.talker_end_s);
            }
            if (want_distractor) {
                const double tk = t + lead_distractor[k];
                v += chord_signal(tk) * source_gate(tk, scene.distractor_start_s, scene.distractor_end_s);
            }
            // Uniform noise from a per-capsule linear congruential generator, gently low-passed;
            // the factor restores the requested RMS after the low-pass (pole 0.5).
            state[k] = state[k] * 1664525u + 1013904223u;
            // The top 24 bits give a uniform value in [-0.5, 0.5) with variance 1/12, so sqrt(12)
            // brings it to unit RMS.
            const double white = (static_cast<double>(state[k] >> 8) / 16777216.0 - 0.5) * std::sqrt(12.0);
            lowpass[k] = 0.5 * lowpass[k] + 0.5 * white;
            // The low-pass leaves variance 0.25 / (1 - 0.25) = 1/3, which sqrt(3) undoes.
            if (want_noise) v += scene.noise_level * std::sqrt(3.0) * lowpass[k];
            out[n * TARKEL_QUAD_MICS + k] = static_cast<float>(v);
        }
    }
    return out;
}

// Relies on the sources overlapping in order, talker first to start and first to end; the defaults
// give 0-3, 3-6 and 6-8 s.
std::vector<DemoLabel> labels(const DemoScene& scene) {
    return {
        {scene.talker_start_s, scene.distractor_start_s, "Talker alone"},
        {scene.distractor_start_s, scene.talker_end_s, "Both sources"},
        {scene.talker_end_s, scene.distractor_end_s, "Distractor alone"},
    };
}

}  // namespace tarkel::tools
