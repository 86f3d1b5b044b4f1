/*
 * Computes gains per bin and frame from the take and multiplies them into gains.Gtot, so the
 * stages build on whatever gain is already there. A stage returns without touching Gtot when its
 * setting is off, when its inputs are lacking, or when the streaming pass already formed the beam.
 * The comb runs in three steps: beam_pitch finds a pitch per frame, comb_frame_gain turns it into
 * a gain per bin, and harmonic_comb smooths and applies the result. The gate likewise makes a yes
 * or no per frame, which gate_hold turns into a gain curve. Two results outlive the stages:
 * gains.fixed, read by the matching equaliser, and gains.gate_thr_out, which goes into the
 * calibration record.
 */
#include "dod_calibrator/ubf/process_state.h"

#include "dod_calibrator/ubf/fixed.h"
#include "dod_calibrator/ubf/stages.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/weights.h"
#include "foundation/text.h"
#include "signal/real_fft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

// The stages that refine the running gain after the noise reductions: a static Wiener gain from the
// take's own spans, the fixed-mode front mask, a directional mask, a comb between the talker's
// harmonics, and the band gate. They never touch Y, X or the weights. Frame loops carry scalar or
// one-vector state.
namespace tarkel::ubf {
namespace {

// Amplitude rather than power decibels: -20 dB gives 0.1 and -6 dB about 0.5.
double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// The spans' entry `key` as frames of a take of `frames` frames, when the spans hold it.
std::optional<FrameIndices> span_frames(const RunInputs& in, const char* key, std::size_t frames) {
    // Callers use the returned frames as indices without a further check, so `frames` must be the
    // length of the array they will index.
    const std::optional<Spans>& spans = in.options.spans;
    if (!spans || spans->empty() || !spans->contains(key)) return std::nullopt;
    return _frames_in(*spans->find(key), static_cast<double>(in.sr), in.cfg.hop, static_cast<std::int64_t>(frames));
}

// Every row of Gtot times the per-frame gain g (frames beyond g are left; g is at least as long).
void scale_frames(NdArray<double>& Gtot, const std::vector<double>& g) {
    for (std::size_t f = 0; f < Gtot.dim(0); ++f)
        for (std::size_t t = 0; t < Gtot.dim(1) && t < g.size(); ++t) Gtot(f, t) *= g[t];
}

// A frame count from milliseconds, truncated toward zero as the configuration's times are read.
std::int64_t frames_of_ms(double ms, double sr, std::int64_t hop) {
    // With 25 ms at 16000 Hz and a hop of 128, the quotient is 3.125 and the result 3. A time
    // shorter than one hop gives 0, which callers that need at least one frame must raise
    // themselves.
    constexpr std::int64_t LIMIT = std::int64_t{1} << 40;
    return trunc_index(ms / 1000.0 * sr / static_cast<double>(hop), -LIMIT, LIMIT);
}

std::string one_decimal(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

}  // namespace

// Gives one gain per bin, constant over the take, by comparing the beam's mean power in the
// "prefix" span with that in the "noise" span. Spans of eight frames or fewer leave Gtot alone,
// since their means would be too unsteady to set a gain for the whole take.
void fixed_wiener_stage(const RunInputs& in, const FrontEndState& front, const BeamState& beam, GainState& gains) {
    const UBFConfig& c = in.cfg;
    const std::optional<Spans>& spans = in.options.spans;
    if (!(c.fixed_wiener > 0) || !spans || spans->empty() || !spans->contains("prefix") || !spans->contains("noise") ||
        beam.stream_done)
        return;
    const std::size_t Ty = beam.Y.dim(1), F = front.F;
    const FrameIndices si = *span_frames(in, "prefix", Ty), ni = *span_frames(in, "noise", Ty);
    if (si.size() <= 8 || ni.size() <= 8) return;
    const double fl = db_to_gain(c.fixed_wiener_floor_db);
    std::vector<double> gfix(F), ps(si.size()), pn(ni.size());
    for (std::size_t f = 0; f < F; ++f) {
        for (std::size_t k = 0; k < si.size(); ++k) ps[k] = std::norm(beam.Y(f, static_cast<std::size_t>(si[k])));
        for (std::size_t k = 0; k < ni.size(); ++k) pn[k] = std::norm(beam.Y(f, static_cast<std::size_t>(ni[k])));
        // The prefix holds speech plus noise, so subtracting 1 from the power ratio leaves the
        // speech-to-noise ratio, held at 0 where the prefix is the quieter one. Mean powers of 4
        // and 1 give xi = 3 and a Wiener gain of 3/4. The 1e-20 keeps a silent noise span from
        // dividing by zero.
        const double xi = std::max(mean(ps) / (mean(pn) + 1e-20) - 1.0, 0.0);
        // The exponent comes after the floor and so scales it too: a floor of -12 dB with an
        // exponent of 0.5 ends up at -6 dB.
        gfix[f] = power(maximum(xi / (1.0 + xi), fl), c.fixed_wiener);
    }
    std::vector<double> e(F + 8);
    // Pads four copies of the first and last gain at either end, so the nine-bin average below
    // stays centred and the edge bins are not pulled toward zero. e[k + 4] is gfix[k], which also
    // lets the averages be written back into gfix while e keeps the old values.
    for (std::size_t k = 0; k < F + 8; ++k) e[k] = gfix[std::clamp<std::size_t>(k, 4, F + 3) - 4];
    for (std::size_t k = 0; k < F; ++k) {
        double acc = 0.0;
        for (std::size_t j = 0; j < 9; ++j) acc += e[k + j];
        gfix[k] = acc / 9.0;
    }
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t t = 0; t < gains.Gtot.dim(1); ++t) gains.Gtot(f, t) *= gfix[f];
}

void front_mask_stage(const RunInputs& in, const FrontEndState& front, const BeamState& beam, GainState& gains) {
    const UBFConfig& c = in.cfg;
    // Set before the early return on purpose of order: the matching equaliser reads gains.fixed
    // even when no front mask is wanted. The cast yields null for a calibration of another kind,
    // or for none.
    gains.fixed = std::dynamic_pointer_cast<const FixedCalibration>(beam.calib);
    if (!gains.fixed || !c.front_mask_floor_db || beam.stream_done) return;
    const NdArray<double> fm = front_mask(front.X, static_cast<double>(in.sr), c.nfft, c.hop, *gains.fixed,
                                          *c.front_mask_floor_db, c.front_mask_smooth_s);
    gains.Gtot = common_frames_product(std::move(gains.Gtot), fm);
}

// Favours cells where the most and the least omni-like channels agree in phase more than they do
// in noise. The agreement is smoothed over time, compared bin by bin with its noise level, and
// passed through a soft step to become a gain.
void directional_mask(const RunInputs& in, const FrontEndState& front, const BeamState& beam, GainState& gains) {
    const SpectrumView X = front.X;
    const UBFConfig& c = in.cfg;
    if (!(c.dir_mask > 0) || front.M < 2 || beam.stream_done) return;
    const double sr = static_cast<double>(in.sr);
    const NdArray<double>& osc = omni_scores(in, front, c.nfft);
    const std::size_t wi = argmax(osc.values()), gi = argmin(osc.values());
    // The same channel comes out as both extremes when the scores do not tell the channels apart,
    // and a channel compared with itself would say nothing about direction.
    if (wi == gi) return;
    const std::size_t F = front.F, T = front.X.dim(1);
    NdArray<double> cosang(Shape{F, T});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t t = 0; t < T; ++t) {
            const cd w = X(f, t, wi), g = X(f, t, gi);
            // This is the cosine of the phase difference: 1 in phase, 0 at a quarter turn, -1 in
            // opposition. Level differences between the two channels cancel out, and the 1e-20
            // makes a silent cell 0 instead of NaN.
            cosang(f, t) = (w * std::conj(g)).real() / (std::abs(w) * std::abs(g) + 1e-20);
        }
    const NdArray<double> sm = _smooth_t(std::move(cosang), _tc_to_alpha(0.03, c.hop, sr));
    const std::optional<FrameIndices> ni = span_frames(in, "noise", T);
    NdArray<double> m(Shape{F, T});
    std::vector<double> picked;
    for (std::size_t f = 0; f < F; ++f) {
        const std::span<const double> row = sm.row(f);
        double mu, sd;
        // The noise span sets the reference when it has more than eight frames. Otherwise the
        // row's own 30th percentile stands in for the noise level and the spread is taken over all
        // its frames. The added 0.001 keeps the division below finite for a constant row.
        if (ni && ni->size() > 8) {
            picked.clear();
            for (const std::int64_t t : *ni) picked.push_back(row[static_cast<std::size_t>(t)]);
            mu = mean(picked);
            sd = population_std(picked) + 0.001;
        } else {
            mu = percentile(row, 30.0);
            sd = population_std(row) + 0.001;
        }
        // The step is at one half two deviations above the noise level. A frame at the noise level
        // itself gets 1/(1 + e^2), about 0.12, and one four deviations above gets about 0.88.
        for (std::size_t t = 0; t < T; ++t) m(f, t) = 1.0 / (1.0 + std::exp(-((row[t] - mu) / sd - 2.0)));
    }
    m = _smooth_t(std::move(m), c.dir_smooth_t);
    const double fl = db_to_gain(c.dir_mask_floor_db);
    // Floor first, exponent second, so the deepest cut in decibels is dir_mask_floor_db times
    // dir_mask.
    for (double& v : m.values()) v = power(maximum(v, fl), c.dir_mask);
    gains.Gtot = common_frames_product(std::move(gains.Gtot), m);
}

