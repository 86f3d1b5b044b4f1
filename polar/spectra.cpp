/*
 * Turns signals into spectra and levels, synthesises noise from a density table, and rates a
 * device's noise against its sensitivity. Short-time analysis starts in power_stft():
 * speech_frames() picks the loud frames of a clean signal, masked_spectrum() averages the power of
 * another signal over that mask, and band_levels() sums such spectra into bands in dB. welch_psd()
 * and noise_from_psd() share one one-sided density scaling, so one undoes the other on average.
 * Powers that are not positive become SILENT_DB in _db(), and snr_against_noise() relies on that
 * marker to leave out empty values. The functions keep no state between calls.
 */
#include "polar/spectra.h"

#include "foundation/text.h"
#include "polar/pcg64.h"
#include "signal/real_fft.h"
#include "signal/series_math.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>

namespace tarkel::polar {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double TWO_PI = 6.283185307179586;

// 17 significant digits tell any two doubles apart, so an error message can show exactly which
// value was refused.
std::string number(double v) { return foundation::format_g(v, 17); }

// Squares the rounded modulus instead of summing the squares of the two parts; the two ways can
// differ in the last bits, so swapping them changes results slightly.
double squared_magnitude(std::complex<double> z) {
    const double a = std::abs(z);
    return a * a;
}

}  // namespace

// ---- noise and its spectrum ----

std::vector<double> noise_from_psd(std::span<const double> psd, double spacing, std::size_t n, double fs,
                                   std::int64_t seed) {
    // Builds the noise in the frequency domain: the table (value j at j x spacing Hz) fixes the
    // magnitude of each bin, the seed only its phase, and the inverse transform gives n real
    // samples. The same arguments therefore give the same noise, and two seeds differ in phase but
    // not in spectrum.
    if (psd.empty()) throw signal::InvalidArgument("noise needs a spectrum table of at least one value");
    if (n == 0) throw signal::InvalidArgument("noise needs at least one sample");
    if (!(fs != 0.0)) throw signal::InvalidArgument("noise needs a rate, not " + number(fs));
    // The seed is cast to unsigned for the generator below, where a negative one would wrap to a
    // huge value.
    if (seed < 0) throw signal::InvalidArgument("noise seed " + std::to_string(seed) + " is negative");
    // Written as a negated comparison so that a NaN spacing is refused too.
    if (!(spacing > 0.0)) throw signal::InvalidArgument("noise spacing must be positive");

    const std::size_t bins = n / 2 + 1;
    // The reciprocal of n sample periods; fs / n can round differently in the last bit, which
    // would move every interpolation point.
    const double bin_hz = 1.0 / (static_cast<double>(n) * (1.0 / fs));
    std::vector<double> grid(psd.size());
    for (std::size_t j = 0; j < grid.size(); ++j) grid[j] = static_cast<double>(j) * spacing;
    std::vector<double> s(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const double v = signal::interp(static_cast<double>(k) * bin_hz, grid, psd);
        // Negative densities are raised to 0 because a square root follows; NaN is passed on so
        // that a bad table shows in the output instead of turning into silence.
        s[k] = std::isnan(v) ? v : std::max(v, 0.0);
    }

    Pcg64 rng(static_cast<std::uint64_t>(seed));
    std::vector<double> draws(bins);
    // One draw for every bin, including DC and Nyquist, whose phases are overwritten below.
    // Leaving out the DC draw would shift all later phases and change the noise of every seed.
    for (double& u : draws) u = rng.next_double();
    const double length = static_cast<double>(n);
    std::vector<std::complex<double>> spectrum(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const double theta = TWO_PI * draws[k];
        // A one-sided density counts a bin together with its mirror image, so each gets half the
        // power. With s = 1, fs = 16 and n = 8 the squared magnitude is 16 x 8 / 2 = 64;
        // welch_psd()'s scaling with a flat window of power 8 returns 2 x 64 / (16 x 8) = 1.
        spectrum[k] = std::sqrt(((s[k] * fs) * length) / 2.0) * std::complex<double>(std::cos(theta), std::sin(theta));
    }
    // DC, and an even n's Nyquist bin, carry no phase and no halving.
    spectrum[0] = std::sqrt((s[0] * fs) * length);
    // For n = 8 the last of 5 bins sits at fs / 2; for n = 7 the last of 4 lies below it and keeps
    // its phase and its halving.
    if (n % 2 == 0) spectrum[bins - 1] = std::sqrt((s[bins - 1] * fs) * length);
    return signal::irfft(spectrum, n);
}

