/*
 * Turns a multi-channel spectrum into a fixed calibration and then uses that calibration for a
 * front mask and a tone correction. Control starts in fixed_calibration, which picks the omni and
 * directional capsules, scores each speech frame as front or off-axis, and builds steering values
 * and covariances from the sorted frames. front_mask and matching_eq come afterwards, because they
 * read the capsule roles, the sign and the frame lists stored in the result. No state is kept
 * between calls. Bad arguments throw UbfError, while a recording with too little usable material
 * gives a null calibration or unity gains.
 */
#include "dod_calibrator/ubf/fixed.h"

#include "dod_calibrator/ubf/spectrum.h"
#include "dod_calibrator/ubf/spectrum_checks.h"
#include "dod_calibrator/ubf/stages.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/sweep.h"
#include "dod_calibrator/ubf/weights.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarkel::ubf {
namespace {

constexpr std::size_t MIN_NOISE_FRAMES = 16;
// Tested in two places: below it fixed_calibration measures on all speech frames and matching_eq
// returns unity gains, so a calibration may exist with fewer front frames than this.
constexpr std::size_t MIN_FRONT_FRAMES = 16;
// Compared with the stored list before it is cut to the spectra's length; after the cut a single
// remaining noise frame is enough.
constexpr std::size_t MIN_EQ_NOISE_FRAMES = 8;

// The magnitude is formed first and then squared, which can round differently from re² + im²;
// replacing it with std::norm may change the last bits of the means built on it.
double power(cd x) {
    const double magnitude = std::abs(x);
    return magnitude * magnitude;
}

// A one-sided spectrum is expected: nfft 512 needs 257 bins. The bin frequencies used below depend
// on this match.
void require_bins(SpectrumView X, std::int64_t nfft) {
    const std::int64_t want = nfft / 2 + 1;
    if (static_cast<std::int64_t>(X.dim(0)) != want)
        throw UbfError("spectrum has " + std::to_string(X.dim(0)) + " bins, expected " + std::to_string(want) +
                       " for nfft " + std::to_string(nfft));
}

void require_capsule(std::size_t m, std::size_t M) {
    if (m >= M) throw UbfError(outside_text("capsule", m, "channels", M));
}

// The bins strictly between lo and hi Hz, which a mean over them needs at least one of.
std::vector<std::size_t> nonempty_band(std::size_t F, double sr, std::int64_t nfft, double lo_hz, double hi_hz) {
    // Both edges are excluded. At 16000 Hz and nfft 512 the spacing is 31.25 Hz, so 300 to 3000 Hz
    // gives bins 10 (312.5 Hz) to 95 (2968.75 Hz), and bin 96 at exactly 3000 Hz stays out.
    std::vector<std::size_t> band = open_band(F, sr, nfft, lo_hz, hi_hz);
    if (band.empty())
        throw UbfError("no frequency bin lies strictly between " + foundation::format_g(lo_hz) + " and " +
                       foundation::format_g(hi_hz) + " Hz (bin spacing " +
                       foundation::format_g(sr / static_cast<double>(nfft)) + " Hz)");
    return band;
}

// Bin k at k·sr/nfft Hz.
std::vector<double> bin_frequencies(std::size_t F, double sr, std::int64_t nfft) {
    std::vector<double> f(F);
    for (std::size_t k = 0; k < F; ++k) f[k] = static_cast<double>(k) * sr / static_cast<double>(nfft);
    return f;
}

// The mean of |X[f, t, m]|² over `frames` per bin and channel: (F, M), NaN for no frames.
NdArray<double> channel_mean_power(SpectrumView X, const FrameIndices& frames) {
    // Frame numbers index X unchecked, so they must be non-negative and below X's frame count.
    const std::size_t F = X.dim(0), M = X.dim(2);
    NdArray<double> P(Shape{F, M});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t m = 0; m < M; ++m) {
            double sum = 0.0;
            for (const std::int64_t t : frames) sum += power(X(f, static_cast<std::size_t>(t), m));
            P(f, m) = sum / static_cast<double>(frames.size());
        }
    return P;
}

