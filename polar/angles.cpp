/*
 * Places azimuths on one turn of the circle and derives the probe angles and the drawing order of
 * a polar curve from that. Both the distance and the roll into [-180, 180) go through
 * floored_mod(), so 350 and -10 count as one direction. An empty angle list throws before any
 * element is read.
 */
#include "polar/angles.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarkel::polar {

double floored_mod(double x, double m) {
    double r = std::fmod(x, m);
    if (r < 0.0) r += m;
    // fmod(-360, 360) is -0.0, which is not below zero; this turns it into +0.
    return r == 0.0 ? 0.0 : r;
}

double circular_angle_distance(double angle, double target) {
    // For 350 against 0, 530 mod 360 is 170, which is 10 away from 180.
    const double r = floored_mod(angle - target + 180.0, 360.0);
    return std::abs(r - 180.0);
}

std::vector<double> select_calibration_angles(std::span<const double> angles) {
    if (angles.empty()) throw signal::InvalidArgument("no angles");
    std::vector<double> chosen;
    for (const double target : {0.0, 90.0, 180.0, 270.0}) {
        std::size_t best = 0;
        double best_distance = circular_angle_distance(angles[0], target);
        for (std::size_t i = 1; i < angles.size(); ++i) {
            const double d = circular_angle_distance(angles[i], target);
            if (d < best_distance) {
                best = i;
                best_distance = d;
            }
        }
        if (std::find(chosen.begin(), chosen.end(), angles[best]) == chosen.end()) chosen.push_back(angles[best]);
    }
    return chosen;
}

CircleOrder circle_order(std::span<const double> angles) {
    if (angles.empty()) throw signal::InvalidArgument("no angles");
    std::vector<double> rolled(angles.size());
    std::transform(angles.begin(), angles.end(), rolled.begin(),
                   [](double x) { return floored_mod(x + 180.0, 360.0) - 180.0; });
    CircleOrder circle;
    circle.order.resize(angles.size());
    std::iota(circle.order.begin(), circle.order.end(), std::size_t{0});
    // Stable with NaN last: a strict weak order even with NaN, and angles that roll to one value
    // keep their measurement order.
    std::stable_sort(circle.order.begin(), circle.order.end(), [&](std::size_t a, std::size_t b) {
        return !std::isnan(rolled[a]) && (std::isnan(rolled[b]) || rolled[a] < rolled[b]);
    });
    for (std::size_t i : circle.order) circle.angles.push_back(rolled[i]);
    // Angles 0, 90, 180, 270 give -180, -90, 0, 90, then 180, while `order` keeps four entries.
    circle.angles.push_back(rolled[circle.order.front()] + 360.0);
    return circle;
}

}  // namespace tarkel::polar
