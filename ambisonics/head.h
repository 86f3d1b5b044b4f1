#pragma once
#include <array>
#include <cstddef>

// The listener's head orientation and the two ways the player forms one: a level head from a yaw,
// and a head re-expressed after turning the field about its vertical (the front offset).
//
// A head is a 3 × 3 matrix, row-major: its rows are the head's front, left and up axes as (F, L, U)
// components of the field's frame (azimuth 0 ahead, positive to the left, elevation positive up,
// radians). Seen from the head, a field vector v has the head-relative components H · v.
namespace tarkel::ambisonics {

/// Nine doubles, row-major; default-constructed it is the identity (a level head facing F).
struct Mat3 {
    std::array<double, 9> values{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

    [[nodiscard]] double operator()(std::size_t row, std::size_t column) const { return values[row * 3 + column]; }
    double& operator()(std::size_t row, std::size_t column) { return values[row * 3 + column]; }
    friend bool operator==(const Mat3&, const Mat3&) = default;
};

/// A level head turned `yaw` radians to the left: rows (c, s, 0), (−s, c, 0), (0, 0, 1).
[[nodiscard]] Mat3 yaw_matrix(double yaw);

/// `head` × yaw_matrix(`angle`): every head axis turned `angle` radians to the left about U, so
/// turn_about_up(yaw_matrix(y), a) equals yaw_matrix(y + a). A new matrix.
[[nodiscard]] Mat3 turn_about_up(const Mat3& head, double angle);

/// `angle` wrapped into [−π, π) by a floor modulo: +π gives −π.
[[nodiscard]] double _wrap(double angle);

}  // namespace tarkel::ambisonics