// The mean of |X[k, t]|² over `frames` per bin of a one-channel spectrum.
std::vector<double> bin_mean_power(SpectrumView X, const FrameIndices& frames) {
    std::vector<double> P(X.dim(0), 0.0);
    for (std::size_t k = 0; k < X.dim(0); ++k) {
        for (const std::int64_t t : frames) P[k] += power(X(k, static_cast<std::size_t>(t)));
        // An empty list would make this 0.0 / 0.0, a NaN; matching_eq returns before calling when
        // either list is empty.
        P[k] /= static_cast<double>(frames.size());
    }
    return P;
}

// The ascending union of two ascending frame sets, each frame once.
FrameIndices frame_union(const FrameIndices& a, const FrameIndices& b) {
    FrameIndices out;
    // Both inputs must be sorted. std::set_union keeps a value as often as the list holding it
    // more often, so {2, 2} and {2} give {2, 2}; the next step reduces that to {2}.
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The frames of `frames` below `T`, in order; a negative frame number is refused.
FrameIndices below(const FrameIndices& frames, std::size_t T) {
    FrameIndices out;
    for (const std::int64_t t : frames) {
        // This test must precede the cast: -1 as an unsigned number is huge and would be dropped
        // silently as lying beyond T.
        if (t < 0) throw UbfError("frame " + std::to_string(t) + " is not a frame number");
        if (static_cast<std::size_t>(t) < T) out.push_back(t);
    }
    return out;
}

}  // namespace

CapsuleRoles capsule_roles(SpectrumView X, double sr, std::int64_t nfft, std::optional<std::size_t> omni_hint) {
    require_spectrum(X);
    require_bins(X, nfft);
    const NdArray<double> osc = omni_score(X, sr, nfft);
    // A hint replaces the score's choice and is not range-checked here; fixed_calibration checks
    // the resulting index before using it.
    CapsuleRoles roles{omni_hint ? *omni_hint : argmax(osc.values()), {}};
    // The list comes out ascending. A score of exactly -3.0 counts as directional, while a channel
    // at -2.9 joins neither role and is handled separately in fixed_calibration.
    for (std::size_t m = 0; m < X.dim(2); ++m)
        if (m != roles.omni && osc(m) <= -3.0) roles.grads.push_back(m);
    return roles;
}

// Column j of the result belongs to grads[j]. Each score is the in-phase part of omni against
// capsule divided by the product of magnitudes, so with a sign of ±1 it stays within about -1 to
// 1. With omni 1, capsule -0.5 and sign -1 the score is +1, which means front.
NdArray<double> lobe_scores(SpectrumView X, double sr, std::int64_t nfft, std::size_t omni,
                            std::span<const std::size_t> grads, double sign) {
    require_spectrum(X);
    require_bins(X, nfft);
    const std::size_t T = X.dim(1), M = X.dim(2), G = grads.size();
    require_capsule(omni, M);
    for (const std::size_t g : grads) require_capsule(g, M);
    NdArray<double> L(Shape{T, G});
    // Returning here gives a (T, 0) array without requiring the band to hold a bin.
    if (G == 0) return L;
    const std::vector<std::size_t> band = nonempty_band(X.dim(0), sr, nfft, 300.0, 3000.0);
    const auto count = static_cast<double>(band.size());
    const FramePass pass(X, band.front(), band.back() + 1);
    for (std::size_t j = 0; j < G; ++j)
        for (std::size_t t = 0; t < T; ++t) {
            pass.at(t);
            // A silent frame leaves both sums at 0 and scores 0, thanks to the small term in the
            // divisor; with a positive margin it is then neither front nor off-axis.
            double num = 0.0, den = 0.0;
            for (const std::size_t k : band) {
                const cd w = X(k, t, omni), g = X(k, t, grads[j]);
                num += (w * std::conj(g)).real();
                den += std::abs(w) * std::abs(g);
            }
            // A ratio of band means: the loud bins weigh more.
            L(t, j) = (sign * (num / count)) / (den / count + 1e-20);
        }
    return L;
}