// Averages the windowed periodograms of adjoining segments that do not overlap, then scales the
// mean to a one-sided power density per Hz. A signal shorter than one segment is padded with zeros
// to a single one.
Spectrum welch_psd(std::span<const double> x, double fs, std::size_t nfft) {
    if (nfft < 1) throw signal::InvalidArgument("a Welch segment needs at least one sample");
    std::vector<double> padded;
    if (x.size() < nfft) {
        padded.assign(x.begin(), x.end());
        padded.resize(nfft, 0.0);
        // The span now points into `padded`, which is declared outside this block so that it
        // outlives the span's use below.
        x = padded;
    }
    // Only whole segments count: 10 samples with nfft = 4 give (10 - 4) / 4 + 1 = 2, and the last
    // 2 samples are ignored. The padding above keeps the unsigned subtraction from wrapping.
    const std::size_t segments = (x.size() - nfft) / nfft + 1;
    const std::vector<double> w = signal::hann(nfft, false);
    double window_power = 0.0;
    for (double v : w) window_power += v * v;

    const std::size_t bins = nfft / 2 + 1;
    signal::RealFft<double> fft(nfft);
    std::vector<double> frame(nfft);
    std::vector<std::complex<double>> spectrum(bins);
    Spectrum out;
    out.power.assign(bins, 0.0);
    for (std::size_t seg = 0; seg < segments; ++seg) {
        for (std::size_t i = 0; i < nfft; ++i) frame[i] = x[seg * nfft + i] * w[i];
        fft.forward(frame, spectrum);
        for (std::size_t k = 0; k < bins; ++k) out.power[k] += squared_magnitude(spectrum[k]);
    }
    // Dividing by the window's summed squares takes the window's own power loss out of the
    // density.
    const double scale = fs * window_power;
    // Bins with a mirror image are doubled, DC and Nyquist are not: nfft = 8 doubles bins 1 to 3
    // of 5, nfft = 7 doubles bins 1 to 3 of 4.
    const std::size_t doubled_end = nfft % 2 == 0 ? bins - 1 : bins;
    for (std::size_t k = 0; k < bins; ++k) {
        out.power[k] = out.power[k] / static_cast<double>(segments) / scale;
        if (k >= 1 && k < doubled_end) out.power[k] *= 2.0;
    }
    const double bin_hz = 1.0 / (static_cast<double>(nfft) * (1.0 / fs));
    out.freqs.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) out.freqs[k] = static_cast<double>(k) * bin_hz;
    return out;
}

// Returns linear amplitude gains, not dB, so a caller weighting powers must square them, as
// snr_against_noise() does. The gain is 0 at 0 Hz.
std::vector<double> a_weighting(std::span<const double> freq_hz) {
    std::vector<double> out(freq_hz.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double f2 = freq_hz[i] * freq_hz[i];
        const double r = 148693636.0 * (f2 * f2) / (f2 + 424.36000000000007) /
                         std::sqrt((f2 + 11599.29) * (f2 + 544496.4099999999)) / (f2 + 148693636.0);
        out[i] = r * 1.2589254117941673;
    }
    return out;
}

// ---- speech-weighted levels ----

