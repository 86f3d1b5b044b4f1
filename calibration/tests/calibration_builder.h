#pragma once
#include "calibration/dod_calib.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The calibration records tests build: one that passes every consistency check but whose values
// do not matter beyond being known, and seeded random ones for round trips.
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

/// Which bit patterns random_calibration draws for the float arrays.
enum class RandomFloats {
    any_bits,  ///< every pattern, NaNs and infinities included
    finite,    ///< every finite pattern (a NaN's or an infinity's exponent is changed)
};

/// A float of random bits, of the patterns `floats` names.
inline float random_float(std::mt19937& rng, RandomFloats floats) {
    std::uint32_t bits = static_cast<std::uint32_t>(rng());
    if (floats == RandomFloats::finite && (bits >> 23 & 0xFF) == 0xFF) bits ^= 0x40000000u;
    return std::bit_cast<float>(bits);
}

/// `n` random_float values.
inline FloatArray random_floats(std::mt19937& rng, RandomFloats floats, std::size_t n) {
    std::vector<float> values(n);
    for (float& x : values) x = random_float(rng, floats);
    return FloatArray(values);
}

/// A record that passes the consistency checks, every optional part present or absent at random:
/// 1 to 8 capsules, 33, 65 or 129 bins, names with quotes, backslashes, line breaks and non-ASCII
/// text. Tuning values and wind levels are always finite.
inline Calibration random_calibration(std::mt19937& rng, RandomFloats floats) {
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto finite_float = [&] { return random_float(rng, RandomFloats::finite); };
    auto array = [&](std::size_t n) { return random_floats(rng, floats, n); };
    auto maybe = [&](std::size_t n) { return uniform(0, 1) ? std::optional<FloatArray>(array(n)) : std::nullopt; };
    const std::vector<std::string> names{"Desk Array 2", "a\"b\\c", "multi\nline\n", "caf\xc3\xa9 */", ""};

    Calibration cal;
    const auto m = static_cast<std::size_t>(uniform(1, 8));
    const std::size_t f = (std::size_t{32} << uniform(0, 2)) + 1;
    cal.name = names[static_cast<std::size_t>(uniform(0, 4))];
    if (uniform(0, 1)) cal.description = names[static_cast<std::size_t>(uniform(0, 4))];
    for (std::size_t i = 0; i < m; ++i) cal.channels.push_back(uniform(0, 14));
    cal.block_size = static_cast<std::int64_t>(f - 1);
    cal.sample_rate = uniform(1, 1 << 30);
    cal.nb_take_channels = uniform(0, 255);
    cal.ref_channel = uniform(0, static_cast<int>(m) - 1);
    if (uniform(0, 1)) cal.omni_channel = uniform(0, static_cast<int>(m) - 1);
    cal.w = array(f * m * 2);
    cal.d = array(f * m * 2);
    cal.nb = array(f);
    cal.eq = maybe(f);
    cal.kappa = maybe(f);
    cal.phi_prior = maybe(f * m * m * 2);
    cal.gate_thresholds = maybe(4);
    for (const char* key : {"talker_level_db", "stat_nr", "dyn_post", "gain_db", "speech_band_db"}) {
        if (uniform(0, 1)) cal.tuning[key] = finite_float();
    }
    // A speech floor at or below SPEECH_FLOOR_OFF_DB is written as "off": one level of each kind.
    if (uniform(0, 1)) cal.tuning["speech_floor_db"] = uniform(0, 1) ? -75.0 : 12.5;
    if (uniform(0, 1)) cal.wind = Wind{finite_float(), finite_float(), maybe(m), maybe(m)};
    if (uniform(0, 1)) {
        Front front;
        front.omni_channel = uniform(0, static_cast<int>(m) - 1);
        const auto g = static_cast<std::size_t>(uniform(0, static_cast<int>(m)));
        for (std::size_t i = 0; i < g; ++i) front.gradients.push_back(uniform(0, static_cast<int>(m) - 1));
        front.sign = array(g);
        if (g && uniform(0, 1)) front.lobe = array(g);
        cal.front = front;
    }
    return cal;
}

}  // namespace tarkel::calibration::testing