// Null means the material does not suffice: no directional capsule, too few noise frames, or no
// speech frame. Steering magnitudes come from speech power less noise power, and the covariances
// from the noise and off-axis frames.
std::shared_ptr<FixedCalibration> fixed_calibration(SpectrumView X, double sr, std::int64_t hop, std::int64_t nfft,
                                                    std::size_t ref, double sign, std::optional<std::size_t> omni_hint,
                                                    double margin, double diag_load,
                                                    const std::optional<FrameMask>& drop, std::int64_t smooth_bins) {
    require_spectrum(X);
    require_bins(X, nfft);
    const std::size_t F = X.dim(0), M = X.dim(2);
    require_reference(ref, M);
    if (smooth_bins < 1) throw UbfError("smooth_bins must be at least 1, got " + std::to_string(smooth_bins));

    const CapsuleRoles roles = capsule_roles(X, sr, nfft, omni_hint);
    if (roles.grads.empty()) return nullptr;
    const std::size_t omni = roles.omni;
    require_capsule(omni, M);
    Segments seg = find_segments(X, sr, hop);
    // Dropping comes before the count below, so the test and all later means and covariances see
    // the reduced sets.
    if (drop) seg = _drop_frames(std::move(seg), *drop);
    if (seg.noise.size() < MIN_NOISE_FRAMES) return nullptr;

    const NdArray<double> L = lobe_scores(X, sr, nfft, omni, roles.grads, sign);
    FrameIndices front_idx, off_idx;
    for (const std::int64_t t : seg.speech) {
        // Front needs every capsule above the margin, off-axis just one below its negative. With
        // margin 0.3, scores 0.5 and 0.4 are front, 0.5 and -0.4 off-axis, and 0.5 and 0.2
        // neither.
        bool all_front = true, any_off = false;
        for (std::size_t j = 0; j < roles.grads.size(); ++j) {
            const double score = L(static_cast<std::size_t>(t), j);
            all_front = all_front && score > margin;
            any_off = any_off || score < -margin;
        }
        if (all_front) front_idx.push_back(t);
        if (any_off) off_idx.push_back(t);
    }
    // With 10 front frames out of 200 speech frames all 200 are measured, yet the calibration
    // still records 10 as its front count.
    const FrameIndices& use = front_idx.size() >= MIN_FRONT_FRAMES ? front_idx : seg.speech;
    // No speech frame at all leaves the magnitudes undefined; the caller falls back to auto mode.
    if (use.empty()) return nullptr;

    const NdArray<double> P_sp = channel_mean_power(X, use), P_n = channel_mean_power(X, seg.noise);
    NdArray<double> clean(Shape{F, M});
    // The floor keeps the square root below defined when noise exceeds speech: powers 10 and 9.5
    // give max(0.5, 1) = 1.
    for (std::size_t i = 0; i < clean.size(); ++i) clean(i) = std::max(P_sp(i) - P_n(i), 0.1 * P_sp(i));
    const auto ratio = [&](std::size_t f, std::size_t m) { return std::sqrt(clean(f, m) / (clean(f, omni) + 1e-20)); };

    // Only magnitudes are measured: the polarity of every directional capsule is the product's.
    NdArray<cd> d(Shape{F, M});
    for (std::size_t f = 0; f < F; ++f) d(f, omni) = 1.0;
    for (const std::size_t g : roles.grads) {
        std::vector<double> r(F);
        for (std::size_t f = 0; f < F; ++f) r[f] = ratio(f, g);
        const NdArray<double> smoothed = _smooth_f(NdArray<double>::vector(std::move(r)), smooth_bins);
        // The clamp acts on the magnitude, before the sign; applied after a negative sign it would
        // turn every value into 0.05.
        for (std::size_t f = 0; f < F; ++f) d(f, g) = sign * std::clamp(smoothed(f), 0.05, 4.0);
    }
    // Channels that are neither omni nor directional get an unsmoothed, positive magnitude.
    for (std::size_t m = 0; m < M; ++m) {
        if (m == omni || std::find(roles.grads.begin(), roles.grads.end(), m) != roles.grads.end()) continue;
        for (std::size_t f = 0; f < F; ++f) d(f, m) = std::clamp(ratio(f, m), 0.05, 4.0);
    }
    if (ref != omni)
        for (std::size_t f = 0; f < F; ++f) {
            // The pivot is copied because the loop overwrites d(f, ref) itself; read in place,
            // channels after ref would be divided by about 1. With ref at -0.5, omni goes from 1
            // to -2 and ref becomes 1.
            const cd pivot = d(f, ref) + 1e-20;
            for (std::size_t m = 0; m < M; ++m) d(f, m) = d(f, m) / pivot;
        }

    // off_idx inherits the order of seg.speech, which therefore has to be ascending for the union.
    const FrameIndices noise_or_off = frame_union(seg.noise, off_idx);
    std::vector<NdArray<cd>> Phi = _covariances(X, {seg.noise, noise_or_off});
    // The noise-only matrix has a fixed loading, so changing diag_load does not move noise_psd,
    // which is read from this matrix's diagonal.
    NdArray<cd> Phi_nb = _loaded(Phi[0], 0.001, 1e-20);
    NdArray<cd> Phi_w = _loaded(Phi[1], diag_load, 1e-20);
    NdArray<double> noise_psd(Shape{F});
    for (std::size_t f = 0; f < F; ++f) noise_psd(f) = Phi_nb(f, ref, ref).real();
    const std::size_t n_front = front_idx.size(), n_noise = seg.noise.size();
    return std::make_shared<FixedCalibration>(std::move(d), std::move(Phi_w), std::move(noise_psd), ref, n_front,
                                              n_noise, NdArray<double>::full(Shape{F}, 1.0), std::move(seg.noise),
                                              std::move(Phi_nb), omni, roles.grads, sign, std::move(front_idx));
}

