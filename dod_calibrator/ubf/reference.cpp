/*
 * Reduces a bins by frames by channels spectrum to a few small decisions: agreement per capsule,
 * one reference index, one low-band ratio, a frame mask and a look direction. The functions share
 * no state and each validates its input before indexing. The consensus vector is meant to be
 * passed on to the reference choice, which multiplies it into its scores. Functions that need
 * capsule kinds rank them by the omni scores, the highest being the omni and low ones the
 * gradients, and return nullopt when the array lacks that mix.
 */
#include "dod_calibrator/ubf/reference.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/fixed.h"
#include "dod_calibrator/ubf/spectrum.h"
#include "dod_calibrator/ubf/spectrum_checks.h"
#include "dod_calibrator/ubf/stages.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/sweep.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarkel::ubf {
namespace {

// Half-open, with end never below begin, so the unsigned end - begin cannot wrap and an empty band
// simply skips the loops.
struct BinRange {
    std::size_t begin;
    std::size_t end;
};

// trunc(F·lo/(sr/2)) <= k < trunc(F·hi/(sr/2)), the upper end held at the last bin.
BinRange truncated_range(std::size_t F, double sr, double lo_hz, double hi_hz) {
    const auto bins = static_cast<std::int64_t>(F);
    const double half = sr / 2.0;
    // At 48 kHz with F = 513, 300 Hz gives 513·300/24000 = 6.41, so bin 6, and 4000 Hz gives 85.5,
    // so an exclusive end of 85.
    const auto b0 = trunc_index(static_cast<double>(F) * lo_hz / half, 0, bins);
    const auto b1 = trunc_index(static_cast<double>(F) * hi_hz / half, 0, bins);
    return {static_cast<std::size_t>(b0), static_cast<std::size_t>(std::max(b0, b1))};
}

double power(cd x) {
    const double magnitude = std::abs(x);
    return magnitude * magnitude;
}

// One channel's level in dB per frame: 10 log10(mean power over `bins` + 1e-20).
std::vector<double> band_levels(SpectrumView X, std::size_t m, const std::vector<std::size_t>& bins) {
    const std::size_t T = X.dim(1), M = X.rank() == 3 ? X.dim(2) : 1;
    std::vector<double> level(T);
    for (std::size_t t = 0; t < T; ++t) {
        double sum = 0.0;
        // The flat index has bins outermost and channels innermost: with T = 100 and M = 4, bin 2,
        // frame 5, channel 1 is (2·100 + 5)·4 + 1 = 821. A two-axis spectrum uses the same formula
        // with M = 1.
        for (const std::size_t k : bins) sum += power(X[(k * T + t) * M + m]);
        level[t] = 10.0 * std::log10(sum / static_cast<double>(bins.size()) + 1e-20);
    }
    return level;
}

}  // namespace

NdArray<double> channel_consensus(SpectrumView X, const NdArray<double>& p, double sr) {
    require_spectrum(X);
    require_presence(p, X);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    if (M < 2) return NdArray<double>::vector({1.0});
    const BinRange band = truncated_range(F, sr, 300.0, 4000.0);
    // The cross-spectra are taken bin by bin and only their magnitudes summed over the band: a
    // spaced array's capsules hear the talker delayed, which turns the cross-spectrum's phase
    // across the band, and a sum of the complex values would cancel between well-matched capsules.
    // Each bin's magnitudes on the run's workers, their sum over the band in bin order.
    const std::size_t MM = M * M;
    // One M by M block per band bin. Each bin writes only its own block, so the workers need no
    // lock.
    std::vector<double> magnitudes((band.end - band.begin) * MM);
    sweep_bins(band.begin, band.end, {X, p}, [&](std::size_t k) {
        const std::size_t b = k - band.begin;
        std::vector<cd> S(MM);
        for (std::size_t t = 0; t < T; ++t) {
            const double w = p(k, t);
            for (std::size_t i = 0; i < M; ++i)
                for (std::size_t j = 0; j < M; ++j) S[i * M + j] += w * X(k, t, i) * std::conj(X(k, t, j));
        }
        for (std::size_t i = 0; i < MM; ++i) magnitudes[b * MM + i] = std::abs(S[i]);
    });
    // Summing here in bin order, after the sweep, keeps the rounding independent of how the bins
    // were shared among workers.
    std::vector<double> A(MM, 0.0);
    for (std::size_t b = 0; b < band.end - band.begin; ++b)
        for (std::size_t i = 0; i < MM; ++i) A[i] += magnitudes[b * MM + i];
    std::vector<double> d(M);
    for (std::size_t i = 0; i < M; ++i) d[i] = std::sqrt(std::max(A[i * M + i], 1e-20));
    std::vector<double> row(M), out(M);
    for (std::size_t i = 0; i < M; ++i) {
        // The NaN on the diagonal keeps a capsule's perfect match with itself out of nanmedian.
        // With others at 0.9, 0.8 and 0.2 the result is 0.8, so one bad partner does not pull a
        // good capsule down.
        for (std::size_t j = 0; j < M; ++j)
            row[j] = i == j ? std::numeric_limits<double>::quiet_NaN() : A[i * M + j] / (d[i] * d[j] + 1e-20);
        out[i] = nanmedian(row);
    }
    return NdArray<double>::vector(std::move(out));
}

