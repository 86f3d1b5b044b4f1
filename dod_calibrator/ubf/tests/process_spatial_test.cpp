/*
 * Checks which calibration source wins when several are set, and what the spatial stage leaves in
 * the state for the later stages. A test builds a ProcessState on a synthetic capture, runs the
 * stages with run_to_spatial and reads s.beam, while the refusal tests go through process.
 * Expected values come from calling the same building blocks directly on s.front.X, so the
 * comparisons are exact and not within a tolerance. The flags from_cal, stream_done, calib and
 * steer_note, with beam_formed, show the path taken.
 */
#include "dod_calibrator/ubf/calib.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/fixed.h"
#include "dod_calibrator/ubf/process_state.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/process_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_error;
using testing::omni_scene;
using testing::omni_scene_spans;
using testing::same;
using testing::PIPE_SR;
using testing::run_to_presence;
using testing::run_to_spatial;
using testing::talk_scene;

constexpr std::int64_t SR = PIPE_SR;
// The same rate as a double, which the calibration functions are called with; ProcessState and
// process get the integer one.
constexpr double SRD = static_cast<double>(PIPE_SR);

// Compares the look direction, the noise covariance, the reference and both frame counts. The
// arrays must match in shape and in value with no tolerance, so a NaN in either record makes the
// two unequal.
bool same_calibration(const Calibration& a, const Calibration& b) {
    return same(a.d, b.d) && same(a.Phi_nn, b.Phi_nn) && a.ref == b.ref && a.n_speech_frames == b.n_speech_frames &&
           a.n_noise_frames == b.n_noise_frames;
}

// A stored record of random weights and a flat noise PSD for the scene's three channels.
CalFile stored_record(std::int64_t ref = 0) {
    // The fixed seed gives the same weights on every call, so a test may build the record again
    // and still compare outputs exactly.
    testing::SplitMix64 gen(5);
    NdArray<cd> w(Shape{513, 3});
    for (cd& v : w.values()) {
        // The real part is drawn in a statement of its own because C++ leaves the order of
        // evaluating function arguments open. Two draws inside cd(...) could swap the parts from
        // one build to another.
        const double re = gen.signed_uniform();
        v = cd(re, gen.signed_uniform());
    }
    CalFile cal;
    cal.w = w;
    // A flat 1e-3 in each of the 513 bins (1024 / 2 + 1), so a test can look up the noise at
    // whatever bin and frame it likes and expect that value.
    cal.nb = NdArray<double>::full(Shape{513}, 1e-3);
    cal.channels = {0, 1, 2};
    cal.ref = ref;
    return cal;
}

// ---- precedence

TEST(ProcessSpatial, StoredWeightsFormTheBeamAndReplaceTheReference) {
    // The record names reference 1 while the configuration asks for channel 2 and for the plain
    // reference output. Beam, noise and reference must still come from the record, so the three
    // sources are told apart by value.
    ProcessOptions options;
    options.cal = stored_record(1);
    UBFConfig cfg;
    cfg.ref_channel = 2;
    cfg.beamformer = "ref";  // a stored beam stands over the reference-channel output
    ProcessState s(omni_scene(), SR, cfg, options);
    run_to_spatial(s);
    EXPECT_TRUE(s.beam.from_cal);
    EXPECT_TRUE(beam_formed(s.in, s.beam));
    EXPECT_EQ(s.beam.ref, 1u);
    EXPECT_TRUE(same(s.beam.Y, beam_output(s.front.X, *options.cal->w, {})));
    // The record holds one noise value per bin; the state holds it spread over the T frames, so
    // bin 200 at frame 7 reads the stored 1e-3.
    EXPECT_EQ(s.beam.Nb.shape(), (Shape{513, s.front.T}));
    EXPECT_EQ(s.beam.Nb(200, 7), 1e-3);
    ASSERT_TRUE(s.beam.w_all.has_value());
    // The middle dimension of 1 marks weights that are fixed in time, the form powers() reads with
    // frame index 0 for all frames.
    EXPECT_EQ(s.beam.w_all->shape(), (Shape{513, 1, 3}));
    EXPECT_FALSE(s.beam.calib);

    // An EQ-only record forms no beam.
    ProcessOptions eq_only;
    // Without w the record has nothing to form a beam from, so from_cal must stay false although a
    // record was given. Designated initializers have to follow the order in which the members are
    // declared.
    eq_only.cal = CalFile{.channels = {0, 1, 2}, .eq = NdArray<double>::full(Shape{513}, 1.0)};
    ProcessState e(omni_scene(), SR, UBFConfig{}, eq_only);
    run_to_spatial(e);
    EXPECT_FALSE(e.beam.from_cal);
    EXPECT_FALSE(beam_formed(e.in, e.beam));
}