// Gains for one frame: 1 on a harmonic of f0_hz, falling linearly to `depth` at a distance of bw,
// where bw is a fraction of f0_hz and not a width in Hz. Bins below half the pitch or above max_hz
// keep gain 1.
std::vector<double> comb_frame_gain(std::span<const double> freqs_hz, double f0_hz, double depth, double bw,
                                    double max_hz) {
    std::vector<double> g(freqs_hz.size());
    for (std::size_t i = 0; i < g.size(); ++i) {
        const double f = freqs_hz[i];
        if (f > max_hz || f < 0.5 * f0_hz) {
            g[i] = 1.0;
            continue;
        }
        const double h = f / f0_hz;
        // Distance to the nearest harmonic, from 0 to 0.5. With a pitch of 100 Hz, bw 0.2 and
        // depth 0.5, a bin at 210 Hz has distance 0.1 and gain 0.5 + 0.5 * 0.5 = 0.75, while one
        // at 250 Hz is midway and gets 0.5.
        const double dist = std::abs(h - std::nearbyint(h));
        g[i] = depth + (1.0 - depth) * std::clamp(1.0 - dist / bw, 0.0, 1.0);
    }
    return g;
}

// Finds the pitch of each frame as the lag where the autocorrelation of the beam peaks. The
// autocorrelation is the inverse transform of the power spectrum, so no time signal is needed.
// Returns nothing when the pitch limits leave no lag to search.
std::optional<PitchTrack> beam_pitch(const NdArray<cd>& Y, double sr, std::int64_t nfft, double f0_lo_hz,
                                     double f0_hi_hz) {
    const auto n = static_cast<std::size_t>(nfft);
    constexpr std::int64_t LIMIT = std::int64_t{1} << 40;
    const std::int64_t lag_lo = trunc_index(sr / f0_hi_hz, -LIMIT, LIMIT);
    // High pitch means short lag, so the upper limit gives the lower end: at 16000 Hz, 400 and 80
    // Hz search lags 40 to 199, the end being exclusive. The cap at nfft keeps the lags inside ac.
    const std::int64_t lag_hi = std::min(trunc_index(sr / f0_lo_hz, -LIMIT, LIMIT), nfft);
    if (lag_lo < 0 || lag_lo >= lag_hi) return std::nullopt;
    const std::size_t F = Y.dim(0), T = Y.dim(1);
    std::vector<bool> band(F);
    for (std::size_t i = 0; i < F; ++i) {
        const double f = static_cast<double>(i) * sr / static_cast<double>(nfft);
        band[i] = f >= 50.0 && f <= 1000.0;
    }
    signal::RealFft<double> fft(n);
    std::vector<std::complex<double>> spectrum(F);
    std::vector<double> ac(n);
    PitchTrack track{std::vector<double>(T), std::vector<double>(T)};
    for (std::size_t t = 0; t < T; ++t) {
        // Bins outside 50 to 1000 Hz are zeroed, so the peak is decided by the lower harmonics and
        // not by hiss or rumble.
        for (std::size_t i = 0; i < F; ++i) spectrum[i] = band[i] ? std::norm(Y(i, t)) : 0.0;
        fft.inverse(spectrum, ac);
        std::size_t best = static_cast<std::size_t>(lag_lo);
        for (auto k = static_cast<std::size_t>(lag_lo); k < static_cast<std::size_t>(lag_hi); ++k)
            if (ac[k] > ac[best]) best = k;
        // Lag 0 holds the total power in the band, so this ratio is near 1 for a strongly periodic
        // frame, and 0 for a silent one thanks to the 1e-20. Equal peaks keep the shorter lag,
        // hence the higher pitch.
        track.confidence[t] = ac[best] / (ac[0] + 1e-20);
        // The search may start at lag 0 when the upper pitch limit exceeds the sample rate; the
        // maximum with 1 then avoids a division by zero.
        track.f0_hz[t] = sr / static_cast<double>(std::max<std::size_t>(best, 1));
    }
    return track;
}

