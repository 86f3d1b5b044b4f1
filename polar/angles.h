#pragma once
#include "signal/invalid_argument.h"  // thrown by the declarations below
#include "signal/nd_array.h"          // NdArray taken and returned

#include <cstddef>
#include <span>
#include <string>
#include <tuple>
#include <vector>

// The angle bookkeeping of a polar run: azimuths in degrees, per-angle arrays indexed by angle on
// their first axis in the order of the angle list they go with. Pure functions, any thread.
namespace tarkel::polar {

/// x mod m with the sign of m (m > 0): in [0, m), +0 for an exact zero remainder.
[[nodiscard]] double floored_mod(double x, double m);

/// How far apart two azimuths are around the circle, 0 to 180 degrees; NaN for a NaN or an infinity.
[[nodiscard]] double circular_angle_distance(double angle, double target);

/// The measured angles nearest 0, 90, 180 and 270 degrees, in that order of targets, each once,
/// as given (not rolled); a tie goes to the angle first in the list. Throws InvalidArgument "no angles".
[[nodiscard]] std::vector<double> select_calibration_angles(std::span<const double> angles);

/// The drawing order of a polar curve: the angles rolled into [-180, 180) and sorted ascending,
/// NaN last, equal ones in measurement order; `order` names the measurement index of each.
struct CircleOrder {
    /// The A sorted angles and, closing the circle, the first plus 360.
    std::vector<double> angles;
    std::vector<std::size_t> order;
};
/// Throws InvalidArgument "no angles".
[[nodiscard]] CircleOrder circle_order(std::span<const double> angles);

/// The rows of `array` in `circle`'s order, then its first row again: A + 1 rows, the other axes
/// and the element type unchanged. Throws InvalidArgument for an array with fewer rows than angles.
template <class T>
[[nodiscard]] signal::NdArray<T> close_rows(const signal::NdArray<T>& array, const CircleOrder& circle) {
    const std::size_t a = circle.order.size();
    if (array.dim(0) < a)
        throw signal::InvalidArgument("an array of " + std::to_string(array.dim(0)) + " rows for " + std::to_string(a) +
                                      " angles");
    const std::size_t row_size = array.size() / array.dim(0);
    const signal::Shape shape = array.shape().with(0, a + 1);
    std::vector<T> values;
    values.reserve((a + 1) * row_size);
    const auto copy_row = [&](std::size_t r) {
        const auto begin = array.values().begin() + static_cast<std::ptrdiff_t>(r * row_size);
        values.insert(values.end(), begin, begin + static_cast<std::ptrdiff_t>(row_size));
    };
    for (std::size_t r : circle.order) copy_row(r);
    copy_row(circle.order.front());
    return signal::NdArray<T>(shape, std::move(values));
}

/// The closed angles (float64 [A + 1]) and every array closed alike, in the order given.
template <class... T>
[[nodiscard]] std::tuple<signal::NdArray<double>, signal::NdArray<T>...> close_circle(
    std::span<const double> angles, const signal::NdArray<T>&... arrays) {
    const CircleOrder circle = circle_order(angles);
    return {signal::NdArray<double>::vector(circle.angles), close_rows(arrays, circle)...};
}

}  // namespace tarkel::polar
