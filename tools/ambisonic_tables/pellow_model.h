#pragma once
// The nominal Pellow capsule model that stands in for a measured calibration, and the synthetic
// Pellow demo take made with it. W is omnidirectional; L and R are first-order cardioids aimed 45°
// left and right of the front on the horizon; Z is a vertical figure of eight. The calibration
// tables invert this model, the same at every frequency, with the dipoles at half of W.
//
// Directions are in the recording's frame: azimuth counter-clockwise from the front seen from
// above (left positive), elevation up positive, both in radians.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tarkel::tools {

struct Direction {
    double azimuth = 0.0;
    double elevation = 0.0;
};

/// The gains of the capsules W, L, R, Z for a plane wave from `from`.
[[nodiscard]] std::array<double, 4> capsule_gains(Direction from);

/// The nominal table's gain from capsule `in` to B-format output `out` (labels W, X, Y, Z as the
/// calibration files store them: X the right-to-left dipole with its sign turned, Y the front
/// one); 0 for pairs the model does not join. Real and the same at every frequency.
[[nodiscard]] double nominal_gain(const std::string& out, const std::string& in);

/// A source of the demo take's room, named as the room's markers are.
struct RoomSource {
    std::string name;
    Direction from;
};

/// The room's sources as seen from the listening point: the talker ("hats"), the four loudspeakers
/// in the room plan's order, the mouth simulator ("artificial_mouth").
[[nodiscard]] std::vector<RoomSource> room_sources();

/// A stretch of the take in seconds with its sidecar name.
struct TakeLabel {
    double start_s;
    double end_s;
    std::string name;
};

inline constexpr int DEMO_RATE = 48000;
inline constexpr double DEMO_SECONDS = 60.0;

/// The label sidecar's rows: the three sections of the take.
[[nodiscard]] std::vector<TakeLabel> demo_sections();

/// The transcript sidecar's rows: when each source plays, the talker's with its words.
[[nodiscard]] std::vector<TakeLabel> demo_transcript();

/// The take, DEMO_SECONDS at DEMO_RATE, interleaved frames of four columns: capsule k (W, L, R, Z)
/// goes to column `columns[k]`. Every source a plane wave from its room direction, plus a noise
/// floor 60 dB below the sources on every capsule; seeded, so every call gives the same samples.
[[nodiscard]] std::vector<float> demo_take(const std::array<int, 4>& columns);

}  // namespace tarkel::tools