signal::NdArray<double> power_stft(std::span<const double> x, std::size_t nfft, std::size_t hop) {
    // Rows are frames and columns bins. The powers are raw, with no scaling for window, length or
    // rate, so levels compare only between calls with the same nfft.
    if (nfft < 1) throw signal::InvalidArgument("a short-time frame needs at least one sample");
    if (hop == 0) throw signal::InvalidArgument("short-time frames need a hop of at least one sample");
    std::vector<double> padded;
    if (x.size() < nfft) {
        padded.assign(x.begin(), x.end());
        padded.resize(nfft, 0.0);
        x = padded;
    }
    // At least one frame, and only whole ones: 11 samples with nfft = 4 and hop = 2 give 1 + 7 / 2
    // = 4 frames, the last starting at sample 6 and leaving sample 10 unused.
    const std::size_t frames = 1 + (x.size() - nfft) / hop;
    const std::size_t bins = nfft / 2 + 1;
    const std::vector<double> w = signal::hann(nfft, true);
    signal::RealFft<double> fft(nfft);
    std::vector<double> frame(nfft);
    std::vector<std::complex<double>> spectrum(bins);
    signal::NdArray<double> out({frames, bins});
    for (std::size_t t = 0; t < frames; ++t) {
        const double* start = x.data() + t * hop;  // frames are windows onto the one signal
        for (std::size_t k = 0; k < nfft; ++k) frame[k] = start[k] * w[k];
        fft.forward(frame, spectrum);
        const std::span<double> row = out.row(t);
        for (std::size_t m = 0; m < bins; ++m) row[m] = squared_magnitude(spectrum[m]);
    }
    return out;
}

// Zero, negative and NaN powers all fail the comparison and give SILENT_DB. The inner floor holds
// tiny positive powers at -3000 dB, so 1e-310 gives the same level as 1e-300.
double _db(double power) { return power > 0.0 ? 10.0 * std::log10(std::max(power, 1e-300)) : SILENT_DB; }

std::vector<double> _db(std::span<const double> power) {
    std::vector<double> out(power.size());
    // The lambda picks the scalar overload; the bare name `_db` would be ambiguous as an argument
    // here.
    std::transform(power.begin(), power.end(), out.begin(), [](double p) { return _db(p); });
    return out;
}

// The first axis is the angle; each position along the other axes gets its own maximum over the
// angles. Levels of -10, -4 and -7 dB at one position become -6, 0 and -3.
signal::NdArray<double> relative_to_loudest(const signal::NdArray<double>& db) {
    const std::size_t angles = db.dim(0);
    const std::size_t per_angle = angles == 0 ? 0 : db.size() / angles;
    // A maximum that NaN wins: std::max would keep whichever argument came first.
    std::vector<double> loudest(per_angle, -std::numeric_limits<double>::infinity());
    const std::span<const double> levels = db.values();
    for (std::size_t a = 0; a < angles; ++a)
        for (std::size_t i = 0; i < per_angle; ++i) {
            const double v = levels[a * per_angle + i];
            // Once a position holds NaN no later level replaces it, since comparisons with NaN are
            // false, so all angles of that position come out NaN.
            if (std::isnan(v) || v > loudest[i]) loudest[i] = std::isnan(loudest[i]) ? loudest[i] : v;
        }
    signal::NdArray<double> out = db;
    const std::span<double> relative = out.values();
    for (std::size_t a = 0; a < angles; ++a)
        for (std::size_t i = 0; i < per_angle; ++i) relative[a * per_angle + i] -= loudest[i];
    return out;
}

// Marks the frames whose total power lies less than range_db below the loudest frame: with a
// loudest of -5 dB and a range of 30, frames above -35 dB are kept, and one at exactly -35 is not.
std::vector<bool> speech_frames(std::span<const double> clean, double range_db, std::size_t nfft, std::size_t hop) {
    const signal::NdArray<double> p = power_stft(clean, nfft, hop);
    std::vector<double> level(p.rows());
    for (std::size_t t = 0; t < level.size(); ++t) {
        double energy = 0.0;
        for (double v : p.row(t)) energy += v;
        level[t] = _db(energy);
    }
    // Dereferencing the maximum is valid because power_stft() returns at least one frame, even for
    // an empty signal.
    const double loudest = *std::max_element(level.begin(), level.end());
    std::vector<bool> mask(level.size());
    for (std::size_t t = 0; t < level.size(); ++t) mask[t] = level[t] > loudest - range_db;
    return mask;
}

