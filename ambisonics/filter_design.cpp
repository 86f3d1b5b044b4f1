/*
 * Designs the calibration and binaural filter banks as spectra on one shared frequency grid. Both
 * designers run the same course: build responses per bin, shape them by multiplying or dividing in
 * frequency, then pass the bank through limit_length, which goes to the time domain, cuts and
 * fades with _taper, and returns to spectra. The calibration side starts from a measured table and
 * weights its bands with _fade; the binaural side sums _ear_response over the loudspeakers of
 * virtual_speaker_decode. No state is kept between calls, and each result is a new array.
 */
#include "ambisonics/filter_design.h"

#include "ambisonics/calibration_table.h"
#include "foundation/text.h"
#include "signal/invalid_argument.h"
#include "signal/real_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace tarkel::ambisonics {

namespace {

using cd = std::complex<double>;
constexpr double PI = std::numbers::pi;
// A real signal of NFFT samples is fully described by bins 0 to NFFT / 2, both included.
constexpr std::size_t BINS = NFFT / 2 + 1;
/// Samples faded at the end of every calibration response.
constexpr std::size_t CAL_FADE = 128;
/// Samples faded at the end of every binaural response.
constexpr std::size_t HRIR_FADE = 64;
/// Directions of the diffuse-field average: every 5° round the horizon.
constexpr int DIFFUSE_DIRECTIONS = 72;
constexpr auto SPEAKERS = static_cast<std::size_t>(VIRTUAL_SPEAKERS);

// The rate later divides the ear model's bulk delay, so zero has to be refused up front.
void check_rate(int sample_rate) {
    if (sample_rate <= 0)
        throw signal::InvalidArgument("sample rate must be positive, got " + std::to_string(sample_rate));
}

/// Bin k of the NFFT-point grid at `sample_rate`, in Hz.
std::vector<double> grid_frequencies(int sample_rate) {
    std::vector<double> f(BINS);
    // The product is taken in double, so no integer division truncates it; the last bin is half
    // the sample rate.
    for (std::size_t k = 0; k < BINS; ++k) f[k] = static_cast<double>(k) * sample_rate / NFFT;
    return f;
}

/// Every response of `bank` (spectra on the NFFT grid) cut to `taps` samples faded over `fade`,
/// back as NFFT-point spectra.
FilterBank limit_length(const FilterBank& bank, std::size_t taps, std::size_t fade) {
    // Shaping a spectrum bin by bin can spread its response over all NFFT samples, and filtering
    // blocks on this grid would then wrap round. Bounding the length leaves room for the block's
    // own samples.
    const std::size_t rows = bank.rows();
    // Same shape as the bank, with the last axis changed from bins to samples.
    signal::NdArray<double> responses(bank.shape().with(bank.rank() - 1, NFFT));
    for (std::size_t r = 0; r < rows; ++r) {
        const std::vector<double> ir = signal::irfft(bank.row(r), NFFT);
        std::copy(ir.begin(), ir.end(), responses.row(r).begin());
    }
    const signal::NdArray<double> cut = _taper(responses, taps, fade);
    FilterBank out(bank.shape());
    for (std::size_t r = 0; r < rows; ++r) {
        // The cut rows hold only `taps` samples; the transform length of NFFT pads them with zeros
        // back onto the grid.
        const std::vector<cd> spectrum = signal::rfft(cut.row(r), NFFT);
        std::copy(spectrum.begin(), spectrum.end(), out.row(r).begin());
    }
    return out;
}

}  // namespace

