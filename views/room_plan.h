#pragma once
#include "foundation/ordered_map.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

// The plan of the measurement room that the ambisonics window shows: where the room's walls stand
// and where the talker, the mouth simulator, the four loudspeakers and the listening point are.
// The room scene and the window read these; nothing changes them.
//
// Scene coordinates, in metres: x across the room's width (0 at the plan's north wall), y up from
// the floor, z along its length (0 at the plan's east wall, the talker's side). A floor point is
// (x, z). The talker faces +z; a recording's front (azimuth 0) is -z, its left -x. Angles of the
// plan are in radians. Qt-free, so the build's table and demo-take writer reads the same plan.
namespace tarkel::views::room {

/// A floor point (x, z) in metres.
struct FloorPoint {
    double x;
    double z;
};

/// A scene point (x, y, z) in metres, in single precision as the scene's own vectors hold it.
struct ScenePoint {
    float x;
    float y;
    float z;
};

/// Degrees as radians and radians as degrees, rounded as the plan's own figures are (times pi/180,
/// times 180/pi).
constexpr double radians(double deg) { return deg * (std::numbers::pi / 180.0); }
constexpr double degrees(double rad) { return rad * (180.0 / std::numbers::pi); }

inline constexpr double ROOM_W = 2.81;  // inside width, the extent of x
inline constexpr double ROOM_L = 4.88;  // inside length, the extent of z
inline constexpr double ROOM_H = 2.7;   // floor (y = 0) to ceiling
/// The one cut-off corner is x = ROOM_W, z = 0: its wall, at 45°, meets each of the two walls
/// CHAMFER from the corner.
inline constexpr double CHAMFER = 0.5;

/// Where the two loudspeaker diagonals cross; the talker stands there.
inline constexpr FloorPoint CROSSING{1.33, 2.35};
inline constexpr FloorPoint TALKER_POS = CROSSING;
/// Each loudspeaker's floor distance from CROSSING, and the angle of its diagonal to the z axis.
inline constexpr double SPEAKER_DISTANCE = 1.6;
inline constexpr double SPEAKER_ANGLE = radians(32.0);

/// The talker's mouth: its height, how far it lies below the ear axis and in front (+z) of the
/// talker's centre.
inline constexpr double MOUTH_HEIGHT = 1.1;
inline constexpr double MOUTH_DROP = 0.055;
inline constexpr double MOUTH_FRONT = 0.0715;
inline constexpr double EAR_HEIGHT = MOUTH_HEIGHT + MOUTH_DROP;  // 1.155
/// The mouth simulator's lip plane lies this far from CROSSING towards +z.
inline constexpr double ARTIFICIAL_MOUTH_DISTANCE = 0.4;
/// The elevations at which the listening point sees the talker's mouth and the mouth simulator's
/// opening (below the horizontal).
inline constexpr double MOUTH_ELEVATION = radians(10.0);
inline constexpr double ARTIFICIAL_MOUTH_ELEVATION = radians(-11.0);
inline constexpr double MOUTH_Z = CROSSING.z + MOUTH_FRONT;             // 2.4215
inline constexpr double MS_Z = CROSSING.z + ARTIFICIAL_MOUTH_DISTANCE;  // 2.75

/// The listening point, where the recording array stood and the window's camera stands: on the
/// talker's axis midway between the two mouths, low enough that the talker's mouth is seen
/// MOUTH_ELEVATION above the horizontal. Single precision, (1.33000004, 1.07103825, 2.58575010);
/// every reader works with these values.
inline const ScenePoint LISTENER{static_cast<float>(CROSSING.x),
                                 static_cast<float>(MOUTH_HEIGHT - ((MS_Z - MOUTH_Z) / 2) * std::tan(MOUTH_ELEVATION)),
                                 static_cast<float>((MOUTH_Z + MS_Z) / 2)};

/// A loudspeaker cabinet's width, height and depth.
inline constexpr std::array<double, 3> SPEAKER_SIZE{0.224, 0.361, 0.282};
/// The cabinet's centre above the floor (its underside at 0.83), and the heights of the woofer's and
/// the tweeter's centres above the cabinet's centre (the tweeter's 1.1 above the floor).
inline constexpr double SPEAKER_HEIGHT = 1.0105;
inline constexpr double WOOFER_Y = -SPEAKER_SIZE[1] / 2 + 0.115;
inline constexpr double TWEETER_Y = -SPEAKER_SIZE[1] / 2 + 0.27;

/// The talker's head-and-shoulder unit without its torso box: width, height, depth.
inline constexpr std::array<double, 3> HMS_UNIT{0.46, 0.4, 0.21};
/// The talker's torso box: width, height, depth.
inline constexpr std::array<double, 3> TORSO_BOX{0.398, 0.397, 0.357};
inline constexpr double HMS_ON_TORSO_H = 0.79;  // bottom of the torso box to the top of the head

inline constexpr double MOUTH_SIM_DIAMETER = 0.104;  // the mouth simulator's cylindrical housing
inline constexpr double MOUTH_SIM_LENGTH = 0.104;
inline constexpr double MOUTH_SIM_OPENING = 0.02;  // diameter of its opening
inline constexpr double MOUTH_SIM_LIP = 0.006;     // thickness of its lip ring along the axis

/// The signs of a loudspeaker's x and z offsets from CROSSING.
struct SpeakerSigns {
    std::string_view name;
    int sx;
    int sz;
};

/// The four loudspeakers, in the order they are built and their markers listed. Front is +z and
/// left -x, the plan's own signs.
inline constexpr std::array<SpeakerSigns, 4> SPEAKERS{{
    {"front_left", -1, 1},
    {"front_right", 1, 1},
    {"rear_left", -1, -1},
    {"rear_right", 1, -1},
}};

inline constexpr int STAR_POINTS = 5;       // points of a source marker's star
inline constexpr double STAR_INNER = 0.42;  // its inner corners' radius, outer radius 1

/// The centre of the mouth simulator's lip plane (x, y, z), from LISTENER's single-precision
/// components: (1.33, 1.0391113004, 2.75).
[[nodiscard]] inline std::array<double, 3> artificial_mouth_position() {
    const double y = double{LISTENER.y} + (MS_Z - double{LISTENER.z}) * std::tan(ARTIFICIAL_MOUTH_ELEVATION);
    return {CROSSING.x, y, MS_Z};
}

/// Each loudspeaker's floor point, by name in the order of SPEAKERS: SPEAKER_DISTANCE from
/// CROSSING along its diagonal. A new map on every call.
[[nodiscard]] inline foundation::OrderedMap<std::string, FloorPoint> speaker_positions() {
    const double dx = SPEAKER_DISTANCE * std::sin(SPEAKER_ANGLE);
    const double dz = SPEAKER_DISTANCE * std::cos(SPEAKER_ANGLE);
    foundation::OrderedMap<std::string, FloorPoint> positions;
    for (const SpeakerSigns& speaker : SPEAKERS)
        positions.set(std::string(speaker.name), {CROSSING.x + speaker.sx * dx, CROSSING.z + speaker.sz * dz});
    return positions;
}

}  // namespace tarkel::views::room