std::vector<double> masked_spectrum(std::span<const double> x, const std::vector<bool>& mask, std::size_t nfft,
                                    std::size_t hop) {
    // Frame t must mean the same stretch of time here as in the mask, so a mask from
    // speech_frames() needs the same nfft and hop.
    const signal::NdArray<double> p = power_stft(x, nfft, hop);
    // When the signal and the mask differ in length, the surplus frames of either are ignored.
    const std::size_t n = std::min(p.rows(), mask.size());
    std::vector<double> mean(p.row_length(), 0.0);
    std::size_t selected = 0;
    for (std::size_t t = 0; t < n; ++t) {
        if (!mask[t]) continue;
        ++selected;
        const std::span<const double> row = p.row(t);
        for (std::size_t m = 0; m < mean.size(); ++m) mean[m] += row[m];
    }
    // With no frame selected the mean stays all zeros, which _db() turns into SILENT_DB, instead
    // of becoming 0 / 0.
    if (selected > 0)
        for (double& v : mean) v /= static_cast<double>(selected);
    return mean;
}

signal::NdArray<double> band_levels(std::span<const double> freqs, const signal::NdArray<double>& spectrum,
                                    std::span<const double> bands) {
    // `spectrum` holds powers along its last axis, one for each frequency; the result has the same
    // shape with that axis replaced by the bands, in dB.
    if (spectrum.row_length() != freqs.size())
        throw signal::InvalidArgument("band_levels: " + std::to_string(spectrum.row_length()) + " values for " +
                                      std::to_string(freqs.size()) + " frequencies");
    if (bands.empty()) throw signal::InvalidArgument("band_levels: no band centres");
    signal::NdArray<double> out(spectrum.shape().with(spectrum.rank() - 1, bands.size()));
    for (std::size_t b = 0; b < bands.size(); ++b) {
        // The limits scale with the centre: 1000 Hz covers about 890.9 to 1122.5 Hz. The lower
        // limit belongs to the band and the upper does not. Powers are summed, not averaged, and a
        // band that no line falls into gets SILENT_DB.
        const double lower = bands[b] * 0.8908987181403393;
        const double upper = bands[b] * 1.122462048309373;
        for (std::size_t r = 0; r < spectrum.rows(); ++r) {
            const std::span<const double> row = spectrum.row(r);
            double power = 0.0;
            for (std::size_t m = 0; m < freqs.size(); ++m)
                if (lower <= freqs[m] && freqs[m] < upper) power += row[m];
            out.row(r)[b] = _db(power);
        }
    }
    return out;
}

// ---- logarithmic binning ----

