/*
 * Fills BeamState from one of several sources, chosen by spatial_model. Stored weights, the
 * streaming pass and the "ref" beamformer finish the job here: beam.Y, its noise power beam.Nb and
 * the speech presence beam.p. In the other cases a calibration yields just the MVDR weights in
 * beam.w, and beam_formed tells the two outcomes apart. The flags from_cal and stream_done keep
 * beam_dispatch from replacing a finished beam. The order matters, as the steering override must
 * change the calibration before the weights are computed from it.
 */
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

// Both spans are required, since measured_calibration dereferences the two without checking.
bool has_spans(const RunInputs& in) {
    const std::optional<Spans>& spans = in.options.spans;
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
void presence_on_beam(const RunInputs& in, ReferenceState& reference, BeamState& beam,
                      const std::function<void(std::size_t)>& make, const SweptArrays& swept) {
    // Neither is read here: a long take's old presence is not held beside the new one.
    reference.p0 = NdArray<double>{};
    beam.p = NdArray<double>{};
    beam.p = in.array<double>(beam.Y.shape());
    const std::size_t T = beam.Y.dim(1);
    // The beam's power made a bin at a time as the presence takes it, never held whole; Nb floored
    // at 1e-20 as speech_presence floors its noise: the same values, with no floored copy.
    speech_presence_into(
        beam.p,
        [&](std::size_t f, std::span<double> power, std::span<double> noise) {
            // Without `make`, Y and Nb must already hold this bin. With it, they are filled here
            // and read straight after, so one visit to the bin serves both.
            if (make) make(f);
            const cd* y = beam.Y.data() + f * T;
            for (std::size_t t = 0; t < T; ++t) power[t] = std::norm(y[t]);
            std::copy_n(beam.Nb.data() + f * T, T, noise.data());
        },
        in.cfg, swept);
}

}  // namespace

