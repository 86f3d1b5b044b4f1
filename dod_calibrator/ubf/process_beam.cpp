/*
 * Turns the multi-channel spectrum into one beam spectrum Y with its noise power Nb, then corrects
 * that beam for wind and filters it across frames. beamform picks one of four paths: calibrated
 * weights, the reference channel as it is, weights solved once over the whole take, or weights
 * refreshed while the frames go by. The two solving paths weight their covariances by the presence
 * p0, so p0 must be ready before beamform, which then moves it out of the reference state.
 * wind_fallback_stage and multi_frame_stage work on the finished Y, and the results travel between
 * the stages in BeamState.
 */
#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/calib.h"
#include "dod_calibrator/ubf/fixed.h"
#include "dod_calibrator/ubf/mfmvdr.h"
#include "dod_calibrator/ubf/process_state.h"
#include "dod_calibrator/ubf/stages.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/sweep.h"
#include "dod_calibrator/ubf/weights.h"

#include <cmath>
#include <functional>
#include <memory>

// The beam of process and what follows it directly: the beamformer's paths, the wind fallback of
// the beam and the multi-frame filter. Y, Nb and the weights are double on every path.
namespace tarkel::ubf {
namespace {

// Frames of the low band one worker measures at a time.
constexpr std::size_t WIND_BLOCK_FRAMES = 64;

// Gives per-bin weights (F, M) a frame axis of length 1, so fixed weights have the same rank as
// the (F, T, M) ones of online_beam.
NdArray<cd> with_unit_frame_axis(const NdArray<cd>& w) { return w.reshaped(Shape{w.dim(0), 1, w.dim(1)}); }

// x xᴴ of frame t of bin f, added into the M x M block at `out` with weight `weight`.
void add_outer(SpectrumView X, std::size_t f, std::size_t t, double weight, cd* out) {
    const std::size_t M = X.dim(2);
    // Both triangles are written, and the block is added to, never cleared. With x = (1, i) and
    // weight 2, out[1] gains -2i and out[2] gains 2i.
    const auto x = X.cells(f, t);
    for (std::size_t i = 0; i < M; ++i)
        for (std::size_t j = 0; j < M; ++j) out[i * M + j] += weight * (x[i] * std::conj(x[j]));
}

// The weights of one refresh or of the offline pass: GEV, or MVDR toward the whitened steering;
// `d` receives the steering of the MVDR.
NdArray<cd> adaptive_weights(const UBFConfig& cfg, const NdArray<cd>& Phi_x, const NdArray<cd>& Pn, std::size_t ref,
                             std::optional<NdArray<cd>>& d) {
    // This path leaves d as it was, so a caller that needs a steering has to estimate one itself,
    // as offline_beam does.
    if (cfg.beamformer == "gev") return gev_weights(Phi_x, Pn, ref);
    d = _rtf_from_cov(Phi_x, Pn, ref);
    return mvdr_weights(Pn, *d);
}

}  // namespace

// The beam is the reference channel's own spectrum, so its noise is N0 unchanged and there are no
// weights to record.
void reference_beam(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference, BeamState& beam) {
    beam.Y = front.X.channel(beam.ref, in.options.scratch);
    beam.Nb = copy_in(in.options.scratch, reference.N0);
    beam.w_all.reset();
}

// Needs beam.calib and beam.w set beforehand: both are dereferenced unchecked.
void calibrated_beam(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam) {
    const NdArray<cd>& w = *beam.w;
    // The cast gives null for any other kind of calibration, and Phi_nb is optional even in a
    // fixed one; in both cases the beam noise comes from Phi_nn.
    const auto* fixed = dynamic_cast<const FixedCalibration*>(beam.calib.get());
    const NdArray<cd>& Pnb = fixed && fixed->Phi_nb ? *fixed->Phi_nb : beam.calib->Phi_nn;
    beam_with_presence(in, front, reference, beam, w, [&](std::size_t f) { return beam_noise_of_bin(w, Pnb, f); });
    beam.w_all = with_unit_frame_axis(w);
    beam.Pnull.reset();
}

// Solves one set of weights per bin from two covariances over the whole take: each frame counts
// with 1 - p towards noise and with p towards speech.
void offline_beam(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference, BeamState& beam) {
    const std::size_t F = front.F, T = front.T, M = front.M;
    NdArray<cd> Phi_n(Shape{F, M, M}), Phi_x(Shape{F, M, M});
    for (std::size_t f = 0; f < F; ++f) {
        double sn = 0.0, sx = 0.0;
        for (std::size_t t = 0; t < T; ++t) {
            const double p = reference.p0(f, t);
            add_outer(front.X, f, t, 1.0 - p, &Phi_n(f, 0, 0));
            add_outer(front.X, f, t, p, &Phi_x(f, 0, 0));
            sn += 1.0 - p;
            sx += p;
        }
        // Dividing by the summed weights makes each block a weighted mean. Presences 0.2 and 0.9
        // give sn = 0.9 and sx = 1.1. The 1e-9 keeps a bin whose presence is 1 in every frame from
        // dividing its noise block by zero.
        for (std::size_t k = 0; k < M * M; ++k) {
            (&Phi_n(f, 0, 0))[k] /= sn + 1e-9;
            (&Phi_x(f, 0, 0))[k] /= sx + 1e-9;
        }
    }
    // The loaded matrix replaces the plain one, so the weights, Nb and any steering estimated
    // below all rest on the same noise covariance.
    Phi_n = _loaded(Phi_n, in.cfg.diag_load);
    std::optional<NdArray<cd>> d;
    const NdArray<cd> w = adaptive_weights(in.cfg, Phi_x, Phi_n, beam.ref, d);
    beam.Y = beam_output(front.X, w, in.options.scratch);
    beam.Nb = beam_noise(w, Phi_n, T, in.options.scratch);
    beam.w = w;
    beam.w_all = with_unit_frame_axis(w);
    beam.Pnull.reset();
    if (in.cfg.post_noise_from != "null") return;
    // Empty here after GEV weights; the MVDR path has already filled it.
    if (!d) d = _rtf_from_cov(Phi_x, Phi_n, beam.ref);
    beam.Pnull = blocked_power(front.X, blocking_matrix(*d), in.options.scratch);
}

// Mean power, per bin and frame, of the K outputs of the blocking matrix: each column of B is
// conjugated and applied to the channels. Two outputs of power 4 and 2 give 3. B needs at least
// one column, since the sum is divided by K.
NdArray<double> blocked_power(SpectrumView X, const NdArray<cd>& B, const ScratchPlace& place) {
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2), K = B.dim(2);
    NdArray<double> Pnull = array_in<double>(place, Shape{F, T});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t t = 0; t < T; ++t) {
            double acc = 0.0;
            for (std::size_t k = 0; k < K; ++k) {
                cd z = 0.0;
                for (std::size_t m = 0; m < M; ++m) z += X(f, t, m) * std::conj(B(f, m, k));
                acc += std::norm(z);
            }
            Pnull(f, t) = acc / static_cast<double>(K);
        }
    return Pnull;
}