BinnedSpectra log_bin(std::span<const double> freqs, const signal::NdArray<double>& power,
                      std::pair<double, double> frange, std::int64_t bins) {
    // Averages the power lines of each row into bins of equal width in log frequency, drops empty
    // bins at both ends and interpolates those in between. All rows share the frequencies, so the
    // binning is worked out once.
    const auto [lo, hi] = frange;
    if (!(lo > 0.0) || !(hi > 0.0))
        throw signal::InvalidArgument("log_bin: range " + number(lo) + " .. " + number(hi) + " must lie above 0 Hz");
    if (lo == hi) throw signal::InvalidArgument("log_bin: range " + number(lo) + " .. " + number(hi) + " is empty");
    if (bins < 1) throw signal::InvalidArgument("log_bin: " + std::to_string(bins) + " edges; at least 1");
    if (freqs.empty()) throw signal::InvalidArgument("log_bin: no frequencies");
    if (power.row_length() != freqs.size())
        throw signal::InvalidArgument("log_bin: " + std::to_string(power.row_length()) + " values for " +
                                      std::to_string(freqs.size()) + " frequencies");
    const std::size_t rows = power.rows();
    if (rows == 0) throw signal::InvalidArgument("log_bin: no spectra");

    // `bins` counts edges, so there is one bin fewer; a single edge encloses nothing and throws
    // below, before the step would divide by zero.
    const auto n_edges = static_cast<std::size_t>(bins);
    const std::size_t n_bins = n_edges - 1;
    if (n_bins == 0) throw PolarError("no spectrum inside the frequency range");
    const double start = std::log10(lo);
    const double step = (std::log10(hi) - start) / static_cast<double>(n_edges - 1);
    std::vector<double> edges(n_edges);
    // From 20 to 20000 with 4 edges the step is one decade, giving edges 20, 200, 2000 and 20000
    // and centres 110, 1100 and 11000.
    for (std::size_t i = 0; i < n_edges; ++i) edges[i] = std::pow(10.0, static_cast<double>(i) * step + start);
    // The log and power round trip can miss the limits by a rounding error, so both ends are set
    // to the exact values.
    edges.front() = lo;
    edges.back() = hi;
    std::vector<double> mids(n_bins);
    for (std::size_t k = 0; k < n_bins; ++k) mids[k] = (edges[k] + edges[k + 1]) / 2.0;

    // One bin index and one count per line, shared by every row.
    std::vector<std::ptrdiff_t> index(freqs.size(), -1);
    std::vector<double> counts(n_bins, 0.0);
    for (std::size_t m = 0; m < freqs.size(); ++m) {
        const double f = freqs[m];
        // The number of edges at or below f, less one; NaN counts as above every edge.
        const std::size_t at_or_below =
            std::isnan(f) ? n_edges
                          : static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), f) - edges.begin());
        const auto k = static_cast<std::ptrdiff_t>(at_or_below) - 1;
        // A line on an inner edge goes to the bin above it, but lines exactly on either outer
        // limit are dropped: with the edges 20, 200, 2000 and 20000, 200 falls in bin 1, 20 fails
        // the last test, and 20000 gives k = 3, past the last bin.
        if (k >= 0 && k < static_cast<std::ptrdiff_t>(n_bins) && f > edges.front()) {
            index[m] = k;
            counts[static_cast<std::size_t>(k)] += 1.0;
        }
    }
    // The kept range is [first, last). Counts of 0, 2, 0, 1, 0 give first = 1 and last = 4, so
    // three bins remain and the middle one is a gap.
    std::size_t first = n_bins;
    std::size_t last = 0;
    for (std::size_t k = 0; k < n_bins; ++k)
        if (counts[k] > 0.0) {
            first = std::min(first, k);
            last = k + 1;
        }
    if (first == n_bins) throw PolarError("no spectrum inside the frequency range");

    const std::size_t retained = last - first;
    std::vector<double> filled_centres;
    for (std::size_t k = first; k < last; ++k)
        if (counts[k] > 0.0) filled_centres.push_back(mids[k]);
    // Both ends of the kept range hold lines, so a gap has a filled bin on each side and is never
    // extrapolated.
    const bool gaps = filled_centres.size() != retained;

    signal::NdArray<double> values(power.shape().with(power.rank() - 1, retained));
    std::vector<double> sums(n_bins);
    std::vector<double> filled_values;
    for (std::size_t r = 0; r < rows; ++r) {
        std::fill(sums.begin(), sums.end(), 0.0);
        const std::span<const double> row = power.row(r);
        for (std::size_t m = 0; m < freqs.size(); ++m)
            if (index[m] >= 0) sums[static_cast<std::size_t>(index[m])] += row[m];
        const std::span<double> out = values.row(r);
        filled_values.clear();
        for (std::size_t k = first; k < last; ++k) {
            // NaN is only a placeholder here; the gap pass below replaces it once all filled
            // values of the row are known.
            out[k - first] = counts[k] > 0.0 ? sums[k] / std::max(counts[k], 1.0) : NaN;
            // Pushed in the same order as `filled_centres`, since the interpolation pairs the two
            // by position.
            if (counts[k] > 0.0) filled_values.push_back(out[k - first]);
        }
        if (gaps)
            for (std::size_t k = first; k < last; ++k)
                if (counts[k] == 0.0) out[k - first] = signal::interp(mids[k], filled_centres, filled_values);
    }
    return BinnedSpectra{std::vector<double>(mids.begin() + static_cast<std::ptrdiff_t>(first),
                                             mids.begin() + static_cast<std::ptrdiff_t>(last)),
                         std::move(values)};
}