// Sets the spans, the streaming flag, the blind flag and a steering direction together but leaves
// use_calib at its default. None of them may leave a trace: no record, no finished stream, no
// steering note, no beam.
TEST(ProcessSpatial, SelfCalibrationNeedsUseCalib) {
    ProcessOptions options;
    options.spans = omni_scene_spans();
    UBFConfig cfg;
    cfg.calib_stream = true;
    cfg.calib_blind = true;
    cfg.steer = "front";
    ProcessState s(omni_scene(), SR, cfg, options);
    run_to_spatial(s);
    EXPECT_FALSE(s.beam.calib);
    EXPECT_FALSE(s.beam.stream_done);
    EXPECT_FALSE(s.beam.steer_note);
    EXPECT_FALSE(beam_formed(s.in, s.beam));
}

// Three sources compete here: stored weights, the blind mode and the streaming pass. The stream
// must take the output, which is why w_all stays empty and Y differs from what the stored weights
// would give.
TEST(ProcessSpatial, StreamWinsOverBlindAndStoredWeights) {
    ProcessOptions options;
    options.cal = stored_record();
    UBFConfig cfg;
    cfg.use_calib = true;
    cfg.calib_stream = true;
    cfg.calib_blind = true;
    ProcessState s(omni_scene(), SR, cfg, options);
    run_to_spatial(s);
    EXPECT_TRUE(s.beam.stream_done);
    ASSERT_TRUE(s.beam.calib);
    // A freshly made array holds zeros, so this expects a look direction left at zero, by which
    // the stream's record can be told from one with an estimated direction.
    EXPECT_TRUE(same(s.beam.calib->d, NdArray<cd>(Shape{513, 3})));  // the stream's record, not a blind one
    EXPECT_FALSE(s.beam.w_all.has_value());
    EXPECT_FALSE(same(s.beam.Y, beam_output(s.front.X, *options.cal->w, {})));
}

// The two sources split the work: the blind mode still supplies the calibration record, while the
// output and the weights in s.beam.w are those of the stored record.
TEST(ProcessSpatial, StoredWeightsWithBlindKeepTheRecordAndTheStoredBeam) {
    ProcessOptions options;
    options.cal = stored_record();
    UBFConfig cfg;
    cfg.use_calib = true;
    cfg.calib_blind = true;
    ProcessState s(omni_scene(), SR, cfg, options);
    run_to_spatial(s);
    ASSERT_TRUE(s.beam.calib);
    EXPECT_TRUE(s.beam.from_cal);
    EXPECT_TRUE(same(s.beam.Y, beam_output(s.front.X, *options.cal->w, {})));
    EXPECT_TRUE(same(*s.beam.w, *options.cal->w));
}