void harmonic_comb(const RunInputs& in, const FrontEndState& front, const BeamState& beam, GainState& gains) {
    const UBFConfig& c = in.cfg;
    if (!(c.harm > 0) || beam.stream_done) return;
    const double sr = static_cast<double>(in.sr);
    const std::optional<PitchTrack> pitch = beam_pitch(beam.Y, sr, c.nfft, c.harm_f0_lo, c.harm_f0_hi);
    if (!pitch) return;
    const std::size_t F = front.F, Ty = beam.Y.dim(1);
    std::vector<double> freqs(F);
    for (std::size_t i = 0; i < F; ++i) freqs[i] = static_cast<double>(i) * sr / static_cast<double>(c.nfft);
    // c.harm is a positive number of decibels to cut between harmonics: 6 gives a depth of about
    // 0.5.
    const double depth = db_to_gain(-c.harm);
    NdArray<double> gh = in.array(Shape{F, Ty}, 1.0);
    for (std::size_t t = 0; t < Ty; ++t) {
        // Frames without a clear pitch keep the gain of 1 set above, as a comb placed on a wrong
        // pitch would cut speech. Written as a negation, the test also skips a NaN confidence.
        if (!(pitch->confidence[t] > 0.45)) continue;
        const std::vector<double> g = comb_frame_gain(freqs, pitch->f0_hz[t], depth, c.harm_bw, c.harm_max_hz);
        for (std::size_t i = 0; i < F; ++i) gh(i, t) = g[i];
    }
    // Smoothing over 30 ms softens the jumps where frames change between combed and plain, or
    // where the pitch estimate leaps.
    gh = _smooth_t(std::move(gh), _tc_to_alpha(0.03, c.hop, sr));
    gains.Gtot = common_frames_product(std::move(gains.Gtot), gh);
}

