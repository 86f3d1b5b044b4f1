#include "dod_calibrator/ubf/process_state.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/calib.h"
#include "dod_calibrator/ubf/fixed.h"
#include "dod_calibrator/ubf/gain_rules.h"
#include "dod_calibrator/ubf/ltass.h"
#include "dod_calibrator/ubf/scratch.h"
#include "dod_calibrator/ubf/stages.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The end of process: the equalisers folded into the running gain, the resynthesis, the spectral
// shaping and level stages on the time signal, and the records a run hands back.
namespace tarkel::ubf {
namespace {

// Every frame of Gtot times the per-bin gain g (F values).
void scale_bins(NdArray<double>& Gtot, std::span<const double> g) {
    for (std::size_t f = 0; f < Gtot.dim(0); ++f)
        for (std::size_t t = 0; t < Gtot.dim(1); ++t) Gtot(f, t) *= g[f];
}

// Y · Gtot over the frames both have.
NdArray<cd> gained_beam(const NdArray<cd>& Y, const NdArray<double>& Gtot, std::size_t frames) {
    NdArray<cd> Z(Shape{Y.dim(0), frames});
    for_each_bin(Y.dim(0), [&](std::size_t f) {
        for (std::size_t t = 0; t < frames; ++t) Z(f, t) = Y(f, t) * Gtot(f, t);
    });
    return Z;
}

void clear_non_finite(std::span<double> y) {
    for (double& v : y)
        if (!std::isfinite(v)) v = 0.0;
}

// The dereverberation filters of the kept channels: per tap the rows of the kept positions, then
// their columns.
NdArray<cd> kept_filters(const RunInputs& in, const ReferenceState& reference, const NdArray<cd>& g) {
    const std::size_t M0 = used_channels(in).size(), taps = static_cast<std::size_t>(in.cfg.dereverb_taps);
    const std::vector<std::size_t> keep = kept_positions(in, reference);
    const std::size_t F = g.dim(0), M = keep.size();
    NdArray<cd> out(Shape{F, taps * M, M});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t k = 0; k < taps; ++k)
            for (std::size_t r = 0; r < M; ++r)
                for (std::size_t c = 0; c < M; ++c) out(f, k * M + r, c) = g(f, k * M0 + keep[r], keep[c]);
    return out;
}

}  // namespace

bool measures_speech_path_eq(const UBFConfig& cfg, const ProcessOptions& options) {
    const std::optional<CalFile>& cal = options.cal;
    const std::optional<Spans>& spans = options.spans;
    return !(cal && cal->eq) && cfg.ref_eq && options.ref_sig && spans && !spans->empty() && spans->contains("prefix");
}

bool measures_speech_path_eq(const RunInputs& in) { return measures_speech_path_eq(in.cfg, in.options); }