NdArray<double> front_mask(SpectrumView X, double sr, std::int64_t nfft, std::int64_t hop, const FixedCalibration& fc,
                           double floor_db, double smooth_t, double max_hz) {
    require_spectrum(X);
    require_bins(X, nfft);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    if (fc.grads.empty()) throw UbfError("front mask needs at least one directional capsule");
    require_capsule(fc.omni, M);
    for (const std::size_t g : fc.grads) require_capsule(g, M);

    // The least favourable capsule decides: one that has the cell behind vetoes the others.
    NdArray<double> m(Shape{F, T});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t t = 0; t < T; ++t) {
            const cd w = X(f, t, fc.omni);
            double fr = 0.0;
            for (std::size_t j = 0; j < fc.grads.size(); ++j) {
                const cd g = X(f, t, fc.grads[j]);
                const double c = (fc.sign * (w * std::conj(g)).real()) / (std::abs(w) * std::abs(g) + 1e-20);
                // The first capsule seeds the minimum; starting from 0 would cap the result at 0
                // and no cell could count as clearly in front.
                fr = j == 0 ? c : std::min(fr, c);
            }
            // A logistic curve centred on -0.1: a cue of -0.1 gives 0.5, 0.3 gives about 0.993,
            // and -0.5 about 0.007. A silent cell has cue 0 and gets about 0.78.
            m(f, t) = 1.0 / (1.0 + std::exp(-(fr + 0.1) / 0.08));
        }
    m = _smooth_t(std::move(m), _tc_to_alpha(smooth_t, hop, sr));

    // The phase cue holds while the capsules are close against the wavelength: above max_hz a
    // frame takes its mean over 1 .. 4 kHz instead.
    const std::vector<double> freq = bin_frequencies(F, sr, nfft);
    const std::vector<std::size_t> mid = open_band(F, sr, nfft, 1000.0, 4000.0);
    std::vector<std::size_t> high;
    for (std::size_t f = 0; f < F; ++f)
        if (freq[f] > max_hz) high.push_back(f);
    // Without a bin between 1 and 4 kHz there is nothing to average, and the high bins keep their
    // own values.
    if (!high.empty() && !mid.empty()) {
        // The means are completed before any bin is written, which matters when max_hz is below
        // 4000 and a bin belongs to both lists.
        std::vector<double> frame_mean(T, 0.0);
        for (const std::size_t f : mid)
            for (std::size_t t = 0; t < T; ++t) frame_mean[t] += m(f, t);
        for (double& v : frame_mean) v /= static_cast<double>(mid.size());
        for (const std::size_t f : high)
            for (std::size_t t = 0; t < T; ++t) m(f, t) = frame_mean[t];
    }

    // Rescales 0 to 1 into floor to 1: at -20 dB the floor is 0.1, and a mask value of 0.5 becomes
    // 0.55.
    const double floor = std::pow(10.0, floor_db / 20.0);
    for (double& v : m.values()) v = floor + (1.0 - floor) * v;
    return m;
}