std::size_t pick_reference_channel(SpectrumView X, const NdArray<double>& p, double sr,
                                   std::optional<std::span<const double>> consensus, bool prefer_omni,
                                   const NdArray<double>* omni) {
    require_spectrum(X);
    require_presence(p, X);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    if (consensus && consensus->size() != M)
        throw UbfError("consensus needs " + std::to_string(M) + " values, got " + std::to_string(consensus->size()));
    const BinRange band = truncated_range(F, sr, 300.0, 4000.0);

    // The weights are summed once per cell, outside the channel loop, because every channel is
    // divided by the same totals.
    double speech_weight = 0.0, noise_weight = 0.0;
    std::vector<double> speech(M, 0.0), noise(M, 0.0);
    for (std::size_t k = band.begin; k < band.end; ++k)
        for (std::size_t t = 0; t < T; ++t) {
            const double w = p(k, t);
            speech_weight += w;
            noise_weight += 1.0 - w;
            for (std::size_t m = 0; m < M; ++m) {
                const double P = power(X(k, t, m));
                speech[m] += P * w;
                noise[m] += P * (1.0 - w);
            }
        }
    std::vector<double> score(M);
    for (std::size_t m = 0; m < M; ++m) {
        const double ps = speech[m] / (speech_weight + 1e-09);
        const double pn = noise[m] / (noise_weight + 1e-09);
        // The floor keeps the ratio finite when p is 1 everywhere and no noise power is collected.
        score[m] = ps / std::max(pn, 1e-20);
        // Flooring the consensus keeps capsules with zero agreement ranked by their power ratio
        // instead of all tying at zero.
        if (consensus) score[m] = score[m] * std::max((*consensus)[m], 0.001);
    }

    if (prefer_omni && M > 1) {
        const NdArray<double> osc = omni ? *omni : omni_score(X, sr, static_cast<std::int64_t>(2 * (F - 1)));
        const double top = osc.values()[argmax(osc.values())];
        const double bottom = osc.values()[argmin(osc.values())];
        // Scores of 0, -1, -8 and -9 dB spread by 9, so only the first two compete; a spread of 5
        // leaves every capsule in the running.
        if (top - bottom > 6.0) {
            std::vector<std::size_t> near;
            for (std::size_t m = 0; m < M; ++m)
                if (osc(m) >= top - 3.0) near.push_back(m);
            if (consensus) {
                // The median is over all capsules, not only the near ones: a median of 0.8 puts
                // the cut at 0.36.
                const double cut = 0.45 * median(*consensus);
                std::vector<std::size_t> agreeing;
                for (const std::size_t m : near)
                    if ((*consensus)[m] >= cut) agreeing.push_back(m);
                if (!agreeing.empty()) near = std::move(agreeing);
            }
            std::vector<double> near_scores;
            for (const std::size_t m : near) near_scores.push_back(score[m]);
            // argmax returns a position within near_scores, so it has to be mapped back through
            // near to a channel index.
            return near[argmax(near_scores)];
        }
    }
    return argmax(score);
}