namespace {

void equalisers(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference, const BeamState& beam,
                GainState& gains, OutputState& output) {
    const SpectrumView X = front.X;
    const UBFConfig& c = in.cfg;
    const double sr = static_cast<double>(in.sr);
    if (gains.fixed && c.match_eq && !beam.stream_done) {
        const std::size_t Tq = std::min(beam.Y.dim(1), gains.Gtot.dim(1));
        NdArray<cd> Xref(Shape{front.F, Tq});
        for (std::size_t f = 0; f < front.F; ++f)
            for (std::size_t t = 0; t < Tq; ++t) Xref(f, t) = X(f, t, beam.ref);
        const NdArray<double> h =
            matching_eq(Xref, gained_beam(beam.Y, gains.Gtot, Tq), *gains.fixed, sr, c.nfft, c.match_eq_max_db);
        scale_bins(gains.Gtot, h.values());
    }
    if (c.lowpass_hz || c.highpass_hz) {
        const NdArray<double> edges =
            _band_gain(front.F, sr, c.nfft, c.lowpass_hz, c.lowpass_slope_hz, c.highpass_hz, c.highpass_slope_hz);
        scale_bins(gains.Gtot, edges.values());
    }
    output.eq_out.reset();
    const std::optional<CalFile>& cal = in.options.cal;
    const std::optional<Spans>& spans = in.options.spans;
    if (cal && cal->eq) {
        if (cal->eq->size() != front.F)
            throw UbfError("stored eq has " + std::to_string(cal->eq->size()) + " values, expected " +
                           std::to_string(front.F));
        scale_bins(gains.Gtot, cal->eq->values());
    } else if (measures_speech_path_eq(in)) {
        const NdArray<double> cap = conditioned_column(in, front, kept_positions(in, reference).at(beam.ref));
        output.eq_out = speech_path_eq(*in.options.ref_sig, cap, sr, c.nfft, c.hop, *spans->find("prefix"),
                                       c.ref_eq_max_boost_db, c.ref_eq_max_cut_db);
        scale_bins(gains.Gtot, output.eq_out->values());
    }
}

// The largest |y(j)·gain.at(j)| of a finite y, from the largest |y| of each frame the activity
// measured: a positive factor keeps magnitudes in their order, rounded as they are, so the largest
// product is the largest magnitude's. One pass over a long take's output fewer.
double gained_peak(const SpeechActivity& activity, const AgcGain& gain) {
    const std::size_t frames = activity.peaks.size() - 1;
    double peak = 0.0;
    for (std::size_t i = 0; i <= frames; ++i) {
        const double step = gain.gains[std::min(gain.frame == SIZE_MAX ? 0 : i, gain.gains.size() - 1)];
        peak = maximum(peak, activity.peaks[i] * step);
    }
    return peak;
}

// The AGC's gain and the limiter's or the normalisation's scale applied to the finite output in
// one pass: on a long take a pass of each wrote it to the disk again. With single-precision output
// the pass writes the rounded samples to an array of their own and lets the double ones go.
void level(const RunInputs& in, OutputState& output) {
    const UBFConfig& c = in.cfg;
    const double sr = static_cast<double>(in.sr);
    NdArray<double>& y = output.y;
    output.agc_gain_out.reset();
    std::optional<AgcGain> gain;
    std::optional<double> peak;  // the largest |y(j)·gain.at(j)|, where known before the pass
    if (c.agc) {
        const std::optional<CalFile>& cal = in.options.cal;
        if (c.agc_static && cal && cal->gain_db) {
            if (!std::isfinite(*cal->gain_db)) throw UbfError("stored gain_db must be a finite number");
            gain.emplace().gains.push_back(std::pow(10.0, *cal->gain_db / 20.0));
        } else {
            const SpeechActivity activity = _speech_activity(y, sr);
            gain = agc_gain(activity, sr, c.agc_target_dbfs, c.agc_static, c.agc_speed_s, c.agc_max_gain_db);
            if (c.agc_static) output.agc_gain_out = gain ? gain->whole_take_db : 0.0;
            if (gain && !activity.peaks.empty()) peak = gained_peak(activity, *gain);
        }
    }
    const auto gained = [&](std::size_t j) { return gain ? y[j] * gain->at(j) : y[j]; };
    if (!peak) {
        peak = 0.0;
        for (std::size_t j = 0; j < y.size(); ++j) peak = maximum(*peak, std::abs(gained(j)));
    }
    const std::optional<double> scale = c.normalize_output ? std::pow(10.0, c.out_peak_dbfs / 20.0) / (*peak + 1e-12)
                                                           : limiter_scale(*peak, c.limiter_dbfs);
    const auto levelled = [&](std::size_t j) { return scale ? gained(j) * *scale : gained(j); };
    if (in.options.single_precision_output) {
        NdArray<float> single = array_in<float>(in.options.scratch, Shape{y.size()});
        for (std::size_t j = 0; j < y.size(); ++j) single[j] = static_cast<float>(levelled(j));
        output.y_single = std::move(single);
        y = NdArray<double>{};
        return;
    }
    if (!gain && !scale) return;
    for (std::size_t j = 0; j < y.size(); ++j) y[j] = levelled(j);
}

}  // namespace

