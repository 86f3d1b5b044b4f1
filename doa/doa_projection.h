#pragma once
#include <optional>
#include <string_view>

// The arithmetic between a DoA direction and what people read or paste of it: the angle readout
// of a direction and the direction text "(x, y, z)" that the DoA window copies for kit settings
// and hand-made label files. Directions are in the array frame: +x right, +y up, +z ahead (toward
// the scene); only their orientation counts, never their length.
//
//     if (auto d = parse_direction("(0.1234, -0.0500, 0.9910)")) {
//         const DirectionAngles a = azimuth_elevation(d->x, d->y, d->z);  // a.azimuth_deg, a.elevation_deg
//     }
//
// Pure functions: any thread may call them at any time. Qt-free.
namespace tarkel::doa {

/// A direction in the array frame, of any length.
struct Direction {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const Direction&, const Direction&) = default;
};

/// A direction's angles in degrees, unrounded.
struct DirectionAngles {
    double azimuth_deg = 0.0;    ///< -180 to 180; 0 straight ahead, +90 toward +x
    double elevation_deg = 0.0;  ///< -90 (straight down) to 90 (straight up)
    friend bool operator==(const DirectionAngles&, const DirectionAngles&) = default;
};

/// The angles of (x, y, z): azimuth atan2(x, z), or 0 when x and z are both zero (of either sign),
/// elevation atan2(y, hypot(x, z)). So (0, 0, 1) gives (0, 0) and (1, 1, 0) gives (90, 45).
[[nodiscard]] DirectionAngles azimuth_elevation(double x, double y, double z);

/// The direction a text writes, or none when it is not exactly three numbers. The text may stand
/// between blanks, and between any number and mix of ( ) [ ] at either end; the numbers are
/// separated by commas, white space or both, and read as foundation::parse_real reads a number
/// (so "nan" and "inf" are numbers). Never throws for a text.
[[nodiscard]] std::optional<Direction> parse_direction(std::string_view text);

}  // namespace tarkel::doa