NdArray<cd> beam_output(SpectrumView X, const NdArray<cd>& w, const ScratchPlace& place) {
    const std::size_t F = X.dim(0), T = X.dim(1);
    NdArray<cd> Y = array_in<cd>(place, Shape{F, T});
    // A bin writes just its own T values of Y, so the result does not depend on the order in which
    // bins are taken.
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

// Weights and covariance are fixed over the take here, so a bin's single value is repeated across
// its T frames to match the shape of Y.
NdArray<double> beam_noise(const NdArray<cd>& w, const NdArray<cd>& Phi, std::size_t T, const ScratchPlace& place) {
    const std::size_t F = w.dim(0);
    NdArray<double> Nb = array_in<double>(place, Shape{F, T});
    for (std::size_t f = 0; f < F; ++f) std::fill_n(Nb.data() + f * T, T, beam_noise_of_bin(w, Phi, f));
    return Nb;
}

// For callers whose Y and Nb are complete: the empty function means no bin is made on the way.
void presence_on_beam(const RunInputs& in, ReferenceState& reference, BeamState& beam) {
    presence_on_beam(in, reference, beam, {}, {beam.Y, beam.Nb});
}

// Forms the beam from weights that hold for the whole take and computes its presence in the same
// sweep over the bins. `noise` gives one power per bin. The shape of w is not checked here, so it
// must be F by M.
void beam_with_presence(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam,
                        const NdArray<cd>& w, const std::function<double(std::size_t)>& noise) {
    const std::size_t F = front.F, T = front.T;
    const SpectrumView X = front.X;
    beam.Y = in.array<cd>(Shape{F, T});
    beam.Nb = in.array<double>(Shape{F, T});
    presence_on_beam(in, reference, beam,
                     [&](std::size_t f) {
                         beam_bin(X, w, f, beam.Y.data() + f * T);
                         std::fill_n(beam.Nb.data() + f * T, T, noise(f));
                     },
                     {X, beam.Y, beam.Nb});
}

// Uses the weights and noise power of an earlier run in place of a calibration. Both shapes are
// checked before the beam is changed, because weights from another transform size or channel count
// would be indexed out of step with this take.
void stored_weights(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam) {
    const CalFile& cal = *in.options.cal;
    const NdArray<cd>& w = *cal.w;
    const Shape want{front.F, front.M};
    if (w.shape() != want)
        throw UbfError("stored weights are " + w.shape().text() + ", this capture needs " + want.text());
    if (!cal.nb || cal.nb->shape() != Shape{front.F})
        throw UbfError("stored weights need a noise PSD of " + std::to_string(front.F) + " values, got " +
                       (cal.nb ? cal.nb->shape().text() : std::string("none")));
    beam.ref = static_cast<std::size_t>(cal.ref);
    beam.w = w;
    beam_with_presence(in, front, reference, beam, w, [&cal](std::size_t f) { return (*cal.nb)(f); });
    // The middle dimension of 1 is a single block of weights that covers the whole take.
    beam.w_all = w.reshaped(Shape{front.F, 1, front.M});
    beam.from_cal = true;
}

// Calibrates and beams frame by frame: a frame is pushed first, then beamed with the weights that
// push returned. Weights and noise covariance thus change over the take, which is why Nb is
// computed per frame here and not per bin.
void streaming_pass(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam) {
    const SpectrumView X = front.X;
    const std::size_t ref0 = loudest_channel(front);
    const double sr = static_cast<double>(in.sr);
    StreamingCalibration sc(front.F, front.M, sr, in.cfg.hop, ref0, in.cfg.calib_stream_tc_noise_s,
                            in.cfg.calib_stream_tc_speech_s, in.cfg.calib_stream_update, in.cfg.diag_load);
    std::optional<std::int64_t> frz;
    if (const std::optional<double> freeze = in.cfg.calib_stream_freeze_s) {
        // Checked because converting an infinite or NaN value to an integer is undefined.
        if (!std::isfinite(*freeze))
            throw UbfError("calib_stream_freeze_s must be a finite time, got " + foundation::repr_real(*freeze));
        // From frame `frz` on, pushes are marked frozen: 2 s at 16000 Hz with a hop of 128 gives
        // frame 250. A time of 0 or less freezes from the first frame.
        frz = static_cast<std::int64_t>(*freeze * sr / static_cast<double>(in.cfg.hop));
    }
    beam.Y = in.array<cd>(Shape{front.F, front.T});
    beam.Nb = in.array<double>(Shape{front.F, front.T});
    std::shared_ptr<const NdArray<cd>> w;
    for (std::size_t t = 0; t < front.T; ++t) {
        const bool frozen = frz && static_cast<std::int64_t>(t) >= *frz;
        w = sc.push(front.X.frame(t), frozen);
        const NdArray<cd>& Phi = sc.Phi_nn();
        for (std::size_t f = 0; f < front.F; ++f) {
            // Beam and noise use the same weights and the covariance as it stands after this
            // frame, so Y and Nb stay matched in time.
            cd y = 0.0, nb = 0.0;
            for (std::size_t i = 0; i < front.M; ++i) {
                y += std::conj((*w)(f, i)) * X(f, t, i);
                for (std::size_t j = 0; j < front.M; ++j) nb += std::conj((*w)(f, i)) * Phi(f, i, j) * (*w)(f, j);
            }
            beam.Y(f, t) = y;
            beam.Nb(f, t) = nb.real();
        }
    }
    beam.ref = sc.ref();
    beam.w_all.reset();
    // A take without frames leaves w null, so the calibration's own weights are taken instead.
    beam.w = w ? *w : *sc.w();
    NdArray<double> noise_psd(Shape{front.F});
    for (std::size_t f = 0; f < front.F; ++f) noise_psd(f) = sc.Phi_nn()(f, beam.ref, beam.ref).real();
    // Records the final state as an ordinary calibration, with the noise power read off the
    // reference channel's diagonal entry. Code that expects beam.calib then works after a
    // streaming pass too.
    beam.calib =
        std::make_shared<Calibration>(NdArray<cd>(Shape{front.F, front.M}), sc.Phi_nn(), std::move(noise_psd), beam.ref,
                                      static_cast<std::size_t>(sc.n_speech()), static_cast<std::size_t>(sc.n_noise()),
                                      NdArray<double>::full(Shape{front.F}, 1.0));
    presence_on_beam(in, reference, beam);
    // Besides holding off beam_dispatch, this flag makes the mask and gate stages skip their work.
    beam.stream_done = true;
}

// Calibrates without marked spans. A fixed lobe is tried first when "plus" or "minus" is asked for
// and there are two channels. If that gives no calibration, the general blind one runs, so the
// fallback depends on beam.calib having been reset beforehand.
void blind_calibration(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference,
                       BeamState& beam) {
    const double sr = static_cast<double>(in.sr);
    const std::optional<FrameMask> lobe_mask = lobe_frames(front.X, sr, in.cfg.nfft, in.cfg.lobe, in.cfg.lobe_margin);
    std::optional<FrameMask> wind_drop;
    // Frames are dropped for wind only when the 90th percentile passes the onset, roughly when
    // over a tenth of the take is windy. With 5 gusty frames in 100 no mask is made; with 20,
    // those 20 are marked.
    if (reference.wind_ev_pre && percentile(reference.wind_ev_pre->values(), 90.0) > in.cfg.wind_onset) {
        wind_drop = FrameMask(reference.wind_ev_pre->size());
        for (std::size_t t = 0; t < wind_drop->size(); ++t)
            (*wind_drop)[t] = (*reference.wind_ev_pre)(t) > in.cfg.wind_onset;
    }
    const std::optional<std::string>& lobe = in.cfg.fixed_lobe;
    if (lobe && (*lobe == "plus" || *lobe == "minus") && front.M >= 2)
        beam.calib = fixed_calibration(front.X, sr, in.cfg.hop, in.cfg.nfft, beam.ref, *lobe == "plus" ? 1.0 : -1.0,
                                       reference.ref_req, in.cfg.front_margin, in.cfg.fixed_diag_load, wind_drop);
    if (!beam.calib)
        beam.calib = calibrate_blind(front.X, sr, in.cfg.hop, beam.ref, lobe_mask, wind_drop, in.cfg.diag_load);
}

void measured_calibration(const RunInputs& in, const FrontEndState& front, BeamState& beam) {
    const Spans& spans = *in.options.spans;
    beam.calib = calibrate(front.X, static_cast<double>(in.sr), in.cfg.hop, *spans.find("prefix"), *spans.find("noise"),
                           beam.ref, in.cfg.diag_load, -45.0, in.cfg.calib_steering, in.cfg.calib_wng_db);
}

// Replaces the look direction d and leaves the noise covariance and reference as measured. When no
// fixed direction can be had, the measured one stays and steer_note says so, which ends up in the
// debug record.
void fixed_steering_override(const RunInputs& in, const FrontEndState& front, BeamState& beam) {
    beam.steer_note.reset();
    if ((in.cfg.steer != "front" && in.cfg.steer != "back") || !beam.calib) return;
    std::optional<NdArray<cd>> fixed = fixed_steering(front.X, static_cast<double>(in.sr), in.cfg.nfft, in.cfg.steer);
    if (fixed)
        beam.calib->d = std::move(*fixed);
    else
        beam.steer_note = "fixed steering needs a coincident omni+gradient set; measured instead";
}

void beam_dispatch(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam) {
    // Nothing to do when the beam is already formed, or when no calibration was made, in which
    // case beam.w stays as it was.
    if (beam.stream_done || beam.from_cal || !beam.calib) return;
    beam.ref = beam.calib->ref;
    // Passes the reference channel through unfiltered. Its noise is that channel's diagonal entry
    // of the covariance, constant over time, and w_all is cleared because no weights were applied.
    if (in.cfg.beamformer == "ref") {
        beam.Y = front.X.channel(beam.ref, in.options.scratch);
        beam.w_all.reset();
        beam.Nb = in.array<double>(Shape{front.F, front.T});
        for (std::size_t f = 0; f < front.F; ++f)
            for (std::size_t t = 0; t < front.T; ++t) beam.Nb(f, t) = beam.calib->Phi_nn(f, beam.ref, beam.ref).real();
        presence_on_beam(in, reference, beam);
        return;
    }
    // Y, Nb and p are not filled on this path, so beam_formed returns false.
    beam.w = mvdr_from_calibration(*beam.calib);
}

// Must list the same cases that fill Y, Nb and p above; a new path that forms the beam itself has
// to be added here as well.
bool beam_formed(const RunInputs& in, const BeamState& beam) {
    return beam.stream_done || beam.from_cal || (beam.calib && in.cfg.beamformer == "ref");
}

void spatial_model(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, BeamState& beam) {
    // Results of an earlier call are cleared first: a left-over flag would make beam_dispatch
    // return early, and a left-over calibration would stop blind_calibration from falling back.
    beam.ref = reference.ref;
    beam.w.reset();
    beam.calib.reset();
    beam.Pnull.reset();
    beam.stream_done = false;
    beam.from_cal = false;
    if (in.options.cal && in.options.cal->w) stored_weights(in, front, reference, beam);
    // Calibration may also run after stored weights were applied. Unless it streams, it then fills
    // beam.calib while from_cal preserves the stored beam.
    if (in.cfg.use_calib) {
        if (in.cfg.calib_stream)
            streaming_pass(in, front, reference, beam);
        else if (in.cfg.calib_blind)
            blind_calibration(in, front, reference, beam);
        else if (front.M >= 1 && has_spans(in))
            measured_calibration(in, front, beam);
    }
    fixed_steering_override(in, front, beam);
    beam_dispatch(in, front, reference, beam);
}

}  // namespace tarkel::ubf