// Returns one linear amplitude gain per bin that moves Z's spectral shape towards Xref's, measured
// on the calibration's front frames.
NdArray<double> matching_eq(const NdArray<cd>& Xref, const NdArray<cd>& Z, const FixedCalibration& fc, double sr,
                            std::int64_t nfft, double max_db) {
    if (Xref.rank() != 2 || Z.rank() != 2)
        throw UbfError("matching_eq takes one-channel spectra (bins, frames), got " + Xref.shape().text() + " and " +
                       Z.shape().text());
    require_bins(Xref, nfft);
    require_bins(Z, nfft);
    const std::size_t F = Xref.dim(0);
    const NdArray<double> unity = NdArray<double>::full(Shape{F}, 1.0);
    if (!fc.front_frames || fc.front_frames->size() < MIN_FRONT_FRAMES || !fc.noise_frames ||
        fc.noise_frames->size() < MIN_EQ_NOISE_FRAMES)
        return unity;
    // The two spectra may differ in length; frames beyond the shorter one are left out on both
    // sides.
    const std::size_t T = std::min(Xref.dim(1), Z.dim(1));
    const FrameIndices front = below(*fc.front_frames, T), noise = below(*fc.noise_frames, T);
    if (front.empty() || noise.empty()) return unity;

    const std::vector<double> f = bin_frequencies(F, sr, nfft);
    const std::vector<std::size_t> band = open_band(F, sr, nfft, 300.0, 3000.0);
    if (band.empty()) return unity;

    // Each side's noise comes off before the comparison, so the EQ cannot put back noise the beam
    // removed; the 0.1 floor keeps a side at most 10 dB below its front-frame power.
    const std::vector<double> Pr = bin_mean_power(Xref, front), Nr = bin_mean_power(Xref, noise);
    const std::vector<double> Po = bin_mean_power(Z, front), No = bin_mean_power(Z, noise);
    std::vector<double> hdb(F);
    for (std::size_t k = 0; k < F; ++k) {
        const double reference = std::max(Pr[k] - Nr[k], 0.1 * Pr[k]);
        const double output = std::max(Po[k] - No[k], 0.1 * Po[k]);
        // Powers 4 and 1 give about 6 dB. The outer small term turns a zero ratio into -200 dB
        // instead of minus infinity.
        hdb[k] = 10.0 * std::log10(reference / (output + 1e-20) + 1e-20);
    }

    // A third of an octave around each bin, 2^(-1/6) .. 2^(1/6) of its frequency, both edges in.
    std::vector<double> out(F, 0.0);
    // Both edges rise with frequency, so they only move forward through the bins. At 31.25 Hz
    // spacing, bin 32 (1000 Hz) spans 890.9 to 1122.5 Hz, which is bins 29 to 35, or [29, 36).
    std::size_t first = 0, last = 0;  // the band [first, last) of the current bin
    for (std::size_t i = 0; i < F; ++i) {
        // Bin 0 has no octave range around 0 Hz and stays at 0 here.
        if (!(f[i] > 0.0)) continue;
        const double lo = f[i] * 0.8908987181403393, hi = f[i] * 1.122462048309373;
        while (first < F && f[first] < lo) ++first;
        // Keeps the unsigned difference last - first from wrapping. The range always contains bin
        // i itself, so the mean has at least one value.
        last = std::max(last, first);
        while (last < F && f[last] <= hi) ++last;
        out[i] = mean(std::span<const double>(hdb.data() + first, last - first));
    }
    // The band is contiguous; the level is left to the pipeline's gain control.
    const double level = mean(std::span<const double>(out.data() + band.front(), band.size()));
    // The level comes off before the limit: with max_db 6 and level 1, a value of 9 becomes 8 and
    // then 6.
    for (double& v : out) v = std::min(std::max(v - level, -max_db), max_db);

    // The lowest bins take the first bin at or above 60 Hz.
    const auto held = std::find_if(f.begin(), f.end(), [](double hz) { return hz >= 60.0; });
    const double low_value = held == f.end() ? 0.0 : out[static_cast<std::size_t>(held - f.begin())];
    // Runs after levelling and limiting, so the copied value is already within max_db. At 31.25 Hz
    // spacing, bins 0 and 1 take the value of bin 2 (62.5 Hz).
    for (std::size_t k = 0; k < F && f[k] < 60.0; ++k) out[k] = low_value;

    NdArray<double> gains(Shape{F});
    for (std::size_t k = 0; k < F; ++k) gains(k) = std::pow(10.0, out[k] / 20.0);
    return gains;
}

}  // namespace tarkel::ubf