TEST(ProcessSpatial, MeasuredModeNeedsBothSpans) {
    UBFConfig cfg;
    cfg.use_calib = true;
    // Four ways to lack usable spans: no Spans object, an empty one, a prefix without noise, and a
    // prefix too short. For the last, guards of 0.3 s at both ends of 0.0 to 0.6 s leave 0.6 - 2 *
    // 0.3 = 0 s.
    std::vector<std::optional<Spans>> lacking = {std::nullopt, Spans{}};
    Spans prefix_only;
    prefix_only.set("prefix", {0.0, 2.5});
    lacking.push_back(prefix_only);
    Spans short_prefix = omni_scene_spans();
    short_prefix.set("prefix", {0.0, 0.6});  // nothing left inside the 0.3 s guards
    lacking.push_back(short_prefix);
    for (std::size_t i = 0; i < lacking.size(); ++i) {
        SCOPED_TRACE(i);
        ProcessOptions options;
        options.spans = lacking[i];
        ProcessState s(omni_scene(), SR, cfg, options);
        run_to_spatial(s);
        EXPECT_FALSE(s.beam.calib);
        EXPECT_FALSE(beam_formed(s.in, s.beam));
    }

    ProcessOptions options;
    options.spans = omni_scene_spans();
    ProcessState s(omni_scene(), SR, cfg, options);
    run_to_spatial(s);
    ASSERT_TRUE(s.beam.calib);
    // Repeats the measurement with the spans of omni_scene_spans. The reference is taken from the
    // record itself, so this checks the measured values and says nothing about which reference was
    // chosen.
    const auto measured = calibrate(s.front.X, SRD, 512, {0.0, 2.5}, {2.5, 4.0}, s.beam.calib->ref, 0.001);
    EXPECT_TRUE(same_calibration(*s.beam.calib, *measured));
    EXPECT_TRUE(same(*s.beam.w, mvdr_from_calibration(*s.beam.calib)));  // the record's MVDR, formed by the beamformer
    // Weights are ready in s.beam.w, yet no output counts as formed at this stage, unlike with
    // stored weights, the stream or the reference beamformer.
    EXPECT_FALSE(beam_formed(s.in, s.beam));
}

TEST(ProcessSpatial, FixedSteeringNeedsARecordAndAnOmniGradientSet) {
    UBFConfig cfg;
    cfg.steer = "front";
    // Steering acts on a calibration record. With use_calib left at its default there is none, so
    // the direction is passed over without a note.
    ProcessState none(omni_scene(), SR, cfg, ProcessOptions{});
    run_to_spatial(none);
    EXPECT_FALSE(none.beam.steer_note);

    cfg.use_calib = true;
    cfg.steer = "back";
    ProcessOptions options;
    options.spans = omni_scene_spans();
    ProcessState s(omni_scene(), SR, cfg, options);
    run_to_spatial(s);
    ASSERT_TRUE(s.beam.calib);
    // On three omnis the request for "back" cannot be met. The measured look direction must stay
    // as it was, and steer_note tells the caller about the fallback.
    EXPECT_TRUE(
        same(s.beam.calib->d, calibrate(s.front.X, SRD, 512, {0.0, 2.5}, {2.5, 4.0}, s.beam.calib->ref, 0.001)->d));
    EXPECT_EQ(s.beam.steer_note, "fixed steering needs a coincident omni+gradient set; measured instead");
}

// With beamformer "ref" a calibration record still gets made, but the output is the bare spectrum
// of the record's reference channel. Its noise is that channel's diagonal entry of Phi_nn, a real
// power, and no weights are stored as none were applied.
TEST(ProcessSpatial, ReferenceBeamOfARecord) {
    UBFConfig cfg;
    cfg.use_calib = true;
    cfg.beamformer = "ref";
    ProcessOptions options;
    options.spans = omni_scene_spans();
    ProcessState s(omni_scene(), SR, cfg, options);
    run_to_spatial(s);
    ASSERT_TRUE(s.beam.calib);
    EXPECT_TRUE(beam_formed(s.in, s.beam));
    EXPECT_EQ(s.beam.ref, s.beam.calib->ref);
    EXPECT_TRUE(same(s.beam.Y, s.front.X.channel(s.beam.ref)));
    EXPECT_EQ(s.beam.Nb(100, 3), s.beam.calib->Phi_nn(100, s.beam.ref, s.beam.ref).real());
    EXPECT_FALSE(s.beam.w);
    EXPECT_FALSE(s.beam.w_all);
}