// Turns speech decisions into a gain from 0 to 1: widened backwards by `la` frames, held open for
// `hang` frames, then averaged over `att` frames to slope the edges. hang must be at least 1, or
// no frame opens.
std::vector<double> gate_hold(const std::vector<bool>& speech_in, std::int64_t hang, std::int64_t att,
                              std::int64_t la) {
    const std::size_t T = speech_in.size();
    std::vector<bool> speech = speech_in;
    for (std::int64_t k = 1; k <= la; ++k)
        for (std::size_t t = 0; t + static_cast<std::size_t>(k) < T; ++t)
            if (speech_in[t + static_cast<std::size_t>(k)]) speech[t] = true;
    std::vector<double> g(T);
    std::int64_t hold = 0;
    for (std::size_t t = 0; t < T; ++t) {
        // The hold counts the speech frame itself: with hang 3, a lone speech frame at 5 opens
        // frames 5, 6 and 7.
        if (speech[t]) hold = hang;
        g[t] = hold > 0 ? 1.0 : 0.0;
        if (hold > 0) --hold;
    }
    if (att <= 1 || T == 0) return g;
    // The window reaches `ahead` frames forward and the rest backward: for att 4 it spans t - 2 to
    // t + 1. So the gain begins to rise before the gate opens.
    const auto ahead = (att - 1) / 2;
    std::vector<double> out(T);
    for (std::size_t t = 0; t < T; ++t) {
        double acc = 0.0;
        for (std::int64_t j = 0; j < att; ++j) {
            const std::int64_t at = static_cast<std::int64_t>(t) + ahead - j;
            // Before the start the first gain repeats, so a take that begins open is not faded in.
            // Past the end the gate counts as closed, so one that ends open with att of 3 or more
            // slopes down.
            acc += at < 0 ? g[0] : at < static_cast<std::int64_t>(T) ? g[static_cast<std::size_t>(at)] : 0.0;
        }
        out[t] = acc / static_cast<double>(att);
    }
    return out;
}

