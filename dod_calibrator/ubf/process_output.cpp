#include "dod_calibrator/ubf/process_state.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/calib.h"
#include "dod_calibrator/ubf/fixed.h"
#include "dod_calibrator/ubf/gain_rules.h"
#include "dod_calibrator/ubf/ltass.h"
#include "dod_calibrator/ubf/scratch.h"
#include "dod_calibrator/ubf/stages.h"
#include "dod_calibrator/ubf/stft.h"

#include <algorithm>
#include <cmath>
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

void clear_non_finite(NdArray<double>& y) {
    for (double& v : y.values())
        if (!std::isfinite(v)) v = 0.0;
}

// The dereverberation filters of the kept channels: per tap the rows of the kept positions, then
// their columns.
NdArray<cd> kept_filters(const ProcessState& s, const NdArray<cd>& g) {
    const std::size_t M0 = used_channels(s).size(), taps = static_cast<std::size_t>(s.cfg.dereverb_taps);
    const std::vector<std::size_t> keep = kept_positions(s);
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

bool measures_speech_path_eq(const ProcessState& s) { return measures_speech_path_eq(s.cfg, s.options); }

namespace {

void equalisers(ProcessState& s) {
    const SpectrumView X = s.X;
    const UBFConfig& c = s.cfg;
    const double sr = static_cast<double>(s.sr);
    if (s.fixed && c.match_eq && !s.stream_done) {
        const std::size_t Tq = std::min(s.Y.dim(1), s.Gtot.dim(1));
        NdArray<cd> Xref(Shape{s.F, Tq});
        for (std::size_t f = 0; f < s.F; ++f)
            for (std::size_t t = 0; t < Tq; ++t) Xref(f, t) = X(f, t, s.ref);
        const NdArray<double> h =
            matching_eq(Xref, gained_beam(s.Y, s.Gtot, Tq), *s.fixed, sr, c.nfft, c.match_eq_max_db);
        scale_bins(s.Gtot, h.values());
    }
    if (c.lowpass_hz || c.highpass_hz) {
        const NdArray<double> edges =
            _band_gain(s.F, sr, c.nfft, c.lowpass_hz, c.lowpass_slope_hz, c.highpass_hz, c.highpass_slope_hz);
        scale_bins(s.Gtot, edges.values());
    }
    s.eq_out.reset();
    const std::optional<CalFile>& cal = s.options.cal;
    const std::optional<Spans>& spans = s.options.spans;
    if (cal && cal->eq) {
        if (cal->eq->size() != s.F)
            throw UbfError("stored eq has " + std::to_string(cal->eq->size()) + " values, expected " +
                           std::to_string(s.F));
        scale_bins(s.Gtot, cal->eq->values());
    } else if (measures_speech_path_eq(s)) {
        const NdArray<double> cap = conditioned_column(s, kept_positions(s).at(s.ref));
        s.eq_out = speech_path_eq(*s.options.ref_sig, cap, sr, c.nfft, c.hop, *spans->find("prefix"),
                                  c.ref_eq_max_boost_db, c.ref_eq_max_cut_db);
        scale_bins(s.Gtot, s.eq_out->values());
    }
}

void level(ProcessState& s) {
    const UBFConfig& c = s.cfg;
    const double sr = static_cast<double>(s.sr);
    if (c.agc) {
        const std::optional<CalFile>& cal = s.options.cal;
        if (c.agc_static && cal && cal->gain_db) {
            if (!std::isfinite(*cal->gain_db)) throw UbfError("stored gain_db must be a finite number");
            const double g = std::pow(10.0, *cal->gain_db / 20.0);
            for (double& v : s.y.values()) v *= g;
        } else {
            if (c.agc_static) s.agc_gain_out = agc_static_gain_db(s.y, sr, c.agc_target_dbfs, c.agc_max_gain_db);
            s.y = agc(std::move(s.y), sr, c.agc_target_dbfs, c.agc_static, c.agc_speed_s, c.agc_max_gain_db);
        }
    }
    if (c.normalize_output) {
        double pk = 0.0;
        for (const double v : s.y.values()) pk = std::max(pk, std::abs(v));
        const double scale = std::pow(10.0, c.out_peak_dbfs / 20.0) / (pk + 1e-12);
        for (double& v : s.y.values()) v *= scale;
    } else {
        s.y = peak_limit(std::move(s.y), c.limiter_dbfs);
    }
}

}  // namespace

void shape_output(ProcessState& s) {
    equalisers(s);
    s.X = Spectrum{};
    const std::size_t frames = std::min(s.Y.dim(1), s.Gtot.dim(1));
    // The gain is applied as the resynthesis reads the beam: written into a long take's beam, it
    // wrote every page of it to the disk a second time.
    s.y = istft_gained(s.Y, s.Gtot, frames, s.cfg.nfft, s.cfg.hop, s.n, s.options.scratch);
    if (!s.keeps_debug_record()) {
        s.Gtot = NdArray<double>{};
        s.Y = NdArray<cd>{};
    }
    clear_non_finite(s.y);
    if (s.cfg.ltass_eq) s.y = ltass_shape(s.y, static_cast<double>(s.sr), s.p, s.cfg);
    if (!s.options.return_debug) s.p = NdArray<double>{};
    clear_non_finite(s.y);
    level(s);
}

ProcessResult results(ProcessState& s) {
    ProcessResult r;
    r.y = std::move(s.y);
    if (s.options.return_summary) r.summary = RunSummary{.ref = s.ref, .dropped = s.dropped, .wind = s.wind_ev};
    if (!s.options.return_cal) {
        if (s.options.return_debug)
            r.debug = DebugRecord{.p = std::move(s.p),
                                  .ref = s.ref,
                                  .w = std::move(s.w_all),
                                  .G = std::move(s.G),
                                  .Gtot = std::move(s.Gtot),
                                  .Y = std::move(s.Y),
                                  .Nb = std::move(s.Nb),
                                  .consensus = s.cons,
                                  .Ndyn = std::move(s.Ndyn_dbg),
                                  .gd = std::move(s.gd_dbg),
                                  .dropped = s.dropped,
                                  .calib = s.calib,
                                  .wind = s.wind_ev,
                                  .steer = s.cfg.steer,
                                  .steer_note = s.steer_note};
        return r;
    }

    CalFile cal;
    cal.w = s.w;
    NdArray<double> nb(Shape{s.F});
    if (s.Nb.rank() == 2 && s.Nb.dim(1) > 0)
        for (std::size_t f = 0; f < s.F; ++f) nb(f) = s.Nb(f, 0);
    else
        nb = s.Nb;
    cal.nb = std::move(nb);
    cal.channels = kept_channels(s);
    cal.ref = static_cast<std::int64_t>(s.ref);
    cal.nfft = s.cfg.nfft;
    cal.hop = s.cfg.hop;
    cal.sr = s.sr;
    if (s.g_wpe_out) cal.g_wpe = s.dropped.empty() ? *s.g_wpe_out : kept_filters(s, *s.g_wpe_out);
    cal.wpe_taps = s.cfg.dereverb_taps;
    cal.wpe_delay = s.cfg.dereverb_delay;
    cal.eq = s.eq_out;
    cal.d = s.d_cal;
    cal.kappa = s.kappa_out;
    if (s.gate_thr_out && !s.gate_thr_out->empty()) cal.gate_thr = NdArray<double>::vector(*s.gate_thr_out);
    cal.gain_db = s.agc_gain_out;
    cal.meta = s.wind_meta;
    r.cal = std::move(cal);
    if (s.options.return_debug)
        r.small_debug = SmallDebugRecord{.p = std::move(s.p), .ref = s.ref, .dropped = s.dropped};
    return r;
}

}  // namespace tarkel::ubf
