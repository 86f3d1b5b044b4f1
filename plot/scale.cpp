#include "plot/scale.h"

#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tarkel::plot {
namespace {

using foundation::format_g;

void check_range(Scale scale, Range range) {
    // Finite ends can still be too far apart for a double to hold the span (-1e308 .. 1e308).
    if (!std::isfinite(range.lo) || !std::isfinite(range.hi) || !(range.lo < range.hi) ||
        !std::isfinite(range.span())) {
        throw FigureError("range " + format_g(range.lo) + " to " + format_g(range.hi) + " cannot be drawn");
    }
    if (scale == Scale::log10 && range.lo <= 0.0) {
        throw FigureError("range " + format_g(range.lo) + " to " + format_g(range.hi) +
                          " cannot be drawn on a log axis");
    }
}

// 10^exponent exactly where a double holds it, so that k * step lands on round values.
double power_of_ten(int exponent) { return std::pow(10.0, exponent); }

// k * mantissa * 10^exponent with one rounding: for negative exponents dividing by the exact
// power of ten gives 0.03 rather than 3 * 0.01 = 0.030000000000000002.
double tick_value(long long k, int mantissa, int exponent) {
    const double count = static_cast<double>(k * mantissa);
    return exponent < 0 ? count / power_of_ten(-exponent) : count * power_of_ten(exponent);
}

struct Step {
    int mantissa;
    int exponent;
    [[nodiscard]] double value() const { return tick_value(1, mantissa, exponent); }
};

// Up to 2^53 every multiple k of a step is a distinct double and k * mantissa fits a long long.
constexpr double MOST_EXACT_MULTIPLES = 9007199254740992.0;

// Ticks k * step for every k whose tick lies inside the range (with a hair of tolerance, so that
// an end that is itself a multiple of the step keeps its tick). None for a step too fine for the
// range's magnitude (a view zoomed in to a few ulps of its values) or one that underflows to 0.
std::optional<TickLevel> linear_level(Range range, Step step, bool labelled, double label_step) {
    const double size = step.value();
    if (!(size > 0.0) || std::max(std::abs(range.lo), std::abs(range.hi)) / size > MOST_EXACT_MULTIPLES) {
        return std::nullopt;
    }
    const double slack = size * 1e-9;
    const auto first = static_cast<long long>(std::ceil((range.lo - slack) / size));
    const auto last = static_cast<long long>(std::floor((range.hi + slack) / size));
    TickLevel level;
    for (long long k = first; k <= last; ++k) {
        const double at = tick_value(k, step.mantissa, step.exponent);
        level.push_back({at, labelled ? tick_label(at, label_step) : std::string()});
    }
    return level;
}

std::vector<TickLevel> linear_ticks(Range range, int max_major) {
    const double span = range.span();
    // The smallest 1-2-5 step that keeps the count down and its multiples exact, searched upwards
    // from a decade below span / max_major (which is always small enough to start from; a span
    // too small to divide starts from the smallest double). A step of 10^308 always ends the
    // search: a finite span holds at most two of its multiples.
    const double share = std::max(span / max_major, std::numeric_limits<double>::denorm_min());
    int exponent = static_cast<int>(std::floor(std::log10(share))) - 1;
    for (;; ++exponent) {
        for (int mantissa : {1, 2, 5}) {
            const Step step{mantissa, exponent};
            std::optional<TickLevel> major = linear_level(range, step, true, step.value());
            if (!major || static_cast<int>(major->size()) > max_major) continue;
            const Step minor_step = mantissa == 2 ? Step{5, exponent - 1} : Step{mantissa * 2, exponent - 1};
            TickLevel minor;
            for (Tick& tick : linear_level(range, minor_step, false, 0.0).value_or(TickLevel{})) {
                const bool on_major = std::any_of(major->begin(), major->end(), [&](const Tick& m) {
                    return std::abs(m.position - tick.position) <= minor_step.value() * 1e-6;
                });
                if (!on_major) minor.push_back(std::move(tick));
            }
            return {std::move(*major), std::move(minor)};
        }
    }
}

std::vector<TickLevel> log_ticks(Range range, int max_major) {
    const double slack = 1e-9;
    const int first = static_cast<int>(std::ceil(std::log10(range.lo) - slack));
    const int last = static_cast<int>(std::floor(std::log10(range.hi) + slack));
    if (first > last) return linear_ticks(range, max_major);
    const int decades = last - first + 1;
    const int every = (decades + max_major - 1) / max_major;
    const auto inside = [&](double at) { return at >= range.lo * (1 - slack) && at <= range.hi * (1 + slack); };
    // One or two decades alone do not tell where the rest of the axis lies: their 2 and 5 ticks
    // are labelled as well, while that still fits the room.
    bool label_2_and_5 = false;
    if (decades <= 2) {
        int labelled = 0;
        for (int e = first - 1; e <= last; ++e)
            for (int n : {1, 2, 5}) labelled += inside(tick_value(n, 1, e)) ? 1 : 0;
        label_2_and_5 = labelled <= max_major;
    }
    TickLevel major;
    TickLevel minor;
    for (int e = first - 1; e <= last; ++e) {
        const double decade = power_of_ten(e);
        if (e >= first && (e - first) % every == 0) major.push_back({decade, tick_label(decade, decade)});
        if (every > 1) continue;  // sub-decade ticks would crowd an axis that skips decades
        for (int n = 2; n <= 9; ++n) {
            const double at = tick_value(n, 1, e);
            if (!inside(at)) continue;
            if (label_2_and_5 && (n == 2 || n == 5)) {
                major.push_back({at, tick_label(at, decade)});
            } else {
                minor.push_back({at, ""});
            }
        }
    }
    std::sort(major.begin(), major.end(), [](const Tick& a, const Tick& b) { return a.position < b.position; });
    return {std::move(major), std::move(minor)};
}

}  // namespace