// Opens where the beam is strong against the blocking matrix outputs, which stand for sound from
// outside the look direction. The level ratio per band is smoothed and compared with a threshold,
// then gate_hold shapes the decision. It needs gains.d_cal to build that matrix and at least two
// channels.
void band_gate(const RunInputs& in, const FrontEndState& front, const BeamState& beam, GainState& gains) {
    const SpectrumView X = front.X;
    const UBFConfig& c = in.cfg;
    if (!c.gate || !gains.d_cal || front.M < 2 || beam.stream_done) return;
    const double sr = static_cast<double>(in.sr);
    const NdArray<cd> B = blocking_matrix(*gains.d_cal);
    std::optional<std::vector<double>> stored;
    if (const std::optional<CalFile>& cal = in.options.cal; cal && cal->gate_thr)
        stored = std::vector<double>(cal->gate_thr->values().begin(), cal->gate_thr->values().end());
    // Y may have been cut by the neural stage: the gate decides over the frames Y and X share.
    const std::size_t F = front.F, T = std::min(front.X.dim(1), beam.Y.dim(1)), M = front.M, K = B.dim(2);

    const std::size_t bands = c.gate_bands > 1 ? static_cast<std::size_t>(c.gate_bands) : 1;
    std::vector<double> edges(bands + 1);
    // Edges are spaced evenly in log frequency from 300 to 4000 Hz: two bands meet at about 1095
    // Hz. The upper edge is exclusive, so a bin falls in one band at most.
    for (std::size_t i = 0; i <= bands; ++i)
        edges[i] = bands > 1 ? 300.0 * std::pow(4000.0 / 300.0, static_cast<double>(i) / static_cast<double>(bands))
                             : (i == 0 ? 300.0 : 4000.0);
    std::vector<std::vector<double>> r_bands;
    for (std::size_t b = 0; b < bands; ++b) {
        std::vector<std::size_t> bins;
        for (std::size_t i = 0; i < F; ++i) {
            const double f = static_cast<double>(i) * sr / static_cast<double>(c.nfft);
            if (f >= edges[b] && f < edges[b + 1]) bins.push_back(i);
        }
        // Many bands with a short transform can leave a narrow one between two bins, and the means
        // below would then have nothing to average.
        if (bins.empty())
            throw UbfError("gate band " + std::to_string(b + 1) + " (" + one_decimal(edges[b]) + " to " +
                           one_decimal(edges[b + 1]) + " Hz) holds no frequency bin");
        std::vector<double> r(T), py(bins.size()), pz(bins.size() * K);
        for (std::size_t t = 0; t < T; ++t) {
            for (std::size_t j = 0; j < bins.size(); ++j) {
                const std::size_t f = bins[j];
                py[j] = std::norm(beam.Y(f, t));
                for (std::size_t k = 0; k < K; ++k) {
                    cd z = 0.0;
                    for (std::size_t m = 0; m < M; ++m) z += X(f, t, m) * std::conj(B(f, m, k));
                    pz[j * K + k] = std::norm(z);
                }
            }
            // Beam power minus blocked power in decibels, each averaged over the band first.
            // Overall loudness cancels, so the threshold does not depend on the input level.
            r[t] = 10.0 * std::log10(mean(py) + 1e-20) - 10.0 * std::log10(mean(pz) + 1e-20);
        }
        r_bands.push_back(std::move(r));
    }

    const double a_up = _tc_to_alpha(c.gate_attack_tc_ms / 1000.0, c.hop, sr);
    const double a_dn = _tc_to_alpha(c.gate_release_tc_ms / 1000.0, c.hop, sr);
    const auto smooth_asym = [&](const std::vector<double>& x) {
        std::vector<double> out(x.size());
        // Starting from the first value avoids a false ramp from 0 dB at the head of the take.
        double acc = x.empty() ? 0.0 : x[0];
        for (std::size_t t = 0; t < x.size(); ++t) {
            // The coefficient is the weight of the past value, chosen by direction, so rises
            // follow the attack constant and falls the release constant.
            const double a = x[t] > acc ? a_up : a_dn;
            out[t] = acc = a * acc + (1.0 - a) * x[t];
        }
        return out;
    };
    const std::optional<FrameIndices> ni = span_frames(in, "noise", T);
    const auto threshold = [&](const std::vector<double>& r, std::size_t band) {
        // Stored thresholds apply only when their count matches the bands. After them comes the
        // median over the noise span, then the 20th percentile of the take, which presumes that
        // its quietest fifth is not speech.
        if (stored && stored->size() == bands) return (*stored)[band];
        if (ni && ni->size() > 8) {
            std::vector<double> picked;
            for (const std::int64_t t : *ni) picked.push_back(r[static_cast<std::size_t>(t)]);
            return median(picked);
        }
        return percentile(r, 20.0);
    };

    std::vector<double> thresholds;
    std::vector<bool> speech(T);
    if (bands > 1) {
        std::vector<std::int64_t> votes(T);
        for (std::size_t b = 0; b < bands; ++b) {
            const std::vector<double> rs = smooth_asym(r_bands[b]);
            const double r0 = threshold(rs, b);
            thresholds.push_back(r0);
            for (std::size_t t = 0; t < T; ++t)
                if (rs[t] > r0 + c.gate_margin_db) ++votes[t];
        }
        // A frame counts as speech when at least gate_votes bands exceed their own thresholds by
        // the margin.
        for (std::size_t t = 0; t < T; ++t) speech[t] = votes[t] >= c.gate_votes;
    } else {
        const std::vector<double> r = smooth_asym(r_bands[0]);
        const double r0 = threshold(r, 0);
        thresholds.push_back(r0);
        const double thr_close = r0 + c.gate_margin_db,
                     thr_open = r0 + c.gate_open_margin_db.value_or(c.gate_margin_db);
        bool on = false;
        // Two thresholds keep the gate from chattering: with r0 = 2, a margin of 3 and an open
        // margin of 5, it opens above 7 dB and stays open while above 5. Without an open margin
        // both are the same.
        for (std::size_t t = 0; t < T; ++t) speech[t] = on = r[t] > (on ? thr_close : thr_open);
    }
    // Kept without the margins, because a stored threshold read back in a later run has them added
    // again.
    gains.gate_thr_out = thresholds;

    const std::int64_t hang = std::max<std::int64_t>(1, frames_of_ms(c.gate_hang_ms, sr, c.hop));
    const std::int64_t att = std::max<std::int64_t>(1, frames_of_ms(c.gate_attack_ms, sr, c.hop));
    const std::int64_t la = frames_of_ms(c.gate_lookahead_ms, sr, c.hop);
    const std::vector<double> g = gate_hold(speech, hang, att, la);
    const double floor = db_to_gain(c.gate_floor_db);
    std::vector<double> gclip(T), gg(T);
    for (std::size_t t = 0; t < T; ++t) {
        gclip[t] = std::clamp(g[t], 0.0, 1.0);
        // Blends in amplitude between the floor at 0 and unity at 1. Frames of Gtot past T keep
        // their gain.
        gg[t] = floor + (1.0 - floor) * gclip[t];
    }
    scale_frames(gains.Gtot, gg);
    if (!(c.gate_tilt_db < 0)) return;
    const std::vector<double> tilt_db = high_tilt_db(F, sr, c.nfft, c.gate_tilt_db, 1000.0);
    // The tilt deepens as the gate closes: a bin with a tilt of -6 dB loses 3 dB at half open and
    // nothing when fully open.
    for (std::size_t i = 0; i < F; ++i)
        for (std::size_t t = 0; t < gains.Gtot.dim(1) && t < T; ++t)
            gains.Gtot(i, t) *= std::pow(10.0, tilt_db[i] * (1.0 - gclip[t]) / 20.0);
}

}  // namespace tarkel::ubf