double _lf_mid_ratio_db(SpectrumView X, double sr, std::int64_t nfft) {
    if (X.rank() != 2 && X.rank() != 3) throw UbfError("spectrum must have 3 axes (bins, frames, channels)");
    const std::size_t F = X.dim(0), M = X.rank() == 3 ? X.dim(2) : 1;
    const std::vector<std::size_t> low = open_band(F, sr, nfft, 20.0, 150.0);
    const std::vector<std::size_t> mid = open_band(F, sr, nfft, 500.0, 2000.0);
    std::vector<double> per_capsule(M);
    for (std::size_t m = 0; m < M; ++m) {
        std::vector<double> lf = band_levels(X, m, low);
        const std::vector<double> md = band_levels(X, m, mid);
        // Both levels carry the same 1e-20 floor, so in a silent frame -200 dB minus -200 dB
        // cancels to 0.
        for (std::size_t t = 0; t < lf.size(); ++t) lf[t] = lf[t] - md[t];
        per_capsule[m] = percentile(lf, 90);
    }
    return median(per_capsule);
}

std::optional<FrameMask> lobe_frames(SpectrumView X, double sr, std::int64_t nfft, std::string_view want,
                                     double margin) {
    require_spectrum(X);
    const std::size_t T = X.dim(1), M = X.dim(2);
    if (M < 2 || (want != "plus" && want != "minus")) return std::nullopt;
    const NdArray<double> osc = omni_score(X, sr, nfft);
    const std::size_t o = argmax(osc.values()), g = argmin(osc.values());
    // Written as a negated comparison so that a NaN score is also turned away.
    if (o == g || !(osc(g) <= -6.0)) return std::nullopt;

    // The list holds a single gradient, so its scores are column 0 of the result.
    const std::size_t grads[] = {g};
    const NdArray<double> I = lobe_scores(X, sr, nfft, o, grads, 1.0);
    FrameMask mask(T);
    // The margin leaves a dead zone: at 0.15, a frame scoring 0.10 is false for both lobes, so the
    // two masks are not complements.
    for (std::size_t t = 0; t < T; ++t) mask[t] = want == "plus" ? I(t, 0) > margin : I(t, 0) < -margin;
    return mask;
}

std::optional<NdArray<cd>> fixed_steering(SpectrumView X, double sr, std::int64_t nfft, std::string_view mode) {
    require_spectrum(X);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    if (M < 2) return std::nullopt;
    const NdArray<double> osc = omni_score(X, sr, nfft);
    std::vector<std::size_t> omni, gradient;
    for (std::size_t m = 0; m < M; ++m) {
        if (osc(m) > -3.0)
            omni.push_back(m);
        else if (osc(m) <= -3.0)
            gradient.push_back(m);
    }
    // Scores of 0, -8 and -9 dB give omni 0 and gradient 1; 0 and -2 dB count as two omnis and
    // give no direction.
    if (omni.size() != 1 || gradient.empty()) return std::nullopt;
    const std::size_t o = omni.front(), g = gradient.front();

    const BinRange band = truncated_range(F, sr, 300.0, 4000.0);
    const auto cells = static_cast<double>((band.end - band.begin) * M);
    // Two passes frame after frame over the band: its levels, then its loud frames' lobes.
    const FramePass pass(X, band.begin, band.end);
    std::vector<double> pw(T, 0.0);
    for (std::size_t t = 0; t < T; ++t) {
        // Precedes the reads of frame t in both passes; keep it first in the loop body.
        pass.at(t);
        for (std::size_t k = band.begin; k < band.end; ++k)
            for (std::size_t m = 0; m < M; ++m) pw[t] += power(X(k, t, m));
        pw[t] /= cells;
    }
    const double loud = percentile(pw, 75);
    double plus = 0.0, minus = 0.0;
    std::size_t n = 0;
    for (std::size_t t = 0; t < T; ++t) {
        pass.at(t);
        // Frames equal to the threshold are kept, so a perfectly steady level uses all of them.
        if (!(pw[t] >= loud)) continue;
        for (std::size_t k = band.begin; k < band.end; ++k) {
            // A source on the positive lobe reaches both capsules in phase: o = 1 and g = 0.5 add
            // 2.25 here and 0.25 to minus. On the other lobe g changes sign and the two swap.
            plus += power(X(k, t, o) + X(k, t, g));
            minus += power(X(k, t, o) - X(k, t, g));
            ++n;
        }
    }
    plus /= static_cast<double>(n);
    minus /= static_cast<double>(n);
    const double toward = plus >= minus ? 1.0 : -1.0;
    NdArray<cd> d(Shape{F, M});
    // The band only decides the sign; the same real weights then go to every bin, as coincident
    // capsules have no delay between them.
    for (std::size_t k = 0; k < F; ++k) {
        d(k, o) = 1.0;
        d(k, g) = mode == "front" ? toward : -toward;
    }
    return d;
}

}  // namespace tarkel::ubf