// ---- noise against sensitivity ----

NoiseAgainstSensitivity snr_against_noise(std::span<const double> sens_freqs, const signal::NdArray<double>& sens_db,
                                          std::span<const double> noise_freqs,
                                          const signal::NdArray<double>& noise_db) {
    // Refers each output's noise to the input by subtracting its sensitivity in dB, then
    // integrates the A-weighted power into one level. Rows are paired by index, and sensitivity
    // rows beyond the noise's outputs are ignored.
    if (noise_db.rank() != 2 || noise_db.dim(1) != noise_freqs.size())
        throw signal::InvalidArgument("snr_against_noise: the noise levels must be [output, " +
                                      std::to_string(noise_freqs.size()) + "]");
    const std::size_t n_out = noise_db.dim(0);
    if (sens_db.rank() != 2 || sens_db.dim(1) != sens_freqs.size() || sens_db.dim(0) < n_out)
        throw signal::InvalidArgument("snr_against_noise: the sensitivities must be [at least " +
                                      std::to_string(n_out) + ", " + std::to_string(sens_freqs.size()) + "]");
    // Everything starts as NaN, so an output skipped below reports no result instead of a
    // misleading number.
    NoiseAgainstSensitivity out{signal::NdArray<double>(noise_db.shape(), std::vector<double>(noise_db.size(), NaN)),
                                signal::NdArray<double>({n_out}, std::vector<double>(n_out, NaN))};
    std::vector<double> aw2 = a_weighting(noise_freqs);
    // Squared because the weighting is an amplitude gain and multiplies powers below.
    for (double& w : aw2) w = w * w;
    std::vector<double> lf(noise_freqs.size());
    std::transform(noise_freqs.begin(), noise_freqs.end(), lf.begin(), [](double f) { return std::log(f); });

    // _db() writes SILENT_DB where there was no power; the 1 dB margin keeps that marker from
    // being read as a level.
    const double usable_above = SILENT_DB + 1.0;
    std::vector<double> x, y, integrand(noise_freqs.size());
    for (std::size_t o = 0; o < n_out; ++o) {
        const std::span<const double> s = sens_db.row(o);
        const std::span<const double> n = noise_db.row(o);
        x.clear();
        y.clear();
        for (std::size_t j = 0; j < s.size(); ++j)
            if (std::isfinite(s[j]) && s[j] > usable_above) {
                x.push_back(std::log(sens_freqs[j]));
                y.push_back(s[j]);
            }
        const bool any_noise = std::any_of(n.begin(), n.end(), [&](double v) { return v > usable_above; });
        // A line needs two sensitivity points, and noise that is silent or NaN throughout has
        // nothing to integrate.
        if (x.size() < 2 || !any_noise) continue;
        const std::span<double> referred = out.input_noise_db.row(o);
        for (std::size_t k = 0; k < n.size(); ++k) {
            // Noise of -90 dB at a sensitivity of -30 dB is -60 dB at the input, a power of 1e-6
            // before weighting.
            referred[k] = n[k] - signal::interp(lf[k], x, y);
            integrand[k] = std::pow(10.0, referred[k] / 10.0) * aw2[k];
        }
        double p = 0.0;
        for (std::size_t k = 0; k + 1 < n.size(); ++k)
            p += (noise_freqs[k + 1] - noise_freqs[k]) * (integrand[k] + integrand[k + 1]) / 2.0;
        // The root of the integrated power is an RMS value; its level over PA_REF is taken from
        // SNR_SPL_DB, so lower noise gives a higher figure.
        out.a_db(o) = SNR_SPL_DB - 20.0 * std::log10(std::sqrt(p) / PA_REF);
    }
    return out;
}

}  // namespace tarkel::polar