void online_beam(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference, BeamState& beam) {
    const SpectrumView X = front.X;
    const std::int64_t every = in.cfg.update_every;
    // The value is the divisor of the refresh test in the frame loop, so zero must be refused
    // before that loop runs.
    if (every < 1) throw UbfError("update_every must be at least 1, got " + std::to_string(every));
    const std::size_t F = front.F, T = front.T, M = front.M;
    const double sr = static_cast<double>(in.sr);
    const double an = _tc_to_alpha(in.cfg.cov_n_tc_s, in.cfg.hop, sr),
                 ax = _tc_to_alpha(in.cfg.cov_x_tc_s, in.cfg.hop, sr);

    // Start: the plain mean of the first K frames' outer products, lightly loaded. The loading is
    // 1e-9 of the bin's mean power rather than 1e-9 itself: an absolute amount weighs differently on
    // a quiet and a loud take (in bins of little power it decided the first weights), so the output
    // would change with the input level.
    const auto K = static_cast<std::size_t>(
        std::max<std::int64_t>(2, static_cast<std::int64_t>(0.3 * sr / static_cast<double>(in.cfg.hop))));
    // At 48000 Hz and a hop of 256, 0.3 s is 56.25 frames, cut to 56; a take shorter than that
    // starts from all its frames.
    const std::size_t start = std::min(K, T);
    NdArray<cd> Phi_n(Shape{F, M, M});
    for (std::size_t f = 0; f < F; ++f) {
        cd* phi = &Phi_n(f, 0, 0);
        for (std::size_t t = 0; t < start; ++t) add_outer(front.X, f, t, 1.0, phi);
        for (std::size_t k = 0; k < M * M; ++k) phi[k] /= static_cast<double>(std::max<std::size_t>(start, 1));
    }
    Phi_n = _loaded(Phi_n, 1e-9, 1e-20);
    NdArray<cd> Phi_x = Phi_n;
    // Speech starts as the noise covariance scaled up by one percent, so the difference between
    // the two is 0.01 Phi_n rather than zero before any frame has been weighed.
    for (cd& v : Phi_x.values()) v *= 1.01;

    beam.Y = in.array<cd>(Shape{F, T});
    beam.Nb = in.array<double>(Shape{F, T});
    NdArray<cd> w(Shape{F, M});
    // Until the first refresh the beam passes the reference channel through unchanged.
    for (std::size_t f = 0; f < F; ++f) w(f, beam.ref) = 1.0;
    if (in.options.return_debug)
        beam.w_all = NdArray<cd>(Shape{F, T, M});
    else
        beam.w_all.reset();

    std::optional<NdArray<cd>> d;
    for (std::size_t t = 0; t < T; ++t) {
        for (std::size_t f = 0; f < F; ++f) {
            const double wx = reference.p0(f, t), wn = 1.0 - wx;
            // The two factors sum to 1, and presence decides how much of a frame enters. With an =
            // 0.9 and presence 0.25, keep_n is 0.925 and take_n 0.075; at presence 1 the noise
            // covariance stands still.
            const double keep_n = an + (1.0 - an) * (1.0 - wn), take_n = (1.0 - an) * wn;
            const double keep_x = ax + (1.0 - ax) * (1.0 - wx), take_x = (1.0 - ax) * wx;
            cd* pn = &Phi_n(f, 0, 0);
            cd* px = &Phi_x(f, 0, 0);
            const auto x = X.cells(f, t);
            for (std::size_t i = 0; i < M; ++i)
                for (std::size_t j = 0; j < M; ++j) {
                    const cd outer = x[i] * std::conj(x[j]);
                    pn[i * M + j] = keep_n * pn[i * M + j] + take_n * outer;
                    px[i * M + j] = keep_x * px[i * M + j] + take_x * outer;
                }
        }
        // Frames 0 to 2 never refresh: with update_every 1 the first refresh is at frame 3, with 8
        // at frame 8.
        if (static_cast<std::int64_t>(t) % every == 0 && t > 2) {
            // A refresh comes every few frames and is about a millisecond of work at 4 capsules:
            // shared over the run's threads it took twice as long as on this one.
            const PlainBinsScope plain;
            // Loading goes into a copy: written back to Phi_n, it would pile up from refresh to
            // refresh.
            const NdArray<cd> Pn = _loaded(Phi_n, in.cfg.diag_load);
            try {
                w = adaptive_weights(in.cfg, Phi_x, Pn, beam.ref, d);
            } catch (const LinAlgError&) {
                // The weights of the last good refresh stay in force.
            }
        }
        // Runs after the update and refresh, so a frame is filtered with weights that already
        // include it. Nb is wᴴ Phi_n w with the unloaded covariance; the matrix is Hermitian, so
        // the imaginary part dropped below is only rounding.
        for (std::size_t f = 0; f < F; ++f) {
            const auto x = X.cells(f, t);
            const cd* pn = &Phi_n(f, 0, 0);
            cd y = 0.0, nb = 0.0;
            for (std::size_t i = 0; i < M; ++i) {
                y += std::conj(w(f, i)) * x[i];
                for (std::size_t j = 0; j < M; ++j) nb += std::conj(w(f, i)) * pn[i * M + j] * w(f, j);
            }
            beam.Y(f, t) = y;
            beam.Nb(f, t) = nb.real();
            if (beam.w_all)
                for (std::size_t m = 0; m < M; ++m) (*beam.w_all)(f, t, m) = w(f, m);
        }
    }
    beam.w = std::move(w);
    beam.Pnull.reset();
}