template <class T>
signal::NdArray<T> _taper(const signal::NdArray<T>& h, std::size_t taps, std::size_t fade) {
    // Both checks guard the index arithmetic below: a short row would be read past its end, and a
    // fade longer than `taps` would make the unsigned `taps - fade` wrap.
    if (h.row_length() < taps)
        throw signal::InvalidArgument("responses of " + std::to_string(h.row_length()) + " samples cannot keep " +
                                      std::to_string(taps) + " taps");
    if (fade > taps)
        throw signal::InvalidArgument("a fade of " + std::to_string(fade) + " samples does not fit in " +
                                      std::to_string(taps) + " taps");
    // A fade of 0 or 1 skips the loop, since fade − 1 would be zero or wrap, and keeps the ones. A
    // fade of 5 gives about 1, 0.85, 0.5, 0.15 and 0.
    std::vector<double> window(fade, 1.0);
    for (std::size_t j = 0; fade > 1 && j < fade; ++j)
        window[j] = 0.5 * (1.0 + std::cos(PI * static_cast<double>(j) / static_cast<double>(fade - 1)));
    signal::NdArray<T> out(h.shape().with(h.rank() - 1, taps));
    for (std::size_t r = 0; r < h.rows(); ++r) {
        const std::span<const T> in = h.row(r);
        const std::span<T> kept = out.row(r);
        std::copy(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(taps), kept.begin());
        for (std::size_t j = 0; j < fade; ++j) {
            // With 10 taps and a fade of 4, j = 0 to 3 lands on samples 6 to 9.
            T& sample = kept[taps - fade + j];
            if constexpr (signal::is_complex_v<T>) {
                using R = typename T::value_type;
                // std::complex<float> has no product with a double, so each part is scaled in
                // double and then narrowed.
                sample = T(static_cast<R>(sample.real() * window[j]), static_cast<R>(sample.imag() * window[j]));
            } else {
                sample = static_cast<T>(sample * window[j]);
            }
        }
    }
    return out;
}

// The template's body lives here, so other files can link only the element types instantiated
// below.
template signal::NdArray<double> _taper(const signal::NdArray<double>&, std::size_t, std::size_t);
template signal::NdArray<float> _taper(const signal::NdArray<float>&, std::size_t, std::size_t);
template signal::NdArray<std::complex<double>> _taper(const signal::NdArray<std::complex<double>>&, std::size_t,
                                                      std::size_t);
template signal::NdArray<std::complex<float>> _taper(const signal::NdArray<std::complex<float>>&, std::size_t,
                                                     std::size_t);

std::vector<double> _fade(std::span<const double> f, std::pair<double, double> band) {
    const auto [lo, hi] = band;
    std::vector<double> weights;
    weights.reserve(f.size());
    for (const double value : f) {
        // The band's edges must differ, or this divides by zero. For a band of 100 to 200 Hz, 125
        // Hz gives x = 0.25 and a weight of about 0.15, and 150 Hz gives 0.5.
        const double x = std::clamp((value - lo) / (hi - lo), 0.0, 1.0);
        weights.push_back(0.5 - 0.5 * std::cos(PI * x));
    }
    return weights;
}

