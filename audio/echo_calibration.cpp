#include "audio/echo_calibration.h"

#include "signal/real_fft.h"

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
double band_top_hz(int sr) { return std::min(SWEEP_F1, 0.45 * static_cast<double>(sr)); }

std::int64_t lead_shift(std::int64_t latency, int sr) { return std::max<std::int64_t>(0, latency - target_lead(sr)); }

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

// Band-limited GCC-PHAT of captured columns against the sweep. Every column of a given rate and
// row count shares the transform length m (the next power of two not below rows + sweep length),
// so the sweep's spectrum, the band and the FFT plan for m are made once and each column costs one
// forward and one inverse real transform. Bringing bins to unit magnitude outside the sweep's band
// would add nothing but noise, so those bins are zeroed instead.
class BandCorrelator {
public:
    /// For the first `rows` rows of blocks captured at `sr` Hz.
    BandCorrelator(int sr, std::size_t rows)
        : sr_(sr),
          rows_(rows),
          m_(std::bit_ceil(rows + static_cast<std::size_t>(sweep_samples(sr)))),
          fft_(m_),
          time_(m_, 0.0),
          spectrum_(m_ / 2 + 1),
          correlation_(std::min(static_cast<std::size_t>(sample_count(MAX_LATENCY_S, sr)), m_), 0.0) {
        // Bin b lies at b x sr / m Hz, exact in double since m is a power of two.
        const double high = band_top_hz(sr);
        const auto in_band = [&](std::size_t b) {
            const double hz = static_cast<double>(b) * static_cast<double>(sr) / static_cast<double>(m_);
            return hz >= SWEEP_F0 && hz <= high;
        };
        while (first_bin_ < spectrum_.size() && !in_band(first_bin_)) ++first_bin_;
        end_bin_ = first_bin_;
        while (end_bin_ < spectrum_.size() && in_band(end_bin_)) ++end_bin_;
        // Below about 223 Hz the band is empty and the correlation is zero at every lag: nothing to
        // transform.
        if (first_bin_ == end_bin_) return;
        const std::vector<float> sweep = make_sweep(sr);  // exactly what was played
        std::copy(sweep.begin(), sweep.end(), time_.begin());
        fft_.forward(time_, spectrum_);
        sweep_conj_.assign(spectrum_.begin() + static_cast<std::ptrdiff_t>(first_bin_),
                           spectrum_.begin() + static_cast<std::ptrdiff_t>(end_bin_));
        for (std::complex<double>& bin : sweep_conj_) bin = std::conj(bin);
    }

    [[nodiscard]] bool made_for(int sr, std::size_t rows) const { return sr == sr_ && rows == rows_; }

    /// The band-limited GCC-PHAT of `column` (its first rows, as many as this correlator was made
    /// for) against the sweep: |r| for lags 0 .. min(max_lag, m) - 1, never empty; the caller may
    /// reorder it. Valid until the next call.
    std::span<double> gcc_band(std::span<const float> column) {
        if (first_bin_ == end_bin_) return correlation_;
        std::copy(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(rows_), time_.begin());
        std::fill(time_.begin() + static_cast<std::ptrdiff_t>(rows_), time_.end(), 0.0);
        fft_.forward(time_, spectrum_);
        std::fill(spectrum_.begin(), spectrum_.begin() + static_cast<std::ptrdiff_t>(first_bin_), 0.0);
        // On the bins' real and imaginary parts rather than through std::complex, whose NaN-safe
        // operators and hypot-based magnitude cost more here than the transforms' own loops.
        double* bins = reinterpret_cast<double*>(spectrum_.data() + first_bin_);
        const double* sweep = reinterpret_cast<const double*>(sweep_conj_.data());
        for (std::size_t j = 0; j < sweep_conj_.size(); ++j) {
            const double xr = bins[2 * j], xi = bins[2 * j + 1];
            const double sre = sweep[2 * j], sim = sweep[2 * j + 1];
            const double re = xr * sre - xi * sim;
            const double im = xr * sim + xi * sre;
            const double scale = 1.0 / (std::sqrt(re * re + im * im) + 1e-12);
            bins[2 * j] = re * scale;
            bins[2 * j + 1] = im * scale;
        }
        std::fill(spectrum_.begin() + static_cast<std::ptrdiff_t>(end_bin_), spectrum_.end(), 0.0);
        fft_.inverse(spectrum_, time_);  // scaled by 1/m
        for (std::size_t lag = 0; lag < correlation_.size(); ++lag) correlation_[lag] = std::abs(time_[lag]);
        return correlation_;
    }

private:
    int sr_;
    std::size_t rows_;
    std::size_t m_;
    signal::RealFft<double> fft_;  // for m points
    std::size_t first_bin_ = 0;
    std::size_t end_bin_ = 0;
    std::vector<std::complex<double>> sweep_conj_;  // conjugated sweep spectrum, band bins only
    std::vector<double> time_;
    std::vector<std::complex<double>> spectrum_;
    std::vector<double> correlation_;
};

