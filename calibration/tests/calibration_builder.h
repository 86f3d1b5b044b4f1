#pragma once
#include "calibration/dod_calib.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The calibration record tests build when they need one that passes every consistency check but
// whose values do not matter beyond being known.
//
//     Calibration cal = minimal_calibration("desk", {1, 0}, 16000, constant_fill(0.5f), ramp_fill(0.25f),
//                                           constant_fill(1.0f));
namespace tarkel::calibration::testing {

/// The value of an array at a flat index.
using Fill = std::function<float(std::size_t)>;

/// Every value `value`.
inline Fill constant_fill(float value) {
    return [value](std::size_t) { return value; };
}

/// index * step + start, in float arithmetic; with no start the product alone, so a negative step
/// keeps the sign of its zero at index 0.
inline Fill ramp_fill(float step, float start = 0.0f) {
    return [step, start](std::size_t i) {
        const float product = static_cast<float>(i) * step;
        return start == 0.0f ? product : product + start;
    };
}

/// A block size of 32 (33 frequency bins), `channels` capsules in that order, w and d of
/// 33 x capsules x 2 values (complex) and nb of 33, each array filled by its own function.
inline Calibration minimal_calibration(std::string name, std::vector<std::int64_t> channels, std::int64_t sample_rate,
                                       const Fill& w, const Fill& d, const Fill& nb) {
    constexpr std::size_t bins = 33;
    const auto fill = [](std::size_t n, const Fill& value) {
        std::vector<float> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = value(i);
        return out;
    };
    Calibration cal;
    cal.name = std::move(name);
    cal.block_size = 32;
    cal.sample_rate = sample_rate;
    const std::size_t values = bins * channels.size() * 2;
    cal.channels = std::move(channels);
    cal.w = fill(values, w);
    cal.d = fill(values, d);
    cal.nb = fill(bins, nb);
    return cal;
}

}  // namespace tarkel::calibration::testing