// A calibration takes precedence over the configured beamformer, even on a single channel. That
// branch returns before p0 is moved below, so beam.p is not set here for it.
void beamform(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam) {
    if (beam_formed(in, beam)) return;
    if (beam.calib) {
        reference.N0 = NdArray<double>{};  // the reference beam's alone: not held beside another beam
        return calibrated_beam(in, front, reference, beam);
    }
    if (front.M == 1 || in.cfg.beamformer == "ref") {
        reference_beam(in, front, reference, beam);
    } else {
        // Only in this branch, because reference_beam above still copies N0.
        reference.N0 = NdArray<double>{};
        if (in.cfg.mode == "offline")
            offline_beam(in, front, reference, beam);
        else
            online_beam(in, front, reference, beam);
    }
    // These beams leave the gains the reference channel's presence, which weighted their statistics.
    beam.p = std::move(reference.p0);
}

// Measures wind and level figures whenever the fallback is enabled on two or more channels, but
// changes the beam only when the evidence is strong enough.
void wind_fallback_stage(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference,
                         BeamState& beam) {
    const SpectrumView X = front.X;
    // Cleared before the early returns, so a skipped stage leaves no evidence or figures from
    // before.
    beam.wind_ev.reset();
    beam.wind_meta = foundation::Object{};
    if (!in.cfg.wind_fallback || front.M < 2) return;
    const double sr = static_cast<double>(in.sr);
    const std::vector<std::size_t> low = open_band(front.F, sr, in.cfg.nfft, 20.0, 300.0);
    if (low.empty()) return;  // no level reference can be taken without a low-band bin
    beam.wind_ev = reference.wind_ev_pre ? *reference.wind_ev_pre : wind_evidence(front.X, sr, in.cfg.nfft, in.cfg.hop);
    const NdArray<double>& scores = omni_scores(in, front, in.cfg.nfft);
    const std::size_t omni = argmax(scores.values());

    const std::size_t T = front.X.dim(1), M = front.M;
    std::vector<double> lf(T);
    std::vector<std::vector<double>> lf_ch(M, std::vector<double>(T));
    // Each block writes only its own frames and keeps its own cells buffer, so the workers share
    // no written element. The 1e-20 floor turns a silent frame into -200 dB instead of minus
    // infinity.
    for_each_block(T, WIND_BLOCK_FRAMES, [&](std::size_t begin, std::size_t end) {
        std::vector<double> cells;
        for (std::size_t t = begin; t < end; ++t) {
            cells.clear();
            for (const std::size_t f : low)
                for (std::size_t m = 0; m < M; ++m) cells.push_back(std::norm(X(f, t, m)));
            lf[t] = 10.0 * std::log10(mean(cells) + 1e-20);
            for (std::size_t m = 0; m < M; ++m) {
                cells.clear();
                for (const std::size_t f : low) cells.push_back(std::norm(X(f, t, m)));
                lf_ch[m][t] = 10.0 * std::log10(mean(cells) + 1e-20);
            }
        }
    });
    const auto rms_of = [](std::size_t cells, const std::function<double(std::size_t)>& power_at,
                           const std::function<void(std::size_t, std::size_t)>& read = {}) {
        return std::sqrt(mean_of(cells, power_at, read) + 1e-20);
    };
    std::vector<double> channel_rms = channel_levels(front);
    for (double& rms : channel_rms) rms = std::sqrt(rms + 1e-20);
    // Taken before the fallback alters Y, so the gains below describe the beam as the beamformer
    // left it.
    const double gy = rms_of(
                     beam.Y.size(), [&](std::size_t i) { return std::norm(beam.Y[i]); }, letting_go({beam.Y})),
                 go = channel_rms[omni];

    foundation::Value::Array ref_ch, gain_ch;
    // The 25th percentile follows the quieter frames, so brief gusts hardly move the level
    // reference. The gain is beam RMS over channel RMS: 0.5 against 0.25 gives 2.
    for (std::size_t m = 0; m < M; ++m) {
        ref_ch.emplace_back(percentile(lf_ch[m], 25.0));
        gain_ch.emplace_back(gy / maximum(channel_rms[m], 1e-20));
    }
    beam.wind_meta.set("omni_ch", foundation::Value(static_cast<std::int64_t>(omni)));
    beam.wind_meta.set("wind_lf_ref", foundation::Value(percentile(lf, 25.0)));
    beam.wind_meta.set("wind_gain", foundation::Value(gy / maximum(go, 1e-20)));
    beam.wind_meta.set("wind_lf_ref_ch", foundation::Value(std::move(ref_ch)));
    beam.wind_meta.set("wind_gain_ch", foundation::Value(std::move(gain_ch)));

    // About a tenth of the frames must exceed wind_onset before the beam is touched; a few short
    // gusts leave it alone. wind_pick is then absent from the figures, which tells the two
    // outcomes apart.
    if (percentile(beam.wind_ev->values(), 90.0) <= in.cfg.wind_onset) return;
    const std::size_t calm = calmest_channel(front.X, sr, in.cfg.nfft, *beam.wind_ev, in.cfg.wind_onset);
    beam.Y = apply_wind_fallback(std::move(beam.Y), front.X, calm, *beam.wind_ev, in.cfg.wind_onset, in.cfg.wind_full,
                                 sr, in.cfg.nfft, in.cfg.wind_cutoff_hz);
    beam.wind_meta.set("wind_pick", foundation::Value(static_cast<std::int64_t>(calm)));
}

