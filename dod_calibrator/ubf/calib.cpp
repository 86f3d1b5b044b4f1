#include "dod_calibrator/ubf/calib.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/linalg.h"
#include "dod_calibrator/ubf/spectrum.h"
#include "dod_calibrator/ubf/spectrum_checks.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/sweep.h"
#include "dod_calibrator/ubf/weights.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tarkel::ubf {
namespace {

constexpr std::size_t MIN_SPAN_FRAMES = 8;
constexpr std::size_t MIN_BLIND_FRAMES = 16;
constexpr std::size_t FILTER_SPEECH_FRAMES = 32;
constexpr std::size_t FILTER_NOISE_FRAMES = 16;
constexpr std::size_t LEVEL_HISTORY = 4000;
constexpr std::size_t WARM_UP_FRAMES = 40;
// Frames whose levels one worker measures at a time.
constexpr std::size_t LEVEL_BLOCK_FRAMES = 64;
// Frames of the reference's and the capture's spectra the speech-path EQ holds at a time: 17 MB
// each at 1024 points.
constexpr std::size_t EQ_BLOCK_FRAMES = 2048;

double power(cd x) {
    const double magnitude = std::abs(x);
    return magnitude * magnitude;
}

double clip_unit(double x) { return std::clamp(x, 0.0, 1.0); }

// The (F, M) unit vectors of `ref`.
NdArray<cd> unit_vectors(std::size_t F, std::size_t M, std::size_t ref) {
    NdArray<cd> u(Shape{F, M});
    for (std::size_t f = 0; f < F; ++f) u(f, ref) = 1.0;
    return u;
}

// Bins whose coherence lies below `threshold` steer at the reference channel alone.
void fall_back_below(NdArray<cd>& d, const NdArray<double>& coherent, double threshold, std::size_t ref) {
    const std::size_t M = d.dim(1);
    for (std::size_t f = 0; f < d.dim(0); ++f)
        if (coherent(f) < threshold)
            for (std::size_t m = 0; m < M; ++m) d(f, m) = m == ref ? 1.0 : 0.0;
}

// The mean diagonal Re(trace)/M of every bin.
std::vector<double> mean_diagonal(const NdArray<cd>& Phi) {
    const std::size_t F = Phi.dim(0), M = Phi.dim(1);
    std::vector<double> tr(F);
    for (std::size_t f = 0; f < F; ++f) {
        cd trace = 0.0;
        for (std::size_t i = 0; i < M; ++i) trace += Phi(f, i, i);
        tr[f] = trace.real() / static_cast<double>(M);
    }
    return tr;
}

// The distortionless weights x / (dᴴx + 1e-20), x solving Phi x = d in every bin.
NdArray<cd> distortionless(const NdArray<cd>& Phi, const NdArray<cd>& d) {
    NdArray<cd> w = solve(Phi, d);
    const std::size_t M = d.dim(1);
    for (std::size_t f = 0; f < d.dim(0); ++f) {
        cd denom = 0.0;
        for (std::size_t i = 0; i < M; ++i) denom += std::conj(d(f, i)) * w(f, i);
        for (std::size_t i = 0; i < M; ++i) w(f, i) = w(f, i) / (denom + 1e-20);
    }
    return w;
}

// The channel whose broadband speech-to-noise power ratio is largest, the lowest on a tie.
std::size_t best_snr_channel(const NdArray<cd>& Phi_s, const NdArray<cd>& Phi_n) {
    const std::size_t F = Phi_s.dim(0), M = Phi_s.dim(1);
    std::vector<double> snr(M);
    for (std::size_t m = 0; m < M; ++m) {
        double speech = 0.0, noise = 0.0;
        for (std::size_t f = 0; f < F; ++f) {
            speech += Phi_s(f, m, m).real();
            noise += Phi_n(f, m, m).real();
        }
        snr[m] = speech / (noise + 1e-20);
    }
    return argmax(snr);
}

// What the blind calibration and the streaming refresh share: the noise covariance loaded by
// (diag_load·tr + 1e-20)·I, the whitened principal steering against it, its coherence
// (λ - 1)/(λ + 1e-20) clipped to 0 .. 1, and the unit vector of `ref` below 0.15.
struct LoadedSteering {
    NdArray<cd> Pn;
    NdArray<cd> d;
    NdArray<double> coherent;
};
LoadedSteering loaded_principal_steering(const NdArray<cd>& Phi_x, const NdArray<cd>& Phi_nn, std::size_t ref,
                                         double diag_load) {
    NdArray<cd> Pn = _loaded(Phi_nn, diag_load, 1e-20);
    PrincipalSteering principal = _principal_steering(Phi_x, Pn, ref, 1e-20);
    const std::size_t F = Pn.dim(0);
    NdArray<double> coherent(Shape{F});
    for (std::size_t f = 0; f < F; ++f) {
        const double lambda = principal.top(f);
        coherent(f) = clip_unit((lambda - 1.0) / (lambda + 1e-20));
    }
    fall_back_below(principal.d, coherent, 0.15, ref);
    return {std::move(Pn), std::move(principal.d), std::move(coherent)};
}

NdArray<double> reference_power(const NdArray<cd>& Phi, std::size_t ref) {
    NdArray<double> psd(Shape{Phi.dim(0)});
    for (std::size_t f = 0; f < Phi.dim(0); ++f) psd(f) = Phi(f, ref, ref).real();
    return psd;
}

// The frames of `frames` whose entry in `mask` is set (mode true) or not set (false); frames at or
// past the mask's end count as unset.
FrameIndices marked(const FrameIndices& frames, const FrameMask& mask, bool set) {
    FrameIndices out;
    for (const std::int64_t t : frames) {
        const bool on = static_cast<std::size_t>(t) < mask.size() && mask[static_cast<std::size_t>(t)];
        if (on == set) out.push_back(t);
    }
    return out;
}

// The relative loading per bin at which the distortionless beam toward d[f] first meets the
// white-noise-gain floor (wᴴw <= target), by 24 geometric bisection steps between diag_load and
// 10; a singular trial counts as too little loading.
double white_noise_gain_load(const NdArray<cd>& Phi_nn, const NdArray<cd>& d, std::size_t f, double tr,
                             double diag_load, double target) {
    const std::size_t M = d.dim(1);
    NdArray<cd> A(Shape{1, M, M}), rhs(Shape{1, M});
    for (std::size_t i = 0; i < M; ++i) rhs(0, i) = d(f, i);
    double lo = diag_load, hi = 10.0;
    for (int step = 0; step < 24; ++step) {
        const double mid = std::sqrt(lo * hi);
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t j = 0; j < M; ++j) A(0, i, j) = Phi_nn(f, i, j);
        for (std::size_t i = 0; i < M; ++i) A(0, i, i) = A(0, i, i) + (mid * tr + 1e-20);
        NdArray<cd> wv;
        try {
            wv = solve(A, rhs);
        } catch (const LinAlgError&) {
            lo = mid;
            continue;
        }
        cd denom = 0.0;
        for (std::size_t i = 0; i < M; ++i) denom += std::conj(rhs(0, i)) * wv(0, i);
        double norm = 0.0;
        for (std::size_t i = 0; i < M; ++i) {
            wv(0, i) = wv(0, i) / (denom + 1e-20);
            norm += power(wv(0, i));
        }
        if (norm > target)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

}  // namespace

FrameIndices _frames_in(Span span, double sr, std::int64_t hop, std::int64_t n_frames, double guard_s) {
    const double start = ((span.first + guard_s) * sr) / static_cast<double>(hop);
    const double end = ((span.second - guard_s) * sr) / static_cast<double>(hop);
    if (std::isnan(start) || std::isnan(end)) return {};
    const std::int64_t last = std::max<std::int64_t>(n_frames, 0);
    const std::int64_t a = trunc_index(start, 0, last), b = trunc_index(end, 0, last);
    FrameIndices frames;
    for (std::int64_t t = a; t < b; ++t) frames.push_back(t);
    return frames;
}

NdArray<cd> mvdr_from_calibration(const Calibration& c) {
    const NdArray<cd>& d = c.d;
    const NdArray<cd>& Phi = c.Phi_nn;
    if (d.rank() != 2 || Phi.rank() != 3 || Phi.dim(0) != d.dim(0) || Phi.dim(1) != d.dim(1) || Phi.dim(2) != d.dim(1))
        throw UbfError("a calibration needs d of (bins, M) and Phi_nn of (bins, M, M), got " + d.shape().text() +
                       " and " + Phi.shape().text());
    return distortionless(Phi, d);
}

std::vector<NdArray<cd>> _covariances(SpectrumView X, std::initializer_list<std::span<const std::int64_t>> frame_sets) {
    require_spectrum(X);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    for (const std::span<const std::int64_t> frames : frame_sets)
        for (const std::int64_t t : frames)
            if (t < 0 || static_cast<std::size_t>(t) >= T)
                throw UbfError("frame " + std::to_string(t) + " is outside " +
                               (T ? "frames 0.." + std::to_string(T - 1) : std::string("no frames")));
    std::vector<NdArray<cd>> out(frame_sets.size(), NdArray<cd>(Shape{F, M, M}));
    // Every set's sums in one sweep of each bin: a spectrum held in a scratch file is read once
    // for all of them, where a sweep per set read a long take's spectrum again for each.
    sweep_bins(F, {X}, [&](std::size_t f) {
        std::size_t k = 0;
        for (const std::span<const std::int64_t> frames : frame_sets) {
            NdArray<cd>& Phi = out[k++];
            for (const std::int64_t t : frames) {
                const auto x = X.cells(f, static_cast<std::size_t>(t));
                for (std::size_t i = 0; i < M; ++i)
                    for (std::size_t j = 0; j < M; ++j) Phi(f, i, j) += x[i] * std::conj(x[j]);
            }
            const double count = static_cast<double>(std::max<std::size_t>(frames.size(), 1));
            for (std::size_t i = 0; i < M; ++i)
                for (std::size_t j = 0; j < M; ++j) Phi(f, i, j) = Phi(f, i, j) / count;
        }
    });
    return out;
}

std::shared_ptr<Calibration> calibrate(SpectrumView X, double sr, std::int64_t hop, Span speech_span, Span noise_span,
                                       std::optional<std::size_t> ref, double diag_load, double speech_floor_db,
                                       std::string_view steering, std::optional<double> wng_db) {
    require_spectrum(X);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    if (ref) require_reference(*ref, M);
    // The search is geometric from diag_load up: it needs a positive lower end.
    if (wng_db && !(diag_load > 0.0))
        throw UbfError("calibrate needs a positive diag_load with a white-noise-gain floor, got " +
                       foundation::format_g(diag_load));
    const auto frames = static_cast<std::int64_t>(T);
    FrameIndices si = _frames_in(speech_span, sr, hop, frames);
    const FrameIndices ni = _frames_in(noise_span, sr, hop, frames);
    if (si.size() < MIN_SPAN_FRAMES || ni.size() < MIN_SPAN_FRAMES) return nullptr;

    // The pauses of a clean prefix lie far below its loud frames and stay out of the speech
    // statistics, as long as enough frames remain.
    std::vector<double> p(si.size(), 0.0);
    for (std::size_t j = 0; j < si.size(); ++j) {
        const auto t = static_cast<std::size_t>(si[j]);
        for (std::size_t f = 0; f < F; ++f)
            for (std::size_t m = 0; m < M; ++m) p[j] += power(X(f, t, m));
        p[j] /= static_cast<double>(F * M);
    }
    const double threshold = std::pow(10.0, speech_floor_db / 10.0) * percentile(p, 99);
    FrameIndices loud;
    for (std::size_t j = 0; j < si.size(); ++j)
        if (p[j] > threshold) loud.push_back(si[j]);
    if (loud.size() >= MIN_SPAN_FRAMES) si = std::move(loud);

    std::vector<NdArray<cd>> Phi = _covariances(X, {si, ni});
    const NdArray<cd> Phi_ss = std::move(Phi[0]);
    NdArray<cd> Phi_nn = std::move(Phi[1]);
    const std::size_t r = ref ? *ref : best_snr_channel(Phi_ss, Phi_nn);

    const Eigh speech_eig = eigh(Phi_ss);
    NdArray<cd> d(Shape{F, M});
    for (std::size_t f = 0; f < F; ++f) {
        if (steering == "evec") {
            const cd pivot = speech_eig.vectors(f, r, M - 1) + 1e-20;
            for (std::size_t i = 0; i < M; ++i) d(f, i) = speech_eig.vectors(f, i, M - 1) / pivot;
        } else {
            const cd pivot = Phi_ss(f, r, r) + 1e-20;
            for (std::size_t i = 0; i < M; ++i) d(f, i) = Phi_ss(f, i, r) / pivot;
        }
    }
    NdArray<double> coherent(Shape{F});
    for (std::size_t f = 0; f < F; ++f) {
        double total = 0.0;
        for (std::size_t i = 0; i < M; ++i) total += speech_eig.values(f, i);
        coherent(f) = clip_unit(speech_eig.values(f, M - 1) / (total + 1e-20));
    }
    fall_back_below(d, coherent, 0.35, r);

    const std::vector<double> tr = mean_diagonal(Phi_nn);
    std::vector<double> load(F, diag_load);
    if (wng_db) {
        // For a distortionless w the white-noise gain is 1/(wᴴw): the floor holds while wᴴw stays
        // at or below 10^(-wng_db/10).
        const double target = std::pow(10.0, -*wng_db / 10.0);
        for (std::size_t f = 0; f < F; ++f) load[f] = white_noise_gain_load(Phi_nn, d, f, tr[f], diag_load, target);
    }
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t i = 0; i < M; ++i) Phi_nn(f, i, i) = Phi_nn(f, i, i) + (load[f] * tr[f] + 1e-20);