TEST(ProcessSpatial, RefusesMismatchedStoredWeights) {
    ProcessOptions options;
    options.cal = stored_record();
    // Naming four channels lets the record pass the channel selection on a four-column capture, so
    // the refusal comes from the weights' shape: 3 columns where 4 are needed.
    options.cal->channels = {0, 1, 2, 3};
    options.cal->w = NdArray<cd>(Shape{513, 3});
    const NdArray<double> four = talk_scene("oooo", 1.0, 1.0);
    UBFConfig cfg;
    expect_error([&] { (void)process(four, SR, cfg, options); }, "stored weights are 513x3, this capture needs 513x4");
}

// ---- streaming pass

UBFConfig streaming() {
    // The smallest configuration that runs the streaming pass; use_calib has to be on as well,
    // since calib_stream alone does nothing.
    UBFConfig cfg;
    cfg.use_calib = true;
    cfg.calib_stream = true;
    return cfg;
}

// Feeds the spectrum one frame at a time to a separate StreamingCalibration and requires the pass
// to give equal output and noise in each bin and frame. Any look ahead or different update order
// in the pass would show here.
TEST(ProcessStreaming, MatchesTheCausalObjectFrameByFrame) {
    // Capsule 2 is the loudest; the requested reference does not move the pass's reference.
    const NdArray<double> x = talk_scene("ooo", 4.0, 2.5, {1.0, 1.0, 2.0});
    UBFConfig cfg = streaming();
    cfg.ref_channel = 0;
    const ProcessOptions none;
    ProcessState s(x, SR, cfg, none);
    run_to_spatial(s);
    EXPECT_EQ(s.beam.ref, 2u);

    StreamingCalibration sc(s.front.F, s.front.M, SRD, 512, 2, 20.0, 20.0, 8, 0.001);
    for (std::size_t t = 0; t < s.front.T; ++t) {
        const NdArray<cd> frame = s.front.X.frame(t);
        // The push comes first: the weights it returns and the covariance read after it must both
        // belong to frame t. Reading Phi_nn before the push would pair the frame's weights with
        // the state of frame t - 1.
        const auto w = sc.push(frame);
        const NdArray<cd> Y = beam_output(frame.reshaped(Shape{s.front.F, 1, s.front.M}), *w, {});
        const NdArray<double> Nb = beam_noise(*w, sc.Phi_nn(), 1, {});
        for (std::size_t f = 0; f < s.front.F; ++f) {
            // ASSERT stops at the first differing cell, so one early mismatch does not print
            // thousands of lines.
            ASSERT_EQ(s.beam.Y(f, t), Y(f, 0)) << f << " " << t;
            ASSERT_EQ(s.beam.Nb(f, t), Nb(f, 0)) << f << " " << t;
        }
    }
    EXPECT_EQ(s.beam.calib->n_speech_frames, static_cast<std::size_t>(sc.n_speech()));
    // Makes sure the pass met speech; with no speech frames the comparison above would say little
    // about the adapting weights.
    EXPECT_GT(s.beam.calib->n_speech_frames, 20u);
    EXPECT_TRUE(same(s.beam.calib->Phi_nn, sc.Phi_nn()));
    EXPECT_EQ(s.beam.calib->noise_psd(9), sc.Phi_nn()(9, 2, 2).real());
}

