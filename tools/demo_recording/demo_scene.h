#pragma once
// The demo scene: a talker-like harmonic source and a chord-like distractor, each a plane wave
// from a fixed azimuth over the Tarkel Quad line array, plus uncorrelated noise on every capsule.
// Each capsule's signal is the source evaluated at that capsule's own arrival time, so the
// inter-capsule delays are exact rather than interpolated. Fully deterministic.
#include <cstddef>
#include <string>
#include <vector>

namespace tarkel::tools {

struct DemoScene {
    int sample_rate = 16000;
    double duration_s = 8.0;
    double talker_azimuth_deg = 30.0;
    double distractor_azimuth_deg = -45.0;
    double talker_start_s = 0.0, talker_end_s = 6.0;
    double distractor_start_s = 3.0, distractor_end_s = 8.0;
    double noise_level = 0.003;  // RMS of the per-capsule noise
};

struct DemoLabel {
    double start_s;
    double end_s;
    std::string name;
};

/// What to synthesise: the talker, the distractor, the noise, or all of them.
enum class DemoPart { all, talker, distractor, noise };

/// Interleaved frames of 4 channels (capsules 1 to 4).
std::vector<float> synthesise(const DemoScene& scene, DemoPart part = DemoPart::all);

/// The label rows of the scene's three spans.
std::vector<DemoLabel> labels(const DemoScene& scene);

}  // namespace tarkel::tools