    NdArray<double> noise_psd = reference_power(Phi_nn, r);
    return std::make_shared<Calibration>(std::move(d), std::move(Phi_nn), std::move(noise_psd), r, si.size(), ni.size(),
                                         std::move(coherent));
}

NdArray<double> speech_path_eq(const NdArray<double>& ref_sig, const NdArray<double>& cap, double sr, std::int64_t nfft,
                               std::int64_t hop, std::optional<Span> speech_span, double max_boost_db,
                               double max_cut_db, std::int64_t smooth_bins) {
    const auto channels = [](const NdArray<double>& x) { return x.rank() == 1 ? std::size_t{1} : x.dim(1); };
    if (cap.rank() > 2 || channels(cap) != 1)
        throw UbfError("speech_path_eq takes one capture channel, got " +
                       (cap.rank() > 2 ? std::to_string(cap.rank()) + " axes" : std::to_string(channels(cap))));
    if (ref_sig.rank() > 2 || channels(ref_sig) != 1)
        throw UbfError(
            "speech_path_eq takes a one-channel reference stimulus, got " +
            (ref_sig.rank() > 2 ? std::to_string(ref_sig.rank()) + " axes" : std::to_string(channels(ref_sig))));
    if (smooth_bins < 1) throw UbfError("smooth_bins must be at least 1, got " + std::to_string(smooth_bins));

    const Shape ref_shape = spectrum_shape(ref_sig.dim(0), nfft, hop, 1);
    const std::size_t F = ref_shape[0], T = std::min(ref_shape[1], spectrum_shape(cap.dim(0), nfft, hop, 1)[1]);
    const NdArray<double> unity = NdArray<double>::full(Shape{F}, 1.0);
    // Both spectra a stretch of frames at a time: a long take's whole ones would each take twice the
    // recording's memory or more. Every sum still adds its terms in the order of the whole spectra.
    const auto over_frames = [&](std::size_t first, std::size_t last, const auto& take) {
        for (std::size_t begin = first; begin < last; begin += EQ_BLOCK_FRAMES) {
            const std::size_t end = std::min(last, begin + EQ_BLOCK_FRAMES);
            take(begin, end, stft_frames(ref_sig, nfft, hop, begin, end), stft_frames(cap, nfft, hop, begin, end));
        }
    };

    FrameIndices sel;
    if (speech_span) {
        // Every frame of the span counts, whether the reference is active in it or not.
        sel = _frames_in(*speech_span, sr, hop, static_cast<std::int64_t>(T));
    } else {
        std::vector<double> e(T, 0.0), cap_e(T, 0.0);
        over_frames(0, T, [&](std::size_t begin, std::size_t end, const NdArray<cd>& R, const NdArray<cd>& C) {
            for (std::size_t t = begin; t < end; ++t) {
                double c = 0.0;
                for (std::size_t f = 0; f < F; ++f) {
                    e[t] += power(R(f, t - begin));
                    c += power(C(f, t - begin));
                }
                e[t] /= static_cast<double>(F);
                cap_e[t] = 10.0 * std::log10(c / static_cast<double>(F) + 1e-20);
            }
        });
        // Active: less than 35 dB (a power ratio of 10^-3.5) below the loud reference frames.
        const double active = 0.00031622776601683794 * percentile(e, 99);
        const double loud = percentile(cap_e, 20) + 12.0;
        // The noise begins at the first frame whose 20-frame window t - 10 .. t + 9 holds at least
        // 19 loud frames.
        std::vector<int> noisy(T);
        for (std::size_t t = 0; t < T; ++t) noisy[t] = cap_e[t] > loud ? 1 : 0;
        std::size_t first_noise = T;
        for (std::size_t t = 0; t < T && first_noise == T; ++t) {
            int count = 0;
            for (std::size_t u = t >= 10 ? t - 10 : 0; u < std::min(T, t + 10); ++u) count += noisy[u];
            if (count > 18) first_noise = t;
        }
        for (std::size_t t = 0; t < first_noise; ++t)
            if (e[t] > active) sel.push_back(static_cast<std::int64_t>(t));
    }
    if (sel.size() < MIN_SPAN_FRAMES) return unity;

    const auto N = static_cast<double>(sel.size());
    std::vector<double> Sxx(F, 0.0), hi(F);
    std::vector<cd> Sxy(F, 0.0);
    // Only the stretch from the first selected frame to the last is transformed.
    std::size_t next = 0;
    over_frames(static_cast<std::size_t>(sel.front()), static_cast<std::size_t>(sel.back()) + 1,
                [&](std::size_t begin, std::size_t end, const NdArray<cd>& R, const NdArray<cd>& C) {
                    std::size_t stop = next;
                    while (stop < sel.size() && static_cast<std::size_t>(sel[stop]) < end) ++stop;
                    for (std::size_t f = 0; f < F; ++f)
                        for (std::size_t k = next; k < stop; ++k) {
                            const auto t = static_cast<std::size_t>(sel[k]) - begin;
                            const cd r = R(f, t), c = C(f, t);
                            Sxx[f] += power(r);
                            Sxy[f] += std::conj(r) * c;
                        }
                    next = stop;
                });
    for (std::size_t f = 0; f < F; ++f) {
        Sxx[f] /= N;
        Sxy[f] /= N;
        hi[f] = 20.0 * std::log10(std::abs(Sxy[f]) / (Sxx[f] + 1e-20) + 1e-12);
    }
    // Bins 60 dB or more below the strongest carry no usable reference: they take the
    // interpolation between their usable neighbours, the ends held.
    const double strongest = *std::max_element(Sxx.begin(), Sxx.end());
    std::vector<double> valid_bins, valid_hi, all_bins(F);
    for (std::size_t f = 0; f < F; ++f) {
        all_bins[f] = static_cast<double>(f);
        if (Sxx[f] > 1e-06 * strongest) {
            valid_bins.push_back(static_cast<double>(f));
            valid_hi.push_back(hi[f]);
        }
    }
    if (valid_bins.size() < 8) return unity;
    NdArray<double> smoothed = _smooth_f(NdArray<double>::vector(interp(all_bins, valid_bins, valid_hi)), smooth_bins);

    const double level = median(smoothed.values());
    NdArray<double> gains(Shape{F});
    for (std::size_t f = 0; f < F; ++f) {
        double corr = level - smoothed(f);
        corr = std::max(corr, -max_cut_db);
        corr = std::min(corr, max_boost_db);
        gains(f) = std::pow(10.0, corr / 20.0);
    }
    return gains;
}