// A freeze time past the end of the 4 s take (10 s) must change nothing. A time of zero or below
// stops the adaptation before the first frame, so the output is the loudest channel, 2, untouched.
TEST(ProcessStreaming, FreezeFrames) {
    const NdArray<double> x = talk_scene("ooo", 4.0, 2.5, {1.0, 1.0, 2.0});
    const ProcessOptions none;
    ProcessState free(x, SR, streaming(), none);
    run_to_spatial(free);

    UBFConfig late = streaming();
    late.calib_stream_freeze_s = 10.0;
    ProcessState past_end(x, SR, late, none);
    run_to_spatial(past_end);
    EXPECT_TRUE(same(past_end.beam.Y, free.beam.Y));

    for (const double at : {0.0, -1.0}) {
        SCOPED_TRACE(at);
        UBFConfig frozen = streaming();
        frozen.calib_stream_freeze_s = at;
        ProcessState s(x, SR, frozen, none);
        run_to_spatial(s);
        EXPECT_TRUE(same(s.beam.Y, s.front.X.channel(2)));
        // Both counts are unsigned, so a sum of zero means that each of them is zero.
        EXPECT_EQ(s.beam.calib->n_speech_frames + s.beam.calib->n_noise_frames, 0u);
    }

    UBFConfig bad = streaming();
    // NaN answers false to any ordering comparison, so it would slip through a plain range test;
    // process must refuse it by name.
    bad.calib_stream_freeze_s = std::numeric_limits<double>::quiet_NaN();
    expect_error([&] { (void)process(x, SR, bad); }, "calib_stream_freeze_s must be a finite time, got nan");
}

TEST(ProcessStreaming, OneChannelPassesThrough) {
    ProcessOptions one;
    // Picks column 1 of the capture, which then is channel 0 of the spectrum; hence the comparison
    // with channel(0) below.
    one.channels = {{1}};
    ProcessState s(omni_scene(), SR, streaming(), one);
    run_to_spatial(s);
    EXPECT_TRUE(s.beam.stream_done);
    EXPECT_TRUE(same(s.beam.Y, s.front.X.channel(0)));
}

TEST(ProcessStreaming, IsCausal) {
    // Capsule 0 is three times as loud, so the loudest channel is the same in the shortened take
    // as in the whole one and cannot cause a difference.
    const NdArray<double> x = talk_scene("oo", 4.0, 2.5, {3.0, 1.0});
    const std::size_t K = 200;
    // Keeps the first 200 * 512 = 102400 rows, about 2.13 s. The samples lie row by row, so
    // copying the first cut.size() values takes whole rows from the start. Frames 0 to 199 must
    // come out equal, hence depend on nothing after the cut.
    NdArray<double> cut(Shape{K * 512, 2});
    for (std::size_t i = 0; i < cut.size(); ++i) cut[i] = x[i];
    const ProcessOptions none;
    ProcessState whole(x, SR, streaming(), none), part(cut, SR, streaming(), none);
    run_to_spatial(whole);
    run_to_spatial(part);
    ASSERT_GE(part.front.T, K);
    for (std::size_t f = 0; f < whole.front.F; ++f)
        for (std::size_t t = 0; t < K; ++t) ASSERT_EQ(part.beam.Y(f, t), whole.beam.Y(f, t)) << f << " " << t;
}

// On an omni and gradient pair the fixed direction can be computed, so no note is left. Only d in
// the record changes; the streamed output must equal that of the run without steering.
TEST(ProcessStreaming, FixedSteeringReplacesTheRecordsLookDirectionOnly) {
    const NdArray<double> x = talk_scene("og", 4.0, 2.5);
    const ProcessOptions none;
    ProcessState plain(x, SR, streaming(), none);
    run_to_spatial(plain);
    UBFConfig front = streaming();
    front.steer = "front";
    ProcessState s(x, SR, front, none);
    run_to_spatial(s);
    EXPECT_FALSE(s.beam.steer_note);
    EXPECT_TRUE(same(s.beam.calib->d, *fixed_steering(s.front.X, SRD, 1024, "front")));
    EXPECT_TRUE(same(s.beam.Y, plain.beam.Y));
}

// ---- offline modes

UBFConfig blind() {
    UBFConfig cfg;
    cfg.use_calib = true;
    cfg.calib_blind = true;
    return cfg;
}

// Four runs, with the wind fallback on and off and with spans and without, must all give the
// record of calibrate_blind over the unmasked frames. The scene has no gusts, so the fallback
// finds no frames to leave out.
TEST(ProcessOfflineModes, BlindSeesEveryFrameWithoutWindAndIgnoresSpans) {
    const ProcessOptions with_spans{.spans = omni_scene_spans()};
    const ProcessOptions none;
    for (const bool wind : {true, false}) {
        SCOPED_TRACE(wind);
        UBFConfig cfg = blind();
        cfg.wind_fallback = wind;
        for (const ProcessOptions* options : {&none, &with_spans}) {
            ProcessState s(omni_scene(), SR, cfg, *options);
            run_to_spatial(s);
            ASSERT_TRUE(s.beam.calib);
            EXPECT_TRUE(same_calibration(*s.beam.calib, *calibrate_blind(s.front.X, SRD, 512, s.beam.ref)));
        }
    }
}