// Needs both labelled spans, since the filter is given speech frames and noise frames separately;
// without either, Y and Nb stay as they are.
void multi_frame_stage(const RunInputs& in, BeamState& beam) {
    const std::optional<Spans>& spans = in.options.spans;
    if (!in.cfg.mf_mvdr || !spans || spans->empty() || !spans->contains("prefix") || !spans->contains("noise") ||
        beam.stream_done)
        return;
    const double sr = static_cast<double>(in.sr);
    const auto frames = static_cast<std::int64_t>(beam.Y.dim(1));
    const FrameIndices speech = _frames_in(*spans->find("prefix"), sr, in.cfg.hop, frames);
    const FrameIndices noise = _frames_in(*spans->find("noise"), sr, in.cfg.hop, frames);
    beam.Y = mf_mvdr(std::move(beam.Y), speech, noise, in.cfg.mf_L, in.cfg.mf_lookahead, in.cfg.mf_diag_load);
    // The filter has changed Y, so Nb is measured again from the filtered noise frames. With 8 or
    // fewer of them the earlier estimate is kept.
    if (beam.Nb.rank() != 2 || noise.size() <= 8) return;
    const std::size_t F = beam.Y.dim(0), T = beam.Y.dim(1);
    NdArray<double> Nb = in.array<double>(Shape{F, T});
    std::vector<double> power(noise.size());
    for (std::size_t f = 0; f < F; ++f) {
        for (std::size_t k = 0; k < noise.size(); ++k)
            power[k] = std::norm(beam.Y(f, static_cast<std::size_t>(noise[k])));
        // One level per bin, held over all frames: nine noise frames whose powers sum to 18 set
        // the whole row to 2.
        const double level = mean(power);
        for (std::size_t t = 0; t < T; ++t) Nb(f, t) = level;
    }
    beam.Nb = std::move(Nb);
}

}  // namespace tarkel::ubf