Segments find_segments(SpectrumView X, double sr, std::int64_t hop, double min_noise_s) {
    require_spectrum(X);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    if (T == 0) return {};
    std::vector<double> e(T);
    // Bin by bin over a block of frames, which lie side by side in each bin; every frame and
    // channel still sums its bins in bin order.
    const FramePass pass(X, 0, F);
    for_each_block(T, LEVEL_BLOCK_FRAMES, [&](std::size_t begin, std::size_t end) {
        pass.at(begin);
        std::vector<double> sums((end - begin) * M, 0.0);
        for (std::size_t f = 0; f < F; ++f)
            for (std::size_t t = begin; t < end; ++t)
                for (std::size_t m = 0; m < M; ++m) sums[(t - begin) * M + m] += power(X(f, t, m));
        for (std::size_t t = begin; t < end; ++t) {
            double strongest = -std::numeric_limits<double>::infinity();
            for (std::size_t m = 0; m < M; ++m)
                strongest = maximum(strongest, sums[(t - begin) * M + m] / static_cast<double>(F));
            e[t] = 10.0 * std::log10(strongest + 1e-20);
        }
    });
    const double lo = percentile(e, 10), hi = percentile(e, 90);
    const double threshold = lo + 0.45 * (hi - lo);
    std::vector<bool> speech(T);
    for (std::size_t t = 0; t < T; ++t) speech[t] = e[t] > threshold;

    // The earliest longest quiet run: strict comparisons keep the first of equal lengths.
    std::size_t best_len = 0, best_a = 0;
    bool in_run = false;
    std::size_t run_start = 0;
    const auto close_run = [&](std::size_t end) {
        if (end - run_start > best_len) {
            best_len = end - run_start;
            best_a = run_start;
        }
        in_run = false;
    };
    for (std::size_t t = 0; t < T; ++t) {
        if (!speech[t] && !in_run) {
            in_run = true;
            run_start = t;
        } else if (speech[t] && in_run) {
            close_run(t);
        }
    }
    if (in_run) close_run(T);

    Segments out;
    for (std::size_t t = 0; t < T; ++t)
        if (speech[t]) out.speech.push_back(static_cast<std::int64_t>(t));
    const std::int64_t need =
        trunc_index((min_noise_s * sr) / static_cast<double>(hop), std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max());
    if (static_cast<std::int64_t>(best_len) < need) {
        for (std::size_t t = 0; t < T; ++t)
            if (!speech[t]) out.noise.push_back(static_cast<std::int64_t>(t));
    } else {
        const std::size_t pad = std::max<std::size_t>(1, best_len / 10);
        for (std::size_t t = best_a + pad; t + pad < best_a + best_len; ++t)
            out.noise.push_back(static_cast<std::int64_t>(t));
    }
    return out;
}