FilterBank calibration_filters(const CalibrationRecord& cal, int sample_rate) {
    check_rate(sample_rate);
    if (cal.prefilter.size() != 6)
        throw signal::InvalidArgument("a prefilter needs 6 values (b0, b1, b2, a0, a1, a2), got " +
                                      std::to_string(cal.prefilter.size()));
    if (cal.nfft < 1)
        throw signal::InvalidArgument("calibration nfft must be at least 1, got " + std::to_string(cal.nfft));
    const signal::Shape& shape = cal.matrix.shape();
    if (shape.rank() != 3 || shape[0] > 4 || shape[1] > 4)
        throw signal::InvalidArgument("a calibration table has at most 4 x 4 entries over its bins, got " +
                                      shape.text());
    const std::size_t outputs = shape[0];
    const std::size_t inputs = shape[1];
    const auto n0 = static_cast<std::size_t>(cal.nfft);

    // The table's zero-phase responses made causal, their centre at sample ⌊n0 / 2⌋, on the grid.
    FilterBank table(signal::Shape{4, 4, BINS});
    // Entries the table does not have stay zero, so the steps below can treat every table as 4 ×
    // 4.
    for (std::size_t o = 0; o < outputs; ++o)
        for (std::size_t i = 0; i < inputs; ++i) {
            // The source row counts with the table's own width and the target row with 4: in a 3 ×
            // 3 table, output 1 and input 2 are read from row 5 and stored in row 6.
            const std::vector<double> ir = signal::irfft(cal.matrix.row(o * inputs + i), n0);
            std::vector<double> causal(n0);
            // A zero-phase response keeps its negative times at the end of the buffer. With n0 =
            // 8, sample 0 moves to 4 and sample 7, which is time −1, to 3. Every entry gets the
            // same delay, so their relative phases survive.
            for (std::size_t t = 0; t < n0; ++t) causal[(t + n0 / 2) % n0] = ir[t];
            const std::vector<cd> spectrum = signal::rfft(causal, NFFT);
            std::copy(spectrum.begin(), spectrum.end(), table.row(o * 4 + i).begin());
        }

    const auto& p = cal.prefilter;
    for (std::size_t k = 0; k < BINS; ++k) {
        // z is the delay of one sample, usually written z⁻¹, so p[1] and p[2] weigh the samples
        // one and two back.
        const cd z = std::exp(cd(0.0, -2.0 * PI * static_cast<double>(k) / NFFT));
        const cd numerator = p[0] + p[1] * z + p[2] * z * z;
        const cd denominator = p[3] + p[4] * z + p[5] * z * z;
        // The limit scales with the coefficients, so multiplying them all by a constant does not
        // change the outcome; `<=` also catches three zeros.
        if (std::abs(denominator) <= 1e-12 * (std::abs(p[3]) + std::abs(p[4]) + std::abs(p[5])))
            throw signal::InvalidArgument("prefilter denominator vanishes at bin " + std::to_string(k));
        const cd response = numerator / denominator;
        for (std::size_t o = 0; o < 4; ++o)
            for (std::size_t i = 1; i < 4; ++i) table(o, i, k) *= response;
    }

    const std::vector<double> f = grid_frequencies(sample_rate);
    const std::vector<double> d = _fade(f, DIPOLE_FADE_HZ);
    const std::vector<double> u = _fade(f, Z_FADE_HZ);
    FilterBank bank(signal::Shape{4, 4, BINS});
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t k = 0; k < BINS; ++k) {
            // Rows 1 and 2 trade places: the table's Y becomes F, and its X, negated, becomes L,
            // which is positive to the left.
            bank(0, i, k) = table(0, i, k);
            bank(1, i, k) = table(2, i, k) * (DIPOLE_SCALE * d[k]);
            bank(2, i, k) = table(1, i, k) * (-DIPOLE_SCALE * d[k]);
            bank(3, i, k) = table(3, i, k) * (DIPOLE_SCALE * u[k]);
        }
    // The cut comes last because both the recursive pre-filter and the fades lengthen the
    // responses.
    return limit_length(bank, CAL_TAPS, CAL_FADE);
}

std::vector<cd> _ear_response(double az, double ear_az, std::span<const double> f, int sample_rate) {
    check_rate(sample_rate);
    const double a = HEAD_RADIUS_M;
    const double c = SPEED_OF_SOUND;
    // The angle between source and ear, 0 to π whichever side the source is on. The clamp keeps a
    // rounding error from pushing acos outside its domain.
    const double theta = std::acos(std::max(-1.0, std::min(1.0, std::cos(az - ear_az))));
    const double amin = HEAD_SHADOW_ALPHA_MIN;
    // Alpha is the shadow's gain at high frequencies: 2 with the source facing the ear, falling to
    // amin at HEAD_SHADOW_THETA_MIN. At 0 Hz the gain is 1 for any angle.
    const double alpha = (1.0 + amin / 2.0) + (1.0 - amin / 2.0) * std::cos(PI * theta / HEAD_SHADOW_THETA_MIN);
    const double beta = 2.0 * c / a;
    // The path is direct on the near side and follows the head's surface beyond π/2; both forms
    // give 0 there, so the delay has no jump.
    double tau = theta < PI / 2.0 ? -(a / c) * std::cos(theta) : (a / c) * (theta - PI / 2.0);
    // The smallest value so far is −a/c, facing the ear. Adding a/c lifts it to zero before the
    // bulk delay, given in samples, is added in seconds.
    tau += a / c + static_cast<double>(HRIR_BASE_DELAY) / sample_rate;
    // Zero for the whole front half, rising to 1 straight behind. It depends on the source alone,
    // so both ears get the same shelf.
    const double rear = std::max(0.0, -std::cos(az));
    const double cut = 1.0 - std::pow(10.0, -REAR_SHELF_DB / 20.0);
    std::vector<cd> response;
    response.reserve(f.size());
    for (const double hz : f) {
        const double w = 2.0 * PI * hz;
        const cd shadow = cd(beta, alpha * w) / cd(beta, w);
        const double shelf = 1.0 - rear * cut * (hz * hz) / (hz * hz + REAR_SHELF_HZ * REAR_SHELF_HZ);
        response.push_back(shadow * shelf * std::exp(cd(0.0, -w * tau)));
    }
    return response;
}

