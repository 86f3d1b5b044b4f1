#include "audio/echo_calibration.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <numeric>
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

// Band-limited GCC-PHAT of captured columns against the sweep. All columns of one measurement
// share the transform length m (the next power of two not below rows + sweep length), so the
// sweep's spectrum, the band and Eigen's plans for m are made once and every column costs one
// forward and one inverse real transform. Bringing bins to unit magnitude outside the sweep's band
// would add nothing but noise, so those bins are zeroed instead.
class BandCorrelator {
public:
    BandCorrelator(std::span<const double> sweep, std::size_t rows, int sr, std::int64_t max_lag)
        : rows_(rows),
          m_(std::bit_ceil(std::max<std::size_t>(1, rows + sweep.size()))),
          time_(m_, 0.0),
          spectrum_(m_ / 2 + 1),
          correlation_(static_cast<std::size_t>(std::clamp<std::int64_t>(max_lag, 0, static_cast<std::int64_t>(m_))), 0.0) {
        fft_.SetFlag(Eigen::FFT<double>::HalfSpectrum);
        // Bin b lies at b x sr / m Hz, exact in double since m is a power of two.
        const double low = SWEEP_F0;
        const double high = band_top_hz(sr);
        const auto in_band = [&](std::size_t b) {
            const double hz = static_cast<double>(b) * static_cast<double>(sr) / static_cast<double>(m_);
            return hz >= low && hz <= high;
        };
        first_bin_ = 0;
        while (first_bin_ < spectrum_.size() && !in_band(first_bin_))
            ++first_bin_;
        end_bin_ = first_bin_;
        while (end_bin_ < spectrum_.size() && in_band(end_bin_))
            ++end_bin_;
        // Below about 223 Hz the band is empty and the correlation is zero at every lag; such a rate
        // also gives transform lengths too short for the real transform, so none is made.
        if (first_bin_ == end_bin_)
            return;
        std::copy(sweep.begin(), sweep.end(), time_.begin());
        fft_.fwd(spectrum_.data(), time_.data(), static_cast<Eigen::Index>(m_));
        sweep_conj_.assign(spectrum_.begin() + static_cast<std::ptrdiff_t>(first_bin_),
                           spectrum_.begin() + static_cast<std::ptrdiff_t>(end_bin_));
        for (std::complex<double>& bin : sweep_conj_)
            bin = std::conj(bin);
    }

    /// |r| of column `column` of `mics` for lags 0 .. min(max_lag, m) - 1; valid until the next call.
    std::span<const double> correlate(kits::AudioView mics, std::size_t column) {
        if (first_bin_ == end_bin_)
            return correlation_;
        for (std::size_t row = 0; row < rows_; ++row)
            time_[row] = static_cast<double>(mics(row, column));
        std::fill(time_.begin() + static_cast<std::ptrdiff_t>(rows_), time_.end(), 0.0);
        fft_.fwd(spectrum_.data(), time_.data(), static_cast<Eigen::Index>(m_));
        std::fill(spectrum_.begin(), spectrum_.begin() + static_cast<std::ptrdiff_t>(first_bin_), 0.0);
        for (std::size_t b = first_bin_; b < end_bin_; ++b) {
            const std::complex<double> cross = spectrum_[b] * sweep_conj_[b - first_bin_];
            spectrum_[b] = cross / (std::abs(cross) + 1e-12);
        }
        std::fill(spectrum_.begin() + static_cast<std::ptrdiff_t>(end_bin_), spectrum_.end(), 0.0);
        fft_.inv(time_.data(), spectrum_.data(), static_cast<Eigen::Index>(m_));  // scaled by 1/m
        for (std::size_t lag = 0; lag < correlation_.size(); ++lag)
            correlation_[lag] = std::abs(time_[lag]);
        return correlation_;
    }

private:
    std::size_t rows_;
    std::size_t m_;
    Eigen::FFT<double> fft_;  // keeps its plans for m across columns
    std::size_t first_bin_ = 0;
    std::size_t end_bin_ = 0;
    std::vector<std::complex<double>> sweep_conj_;  // conjugated sweep spectrum, band bins only
    std::vector<double> time_;
    std::vector<std::complex<double>> spectrum_;
    std::vector<double> correlation_;
};

// The median, the mean of the two middle values for an even count.
double median(std::span<const double> values, std::vector<double>& scratch) {
    scratch.assign(values.begin(), values.end());
    const std::size_t mid = scratch.size() / 2;
    std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(mid), scratch.end());
    const double upper = scratch[mid];
    if (scratch.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2.0;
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

LatencyMeasurement measure_latency(kits::AudioView mics, int sr, std::span<const int> channels) {
    const std::vector<float> sweep_played = make_sweep(sr);
    const std::vector<double> sweep(sweep_played.begin(), sweep_played.end());  // exactly what was played
    const std::size_t rows = std::min(mics.frames(), static_cast<std::size_t>(samples_needed(sr)));
    const std::int64_t max_lag = sample_count(MAX_LATENCY_S, sr);
    const auto window = static_cast<std::size_t>(sample_count(ONSET_WINDOW_S, sr));

    LatencyMeasurement best;
    std::optional<BandCorrelator> correlator;  // made at the first column in range
    std::vector<double> scratch;
    for (const int channel : channels) {
        if (channel < 0 || static_cast<std::size_t>(channel) >= mics.channels())
            continue;
        if (!correlator)
            correlator.emplace(sweep, rows, sr, max_lag);
        const std::span<const double> c = correlator->correlate(mics, static_cast<std::size_t>(channel));
        if (c.empty())
            continue;
        const auto k = static_cast<std::size_t>(std::max_element(c.begin(), c.end()) - c.begin());
        const double confidence = c[k] / (median(c, scratch) + 1e-30);
        // Only a strictly better column decides: on a tie the earlier one keeps it, and a column
        // without any peak (confidence 0.0) never decides.
        if (!(confidence > best.confidence))
            continue;
        // The direct path is the earliest strong arrival, not the loudest: a reflection can be louder.
        std::size_t onset = k > window ? k - window : 0;
        while (c[onset] < ONSET_FRACTION * c[k])
            ++onset;
        best = {static_cast<std::int64_t>(onset), confidence, channel};
    }
    if (best.confidence < MIN_CONFIDENCE)
        best.lag.reset();
    return best;
}

LatencyMeasurement measure_latency(kits::AudioView mics, int sr) {
    std::vector<int> every(mics.channels());
    std::iota(every.begin(), every.end(), 0);
    return measure_latency(mics, sr, every);
}

}  // namespace tarkel::audio