Segments _drop_frames(Segments segments, const FrameMask& drop) {
    FrameIndices speech = marked(segments.speech, drop, false), noise = marked(segments.noise, drop, false);
    // Taken for both sets or for neither, so that one set is never thinned alone.
    if (speech.size() >= FILTER_SPEECH_FRAMES && noise.size() >= FILTER_NOISE_FRAMES)
        return {std::move(speech), std::move(noise)};
    return segments;
}

std::shared_ptr<Calibration> calibrate_blind(SpectrumView X, double sr, std::int64_t hop,
                                             std::optional<std::size_t> ref, const std::optional<FrameMask>& keep,
                                             const std::optional<FrameMask>& drop, double diag_load) {
    require_spectrum(X);
    if (ref) require_reference(*ref, X.dim(2));
    Segments seg = find_segments(X, sr, hop);
    if (drop) seg = _drop_frames(std::move(seg), *drop);
    if (keep) {
        FrameIndices admitted = marked(seg.speech, *keep, true);
        if (admitted.size() >= FILTER_SPEECH_FRAMES) seg.speech = std::move(admitted);
    }
    if (seg.speech.size() < MIN_BLIND_FRAMES || seg.noise.size() < MIN_BLIND_FRAMES) return nullptr;

    std::vector<NdArray<cd>> Phi = _covariances(X, {seg.speech, seg.noise});
    const NdArray<cd> Phi_x = std::move(Phi[0]);
    const NdArray<cd> Phi_nn = std::move(Phi[1]);
    const std::size_t r = ref ? *ref : best_snr_channel(Phi_x, Phi_nn);
    LoadedSteering steering = loaded_principal_steering(Phi_x, Phi_nn, r, diag_load);
    NdArray<double> noise_psd = reference_power(steering.Pn, r);
    const std::size_t n_speech = seg.speech.size(), n_noise = seg.noise.size();
    return std::make_shared<Calibration>(std::move(steering.d), std::move(steering.Pn), std::move(noise_psd), r,
                                         n_speech, n_noise, std::move(steering.coherent), std::move(seg.noise));
}