void shape_output(const RunInputs& in, FrontEndState& front, const ReferenceState& reference, BeamState& beam,
                  GainState& gains, OutputState& output) {
    equalisers(in, front, reference, beam, gains, output);
    front.X = Spectrum{};
    const std::size_t frames = std::min(beam.Y.dim(1), gains.Gtot.dim(1));
    // The gain is applied as the resynthesis reads the beam: written into a long take's beam, it
    // wrote every page of it to the disk a second time.
    // Its non-finite samples cleared as they are made, while they are in memory.
    output.y = istft_gained(beam.Y, gains.Gtot, frames, in.cfg.nfft, in.cfg.hop, front.n, in.options.scratch,
                            clear_non_finite);
    if (!in.keeps_debug_record()) {
        gains.Gtot = NdArray<double>{};
        beam.Y = NdArray<cd>{};
    }
    if (in.cfg.ltass_eq) {
        output.y = ltass_shape(output.y, static_cast<double>(in.sr), beam.p, in.cfg);
        clear_non_finite(output.y.values());
    }
    if (!in.options.return_debug) beam.p = NdArray<double>{};
    level(in, output);
}

ProcessResult results(ProcessState& s) {
    const RunInputs& in = s.in;
    const FrontEndState& front = s.front;
    const ReferenceState& reference = s.reference;
    BeamState& beam = s.beam;
    GainState& gains = s.gains;
    OutputState& output = s.output;
    ProcessResult r;
    r.y = std::move(output.y);
    r.y_single = std::move(output.y_single);
    if (in.options.return_summary)
        r.summary = RunSummary{.ref = beam.ref, .dropped = reference.dropped, .wind = beam.wind_ev};
    if (!in.options.return_cal) {
        if (in.options.return_debug)
            r.debug = DebugRecord{.p = std::move(beam.p),
                                  .ref = beam.ref,
                                  .w = std::move(beam.w_all),
                                  .G = std::move(gains.G),
                                  .Gtot = std::move(gains.Gtot),
                                  .Y = std::move(beam.Y),
                                  .Nb = std::move(beam.Nb),
                                  .consensus = reference.cons,
                                  .Ndyn = std::move(gains.Ndyn_dbg),
                                  .gd = std::move(gains.gd_dbg),
                                  .dropped = reference.dropped,
                                  .calib = beam.calib,
                                  .wind = beam.wind_ev,
                                  .steer = in.cfg.steer,
                                  .steer_note = beam.steer_note};
        return r;
    }

    CalFile cal;
    cal.w = beam.w;
    NdArray<double> nb(Shape{front.F});
    if (beam.Nb.rank() == 2 && beam.Nb.dim(1) > 0)
        for (std::size_t f = 0; f < front.F; ++f) nb(f) = beam.Nb(f, 0);
    else
        nb = beam.Nb;
    cal.nb = std::move(nb);
    cal.channels = kept_channels(in, reference);
    cal.ref = static_cast<std::int64_t>(beam.ref);
    cal.nfft = in.cfg.nfft;
    cal.hop = in.cfg.hop;
    cal.sr = in.sr;
    if (front.g_wpe_out)
        cal.g_wpe = reference.dropped.empty() ? *front.g_wpe_out : kept_filters(in, reference, *front.g_wpe_out);
    cal.wpe_taps = in.cfg.dereverb_taps;
    cal.wpe_delay = in.cfg.dereverb_delay;
    cal.eq = output.eq_out;
    cal.d = gains.d_cal;
    cal.kappa = gains.kappa_out;
    if (gains.gate_thr_out && !gains.gate_thr_out->empty()) cal.gate_thr = NdArray<double>::vector(*gains.gate_thr_out);
    cal.gain_db = output.agc_gain_out;
    cal.meta = beam.wind_meta;
    r.cal = std::move(cal);
    if (in.options.return_debug)
        r.small_debug = SmallDebugRecord{.p = std::move(beam.p), .ref = beam.ref, .dropped = reference.dropped};
    return r;
}

}  // namespace tarkel::ubf
