/*
 * Builds level head matrices, turns a head by multiplying a yaw matrix on its right, and wraps
 * angles, each from its arguments alone.
 */
#include "ambisonics/head.h"

#include <cmath>
#include <numbers>

namespace tarkel::ambisonics {

Mat3 yaw_matrix(double yaw) {
    const double c = std::cos(yaw);
    const double s = std::sin(yaw);
    return Mat3{{c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0}};
}

Mat3 turn_about_up(const Mat3& head, double angle) {
    const Mat3 turn = yaw_matrix(angle);
    Mat3 out;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            out(r, c) = head(r, 0) * turn(0, c) + head(r, 1) * turn(1, c) + head(r, 2) * turn(2, c);
    return out;
}

double _wrap(double angle) {
    constexpr double PI = std::numbers::pi;
    // std::fmod keeps the dividend's sign; the floor modulo lands in [0, 2π).
    double turned = std::fmod(angle + PI, 2.0 * PI);
    if (turned < 0.0) turned += 2.0 * PI;
    // Adding 2π to a tiny negative remainder can round to exactly 2π; without this step the result
    // would be +π, outside the range.
    if (turned >= 2.0 * PI) turned -= 2.0 * PI;
    return turned - PI;
}

}  // namespace tarkel::ambisonics
