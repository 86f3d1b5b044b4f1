/*
 * Equalises a mono signal with one fixed gain per frequency bin. ltass_shape averages the STFT's
 * power over frames by speech weight, ltass_band_gains reduces that spectrum to band levels and
 * turns their distance from the target into limited, smoothed dB gains, and these are interpolated
 * back to bins and applied before resynthesis. Target and measured levels are each taken relative
 * to their own mid-band mean, so the input's overall level largely cancels out.
 */
#include "dod_calibrator/ubf/ltass.h"

#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"

#include <algorithm>
#include <cmath>

namespace tarkel::ubf {
namespace {

constexpr double SIXTH_OCTAVE = 1.122462048309373;  // 2^(1/6)
constexpr std::size_t BANDS = LTASS_F.size();

bool in_alignment_set(std::size_t band) { return LTASS_F[band] >= 300.0 && LTASS_F[band] <= 3000.0; }

double alignment_mean(const std::array<double, BANDS>& levels) {
    std::vector<double> mid;
    for (std::size_t b = 0; b < BANDS; ++b)
        if (in_alignment_set(b)) mid.push_back(levels[b]);
    return mean(mid);
}

}  // namespace

std::vector<std::size_t> ltass_band_bins(std::span<const double> f, std::size_t band) {
    // The centres are rounded, so neighbouring bands do not tile exactly: the 100 and 125 Hz bands
    // share 111.4 to 112.2 Hz, while 140.3 to 142.5 Hz lies in neither the 125 nor the 160 Hz
    // band.
    const double lo = LTASS_F[band] / SIXTH_OCTAVE, hi = LTASS_F[band] * SIXTH_OCTAVE;
    std::vector<std::size_t> bins;
    for (std::size_t k = 0; k < f.size(); ++k)
        if (lo <= f[k] && f[k] < hi) bins.push_back(k);
    // A narrow low band can fall between bins: at 46.875 Hz spacing the 125 Hz band holds none,
    // and takes bin 3 (140.625 Hz), which is nearer than bin 2 (93.75 Hz).
    if (bins.empty() && !f.empty()) {
        const double centre = std::sqrt(lo * hi);
        std::vector<double> distance(f.size());
        for (std::size_t k = 0; k < f.size(); ++k) distance[k] = std::abs(f[k] - centre);
        bins.push_back(argmin(distance));
    }
    return bins;
}

LtassGains ltass_band_gains(std::span<const double> S, std::span<const double> f, const UBFConfig& cfg) {
    std::array<double, BANDS> level{};
    for (std::size_t b = 0; b < BANDS; ++b) {
        std::vector<double> powers;
        for (const std::size_t k : ltass_band_bins(f, b)) powers.push_back(S[k]);
        level[b] = 10.0 * std::log10(mean(powers) + 1e-20);
    }
    const double target_mean = alignment_mean(LTASS_DB), level_mean = alignment_mean(level);
    LtassGains gains{};
    for (std::size_t b = 0; b < BANDS; ++b) {
        const double diff = (LTASS_DB[b] - target_mean) - (level[b] - level_mean);
        // Halving comes before the limit. With a limit of 6 dB, a diff of 8 boosts by 4, 14 is
        // halved to 7 and held at 6, and -8 is cut to -6.
        double g = cfg.ltass_cut_only ? minimum(diff, 0.0) : (diff > 0.0 ? 0.5 * diff : diff);
        g = minimum(maximum(g, -cfg.ltass_max_db), cfg.ltass_max_db);
        gains.raw[b] = g;
    }
    // Three equal taps over the gains extended by their end values, summed in order from zero.
    const double third = 1.0 / 3.0;
    for (std::size_t b = 0; b < BANDS; ++b) {
        // An end band stands in for its absent neighbour, so raw gains of 3 and 0 in the two
        // lowest bands smooth to 2 in the first.
        const double left = gains.raw[b == 0 ? 0 : b - 1], right = gains.raw[b + 1 == BANDS ? b : b + 1];
        gains.smoothed[b] = ((0.0 + left * third) + gains.raw[b] * third) + right * third;
    }
    return gains;
}

NdArray<double> ltass_shape(const NdArray<double>& y, double sr, const NdArray<double>& p_speech,
                            const UBFConfig& cfg) {
    if (y.rank() != 1) throw UbfError("ltass_shape equalises a mono signal, got " + y.shape().text());
    NdArray<cd> Y = stft(y, cfg.nfft, cfg.hop);
    const std::size_t F = Y.dim(0), T = Y.dim(1);
    if (p_speech.rank() != 2 || p_speech.dim(0) != F || p_speech.dim(1) == 0)
        throw UbfError("ltass_shape needs speech weights of " + std::to_string(F) + " rows and at least one frame");
    const std::size_t given = p_speech.dim(1);

    std::vector<double> S(F);
    for (std::size_t k = 0; k < F; ++k) {
        double weighted = 0.0, weight = 0.0;
        for (std::size_t t = 0; t < T; ++t) {
            const double w = p_speech(k, std::min(t, given - 1));  // the last frame repeated
            const double magnitude = std::abs(Y(k, t));
            weighted += magnitude * magnitude * w;
            weight += w;
        }
        S[k] = weighted / (weight + 1e-9);
    }
    const std::vector<double> f = rfft_frequencies(cfg.nfft, sr);
    const LtassGains gains = ltass_band_gains(S, f, cfg);
    const std::vector<double> per_bin = interp(f, LTASS_F, gains.smoothed);
    for (std::size_t k = 0; k < F; ++k) {
        const double factor = std::pow(10.0, per_bin[k] / 20.0);
        for (std::size_t t = 0; t < T; ++t) Y(k, t) *= factor;
    }
    return istft(Y, cfg.nfft, cfg.hop, y.size());
}

}  // namespace tarkel::ubf