// ---- StreamingCalibration: one owner, one thread ----

StreamingCalibration::StreamingCalibration(std::size_t F, std::size_t M, double sr, std::int64_t hop, std::size_t ref,
                                           double tc_noise_s, double tc_speech_s, std::int64_t update_every,
                                           double diag_load)
    : F_(F),
      M_(M),
      ref_(ref),
      an_(_tc_to_alpha(tc_noise_s, hop, sr)),
      as_factor_(_tc_to_alpha(tc_speech_s, hop, sr)),
      update_every_(update_every),
      diag_load_(diag_load),
      Phi_nn_(Shape{F, M, M}),
      Phi_x_(Shape{F, M, M}) {
    // The refresh test takes k modulo update_every.
    if (update_every < 1) throw UbfError("update_every must be at least 1, got " + std::to_string(update_every));
    if (M < 1 || M > static_cast<std::size_t>(8))
        throw UbfError("the beamformer takes 1 to 8 channels, got " + std::to_string(M));
    require_reference(ref, M);
    const double start = 1e-6;
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t i = 0; i < M; ++i) {
            Phi_nn_(f, i, i) = start;
            Phi_x_(f, i, i) = start * 1.01;
        }
    w_ = std::make_shared<const NdArray<cd>>(unit_vectors(F, M, ref));
    ring_.reserve(LEVEL_HISTORY);
    sorted_levels_.reserve(LEVEL_HISTORY);
}

