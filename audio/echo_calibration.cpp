#include "audio/echo_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>

namespace tarkel::audio {
namespace {

void require_rate(int sr) {
    if (sr <= 0)
        throw EchoCalibrationError("echo calibration needs a positive sample rate, got " + std::to_string(sr) + " Hz");
}

// nearbyint in the default rounding mode sends exact halves to the even neighbour, which the
// counts rely on at odd rates (0.5 x 11025 = 5512.5 gives 5512); std::round would give 5513.
std::int64_t sample_count(double seconds, int sr) {
    require_rate(sr);
    return static_cast<std::int64_t>(std::nearbyint(seconds * static_cast<double>(sr)));
}

// The sweep's top, which is also the top of the measurement band: above it the sweep has no energy.
double band_top_hz(int sr) {
    return std::min(SWEEP_F1, 0.45 * static_cast<double>(sr));
}

std::int64_t lead_shift(std::int64_t latency, int sr) {
    return std::max<std::int64_t>(0, latency - target_lead(sr));
}

template <typename Sample>
std::vector<float> played_signal(std::span<const Sample> reference, int sr) {
    const std::vector<float> sweep = make_sweep(sr);
    const auto preroll = static_cast<std::size_t>(preroll_samples(sr));
    std::vector<float> played(preroll + reference.size(), 0.0f);
    std::copy(sweep.begin(), sweep.end(), played.begin());
    std::transform(reference.begin(), reference.end(), played.begin() + static_cast<std::ptrdiff_t>(preroll),
                   [](Sample s) { return static_cast<float>(s); });
    return played;
}

}  // namespace

std::int64_t sweep_samples(int sr) {
    return sample_count(SWEEP_S, sr);
}

std::int64_t preroll_samples(int sr) {
    return sweep_samples(sr) + sample_count(GAP_S, sr);
}

std::int64_t samples_needed(int sr) {
    return sample_count(SWEEP_S + MAX_LATENCY_S, sr);
}

std::int64_t target_lead(int sr) {
    return sample_count(TARGET_LEAD_S, sr);
}

std::vector<float> make_sweep(int sr) {
    const auto n = static_cast<std::size_t>(sweep_samples(sr));
    const double rate = static_cast<double>(sr);
    const double k = std::log(band_top_hz(sr) / SWEEP_F0);
    // The phase uses SWEEP_S itself, not n / sr, so the sweep ends at its top frequency at every rate.
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        x[i] = std::sin(2.0 * std::numbers::pi * SWEEP_F0 * SWEEP_S / k * (std::exp(t * k / SWEEP_S) - 1.0));
    }

    // Raised-cosine fades of nf points from 0 to 1, both ends included, so the first and last
    // samples are exactly 0; a single point is 0 alone.
    const auto nf = static_cast<std::size_t>(std::max<std::int64_t>(1, sample_count(SWEEP_FADE_S, sr)));
    std::vector<double> fade(nf, 0.0);
    if (nf > 1) {
        const double step = std::numbers::pi / static_cast<double>(nf - 1);
        for (std::size_t j = 0; j < nf; ++j)
            fade[j] = 0.5 - 0.5 * std::cos(static_cast<double>(j) * step);
    }
    const std::size_t faded = std::min(nf, n);
    for (std::size_t j = 0; j < faded; ++j)
        x[j] *= fade[j];
    for (std::size_t j = 0; j < faded; ++j)
        x[n - faded + j] *= fade[faded - 1 - j];

    std::vector<float> sweep(n);
    std::transform(x.begin(), x.end(), sweep.begin(), [](double v) { return static_cast<float>(SWEEP_AMPLITUDE * v); });
    return sweep;
}

std::vector<float> playback_signal(std::span<const float> reference, int sr) {
    return played_signal(reference, sr);
}

std::vector<float> playback_signal(std::span<const double> reference, int sr) {
    return played_signal(reference, sr);
}

std::int64_t trim_samples(std::optional<std::int64_t> latency, int sr) {
    return preroll_samples(sr) + (latency ? lead_shift(*latency, sr) : 0);
}

std::vector<float> align(std::span<const float> played, std::int64_t latency, int sr) {
    const auto shift = static_cast<std::size_t>(lead_shift(latency, sr));
    std::vector<float> delayed(shift + played.size(), 0.0f);
    std::copy(played.begin(), played.end(), delayed.begin() + static_cast<std::ptrdiff_t>(shift));
    return delayed;
}

}  // namespace tarkel::audio