ScaleMap::ScaleMap(Scale scale, Range range, double pixel_at_lo, double pixel_at_hi)
    : scale_(scale), range_(range), pixel_lo_(pixel_at_lo), pixels_per_unit_(0.0), unit_lo_(0.0) {
    check_range(scale, range);
    if (!std::isfinite(pixel_at_lo) || !std::isfinite(pixel_at_hi) || pixel_at_lo == pixel_at_hi) {
        throw FigureError("an axis needs a length of at least part of a pixel");
    }
    unit_lo_ = forward(range.lo);
    pixels_per_unit_ = (pixel_at_hi - pixel_at_lo) / (forward(range.hi) - unit_lo_);
}

double ScaleMap::forward(double value) const { return scale_ == Scale::log10 ? std::log10(value) : value; }
double ScaleMap::inverse(double unit) const { return scale_ == Scale::log10 ? std::pow(10.0, unit) : unit; }

double ScaleMap::to_pixel(double value) const { return pixel_lo_ + (forward(value) - unit_lo_) * pixels_per_unit_; }

double ScaleMap::to_data(double pixel) const { return inverse(unit_lo_ + (pixel - pixel_lo_) / pixels_per_unit_); }

double ScaleMap::pixel_size(double value) const {
    const double units = 1.0 / std::abs(pixels_per_unit_);
    if (scale_ == Scale::linear) return units;
    return value * (std::pow(10.0, units) - 1.0);
}

std::vector<TickLevel> auto_ticks(Scale scale, Range range, int max_major) {
    check_range(scale, range);
    if (max_major < 2) throw FigureError("an axis needs room for at least 2 ticks, got " + std::to_string(max_major));
    return scale == Scale::log10 ? log_ticks(range, max_major) : linear_ticks(range, max_major);
}

std::string tick_label(double value, double step) {
    if (std::abs(value) <= std::abs(step) * 1e-6) return "0";
    // Decimals the step needs (a 1-2-5 step of 10^e needs -e of them), plus the value's own
    // integer digits, as significant digits of %g.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(std::abs(step)) + 1e-9)));
    const int magnitude = static_cast<int>(std::floor(std::log10(std::abs(value)) + 1e-9));
    const int digits = std::clamp(magnitude + 1 + decimals, 1, 17);
    return format_g(value, digits);
}

Range view_range(const Axis& axis, std::optional<Range> data) {
    const bool log = axis.scale() == Scale::log10;
    // Work in the axis's own units (log10 of the values on a log axis), where the margin applies.
    auto unit = [log](double v) { return log ? std::log10(v) : v; };
    auto value = [log](double u) { return log ? std::pow(10.0, u) : u; };
    Range units{0.0, 1.0};  // no data: 0 to 1, or 1 to 10 on a log axis
    if (data) {
        units = {unit(data->lo), unit(data->hi)};
        if (!(units.lo < units.hi)) units = {units.lo - 0.5, units.lo + 0.5};
        const double pad = units.span() * axis.auto_margin();
        units = {units.lo - pad, units.hi + pad};
    }
    Range range{value(units.lo), value(units.hi)};
    if (axis.explicit_low()) range.lo = *axis.explicit_low();
    if (axis.explicit_high()) range.hi = *axis.explicit_high();
    if (!(range.lo < range.hi)) {
        // One fixed end beyond all the data: keep that end and show one unit beside it.
        if (axis.explicit_low()) {
            range.hi = value(unit(range.lo) + 1.0);
        } else {
            range.lo = value(unit(range.hi) - 1.0);
        }
    }
    return limited(range, axis.limits());
}

}  // namespace tarkel::plot
