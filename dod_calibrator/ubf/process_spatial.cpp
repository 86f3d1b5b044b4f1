#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/calib.h"
#include "dod_calibrator/ubf/fixed.h"
#include "dod_calibrator/ubf/noise.h"
#include "dod_calibrator/ubf/process_state.h"
#include "dod_calibrator/ubf/reference.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/sweep.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <span>

// The spatial model of process: which source gives the beam its look direction and noise
// statistics, and, for the stored weights, the stream and the reference channel of a record, the
// beam itself.
namespace tarkel::ubf {
namespace {

bool has_spans(const ProcessState& s) {
    const std::optional<Spans>& spans = s.options.spans;
    return spans && !spans->empty() && spans->contains("prefix") && spans->contains("noise");
}

// Bin f of the beam Σ_m conj(w[f, m]) X[f, t, m] to `out` (T values).
void beam_bin(SpectrumView X, const NdArray<cd>& w, std::size_t f, cd* out) {
    const std::size_t T = X.dim(1), M = X.dim(2);
    for (std::size_t t = 0; t < T; ++t) {
        cd acc = 0.0;
        for (std::size_t m = 0; m < M; ++m) acc += std::conj(w(f, m)) * X(f, t, m);
        out[t] = acc;
    }
}

// presence_on_beam, with each bin of the beam and its noise made by `make`, when given, just
// before the presence reads them; `swept` are the arrays the bins are made of, and the beam and its
// noise.
void presence_on_beam(ProcessState& s, const std::function<void(std::size_t)>& make, const SweptArrays& swept) {
    s.p = NdArray<double>{};  // not read here: a long take's old presence is not held beside the new
    s.p = s.array<double>(s.Y.shape());
    const std::size_t T = s.Y.dim(1);
    // The beam's power made a bin at a time as the presence takes it, never held whole; Nb floored
    // at 1e-20 as speech_presence floors its noise: the same values, with no floored copy.
    speech_presence_into(
        s.p,
        [&](std::size_t f, std::span<double> power, std::span<double> noise) {
            if (make) make(f);
            const cd* y = s.Y.data() + f * T;
            for (std::size_t t = 0; t < T; ++t) power[t] = std::norm(y[t]);
            std::copy_n(s.Nb.data() + f * T, T, noise.data());
        },
        s.cfg, swept);
}

}  // namespace

NdArray<cd> beam_output(SpectrumView X, const NdArray<cd>& w, const ScratchPlace& place) {
    const std::size_t F = X.dim(0), T = X.dim(1);
    NdArray<cd> Y = array_in<cd>(place, Shape{F, T});
    sweep_bins(F, {X, Y}, [&](std::size_t f) { beam_bin(X, w, f, Y.data() + f * T); });
    return Y;
}

double beam_noise_of_bin(const NdArray<cd>& w, const NdArray<cd>& Phi, std::size_t f) {
    const std::size_t M = w.dim(1);
    cd acc = 0.0;
    for (std::size_t i = 0; i < M; ++i)
        for (std::size_t j = 0; j < M; ++j) acc += std::conj(w(f, i)) * Phi(f, i, j) * w(f, j);
    return acc.real();
}

NdArray<double> beam_noise(const NdArray<cd>& w, const NdArray<cd>& Phi, std::size_t T, const ScratchPlace& place) {
    const std::size_t F = w.dim(0);
    NdArray<double> Nb = array_in<double>(place, Shape{F, T});
    for (std::size_t f = 0; f < F; ++f) std::fill_n(Nb.data() + f * T, T, beam_noise_of_bin(w, Phi, f));
    return Nb;
}

void presence_on_beam(ProcessState& s) { presence_on_beam(s, {}, {s.Y, s.Nb}); }

void beam_with_presence(ProcessState& s, const NdArray<cd>& w, const std::function<double(std::size_t)>& noise) {
    const std::size_t F = s.F, T = s.T;
    const SpectrumView X = s.X;
    s.Y = s.array<cd>(Shape{F, T});
    s.Nb = s.array<double>(Shape{F, T});
    presence_on_beam(s,
                     [&](std::size_t f) {
                         beam_bin(X, w, f, s.Y.data() + f * T);
                         std::fill_n(s.Nb.data() + f * T, T, noise(f));
                     },
                     {X, s.Y, s.Nb});
}

void stored_weights(ProcessState& s) {
    const CalFile& cal = *s.options.cal;
    const NdArray<cd>& w = *cal.w;
    const Shape want{s.F, s.M};
    if (w.shape() != want)
        throw UbfError("stored weights are " + w.shape().text() + ", this capture needs " + want.text());
    if (!cal.nb || cal.nb->shape() != Shape{s.F})
        throw UbfError("stored weights need a noise PSD of " + std::to_string(s.F) + " values, got " +
                       (cal.nb ? cal.nb->shape().text() : std::string("none")));
    s.ref = static_cast<std::size_t>(cal.ref);
    s.w = w;
    beam_with_presence(s, w, [&cal](std::size_t f) { return (*cal.nb)(f); });
    s.w_all = w.reshaped(Shape{s.F, 1, s.M});
    s.from_cal = true;
}

void streaming_pass(ProcessState& s) {
    const SpectrumView X = s.X;
    const std::size_t ref0 = loudest_channel(s);
    const double sr = static_cast<double>(s.sr);
    StreamingCalibration sc(s.F, s.M, sr, s.cfg.hop, ref0, s.cfg.calib_stream_tc_noise_s,
                            s.cfg.calib_stream_tc_speech_s, s.cfg.calib_stream_update, s.cfg.diag_load);
    std::optional<std::int64_t> frz;
    if (const std::optional<double> freeze = s.cfg.calib_stream_freeze_s) {
        if (!std::isfinite(*freeze))
            throw UbfError("calib_stream_freeze_s must be a finite time, got " + foundation::repr_real(*freeze));
        frz = static_cast<std::int64_t>(*freeze * sr / static_cast<double>(s.cfg.hop));
    }
    s.Y = s.array<cd>(Shape{s.F, s.T});
    s.Nb = s.array<double>(Shape{s.F, s.T});
    std::shared_ptr<const NdArray<cd>> w;
    for (std::size_t t = 0; t < s.T; ++t) {
        const bool frozen = frz && static_cast<std::int64_t>(t) >= *frz;
        w = sc.push(s.X.frame(t), frozen);
        const NdArray<cd>& Phi = sc.Phi_nn();
        for (std::size_t f = 0; f < s.F; ++f) {
            cd y = 0.0, nb = 0.0;
            for (std::size_t i = 0; i < s.M; ++i) {
                y += std::conj((*w)(f, i)) * X(f, t, i);
                for (std::size_t j = 0; j < s.M; ++j) nb += std::conj((*w)(f, i)) * Phi(f, i, j) * (*w)(f, j);
            }
            s.Y(f, t) = y;
            s.Nb(f, t) = nb.real();
        }
    }
    s.ref = sc.ref();
    s.w_all.reset();
    s.w = w ? *w : *sc.w();
    NdArray<double> noise_psd(Shape{s.F});
    for (std::size_t f = 0; f < s.F; ++f) noise_psd(f) = sc.Phi_nn()(f, s.ref, s.ref).real();
    s.calib = std::make_shared<Calibration>(
        NdArray<cd>(Shape{s.F, s.M}), sc.Phi_nn(), std::move(noise_psd), s.ref, static_cast<std::size_t>(sc.n_speech()),
        static_cast<std::size_t>(sc.n_noise()), NdArray<double>::full(Shape{s.F}, 1.0));
    presence_on_beam(s);
    s.stream_done = true;
}

void blind_calibration(ProcessState& s) {
    const double sr = static_cast<double>(s.sr);
    const std::optional<FrameMask> lobe_mask = lobe_frames(s.X, sr, s.cfg.nfft, s.cfg.lobe, s.cfg.lobe_margin);
    std::optional<FrameMask> wind_drop;
    if (s.wind_ev_pre && percentile(s.wind_ev_pre->values(), 90.0) > s.cfg.wind_onset) {
        wind_drop = FrameMask(s.wind_ev_pre->size());
        for (std::size_t t = 0; t < wind_drop->size(); ++t) (*wind_drop)[t] = (*s.wind_ev_pre)(t) > s.cfg.wind_onset;
    }
    const std::optional<std::string>& lobe = s.cfg.fixed_lobe;
    if (lobe && (*lobe == "plus" || *lobe == "minus") && s.M >= 2)
        s.calib = fixed_calibration(s.X, sr, s.cfg.hop, s.cfg.nfft, s.ref, *lobe == "plus" ? 1.0 : -1.0, s.ref_req,
                                    s.cfg.front_margin, s.cfg.fixed_diag_load, wind_drop);
    if (!s.calib) s.calib = calibrate_blind(s.X, sr, s.cfg.hop, s.ref, lobe_mask, wind_drop, s.cfg.diag_load);
}

void measured_calibration(ProcessState& s) {
    const Spans& spans = *s.options.spans;
    s.calib = calibrate(s.X, static_cast<double>(s.sr), s.cfg.hop, *spans.find("prefix"), *spans.find("noise"), s.ref,
                        s.cfg.diag_load, -45.0, s.cfg.calib_steering, s.cfg.calib_wng_db);
}

void fixed_steering_override(ProcessState& s) {
    s.steer_note.reset();
    if ((s.cfg.steer != "front" && s.cfg.steer != "back") || !s.calib) return;
    std::optional<NdArray<cd>> fixed = fixed_steering(s.X, static_cast<double>(s.sr), s.cfg.nfft, s.cfg.steer);
    if (fixed)
        s.calib->d = std::move(*fixed);
    else
        s.steer_note = "fixed steering needs a coincident omni+gradient set; measured instead";
}

void beam_dispatch(ProcessState& s) {
    if (s.stream_done || s.from_cal || !s.calib) return;
    s.ref = s.calib->ref;
    if (s.cfg.beamformer == "ref") {
        s.Y = s.X.channel(s.ref, s.options.scratch);
        s.w_all.reset();
        s.Nb = s.array<double>(Shape{s.F, s.T});
        for (std::size_t f = 0; f < s.F; ++f)
            for (std::size_t t = 0; t < s.T; ++t) s.Nb(f, t) = s.calib->Phi_nn(f, s.ref, s.ref).real();
        presence_on_beam(s);
        return;
    }
    s.w = mvdr_from_calibration(*s.calib);
}

bool beam_formed(const ProcessState& s) {
    return s.stream_done || s.from_cal || (s.calib && s.cfg.beamformer == "ref");
}

void spatial_model(ProcessState& s) {
    s.stream_done = false;
    s.from_cal = false;
    if (s.options.cal && s.options.cal->w) stored_weights(s);
    if (s.cfg.use_calib) {
        if (s.cfg.calib_stream)
            streaming_pass(s);
        else if (s.cfg.calib_blind)
            blind_calibration(s);
        else if (s.M >= 1 && has_spans(s))
            measured_calibration(s);
    }
    fixed_steering_override(s);
    beam_dispatch(s);
}

}  // namespace tarkel::ubf
