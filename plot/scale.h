#pragma once
#include "plot/figure.h"  // Range, Scale, TickLevel held by value

#include <optional>
#include <string>
#include <vector>

// Mapping between an axis's data values and pixels, and the ticks an axis shows when none are
// given. Labels are built with foundation's %g form, never through the C locale: a German desktop
// shows "0.5", as every other text the program writes.
namespace tarkel::plot {

/// Maps one axis's visible range onto a run of pixels, both ways. `pixel_at_lo` and
/// `pixel_at_hi` may run either way (a y axis usually has its low end at the bottom, the larger
/// pixel coordinate). On a log10 axis equal ratios take equal pixel distances.
class ScaleMap {
public:
    /// Throws FigureError for a range a scale cannot show (see Axis::set_range) or equal pixels.
    ScaleMap(Scale scale, Range range, double pixel_at_lo, double pixel_at_hi);

    [[nodiscard]] double to_pixel(double value) const;
    [[nodiscard]] double to_data(double pixel) const;
    /// The size of one pixel in data units at `value` (on a linear axis the same everywhere).
    [[nodiscard]] double pixel_size(double value) const;

    [[nodiscard]] Scale scale() const { return scale_; }
    [[nodiscard]] Range range() const { return range_; }

private:
    [[nodiscard]] double forward(double value) const;
    [[nodiscard]] double inverse(double unit) const;

    Scale scale_;
    Range range_;
    double pixel_lo_;
    double pixels_per_unit_;
    double unit_lo_;
};

/// The ticks of an automatic axis over `range`: [major, minor]. On a linear axis the major step
/// is the smallest of 1, 2 or 5 times a power of ten that keeps at most `max_major` ticks inside
/// the range; minor ticks split each step in five (in four for a step of 2). On a log10 axis the
/// major ticks are the decades inside the range (every n-th decade when there are more than
/// `max_major`), the minor ticks 2 .. 9 times each decade; over one or two decades the 2 and 5
/// times ticks are labelled major ticks too when they fit `max_major`; a range that holds no decade gets
/// linear ticks. Major ticks carry labels (tick_label), minor ticks "". Throws FigureError for a
/// range the scale cannot show or a `max_major` below 2.
[[nodiscard]] std::vector<TickLevel> auto_ticks(Scale scale, Range range, int max_major = 7);

/// The label of a tick at `value` on an axis whose ticks are `step` apart: the %g form with just
/// enough digits to tell neighbouring ticks apart ("0.05", "2", "-0.5", "1000"), "0" for a value
/// within a millionth of a step of zero.
[[nodiscard]] std::string tick_label(double value, double step);

/// The range an axis shows: its explicit ends, the missing ones taken from `data` (the extent of
/// what its panel draws, if anything) widened by the axis's margin, then limited. Without data,
/// 0 to 1 (1 to 10 on a log axis); data of no width is widened to a width of 1 about its value
/// (on a log axis to a decade).
[[nodiscard]] Range view_range(const Axis& axis, std::optional<Range> data);

}  // namespace tarkel::plot
