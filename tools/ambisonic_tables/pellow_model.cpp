#include "pellow_model.h"

#include "demo_sources.h"
#include "views/room_plan.h"
#include "vmblock/tarkels/pellow_capsules.h"

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace tarkel::tools {
namespace {

namespace room = views::room;

// The loudspeakers take the middle of the take in turn, each for a quarter of it, under the talker.
constexpr double DISTRACTOR_START_S = 15.0;
constexpr double SPEAKER_TURN_S = 7.5;
constexpr double MOUTH_START_S = 45.0;
// Source levels against the talker: the loudspeakers and the mouth simulator play quieter, so the
// talker stays the take's loudest and most frequent direction.
constexpr double SPEAKER_LEVEL = 0.5;
constexpr double MOUTH_LEVEL = 0.7;
// RMS of the noise on every capsule: 60 dB below the talker's RMS of about 0.1.
constexpr double NOISE_RMS = 1e-4;

// The direction of a room point as seen from the listening point: the room's front is -z and its
// left -x.
Direction seen_from_listener(double x, double y, double z) {
    const double front = double{room::LISTENER.z} - z;
    const double left = double{room::LISTENER.x} - x;
    const double up = y - double{room::LISTENER.y};
    return {std::atan2(left, front), std::atan2(up, std::hypot(front, left))};
}

}  // namespace

std::array<double, 4> capsule_gains(Direction from) {
    std::array<double, 4> gains{};
    pellow_capsule_gains(std::cos(from.elevation) * std::cos(from.azimuth),
                         std::cos(from.elevation) * std::sin(from.azimuth), std::sin(from.elevation), gains.data());
    return gains;
}

double nominal_gain(const std::string& out, const std::string& in) {
    // The model's B-format with the dipoles at half of W, in the tables' labels: X is the right
    // dipole (the left one turned), Y the front one.
    static constexpr std::array<const char*, 4> CAPSULES{"W", "L", "R", "Z"};
    const auto at = std::find(CAPSULES.begin(), CAPSULES.end(), in);
    if (at == CAPSULES.end()) return 0.0;
    const auto c = static_cast<std::size_t>(at - CAPSULES.begin());
    if (out == "W") return pellow_bformat_rows[0][c];
    if (out == "X") return -0.5 * pellow_bformat_rows[2][c];
    if (out == "Y") return 0.5 * pellow_bformat_rows[1][c];
    if (out == "Z") return 0.5 * pellow_bformat_rows[3][c];
    return 0.0;
}

std::vector<RoomSource> room_sources() {
    std::vector<RoomSource> sources;
    sources.push_back({"hats", seen_from_listener(room::CROSSING.x, room::MOUTH_HEIGHT, room::MOUTH_Z)});
    // Heard from the tweeter's height.
    const double speaker_y = room::SPEAKER_HEIGHT + room::TWEETER_Y;
    const auto speakers = room::speaker_positions();
    for (const auto& [name, xz] : speakers.items())
        sources.push_back({name, seen_from_listener(xz.x, speaker_y, xz.z)});
    const auto [x, y, z] = room::artificial_mouth_position();
    sources.push_back({"artificial_mouth", seen_from_listener(x, y, z)});
    return sources;
}

std::vector<TakeLabel> demo_sections() {
    return {{0.0, DISTRACTOR_START_S, "Talker alone"},
            {DISTRACTOR_START_S, MOUTH_START_S, "360 Distractor"},
            {MOUTH_START_S, DEMO_SECONDS, "Mouth simulator"}};
}

std::vector<TakeLabel> demo_transcript() {
    std::vector<TakeLabel> rows{{0.0, MOUTH_START_S, "hats: this is the talker speaking in the middle of the room"}};
    double start = DISTRACTOR_START_S;
    for (const room::SpeakerSigns& speaker : room::SPEAKERS) {
        rows.push_back({start, start + SPEAKER_TURN_S, std::string(speaker.name)});
        start += SPEAKER_TURN_S;
    }
    rows.push_back({MOUTH_START_S, DEMO_SECONDS, "artificial_mouth"});
    return rows;
}

std::vector<float> demo_take(const std::array<int, 4>& columns) {
    const std::vector<RoomSource> sources = room_sources();
    const std::vector<TakeLabel> spans = demo_transcript();
    std::vector<std::array<double, 4>> gains;
    for (const RoomSource& source : sources) gains.push_back(capsule_gains(source.from));
    const auto frames = static_cast<std::size_t>(std::llround(DEMO_SECONDS * DEMO_RATE));
    std::vector<float> out(frames * 4, 0.0f);
    std::uint32_t state[4] = {11u, 12u, 13u, 14u};
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / DEMO_RATE;
        std::array<double, 4> capsule{};
        // The transcript's rows in source order: the talker, the four loudspeakers, the mouth.
        for (std::size_t s = 0; s < sources.size(); ++s) {
            const double gate = source_gate(t, spans[s].start_s, spans[s].end_s);
            if (gate == 0.0) continue;
            double v = 0.0;
            if (s == 0)
                v = talker_signal(t);
            else if (s + 1 == sources.size())
                v = MOUTH_LEVEL * talker_signal(t - MOUTH_START_S + 3.1);
            else
                v = SPEAKER_LEVEL * chord_signal(t);
            for (std::size_t k = 0; k < 4; ++k) capsule[k] += gate * v * gains[s][k];
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // Uniform noise of unit variance from a per-capsule linear congruential generator.
            state[k] = state[k] * 1664525u + 1013904223u;
            const double white = (static_cast<double>(state[k] >> 8) / 16777216.0 - 0.5) * std::sqrt(12.0);
            out[n * 4 + static_cast<std::size_t>(columns[k])] = static_cast<float>(capsule[k] + NOISE_RMS * white);
        }
    }
    return out;
}

}  // namespace tarkel::tools