signal::NdArray<double> virtual_speaker_decode() {
    const double g1 = std::cos(PI / 4.0);
    signal::NdArray<double> decode(signal::Shape{SPEAKERS, 3});
    for (std::size_t k = 0; k < SPEAKERS; ++k) {
        const double phi = 2.0 * PI * static_cast<double>(k) / SPEAKERS;
        // Loudspeaker 0 gets about (0.125, 0.177, 0) and loudspeaker 2, a quarter turn to the
        // left, about (0.125, 0, 0.177).
        decode(k, 0) = 1.0 / VIRTUAL_SPEAKERS;
        decode(k, 1) = 2.0 * g1 * std::cos(phi) / VIRTUAL_SPEAKERS;
        decode(k, 2) = 2.0 * g1 * std::sin(phi) / VIRTUAL_SPEAKERS;
    }
    return decode;
}

FilterBank binaural_filters(int sample_rate) {
    check_rate(sample_rate);
    const std::vector<double> f = grid_frequencies(sample_rate);
    const signal::NdArray<double> decode = virtual_speaker_decode();
    FilterBank h(signal::Shape{2, 3, BINS});
    const double ears[] = {PI / 2.0, -PI / 2.0};
    for (std::size_t k = 0; k < SPEAKERS; ++k) {
        // Must be the same angle as in virtual_speaker_decode, since row k of the decode is heard
        // from here.
        const double phi = 2.0 * PI * static_cast<double>(k) / SPEAKERS;
        for (std::size_t e = 0; e < 2; ++e) {
            const std::vector<cd> ear = _ear_response(phi, ears[e], f, sample_rate);
            for (std::size_t c = 0; c < 3; ++c)
                for (std::size_t i = 0; i < BINS; ++i) h(e, c, i) += decode(k, c) * ear[i];
        }
    }
    // Diffuse-field equalisation: one real gain per bin makes the left ear's mean power over the
    // horizon 1; the bank is left-right symmetric, so the right ear gets the same gain.
    std::vector<double> diffuse(BINS, 0.0);
    for (int t = 0; t < DIFFUSE_DIRECTIONS; ++t) {
        const double th = 2.0 * PI * t / DIFFUSE_DIRECTIONS;
        // The W, F, L components of a unit plane wave from th, so the sum below is the left ear's
        // response to that direction.
        const double b[] = {1.0, std::cos(th), std::sin(th)};
        for (std::size_t i = 0; i < BINS; ++i)
            diffuse[i] += std::norm(h(0, 0, i) * b[0] + h(0, 1, i) * b[1] + h(0, 2, i) * b[2]);
    }
    for (std::size_t i = 0; i < BINS; ++i) {
        // Despite its name this is a divisor: a mean power of 4 gives 2 and halves the bin. One
        // real value for both ears and all inputs leaves level and time differences between the
        // ears unchanged.
        const double gain = std::sqrt(diffuse[i] / DIFFUSE_DIRECTIONS);
        for (std::size_t e = 0; e < 2; ++e)
            for (std::size_t c = 0; c < 3; ++c) h(e, c, i) /= gain;
    }
    return limit_length(h, HRIR_TAPS, HRIR_FADE);
}

}  // namespace tarkel::ambisonics
