#pragma once
#include "polar/compute.h"
#include "polar/polar_records.h"
#include "polar/tests/plane_waves.h"

#include "foundation/tests/test_support.h"
#include "kits/kit_registry_adapters.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// What the polar run's tests build: turntable measurements written in the test, requests over
// them, drives of the test's own that count their calls, and speech clips.
namespace tarkel::polar::testing {

using signal::NdArray;
using signal::Shape;

/// Deltas at tap `delay` of `taps`, of amplitude gain(channel, θ in radians) for every named
/// channel at every angle; with `noise` each capsule's self-noise is white at that density
/// (units²/Hz, on a 50 Hz grid up to half the rate).
inline Measurement deltas(std::int64_t fs, const std::vector<double>& angles, std::vector<std::string> names,
                          const std::function<double(std::size_t, double)>& gain,
                          std::optional<double> noise = std::nullopt, std::size_t taps = 32, std::size_t delay = 8) {
    Measurement m;
    m.id = 5;
    m.angles = NdArray<double>::vector(angles);
    m.channels = std::move(names);
    m.sample_rate = fs;
    const std::size_t channels = m.channels.size();
    m.ir = NdArray<float>(Shape{angles.size(), channels, taps});
    for (std::size_t a = 0; a < angles.size(); ++a)
        for (std::size_t c = 0; c < channels; ++c)
            m.ir(a, c, delay) = static_cast<float>(gain(c, angles[a] * std::numbers::pi / 180.0));
    if (noise) {
        const double spacing = 50.0;
        const auto columns = static_cast<std::size_t>(static_cast<double>(fs) / 2.0 / spacing) + 1;
        m.noise_psd = NdArray<float>::full(Shape{channels, columns}, static_cast<float>(*noise));
        m.frequency_spacing = spacing;
    }
    return m;
}

/// First-order capsules W, X and Y: a delta of amplitude s, s cos θ and s sin θ at every angle θ.
inline Measurement first_order(std::int64_t fs, const std::vector<double>& angles, double s,
                               std::optional<double> noise = 1e-10) {
    return deltas(
        fs, angles, {"W", "X", "Y"},
        [s](std::size_t c, double theta) { return c == 0   ? s
                                                  : c == 1 ? s * std::cos(theta)
                                                           : s * std::sin(theta); },
        noise);
}

/// The shipped Tarkel Quad mode `mode`, as the program loads it.
inline kits::KitInterfacePtr shipped_quad(const std::string& mode) {
    for (const kits::KitInterfacePtr& iface : kits::load_bundled_kit_interfaces(false))
        if (iface->category() == "Tarkel Quad" && iface->name() == mode) return iface;
    throw std::runtime_error("no shipped Tarkel Quad mode " + mode);
}

/// A request over `m`'s channels fed in `order` from `cols`, at `out_sr`.
inline PolarRequest request_for(std::vector<std::optional<std::string>> order, std::vector<int> cols, int out_sr,
                                std::string stimulus = "sweep") {
    PolarRequest r;
    r.tarkel = "Test Kit";
    r.mode = "Test Mode";
    r.cols = std::move(cols);
    r.out_sr = out_sr;
    r.entry.tarkel = r.tarkel;
    r.entry.measurement_id = 5;
    r.entry.binary_input_order = std::move(order);
    r.stimulus = std::move(stimulus);
    r.title = "Test Kit · Test Mode";
    return r;
}

/// The usual request over W, X and Y in columns 0, 1 and 2.
inline PolarRequest wxy_request(int out_sr, std::string stimulus = "sweep") {
    return request_for({"W", "X", "Y"}, {0, 1, 2}, out_sr, std::move(stimulus));
}

/// One output: the columns of the input weighted and summed in float32.
inline signal::AudioBuffer weighted_sum(signal::AudioView in, const std::vector<float>& weights) {
    std::vector<float> out(in.frames());
    const float* x = in.data();
    for (std::size_t f = 0; f < in.frames(); ++f)
        for (std::size_t c = 0; c < weights.size() && c < in.channels(); ++c)
            out[f] += weights[c] * x[f * in.channels() + c];
    return signal::AudioBuffer::matrix(std::move(out), 1);
}

/// A drive of the test's own that counts its calls and hands each call's number (from 0) on.
struct CountingDrive {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    Drive drive;

    explicit CountingDrive(std::function<signal::AudioBuffer(signal::AudioView, int)> body) {
        drive = [calls = calls, body = std::move(body)](signal::AudioView in) { return body(in, (*calls)++); };
    }
    /// The mix of the columns by `weights`, every call.
    static CountingDrive mixing(std::vector<float> weights) {
        return CountingDrive(
            [weights = std::move(weights)](signal::AudioView in, int) { return weighted_sum(in, weights); });
    }
};

/// Writes a speech-like clip of `seconds` at `rate` to `path`: noise in bursts of a fifth of a second
/// every other fifth, so that the clip has loud frames and silent ones.
inline void write_speech(const std::filesystem::path& path, int rate, double seconds,
                         int format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24) {
    std::mt19937 gen(11);
    std::normal_distribution<double> dist(0.0, 0.2);
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const bool burst = (i / static_cast<std::size_t>(rate / 5)) % 2 == 0;
        x[i] = burst ? std::clamp(dist(gen), -0.9, 0.9) : 0.0;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write " + path.string());
    sf_write_double(file, x.data(), static_cast<sf_count_t>(n));
    sf_close(file);
}

}  // namespace tarkel::polar::testing
