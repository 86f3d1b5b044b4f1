#include "dod_calibrator/ubf/process_state.h"

#include "dod_calibrator/ubf/ai.h"
#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/dsp.h"
#include "dod_calibrator/ubf/gain_rules.h"
#include "dod_calibrator/ubf/noise.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/sweep.h"
#include "dod_calibrator/ubf/weights.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The first gains on the beam: the stationary noise reduction or the post-filter, the neural stage
// and the speech-protect floor, and the dynamic noise reduction against the blocked channels. Each
// builds on the running gain Gtot; none touches Y, X or the weights, apart from the neural stage's
// cut to the engines' frame count.
namespace tarkel::ubf {
namespace {

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// A gain clipped to [0, 1]; a cell whose gain cannot be computed (NaN) passes unchanged (1).
double sanitised(double g) { return std::isnan(g) ? 1.0 : std::clamp(g, 0.0, 1.0); }

// The gain law on an a-posteriori SNR γ and an a-priori SNR ξ: log-spectral amplitude for "lsa"
// exactly, else Wiener, worked out over ξ's own storage; sanitised.
NdArray<double> gain_law(NdArray<double> xi, const NdArray<double>& gamma, const std::string& law) {
    NdArray<double> g = law == "lsa" ? _lsa_gain(std::move(xi), gamma) : std::move(xi);
    if (law != "lsa")
        for (double& v : g.values()) v = v / (1.0 + v);
    for (double& v : g.values()) v = sanitised(v);
    return g;
}

// Bins of the stationary gain whose SNRs are held at a time.
constexpr std::size_t GAIN_BLOCK_BINS = 16;
// Frames of the stationary gain's moving average across bins that a worker sums at a time.
constexpr std::size_t FRAMES_AT_A_TIME = 4096;

// |Y|² / max(N, 1e-20) of bins first .. first + bins - 1 (Y and N of one shape), made in `gamma`.
NdArray<double> posterior_snr(const NdArray<cd>& Y, const NdArray<double>& N, std::size_t first,
                              NdArray<double> gamma) {
    const std::size_t at = first * N.dim(1);
    for (std::size_t i = 0; i < gamma.size(); ++i) gamma[i] = std::norm(Y[at + i]) / maximum(N[at + i], 1e-20);
    return gamma;
}

// The stationary noise reduction's gain on the beam Y against its noise N, made in N's storage a
// block of bins at a time (the decision-directed recursion runs along the frames of each bin on its
// own, so the gain is the same, and a block's gains replace only the noise its SNRs were made
// from): on a long take only the gain is frame-long, not the SNRs it is made from. The moving
// average across bins, the smoothing along frames and the floor follow each bin as soon as the
// bins its average reaches are made, each bin's final gain written once: a long take's gain
// finished in three more passes over its storage wrote it to the disk four times with memory
// tight, and read it back three.
NdArray<double> stationary_gain(const UBFConfig& c, const NdArray<cd>& Y, NdArray<double> N) {
    const std::size_t F = N.dim(0), T = N.dim(1);
    NdArray<double> g = std::move(N);
    const double fl = db_to_gain(c.calib_nr_floor_db);
    const auto floored = [&c, fl](double v) { return power(maximum(v, fl), c.calib_stat_nr); };
    if (F == 0 || T == 0) {
        // Nothing to sweep: the smoothers refuse an empty axis as they would.
        g = _smooth_f(std::move(g), c.post_smooth_f_bins);
        g = _smooth_t(std::move(g), c.post_smooth_t);
        for (double& v : g.values()) v = floored(v);
        return g;
    }
    // moving_average_f's window and order of sums: bin k's average reaches the gains of bins
    // k - left .. k + width - 1 - left, the edge bins repeated beyond the ends.
    const bool averaged = c.post_smooth_f_bins > 1;
    const std::size_t width = averaged ? static_cast<std::size_t>(c.post_smooth_f_bins) : 1, left = width / 2;
    const double divisor = static_cast<double>(c.post_smooth_f_bins);
    const auto reach = [&](std::size_t k) { return std::min(k + width - 1 - left, F - 1); };
    // The gain law's rows of the bins the window still reaches, bin j at slot j % slots.
    const std::size_t slots = width + GAIN_BLOCK_BINS + 1;
    std::vector<double> law(slots * T), running(T, 0.0), finished((GAIN_BLOCK_BINS + width) * T);
    const auto law_row = [&](std::size_t j) { return law.data() + (j % slots) * T; };
    const auto extended = [&](std::size_t j) { return law_row(j < left ? 0 : std::min(j - left, F - 1)); };
    const Swept stored(g), beam(Y);
    std::size_t next = 0;  // the first bin not finished
    for (std::size_t first = 0; first < F; first += GAIN_BLOCK_BINS) {
        const std::size_t end = std::min(first + GAIN_BLOCK_BINS, F);
        const NdArray<double> gamma = posterior_snr(Y, g, first, NdArray<double>(Shape{end - first, T}));
        const NdArray<double> block = gain_law(_decision_directed(gamma, c.dd_alpha, 0.0), gamma, c.nr_law);
        for (std::size_t j = first; j < end; ++j) std::copy_n(block.data() + (j - first) * T, T, law_row(j));
        beam.let_go_rows(first, end);
        std::size_t last = next;  // the bins finished now: those whose window is made
        while (last < F && (end == F || reach(last) < end)) ++last;
        if (last == next) continue;
        for_each_block(T, FRAMES_AT_A_TIME, [&](std::size_t from, std::size_t to) {
            for (std::size_t k = next; k < last; ++k) {
                double* out = finished.data() + (k - next) * T;
                if (!averaged) {
                    std::copy(law_row(k) + from, law_row(k) + to, out + from);
                    continue;
                }
                if (k == 0) {
                    for (std::size_t j = 0; j < width; ++j)
                        for (std::size_t e = from; e < to; ++e) running[e] = running[e] + extended(j)[e];
                } else {
                    const double* leaving = law_row(k - 1 < left ? 0 : k - 1 - left);
                    const double* entering = extended(k + width - 1);
                    for (std::size_t e = from; e < to; ++e) running[e] = running[e] + (entering[e] - leaving[e]);
                }
                for (std::size_t e = from; e < to; ++e) out[e] = running[e] / divisor;
            }
        });
        for_each_bin(last - next, [&](std::size_t b) {
            const std::span<double> out(finished.data() + b * T, T);
            if (c.post_smooth_t > 0.0) smooth_t_in_place(out, c.post_smooth_t);
            for (double& v : out) v = floored(v);
            std::copy(out.begin(), out.end(), g.data() + (next + b) * T);
            stored.let_go_rows(next + b, next + b + 1);
        });
        next = last;
    }
    return g;
}

// Whether a record takes Nb past the noise reduction; else that stage, its last reader, makes its
// gain in Nb's storage.
bool keeps_beam_noise(const RunInputs& in) { return in.keeps_debug_record() || in.options.return_cal; }

// The post-filter's noise reference, before the over-estimation; it replaces Nb, which is let go
// first: no reader of Nb is left.
NdArray<double> post_noise_reference(const RunInputs& in, const FrontEndState& front, BeamState& beam) {
    const UBFConfig& c = in.cfg;
    const double sr = static_cast<double>(in.sr);
    if (c.post_noise_from == "null" && beam.Pnull) {
        beam.Nb = NdArray<double>{};
        // The blocked power has no reader past this one: it is smoothed in its own storage, and
        // copied only when it has frames to cut.
        NdArray<double> Pn = std::move(*beam.Pnull);
        beam.Pnull.reset();
        const std::size_t T = std::min(beam.Y.dim(1), Pn.dim(1));
        if (T < beam.Y.dim(1)) beam.Y = first_frames(beam.Y, T, in.options.scratch);
        if (T < Pn.dim(1)) Pn = first_frames(Pn, T, in.options.scratch);
        const NdArray<double> Pn_s = _smooth_t(std::move(Pn), _tc_to_alpha(c.null_smooth_t, c.hop, sr));
        NdArray<double> cut;
        const NdArray<double>& p = frames_of(beam.p, T, cut);
        NdArray<double> ref = in.array<double>(Shape{front.F, T});
        std::vector<double> num(T), den(T);
        for (std::size_t f = 0; f < front.F; ++f) {
            for (std::size_t t = 0; t < T; ++t) {
                const double w = 1.0 - p(f, t);
                num[t] = std::norm(beam.Y(f, t)) * w;
                den[t] = Pn_s(f, t) * w;
            }
            const double kappa = sum(num) / (sum(den) + 1e-20);
            for (std::size_t t = 0; t < T; ++t) ref(f, t) = kappa * Pn_s(f, t);
        }
        return ref;
    }
    if (c.post_noise_from == "beam") {
        beam.Nb = NdArray<double>{};
        NdArray<double> power = in.array<double>(beam.Y.shape());
        for (std::size_t i = 0; i < power.size(); ++i) power[i] = std::norm(beam.Y[i]);
        return noise_psd_min_stats(std::move(power), sr, c.hop, c.noise_track_tc_s, c.noise_tc_s);
    }
    return std::move(beam.Nb);
}

// κ of the dynamic stage: stored, else over the noise frames (more than 8), else over all frames.
std::vector<double> dynamic_kappa(const RunInputs& in, const FrontEndState& front, const BeamState& beam,
                                  const NdArray<double>& Pnull, std::size_t T, const std::optional<FrameIndices>& ni) {
    const std::optional<CalFile>& cal = in.options.cal;
    if (cal && cal->kappa) {
        const NdArray<double>& stored = *cal->kappa;
        return stored.size() == 1 ? std::vector<double>(front.F, stored[0])
                                  : std::vector<double>(stored.values().begin(), stored.values().end());
    }
    std::vector<std::size_t> frames;
    if (ni && ni->size() > 8)
        for (const std::int64_t t : *ni) frames.push_back(static_cast<std::size_t>(t));
    else
        for (std::size_t t = 0; t < T; ++t) frames.push_back(t);
    std::vector<double> kappa(front.F), py(frames.size()), pn(frames.size());
    for (std::size_t f = 0; f < front.F; ++f) {
        for (std::size_t k = 0; k < frames.size(); ++k) {
            py[k] = std::norm(beam.Y(f, frames[k]));
            pn[k] = Pnull(f, frames[k]);
        }
        kappa[f] = mean(py) / (mean(pn) + 1e-20);
    }
    return kappa;
}

// The noise frames of the dynamic stage: the spans' "noise" (even when empty), else the
// calibration's own below `limit` when more than 8 remain.
std::optional<FrameIndices> dynamic_noise_frames(const RunInputs& in, const BeamState& beam, std::size_t limit) {
    const std::optional<Spans>& spans = in.options.spans;
    if (spans && !spans->empty() && spans->contains("noise"))
        return _frames_in(*spans->find("noise"), static_cast<double>(in.sr), in.cfg.hop,
                          static_cast<std::int64_t>(limit));
    if (!beam.calib || !beam.calib->noise_frames) return std::nullopt;
    FrameIndices kept;
    for (const std::int64_t t : *beam.calib->noise_frames)
        if (t >= 0 && t < static_cast<std::int64_t>(limit)) kept.push_back(t);
    if (kept.size() > 8) return kept;
    return std::nullopt;
}

// The presence-weighted blend toward gmin: a logistic weight 0.5 where a cell stands 6 dB above its
// bin's reference level (median over the noise frames, else the 30th percentile of the take).
void presence_blend(NdArray<double>& gd, const NdArray<double>& gam, const std::optional<FrameIndices>& ni,
                    double gmin_db) {
    const std::size_t F = gd.dim(0), T = gd.dim(1);
    const double gmin = db_to_gain(gmin_db);
    std::vector<double> lg(T), picked;
    for (std::size_t f = 0; f < F; ++f) {
        for (std::size_t t = 0; t < T; ++t) lg[t] = 10.0 * std::log10(maximum(gam(f, t), 1e-6));
        double mu;
        if (ni && ni->size() > 8) {
            picked.clear();
            for (const std::int64_t t : *ni) picked.push_back(lg[static_cast<std::size_t>(t)]);
            mu = median(picked);
        } else {
            mu = percentile(lg, 30.0);
        }
        for (std::size_t t = 0; t < T; ++t) {
            const double pbin = 1.0 / (1.0 + std::exp(-((lg[t] - mu) - 6.0) / 2.0));
            gd(f, t) = std::pow(gd(f, t), pbin) * std::pow(gmin, 1.0 - pbin);
        }
    }
}

// The gain falls by at most the factor 1 - 1/H per frame.
void release_hold(NdArray<double>& gd, std::int64_t H) {
    if (H <= 0) return;
    const double factor = 1.0 - 1.0 / static_cast<double>(H);
    for (std::size_t f = 0; f < gd.dim(0); ++f)
        for (std::size_t t = 1; t < gd.dim(1); ++t) gd(f, t) = maximum(gd(f, t), gd(f, t - 1) * factor);
}

// The forward and backward one-pole passes and their geometric mean: smoothing without delay.
NdArray<double> zero_phase_smooth(const NdArray<double>& gd, double at) {
    const std::size_t F = gd.dim(0), T = gd.dim(1);
    NdArray<double> out(gd.shape());
    std::vector<double> fwd(T);
    for (std::size_t f = 0; f < F; ++f) {
        if (T == 0) break;
        double acc = gd(f, 0);
        for (std::size_t t = 0; t < T; ++t) fwd[t] = acc = at * acc + (1.0 - at) * gd(f, t);
        acc = gd(f, T - 1);
        for (std::size_t t = T; t-- > 0;) {
            acc = at * acc + (1.0 - at) * gd(f, t);
            out(f, t) = std::sqrt(fwd[t] * acc);
        }
    }
    return out;
}

}  // namespace

std::vector<double> high_tilt_db(std::size_t F, double sr, std::int64_t nfft, double depth_db, double corner_hz) {
    std::vector<double> tilt(F);
    for (std::size_t k = 0; k < F; ++k) {
        const double f = static_cast<double>(k) * sr / static_cast<double>(nfft);
        const double octaves = std::max(std::log2(std::max(f, 1e-6) / corner_hz), 0.0);
        tilt[k] = depth_db * std::min(octaves / 4.0, 1.0);
    }
    return tilt;
}

NdArray<double> common_frames_product(NdArray<double> Gtot, const NdArray<double>& g) {
    const std::size_t n = std::min(Gtot.dim(1), g.dim(1));
    if (n == Gtot.dim(1)) {
        for (std::size_t f = 0; f < Gtot.dim(0); ++f)
            for (std::size_t t = 0; t < n; ++t) Gtot(f, t) *= g(f, t);
        return Gtot;
    }
    NdArray<double> out(Shape{Gtot.dim(0), n});
    for (std::size_t f = 0; f < Gtot.dim(0); ++f)
        for (std::size_t t = 0; t < n; ++t) out(f, t) = Gtot(f, t) * g(f, t);
    return out;
}

void noise_reduction(const RunInputs& in, const FrontEndState& front, BeamState& beam, GainState& gains) {
    const UBFConfig& c = in.cfg;
    const double sr = static_cast<double>(in.sr);
    if (beam.Nb.dim(1) != beam.Y.dim(1)) {
        const std::size_t T = std::min(beam.Y.dim(1), beam.Nb.dim(1));
        // Only the longer one is cut: the other is not copied beside itself.
        if (beam.Y.dim(1) != T) beam.Y = first_frames(beam.Y, T, in.options.scratch);
        if (beam.Nb.dim(1) != T) beam.Nb = first_frames(beam.Nb, T, in.options.scratch);
    }
    gains.G.reset();
    // The post-filter's gain takes the place of the running one, which is not made beside it.
    gains.Gtot = NdArray<double>{};
    if (!c.post) {
        if (!((beam.calib || in.options.cal) && c.calib_stat_nr > 0))
            gains.Gtot = in.array(beam.Y.shape(), 1.0);
        else if (keeps_beam_noise(in))
            gains.Gtot =
                stationary_gain(c, beam.Y, copy_in(in.options.scratch, beam.Nb));  // held as Nb is, not in memory
        else
            gains.Gtot = stationary_gain(c, beam.Y, std::exchange(beam.Nb, NdArray<double>{}));
        return;
    }

    NdArray<double> ref = post_noise_reference(in, front, beam);
    for (double& v : ref.values()) v = maximum(v, 1e-20) * c.post_overest;
    beam.Nb = std::move(ref);
    const NdArray<double> floor = floor_profile(front.F, sr, c.nfft, c);
    NdArray<double> G = keeps_beam_noise(in)
                            ? post_filter(beam.Y, copy_in(in.options.scratch, beam.Nb), c, floor.values())
                            : post_filter(beam.Y, std::exchange(beam.Nb, NdArray<double>{}), c, floor.values());
    if (c.residual_tilt_db < 0) {
        const std::vector<double> tilt = high_tilt_db(front.F, sr, c.nfft, c.residual_tilt_db, c.residual_tilt_corner);
        NdArray<double> cut;
        const NdArray<double>& pT = frames_of(beam.p, G.dim(1), cut);
        for (std::size_t f = 0; f < G.dim(0); ++f)
            for (std::size_t t = 0; t < G.dim(1); ++t) G(f, t) *= std::pow(10.0, tilt[f] * (1.0 - pT(f, t)) / 20.0);
    }
    if (in.keeps_debug_record()) gains.G = G;
    gains.Gtot = std::move(G);
}

namespace {

// Which engines ai_engine names: DFN3 and the RNNoise family.
std::pair<bool, bool> named_engines(const UBFConfig& c) {
    const std::string& engine = c.ai_engine;
    const bool dfn3 = engine == "dfn3" || engine == "both", rnn = engine == "rnnoise" || engine == "both";
    if (!dfn3 && !rnn) throw UbfError("unknown neural engine \"" + engine + "\": expected dfn3, rnnoise or both");
    return {dfn3, rnn};
}

AiSettings engine_settings(const ProcessOptions& options) {
    return options.ai ? *options.ai : ai_settings_from_environment();
}

}  // namespace

void require_neural_engines(const UBFConfig& c, const ProcessOptions& options, std::int64_t sr) {
    if (!(c.ai > 0)) return;
    const auto [dfn3, rnn] = named_engines(c);
    require_engines(engine_settings(options), sr, dfn3, rnn ? std::optional(c.ai_rnn_model) : std::nullopt);
}

void neural_stage(const RunInputs& in, const FrontEndState& front, BeamState& beam, GainState& gains) {
    const UBFConfig& c = in.cfg;
    if (!(c.ai > 0)) return;
    const auto [dfn3, rnn] = named_engines(c);
    const std::string& engine = c.ai_engine;
    const AiSettings settings = engine_settings(in.options);

    NdArray<double> beam_signal = istft(beam.Y, c.nfft, c.hop, front.n);
    for (double& v : beam_signal.values())
        if (!std::isfinite(v)) v = 0.0;
    const double gmin = db_to_gain(c.ai_floor_db);
    const auto engine_gain = [&](const NdArray<double>& wet, double exponent) {
        NdArray<double> g = ai_gain(beam_signal, wet, c.nfft, c.hop, 3, gmin);
        for (double& v : g.values()) v = power(v, exponent);
        return g;
    };
    std::optional<NdArray<double>> Gai;
    if (dfn3) Gai = engine_gain(run_dfn3(settings, beam_signal, in.sr), c.ai);
    if (rnn) {
        NdArray<double> Grn =
            engine_gain(run_rnnoise(settings, beam_signal, in.sr, c.ai_rnn_model), engine == "both" ? c.ai_rnn : c.ai);
        Gai = Gai ? common_frames_product(std::move(*Gai), Grn) : std::move(Grn);
    }
    gains.Gtot = common_frames_product(std::move(gains.Gtot), *Gai);
    if (const std::size_t T = std::min(beam.Y.dim(1), gains.Gtot.dim(1)); T < beam.Y.dim(1))
        beam.Y = first_frames(beam.Y, T, in.options.scratch);
}

void speech_protect_floor(const RunInputs& in, const BeamState& beam, GainState& gains) {
    const UBFConfig& c = in.cfg;
    if (!c.speech_protect) return;
    NdArray<double> cut;
    const NdArray<double>& pT = frames_of(beam.p, gains.Gtot.dim(1), cut);
    const double lo = c.post_floor_db, hi = c.protect_floor_db, divisor = std::max(1.0 - c.protect_p, 1e-6);
    for (std::size_t i = 0; i < gains.Gtot.size(); ++i) {
        const double w = std::clamp((pT[i] - c.protect_p) / divisor, 0.0, 1.0);
        gains.Gtot[i] = maximum(gains.Gtot[i], std::pow(10.0, (lo + (hi - lo) * w) / 20.0));
    }
}

void steering_for_later(const RunInputs& in, const BeamState& beam, GainState& gains) {
    const std::optional<CalFile>& cal = in.options.cal;
    if (cal && cal->d)
        gains.d_cal = cal->d;
    else if (beam.calib && !beam.calib->d.empty() && !beam.stream_done)
        gains.d_cal = beam.calib->d;
    else
        gains.d_cal.reset();
}

void dynamic_noise_reduction(const RunInputs& in, const FrontEndState& front, BeamState& beam, GainState& gains) {
    gains.kappa_out.reset();
    gains.gate_thr_out.reset();
    gains.Ndyn_dbg.reset();
    gains.gd_dbg.reset();
    const UBFConfig& c = in.cfg;
    if (!(c.dyn_post > 0) || !gains.d_cal || front.M < 2 || beam.stream_done) return;
    const std::optional<CalFile>& cal = in.options.cal;
    if (cal && cal->kappa && cal->kappa->size() != front.F && cal->kappa->size() != 1)
        throw UbfError("stored kappa has " + std::to_string(cal->kappa->size()) + " values, expected " +
                       std::to_string(front.F) + " or 1");
    const double sr = static_cast<double>(in.sr);

    beam.Pnull = blocked_power(front.X, blocking_matrix(*gains.d_cal), in.options.scratch);
    // Y may have been cut by the neural stage: the stage works on the frames Y and X share.
    const std::size_t T = std::min(front.X.dim(1), beam.Y.dim(1));
    NdArray<double> Pnull_cut;
    NdArray<cd> Y_cut;
    const NdArray<double>& Pnull = frames_of(*beam.Pnull, T, Pnull_cut);
    const NdArray<cd>& Y = frames_of(beam.Y, T, Y_cut);
    const std::optional<FrameIndices> ni = dynamic_noise_frames(in, beam, T);
    const std::vector<double> kappa = dynamic_kappa(in, front, beam, Pnull, T, ni);
    gains.kappa_out = NdArray<double>::vector(kappa);

    NdArray<double> scaled = in.array<double>(Pnull.shape());
    for (std::size_t f = 0; f < front.F; ++f)
        for (std::size_t t = 0; t < T; ++t) scaled(f, t) = kappa[f] * Pnull(f, t);
    const NdArray<double> Ndyn = _smooth_t(std::move(scaled), _tc_to_alpha(0.08, c.hop, sr));
    const NdArray<double> gam = posterior_snr(Y, Ndyn, 0, in.array<double>(Ndyn.shape()));
    NdArray<double> gd = gain_law(
        decision_directed_in(in.array<double>(gam.shape()), gam, c.dd_alpha, std::pow(10.0, c.dyn_xi_min_db / 10.0)),
        gam, c.nr_law);
    if (in.keeps_debug_record()) {
        gains.Ndyn_dbg = Ndyn;
        gains.gd_dbg = gd;
    }

    if (c.dyn_omlsa) presence_blend(gd, gam, ni, c.dyn_omlsa_gmin_db);
    if (c.ceps_smooth) gd = _ceps_smooth(gd, sr, c.nfft, c.ceps_alpha_low, c.ceps_alpha_high, c.ceps_env_q);
    gd = _smooth_f(std::move(gd), c.dyn_smooth_f);
    release_hold(gd, c.dyn_hang_frames);
    gd = c.dyn_zero_phase ? zero_phase_smooth(gd, c.dyn_smooth_t) : _smooth_t(std::move(gd), c.dyn_smooth_t);
    const double fl = db_to_gain(c.dyn_floor_db);
    for (double& v : gd.values()) v = power(maximum(v, fl), c.dyn_post);
    gains.Gtot = common_frames_product(std::move(gains.Gtot), gd);
}

}  // namespace tarkel::ubf