// The median of `values`, the mean of the two middle ones for an even count; reorders them.
double median_in_place(std::span<double> values) {
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2.0;
}

}  // namespace

std::int64_t sweep_samples(int sr) { return sample_count(SWEEP_S, sr); }

std::int64_t preroll_samples(int sr) { return sweep_samples(sr) + sample_count(GAP_S, sr); }

std::int64_t samples_needed(int sr) { return sample_count(SWEEP_S + MAX_LATENCY_S, sr); }

std::int64_t target_lead(int sr) { return sample_count(TARGET_LEAD_S, sr); }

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
        for (std::size_t j = 0; j < nf; ++j) fade[j] = 0.5 - 0.5 * std::cos(static_cast<double>(j) * step);
    }
    const std::size_t faded = std::min(nf, n);
    for (std::size_t j = 0; j < faded; ++j) x[j] *= fade[j];
    for (std::size_t j = 0; j < faded; ++j) x[n - faded + j] *= fade[faded - 1 - j];

    std::vector<float> sweep(n);
    std::transform(x.begin(), x.end(), sweep.begin(), [](double v) { return static_cast<float>(SWEEP_AMPLITUDE * v); });
    return sweep;
}

std::vector<float> playback_signal(std::span<const float> reference, int sr) { return played_signal(reference, sr); }

std::vector<float> playback_signal(std::span<const double> reference, int sr) { return played_signal(reference, sr); }

std::vector<signal::AudioBuffer> playback_pieces(const signal::AudioBuffer& reference, int sr) {
    return {signal::AudioBuffer::vector(played_signal(std::span<const float>(), sr)), reference};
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

LatencyMeasurement measure_latency(signal::AudioView mics, int sr, std::span<const int> channels) {
    const std::size_t rows = std::min(mics.frames(), static_cast<std::size_t>(samples_needed(sr)));
    const auto window = static_cast<std::size_t>(sample_count(ONSET_WINDOW_S, sr));

    // The listed columns in range, each once: a repeat cannot beat itself. Reading one column of an
    // interleaved block touches every row's cache line, so the columns are copied out together in
    // one pass over the rows rather than streaming the block once per column.
    std::vector<std::size_t> measured;
    for (const int channel : channels)
        if (channel >= 0 && static_cast<std::size_t>(channel) < mics.channels() &&
            std::find(measured.begin(), measured.end(), static_cast<std::size_t>(channel)) == measured.end())
            measured.push_back(static_cast<std::size_t>(channel));
    if (measured.empty()) return {std::nullopt, 0.0, 0};
    std::vector<float> gathered;
    if (mics.channels() > 1) {
        gathered.resize(rows * measured.size());
        for (std::size_t row = 0; row < rows; ++row)
            for (std::size_t j = 0; j < measured.size(); ++j) gathered[j * rows + row] = mics(row, measured[j]);
    }
    const auto column = [&](std::size_t j) {
        return gathered.empty() ? std::span<const float>(mics.data(), rows)
                                : std::span<const float>(gathered).subspan(j * rows, rows);
    };

    // The plans, the band and the sweep's spectrum depend only on the rate and the row count, which
    // stay the same from take to take: each thread keeps the last set it made (about 7 MB at
    // 48 kHz), since making them costs as much as measuring two more columns.
    thread_local std::optional<BandCorrelator> correlator;
    if (!correlator || !correlator->made_for(sr, rows)) correlator.emplace(sr, rows);

    LatencyMeasurement best;
    for (std::size_t j = 0; j < measured.size(); ++j) {
        const std::span<double> c = correlator->gcc_band(column(j));
        const auto k = static_cast<std::size_t>(std::max_element(c.begin(), c.end()) - c.begin());
        const double peak = c[k];
        // The direct path is the earliest strong arrival, not the loudest: a reflection can be louder.
        std::size_t onset = k > window ? k - window : 0;
        while (c[onset] < ONSET_FRACTION * peak) ++onset;
        const double confidence = peak / (median_in_place(c) + 1e-30);
        // Only a strictly better column decides: on a tie the earlier one keeps it, and a column
        // without any peak (confidence 0.0) never decides.
        if (confidence > best.confidence)
            best = {static_cast<std::int64_t>(onset), confidence, static_cast<int>(measured[j])};
    }
    if (best.confidence < MIN_CONFIDENCE) best.lag.reset();
    return best;
}

LatencyMeasurement measure_latency(signal::AudioView mics, int sr) {
    std::vector<int> every(mics.channels());
    std::iota(every.begin(), every.end(), 0);
    return measure_latency(mics, sr, every);
}

}  // namespace tarkel::audio