TEST(ProcessOfflineModes, FixedModeFallsBackToBlindWithTheSameWindyFrames) {
    UBFConfig cfg = blind();
    cfg.fixed_lobe = "minus";
    const ProcessOptions none;
    ProcessState s(omni_scene(), SR, cfg, none);
    // Stops before the spatial model, because wind_ev_pre is written by these stages and read by
    // blind_calibration. The made-up evidence has to go in between the two.
    run_to_presence(s);
    // Windy evidence over the first tenth of the frames and a little more: the 90th percentile
    // passes the onset, so those frames are left out.
    NdArray<double> ev(Shape{s.front.T});
    FrameMask drop(s.front.T);
    for (std::size_t t = 0; t < s.front.T; ++t) {
        // An eighth of the frames is 12.5 %, more than the top 10 %, so the 90th percentile is 0.9
        // and exceeds 0.42. With fewer than a tenth windy it would fall to 0.1 and the mask would
        // not be expected.
        ev(t) = t < s.front.T / 8 ? 0.9 : 0.1;
        drop[t] = ev(t) > 0.42;
    }
    ASSERT_GT(percentile(ev.values(), 90.0), 0.42);
    s.reference.wind_ev_pre = ev;
    blind_calibration(s.in, s.front, s.reference, s.beam);
    ASSERT_TRUE(s.beam.calib);
    // The cast yields null when the record is not a FixedCalibration, which shows that the "minus"
    // model gave way to the blind estimate on three omnis.
    EXPECT_FALSE(std::dynamic_pointer_cast<FixedCalibration>(s.beam.calib));
    EXPECT_TRUE(same_calibration(*s.beam.calib, *calibrate_blind(s.front.X, SRD, 512, s.beam.ref, std::nullopt, drop)));

    // One channel: the fixed model is not tried.
    cfg.fixed_lobe = "plus";
    ProcessOptions one;
    one.channels = {{0}};
    ProcessState single(omni_scene(), SR, cfg, one);
    run_to_spatial(single);
    ASSERT_TRUE(single.beam.calib);
    EXPECT_FALSE(std::dynamic_pointer_cast<FixedCalibration>(single.beam.calib));

    // Without the blind mode the fixed model never runs.
    UBFConfig off;
    // use_calib is on and a lobe is named, but neither the blind mode nor spans are given. No
    // record may appear, even on a capture that suits the fixed model.
    off.use_calib = true;
    off.fixed_lobe = "plus";
    const NdArray<double> og = talk_scene("og", 4.0, 2.5);
    ProcessState never(og, SR, off, none);
    run_to_spatial(never);
    EXPECT_FALSE(never.beam.calib);
}

TEST(ProcessOfflineModes, FixedModeOnACoincidentPair) {
    const NdArray<double> x = talk_scene("og", 4.0, 2.5);
    UBFConfig cfg = blind();
    cfg.fixed_lobe = "plus";
    const ProcessOptions none;
    ProcessState s(x, SR, cfg, none);
    run_to_spatial(s);
    const auto fixed = std::dynamic_pointer_cast<FixedCalibration>(s.beam.calib);
    ASSERT_TRUE(fixed);
    // Channel positions follow the letters of "og": the omni is 0 and the one gradient is 1. The
    // lobe "plus" gives a sign of +1.
    EXPECT_EQ(fixed->omni, 0u);
    EXPECT_EQ(fixed->grads, (std::vector<std::size_t>{1}));
    EXPECT_EQ(fixed->sign, 1.0);
}

}  // namespace
}  // namespace tarkel::ubf