std::shared_ptr<const NdArray<cd>> StreamingCalibration::push(const NdArray<cd>& Xf, bool frozen) {
    const Shape want{F_, M_};
    if (Xf.shape() != want) throw UbfError("frame must be " + want.text() + ", got " + Xf.shape().text());
    if (frozen) return w_;

    std::vector<double> powers(Xf.size());
    for (std::size_t i = 0; i < Xf.size(); ++i) powers[i] = power(Xf(i));
    const bool speech = _is_speech(mean(powers));
    NdArray<cd>& Phi = speech ? Phi_x_ : Phi_nn_;
    const double a = speech ? as_factor_ : an_;
    for (std::size_t f = 0; f < F_; ++f)
        for (std::size_t i = 0; i < M_; ++i)
            for (std::size_t j = 0; j < M_; ++j)
                Phi(f, i, j) = a * Phi(f, i, j) + (1.0 - a) * (Xf(f, i) * std::conj(Xf(f, j)));
    ++(speech ? n_speech_ : n_noise_);
    ++k_;
    if (k_ % update_every_ == 0 && n_noise_ > 20 && n_speech_ > 20) _refresh();
    return w_;
}

std::vector<double> StreamingCalibration::level_history() const {
    std::vector<double> out(ring_.begin() + static_cast<std::ptrdiff_t>(ring_start_), ring_.end());
    out.insert(out.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(ring_start_));
    return out;
}

bool StreamingCalibration::_is_speech(double frame_power) {
    const double level = 10.0 * std::log10(frame_power + 1e-20);
    const auto forget = [this](double old) {
        if (std::isnan(old)) {
            --nan_levels_;
            return;
        }
        sorted_levels_.erase(std::lower_bound(sorted_levels_.begin(), sorted_levels_.end(), old));
    };
    if (ring_.size() < LEVEL_HISTORY) {
        ring_.push_back(level);
    } else {
        forget(ring_[ring_start_]);
        ring_[ring_start_] = level;
        ring_start_ = (ring_start_ + 1) % LEVEL_HISTORY;
    }
    if (std::isnan(level))
        ++nan_levels_;
    else
        sorted_levels_.insert(std::upper_bound(sorted_levels_.begin(), sorted_levels_.end(), level), level);

    // The noise estimate fills first.
    if (ring_.size() < WARM_UP_FRAMES) return false;
    // A NaN level makes both percentiles NaN, and no level lies above a NaN threshold.
    if (nan_levels_ > 0) return false;
    const double lo = percentile_of_sorted(sorted_levels_, 10), hi = percentile_of_sorted(sorted_levels_, 90);
    return level > lo + 0.45 * (hi - lo);
}

void StreamingCalibration::_refresh() {
    // All or nothing: a bin whose factorisation fails keeps every bin's weights as they were.
    try {
        const LoadedSteering steering = loaded_principal_steering(Phi_x_, Phi_nn_, ref_, diag_load_);
        w_ = std::make_shared<const NdArray<cd>>(distortionless(steering.Pn, steering.d));
    } catch (const LinAlgError&) {
    }
}

}  // namespace tarkel::ubf
