/*
 * Runs the gain stages one at a time on small spectra whose right answer can be worked out by
 * hand. A builder fills a HandState with known capsule spectra X, beam Y, options and spans; a
 * test then changes the config or the spans, calls one stage and reads the running gain Gtot. The
 * stages multiply into Gtot in place, so a case needs a fresh state or a refilled Gtot, and its
 * changes must be in before the call. Cases that switch a stage off expect Gtot back unchanged.
 * The pure helpers for the comb, the pitch and the gate's hold are checked on their own with short
 * inputs.
 */
#include "dod_calibrator/ubf/process_state.h"

#include "dod_calibrator/ubf/fixed.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/hand_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::calibration_of;
using testing::eq_only_record;
using testing::expect_error;
using testing::HandState;
using testing::same;

constexpr double SRD = static_cast<double>(testing::PIPE_SR);

// Spans in seconds whose frames (hop `hop` samples at 48 kHz, inside the 0.3 s guards) are a .. b - 1.
Span frames_span(std::size_t a, std::size_t b, std::int64_t hop) {
    const double frame_s = static_cast<double>(hop) / SRD;
    // The guards are added outside the wanted edges, so taking 0.3 s off each end leaves a + 0.5
    // and b + 0.5 frames. The half frame keeps both edges away from whole frame numbers, where a
    // rounding error in the seconds could move them by a frame. For a = 20, b = 40 and hop 16 a
    // frame is 1/3000 s and the span is -0.29317 to 0.3135 s; a negative start is normal here.
    return {-0.3 + (static_cast<double>(a) + 0.5) * frame_s, 0.3 + (static_cast<double>(b) + 0.5) * frame_s};
}

// ---- fixed Wiener gain

// 40 frames of 17 bins: a prefix over frames 0 .. 19 with beam power ps per bin, noise over
// 20 .. 39 with power pn.
HandState wiener_state(const std::function<double(std::size_t)>& ps, const std::function<double(std::size_t)>& pn) {
    HandState h(17, 40);
    ProcessState& s = h.s;
    s.in.cfg.fixed_wiener = 1.0;
    // The beam holds amplitudes, hence the square root: a power of 4 is written as 2.
    for (std::size_t f = 0; f < s.front.F; ++f)
        for (std::size_t t = 0; t < s.front.T; ++t) s.beam.Y(f, t) = std::sqrt(t < 20 ? ps(f) : pn(f));
    s.in.options.spans = Spans{};
    // The hop has to be the state's own, half the transform length: 17 bins mean 32 points and hop
    // 16. The states of 25 and 513 bins below use 24 and 512 in the same way.
    s.in.options.spans->set("prefix", frames_span(0, 20, 16));
    s.in.options.spans->set("noise", frames_span(20, 40, 16));
    // The starting gain runs from 0.5 to 0.62 instead of being 1, so a stage that overwrote Gtot
    // rather than multiplying into it would be noticed.
    for (std::size_t i = 0; i < s.gains.Gtot.size(); ++i) s.gains.Gtot[i] = 0.5 + 0.01 * static_cast<double>(i % 13);
    return h;
}

// Prefix power 4 over noise power 1 would give a gain of 0.75 if the stage ran, so an unchanged
// Gtot shows that it did not. Each case takes away one condition from a state that otherwise meets
// them all; the last shortens the noise to frames 20 .. 27, which is one too few.
TEST(ProcessFixedWiener, RunsOnlyWithBothSpansOfEnoughFramesAndNoStream) {
    const auto four = [](std::size_t) { return 4.0; };
    const auto one = [](std::size_t) { return 1.0; };
    struct Case {
        const char* what;
        std::function<void(ProcessState&)> change;
    };
    for (const Case& c : {Case{"defaults", [](ProcessState& s) { s.in.cfg.fixed_wiener = 0.0; }},
                          Case{"no spans", [](ProcessState& s) { s.in.options.spans.reset(); }},
                          Case{"empty spans", [](ProcessState& s) { s.in.options.spans = Spans{}; }},
                          Case{"no prefix",
                               [](ProcessState& s) {
                                   // Starting again from empty spans drops the prefix that
                                   // wiener_state had set.
                                   s.in.options.spans = Spans{};
                                   s.in.options.spans->set("noise", frames_span(20, 40, 16));
                               }},
                          Case{"no noise",
                               [](ProcessState& s) {
                                   s.in.options.spans = Spans{};
                                   s.in.options.spans->set("prefix", frames_span(0, 20, 16));
                               }},
                          Case{"streamed", [](ProcessState& s) { s.beam.stream_done = true; }},
                          Case{"a span of 8 frames",
                               [](ProcessState& s) { s.in.options.spans->set("noise", frames_span(20, 28, 16)); }}}) {
        SCOPED_TRACE(c.what);
        HandState h = wiener_state(four, one);
        c.change(h.s);
        const NdArray<double> G0 = h.s.gains.Gtot;
        fixed_wiener_stage(h.s.in, h.s.front, h.s.beam, h.s.gains);
        EXPECT_TRUE(same(h.s.gains.Gtot, G0));
    }
}

// The expected gain is xi / (1 + xi) with xi = ps / pn - 1, held at the -12 dB floor and then
// raised to the strength. Powers 4 and 1 give xi = 3 and 0.75, or sqrt(0.75) at strength 0.5.
// Equal powers give xi = 0 and so the floor, which strength 0.5 halves in dB to -6. Zero noise
// power must give 1 and not a division by zero.
TEST(ProcessFixedWiener, StaticGainPerBin) {
    struct Case {
        const char* what;
        double ps, pn, strength, gain;
    };
    const double fl = std::pow(10.0, -12.0 / 20.0);
    for (const Case& c :
         {Case{"xi 3", 4.0, 1.0, 1.0, 0.75}, Case{"square roots", 4.0, 1.0, 0.5, std::sqrt(0.75)},
          Case{"prefix below the noise: the floor", 0.5, 1.0, 1.0, fl},
          Case{"-6 dB floor at strength 0.5", 1.0, 1.0, 0.5, std::sqrt(fl)}, Case{"no noise", 4.0, 0.0, 1.0, 1.0}}) {
        SCOPED_TRACE(c.what);
        HandState h = wiener_state([&](std::size_t) { return c.ps; }, [&](std::size_t) { return c.pn; });
        h.s.in.cfg.fixed_wiener = c.strength;
        const NdArray<double> G0 = h.s.gains.Gtot;
        fixed_wiener_stage(h.s.in, h.s.front, h.s.beam, h.s.gains);
        // Stops before the loop below, which indexes both arrays by the same flat index.
        ASSERT_EQ(h.s.gains.Gtot.shape(), G0.shape());
        for (std::size_t i = 0; i < G0.size(); ++i) ASSERT_NEAR(h.s.gains.Gtot[i], G0[i] * c.gain, 1e-14) << i;
    }
    // The first bin at the floor, the rest at 0.75: four repeated copies of the edge join the average.
    HandState h = wiener_state([](std::size_t f) { return f == 0 ? 0.5 : 4.0; }, [](std::size_t) { return 1.0; });
    const NdArray<double> G0 = h.s.gains.Gtot;
    fixed_wiener_stage(h.s.in, h.s.front, h.s.beam, h.s.gains);
    // The gain is averaged over nine bins, four on either side. Bin 0 sees itself and four copies
    // of itself at the floor plus bins 1 .. 4 at 0.75; bin 1 sees three copies and bin 0 at the
    // floor plus bins 1 .. 5. Bin 5 is the first whose window, 1 .. 9, no longer reaches bin 0.
    EXPECT_NEAR(h.s.gains.Gtot(0, 3) / G0(0, 3), (5.0 * fl + 4.0 * 0.75) / 9.0, 1e-14);
    EXPECT_NEAR(h.s.gains.Gtot(1, 3) / G0(1, 3), (4.0 * fl + 5.0 * 0.75) / 9.0, 1e-14);
    EXPECT_NEAR(h.s.gains.Gtot(5, 3) / G0(5, 3), 0.75, 1e-14);
}

// ---- front mask

TEST(ProcessMasks, FrontMaskOnlyForAFixedCalibrationWithAFloor) {
    HandState h(513, 30, 2);
    ProcessState& s = h.s;
    const std::shared_ptr<Calibration> plain = calibration_of(s);
    const auto fixed =
        std::make_shared<FixedCalibration>(plain->d, plain->Phi_nn, plain->noise_psd, 0, 10, 10, plain->coherent,
                                           std::nullopt, std::nullopt, 0, std::vector<std::size_t>{1}, 1.0);
    // The expected mask comes straight from front_mask with the settings written out, so the stage
    // must pass on the same transform, floor and smoothing values from its own state to match it.
    const NdArray<double> fm = front_mask(s.front.X, SRD, 1024, 512, *fixed, -18.0, 0.05);
    // The mask has 30 frames; the running gain is tried shorter, equal and longer, since the two
    // need not agree in length and only the common frames are multiplied.
    for (const std::size_t frames : {std::size_t{25}, std::size_t{30}, std::size_t{36}}) {
        SCOPED_TRACE(frames);
        s.beam.calib = fixed;
        // Refilled on each pass because the stage changes Gtot in place.
        s.gains.Gtot = NdArray<double>::full(Shape{513, frames}, 0.5);
        front_mask_stage(s.in, s.front, s.beam, s.gains);
        // The stage also hands the fixed calibration on through gains.fixed, as the same object;
        // shape_output later takes its matching EQ from there.
        EXPECT_EQ(s.gains.fixed.get(), fixed.get());
        EXPECT_TRUE(same(s.gains.Gtot, common_frames_product(NdArray<double>::full(Shape{513, frames}, 0.5), fm)));
    }
    struct Case {
        const char* what;
        std::function<void(ProcessState&)> change;
    };
    for (const Case& c : {Case{"no floor", [](ProcessState& st) { st.in.cfg.front_mask_floor_db.reset(); }},
                          Case{"streamed", [](ProcessState& st) { st.beam.stream_done = true; }},
                          Case{"not a fixed calibration", [&](ProcessState& st) { st.beam.calib = plain; }}}) {
        SCOPED_TRACE(c.what);
        HandState other(513, 30, 2);
        // Set before the change so that the last case can replace it with the plain calibration.
        other.s.beam.calib = fixed;
        c.change(other.s);
        front_mask_stage(other.s.in, other.s.front, other.s.beam, other.s.gains);
        EXPECT_TRUE(same(other.s.gains.Gtot, NdArray<double>::full(Shape{513, 30}, 1.0)));
        // Handing on the calibration does not depend on the mask being applied: without a floor,
        // or with a streamed beam, gains.fixed is still set, and it stays null only for the plain
        // calibration.
        EXPECT_EQ(other.s.gains.fixed != nullptr, other.s.beam.calib == fixed);
    }
}

// ---- directional mask

// An omni capsule (flat) and a gradient one (rising with frequency) in phase over the first half of
// 80 frames and in opposite phase over the second.
HandState directional_state() {
    HandState h(513, 80, 2);
    ProcessState& s = h.s;
    // Full strength, no smoothing over time and a floor of 1e-15 leave the bare logistic value in
    // Gtot, so the tests can compare single frames with it.
    s.in.cfg.dir_mask = 1.0;
    s.in.cfg.dir_smooth_t = 0.0;
    s.in.cfg.dir_mask_floor_db = -300.0;
    for (std::size_t f = 0; f < s.front.F; ++f)
        for (std::size_t t = 0; t < s.front.T; ++t) {
            s.front.X.set(f, t, 0, 1.0);
            // The sign flips the phase at frame 40, while the level rises from 0 at bin 0 to 1 at
            // bin 512. The tests read bin 100, where both capsules hold power.
            s.front.X.set(f, t, 1, (t < 40 ? 1.0 : -1.0) * static_cast<double>(f) / 512.0);
        }
    return h;
}

TEST(ProcessMasks, DirectionalMaskAgainstTheNoiseReference) {
    // z counts deviations above the noise reference. The curve passes 0.5 at z = 2 and gives 1 /
    // (1 + e^2) = 0.119 at z = 0.
    const auto logistic = [](double z) { return 1.0 / (1.0 + std::exp(-(z - 2.0))); };
    // Without a noise span: P30 (the opposite phase, -1) and the take's deviation (about 1), so
    // the talker stands about two deviations up and gets about 0.5.
    HandState take = directional_state();
    directional_mask(take.s.in, take.s.front, take.s.beam, take.s.gains);
    // Half the frames score 1 and half -1, which gives a deviation of about 1 and z = (1 - (-1)) /
    // 1 = 2 for the talker.
    EXPECT_NEAR(take.s.gains.Gtot(100, 30), logistic(2.0), 0.03);
    EXPECT_NEAR(take.s.gains.Gtot(100, 70), logistic(0.0), 0.01);  // the noise sits at its reference
    // A noise span of 9 frames or more sets the reference: far below the talker.
    HandState spans = directional_state();
    spans.s.in.options.spans = Spans{};
    // Frames 50 .. 69 lie wholly in the opposite-phase half, so the reference has next to no
    // spread of its own and the talker's z becomes very large.
    spans.s.in.options.spans->set("noise", frames_span(50, 70, 512));
    directional_mask(spans.s.in, spans.s.front, spans.s.beam, spans.s.gains);
    EXPECT_NEAR(spans.s.gains.Gtot(100, 30), 1.0, 1e-9);
    EXPECT_LT(spans.s.gains.Gtot(100, 60), 0.2);
    // A span of 8 frames counts as none.
    HandState short_span = directional_state();
    short_span.s.in.options.spans = Spans{};
    short_span.s.in.options.spans->set("noise", frames_span(50, 58, 512));
    directional_mask(short_span.s.in, short_span.s.front, short_span.s.beam, short_span.s.gains);
    EXPECT_TRUE(same(short_span.s.gains.Gtot, take.s.gains.Gtot));
    // The floor and the strength.
    HandState floored = directional_state();
    floored.s.in.cfg.dir_mask_floor_db = -15.0;
    floored.s.in.cfg.dir_mask = 0.5;
    directional_mask(floored.s.in, floored.s.front, floored.s.beam, floored.s.gains);
    // At the noise reference the logistic gives 0.119, below the -15 dB floor of 0.178, so the
    // floor decides. Strength 0.5 then takes its square root: -7.5 dB, or 0.422.
    EXPECT_NEAR(floored.s.gains.Gtot(100, 70), std::pow(10.0, -15.0 / 40.0), 1e-12);
}

TEST(ProcessMasks, DirectionalMaskSkipped) {
    struct Case {
        const char* what;
        std::function<void(ProcessState&)> change;
    };
    for (const Case& c : {Case{"defaults", [](ProcessState& s) { s.in.cfg.dir_mask = 0.0; }},
                          Case{"one channel",
                               [](ProcessState& s) {
                                   s.front.X.select_channels({0});
                                   // The channel count is held apart from X and has to be changed
                                   // along with it.
                                   s.front.M = 1;
                               }},
                          Case{"equal scores",
                               [](ProcessState& s) {
                                   // Two copies of the same capsule are in phase in every frame,
                                   // so the scores have no spread to measure a deviation from.
                                   s.front.X.select_channels({0, 0});
                               }},
                          Case{"streamed", [](ProcessState& s) { s.beam.stream_done = true; }}}) {
        SCOPED_TRACE(c.what);
        HandState h = directional_state();
        c.change(h.s);
        directional_mask(h.s.in, h.s.front, h.s.beam, h.s.gains);
        EXPECT_TRUE(same(h.s.gains.Gtot, NdArray<double>::full(Shape{513, 80}, 1.0)));
    }
}

// ---- harmonic comb

TEST(ProcessMasks, CombOfOneVoicedFrame) {
    const double depth = std::pow(10.0, -10.0 / 20.0);
    const std::vector<double> freqs{50.0, 400.0, 500.0, 435.0, 3900.0, 4100.0};
    // The gain depends on the distance to the nearest harmonic, counted in fundamentals. 500 Hz is
    // 2.5 fundamentals, 0.5 from a harmonic and beyond the width of 0.35, so it gets the full
    // depth of 0.316. 435 Hz is 2.175, and 0.175 is half the width, so it lands midway between the
    // depth and 1.
    const std::vector<double> g = comb_frame_gain(freqs, 200.0, depth, 0.35, 4000.0);
    EXPECT_EQ(g[0], 1.0);  // below half the fundamental
    EXPECT_EQ(g[1], 1.0);  // on a harmonic
    EXPECT_NEAR(g[2], 0.316, 1e-3);
    EXPECT_NEAR(g[3], depth + (1.0 - depth) * 0.5, 1e-12);
    EXPECT_NEAR(g[3], 0.658, 1e-3);
    EXPECT_NEAR(g[4], depth, 1e-12);  // 19.5 harmonics: still cut below harm_max_hz
    EXPECT_EQ(g[5], 1.0);             // above harm_max_hz
}

NdArray<cd> harmonic_beam(double f0, double seconds) {
    const auto n = static_cast<std::size_t>(seconds * SRD);
    std::vector<double> x(n);
    // Only harmonics up to 1 kHz are summed, five of them for 200 Hz. The phase of 0.3 per
    // harmonic number keeps them from all starting at a zero crossing.
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 1; k * f0 <= 1000.0; ++k)
            x[i] += std::sin(2.0 * std::numbers::pi * k * f0 * static_cast<double>(i) / SRD + 0.3 * k);
    return stft(NdArray<double>::vector(std::move(x)), 1024, 512);
}

TEST(ProcessMasks, PitchOfAHarmonicComplex) {
    const NdArray<cd> Y = harmonic_beam(200.0, 0.5);
    const std::optional<PitchTrack> pitch = beam_pitch(Y, SRD, 1024, 70.0, 400.0);
    ASSERT_TRUE(pitch);
    const std::size_t t = Y.dim(1) / 2;
    // The tolerance is one step of lag: 200 Hz is 240 samples at 48 kHz, and 239 samples would
    // read as 200.84 Hz.
    EXPECT_LE(std::abs(pitch->f0_hz[t] - 200.0), SRD / 239.0 - 200.0);
    EXPECT_GT(pitch->confidence[t], 0.45);
    // An empty lag range finds nothing.
    EXPECT_FALSE(beam_pitch(Y, SRD, 1024, 400.0, 400.0));
    // 20 to 40 Hz needs lags of 1200 to 2400 samples, longer than the 1024-sample frame.
    EXPECT_FALSE(beam_pitch(Y, SRD, 1024, 20.0, 40.0));
}

TEST(ProcessMasks, HarmonicCombOnVoicedFramesOnly) {
    HandState voiced(513, 1);
    voiced.s.beam.Y = harmonic_beam(200.0, 0.5);
    // The state was built with a single frame, so Gtot has to be resized to the new beam before
    // the stage multiplies into it.
    voiced.s.gains.Gtot = NdArray<double>::full(voiced.s.beam.Y.shape(), 1.0);
    voiced.s.in.cfg.harm = 10.0;
    harmonic_comb(voiced.s.in, voiced.s.front, voiced.s.beam, voiced.s.gains);
    // Mid-take every frame is voiced alike, so the smoothing has settled on the frame's comb.
    const std::size_t t = voiced.s.beam.Y.dim(1) / 2;
    const std::optional<PitchTrack> pitch = beam_pitch(voiced.s.beam.Y, SRD, 1024, 70.0, 400.0);
    std::vector<double> freqs(513);
    for (std::size_t i = 0; i < 513; ++i) freqs[i] = static_cast<double>(i) * SRD / 1024.0;
    // Built from the estimated pitch and not from 200 Hz, so a pitch error of one lag cannot fail
    // the comparison. The depth matches harm = 10 dB, since 10^(-10/20) = 10^(-0.5).
    const std::vector<double> comb = comb_frame_gain(freqs, pitch->f0_hz[t], std::pow(10.0, -0.5), 0.35, 4000.0);
    double deepest = 1.0;
    for (std::size_t i = 0; i < 513; ++i) {
        ASSERT_NEAR(voiced.s.gains.Gtot(i, t), comb[i], 1e-6) << i;
        deepest = std::min(deepest, comb[i]);
    }
    // A comb of ones would pass the comparison above if the gain were all ones too; this shows
    // that the frame really is cut, close to the full depth of 0.316.
    EXPECT_LT(deepest, 0.33);

    for (const bool streamed : {false, true}) {
        HandState quiet(513, 30);
        // The two passes leave the gain alone for different reasons: the all-zero beam has no
        // voiced frame, while the streamed one is voiced but must be skipped.
        quiet.s.beam.Y = streamed ? harmonic_beam(200.0, 0.5) : NdArray<cd>(Shape{513, 30});
        quiet.s.gains.Gtot = NdArray<double>::full(quiet.s.beam.Y.shape(), 1.0);
        quiet.s.in.cfg.harm = 10.0;
        quiet.s.beam.stream_done = streamed;
        harmonic_comb(quiet.s.in, quiet.s.front, quiet.s.beam, quiet.s.gains);
        for (const double g : quiet.s.gains.Gtot.values()) ASSERT_NEAR(g, 1.0, 1e-15);
    }
}

// ---- band gate

TEST(ProcessGate, HoldLookAheadAndAttack) {
    std::vector<bool> one(40);
    one[3] = true;
    // The arguments after the decisions are hang, attack and look-ahead in frames. A hang of 32
    // counts the open frame itself, so frame 3 holds through 34.
    const std::vector<double> held = gate_hold(one, 32, 1, 0);
    for (std::size_t t = 0; t < 40; ++t) EXPECT_EQ(held[t], t >= 3 && t < 35 ? 1.0 : 0.0) << t;
    // A look-ahead of 2 opens the gate at frame 1, and a hang of 1 adds nothing after frame 3.
    const std::vector<double> early = gate_hold(one, 1, 1, 2);
    for (std::size_t t = 0; t < 40; ++t) EXPECT_EQ(early[t], t >= 1 && t <= 3 ? 1.0 : 0.0) << t;
    // An attack of 3 is a centred mean of three frames, so the rise starts one frame early at 1/3.
    // Frames beyond the end count as closed, which is why the last one falls back to 2/3.
    const std::vector<double> soft = gate_hold({false, false, true, true, true}, 1, 3, 0);
    const std::vector<double> want{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0, 2.0 / 3.0};
    for (std::size_t t = 0; t < 5; ++t) EXPECT_NEAR(soft[t], want[t], 1e-15) << t;
}

// Two channels at 1 kHz bin spacing (nfft 48): the beam's level over the blocked channel is
// `ratio_db(t)` in every bin. The steering (1, 0) blocks channel 0 and passes channel 1 (power 1).
HandState gate_state(const std::function<double(std::size_t)>& ratio_db, std::size_t T = 60) {
    HandState h(25, T, 2);
    ProcessState& s = h.s;
    s.in.cfg.gate = true;
    // With the time constants, attack and hang at zero, each frame's gain shows that frame's
    // decision alone.
    s.in.cfg.gate_attack_tc_ms = 0.0;
    s.in.cfg.gate_release_tc_ms = 0.0;
    s.in.cfg.gate_attack_ms = 0.0;
    s.in.cfg.gate_hang_ms = 0.0;
    s.gains.d_cal = NdArray<cd>(Shape{25, 2});
    for (std::size_t f = 0; f < 25; ++f) (*s.gains.d_cal)(f, 0) = 1.0;
    for (std::size_t f = 0; f < 25; ++f)
        for (std::size_t t = 0; t < T; ++t) {
            s.front.X.set(f, t, 0, 0.0);
            s.front.X.set(f, t, 1, 1.0);
            // The blocked channel has power 1, so the beam's own power is the ratio: 20 dB is
            // amplitude 10 and power 100.
            s.beam.Y(f, t) = std::pow(10.0, ratio_db(t) / 20.0);
        }
    return h;
}

TEST(ProcessGate, OffConditions) {
    struct Case {
        const char* what;
        std::function<void(ProcessState&)> change;
    };
    for (const Case& c : {Case{"defaults", [](ProcessState& s) { s.in.cfg.gate = false; }},
                          Case{"no steering", [](ProcessState& s) { s.gains.d_cal.reset(); }},
                          Case{"one channel", [](ProcessState& s) { s.front.M = 1; }},
                          Case{"streamed", [](ProcessState& s) { s.beam.stream_done = true; }}}) {
        SCOPED_TRACE(c.what);
        // Loud and quiet frames alternate, so a gate that ran would have to close on some of them
        // and Gtot could not stay at 1.
        HandState h = gate_state([](std::size_t t) { return t % 7 == 0 ? 20.0 : 0.0; });
        c.change(h.s);
        band_gate(h.s.in, h.s.front, h.s.beam, h.s.gains);
        EXPECT_TRUE(same(h.s.gains.Gtot, NdArray<double>::full(Shape{25, 60}, 1.0)));
        EXPECT_FALSE(h.s.gains.gate_thr_out);
    }
}

TEST(ProcessGate, ThresholdsAndDecisions) {
    const double floor = std::pow(10.0, -30.0 / 20.0);
    // Speech at +20 dB on frames 10 .. 19, 0 dB elsewhere; P20 of the take is 0 dB.
    const auto talk = [](std::size_t t) { return t >= 10 && t < 20 ? 20.0 : 0.0; };
    // All bins of gate_state carry the same ratio, so one bin can stand for the whole frame.
    const auto gains = [&](const ProcessState& s) {
        std::vector<double> g;
        for (std::size_t t = 0; t < s.gains.Gtot.dim(1); ++t) g.push_back(s.gains.Gtot(2, t));
        return g;
    };
    {
        HandState h = gate_state(talk);
        band_gate(h.s.in, h.s.front, h.s.beam, h.s.gains);
        ASSERT_TRUE(h.s.gains.gate_thr_out);
        ASSERT_EQ(h.s.gains.gate_thr_out->size(), 1u);
        EXPECT_NEAR((*h.s.gains.gate_thr_out)[0], 0.0, 1e-9);
        const std::vector<double> g = gains(h.s);
        for (std::size_t t = 0; t < 60; ++t) EXPECT_NEAR(g[t], talk(t) > 0 ? 1.0 : floor, 1e-12) << t;
        EXPECT_NEAR(floor, 0.0316, 1e-4);
    }
    // One stored threshold is used and handed on; three stored with one band are not.
    for (const std::size_t stored : {std::size_t{1}, std::size_t{3}}) {
        HandState h = gate_state(talk);
        CalFile cal = eq_only_record(25);
        // 25 dB lies above the 20 dB speech, so a threshold in use keeps even frame 15 shut. Three
        // values do not fit one band; the threshold is then measured from the take as 0 dB and
        // frame 15 opens.
        cal.gate_thr = NdArray<double>::full(Shape{stored}, 25.0);
        h.s.in.options.cal = cal;
        band_gate(h.s.in, h.s.front, h.s.beam, h.s.gains);
        EXPECT_NEAR((*h.s.gains.gate_thr_out)[0], stored == 1 ? 25.0 : 0.0, 1e-9);
        EXPECT_NEAR(gains(h.s)[15], stored == 1 ? floor : 1.0, 1e-12);
    }
    // A noise span of 9 frames or more: its median; of 8, P20 of the take.
    for (const std::size_t end : {std::size_t{19}, std::size_t{18}}) {
        HandState h = gate_state(talk);
        h.s.in.options.spans = Spans{};
        // The span is laid over the speech on purpose, so that the two references differ: nine
        // frames, 10 .. 18, have a median of 20 dB, while eight fall back to the take's 0 dB.
        h.s.in.options.spans->set("noise", frames_span(10, end, 24));
        band_gate(h.s.in, h.s.front, h.s.beam, h.s.gains);
        EXPECT_NEAR((*h.s.gains.gate_thr_out)[0], end == 19 ? 20.0 : 0.0, 1e-9) << end;
    }
    // Hysteresis 8 / 4: opens above +8 dB, stays open above +4, closes at +4 exactly or below.
    {
        const std::vector<double> r{0, 6, 9, 6, 5, 3.999, 6, 9, 4.5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        HandState h = gate_state([&](std::size_t t) { return r[t]; }, r.size());
        CalFile cal = eq_only_record(25);
        // A stored threshold of 0 dB lets the levels be read directly as margins; P20 of this
        // series would be 1 dB and shift them all.
        cal.gate_thr = NdArray<double>::full(Shape{1}, 0.0);
        h.s.in.options.cal = cal;
        h.s.in.cfg.gate_open_margin_db = 8.0;
        band_gate(h.s.in, h.s.front, h.s.beam, h.s.gains);
        // The 6 dB frames show the hysteresis: frame 3 stays open after the 9 dB at frame 2, but
        // frames 1 and 6 stay shut because the gate was closed before them.
        const std::vector<bool> open{false, false, true, true, true, false, false, true, true, false};
        const std::vector<double> g = gains(h.s);
        for (std::size_t t = 0; t < open.size(); ++t) EXPECT_NEAR(g[t], open[t] ? 1.0 : floor, 1e-12) << t;
    }
}

TEST(ProcessGate, VotingBandsTiltAndDefaults) {
    // 3 bands at 48 kHz and nfft 1024; bands 1 and 2 of the beam loud on frames 10 .. 19, band 3 on 30 .. 39.
    const auto state = [](std::int64_t votes) {
        HandState h(513, 50, 2);
        ProcessState& s = h.s;
        s.in.cfg.gate = true;
        s.in.cfg.gate_bands = 3;
        s.in.cfg.gate_votes = votes;
        // A hang of 32 frames would carry the opening on frames 10 .. 19 past frame 35 and hide
        // the result of the vote there.
        s.in.cfg.gate_hang_ms = 0.0;
        s.gains.d_cal = NdArray<cd>(Shape{513, 2});
        for (std::size_t f = 0; f < 513; ++f) (*s.gains.d_cal)(f, 0) = 1.0;
        for (std::size_t f = 0; f < 513; ++f)
            for (std::size_t t = 0; t < 50; ++t) {
                const double hz = static_cast<double>(f) * SRD / 1024.0;
                // 1686.9 Hz is the upper edge of the second band. The three bands split 300 to
                // 4000 Hz by equal ratios of 2.371, at 711.4 and 1686.9 Hz.
                const bool loud = hz < 1686.9 ? (t >= 10 && t < 20) : (t >= 30 && t < 40);
                s.front.X.set(f, t, 0, 0.0);
                s.front.X.set(f, t, 1, 1.0);
                s.beam.Y(f, t) = loud ? 100.0 : 1.0;
            }
        return h;
    };
    const double floor = std::pow(10.0, -30.0 / 20.0);
    HandState two = state(2);
    band_gate(two.s.in, two.s.front, two.s.beam, two.s.gains);
    ASSERT_EQ(two.s.gains.gate_thr_out->size(), 3u);
    EXPECT_NEAR(two.s.gains.Gtot(50, 15), 1.0, 0.05);     // two bands vote (the smoothing lags by a frame or two)
    // The vote gates all bins together. Bin 50, at 2344 Hz, belongs to band 3, yet it opens at
    // frame 15 when only bands 1 and 2 are loud and stays shut at frame 35 when its own band is.
    EXPECT_NEAR(two.s.gains.Gtot(50, 35), floor, 1e-12);  // one band alone does not
    // Three bands cannot give four votes, so the gate never opens and every frame is a pause.
    HandState all = state(4);
    // The tilt is a straight line over the four octaves from 1 to 16 kHz. Bin 85 is 3984 Hz, 1.994
    // octaves up, which gives -6 · 1.994 / 4 = -2.99 dB below the floor.
    all.s.in.cfg.gate_tilt_db = -6.0;
    band_gate(all.s.in, all.s.front, all.s.beam, all.s.gains);
    for (std::size_t t = 0; t < 50; ++t) EXPECT_NEAR(all.s.gains.Gtot(10, t), floor, 1e-12);
    // Tilt in pauses: bins at 375 Hz (none), 3984 Hz (about -3 dB), 15984 Hz (about -6 dB), 24 kHz (-6 dB).
    EXPECT_NEAR(20.0 * std::log10(all.s.gains.Gtot(85, 5) / floor), -6.0 * std::log2(85.0 * 46.875 / 1000.0) / 4.0,
                1e-9);
    // Bin 512 lies beyond 16 kHz, where the tilt stays at its full value instead of growing
    // further.
    EXPECT_NEAR(20.0 * std::log10(all.s.gains.Gtot(512, 5) / floor), -6.0, 1e-9);
    EXPECT_NEAR(all.s.gains.Gtot(8, 5), floor, 1e-12);
    // No votes needed means that the gate is open throughout. The tilt belongs to the pauses, so
    // it must not show here.
    HandState none = state(0);
    none.s.in.cfg.gate_tilt_db = -6.0;
    band_gate(none.s.in, none.s.front, none.s.beam, none.s.gains);
    for (const double g : none.s.gains.Gtot.values()) ASSERT_NEAR(g, 1.0, 1e-12);

    // One band of no bin is refused by its edges.
    HandState coarse = gate_state([](std::size_t) { return 0.0; });
    // With bins 1 kHz apart, the first of three bands, 300 to 711.4 Hz, falls between bins 0 and
    // 1.
    coarse.s.in.cfg.gate_bands = 3;
    expect_error([&] { band_gate(coarse.s.in, coarse.s.front, coarse.s.beam, coarse.s.gains); },
                 "gate band 1 (300.0 to 711.4 Hz) holds no frequency bin");
}

TEST(ProcessGate, DefaultTimesAt48kHz) {
    // hang 32 and attack 1 frame at hop 512; a_up = a_dn = 0.808: a step from 0 to 20 dB reaches
    // 20·(1 - 0.808) on its first frame.
    HandState h = gate_state([](std::size_t t) { return t >= 10 && t < 11 ? 20.0 : 0.0; }, 60);
    // The hop turns the times into frames, cut to whole ones: 350 ms is 32.8 hops and gives 32, 15
    // ms is 1.4 and gives 1.
    h.s.in.cfg.hop = 512;
    h.s.in.cfg.gate_attack_tc_ms = 50.0;
    h.s.in.cfg.gate_release_tc_ms = 50.0;
    h.s.in.cfg.gate_attack_ms = 15.0;
    h.s.in.cfg.gate_hang_ms = 350.0;
    CalFile cal = eq_only_record(25);
    // Smoothing lifts the level only to 20 · 0.192 = 3.84 dB on frame 10. The stored threshold
    // plus the 4 dB margin lies 1e-6 below that, so frame 10 just opens. By frame 11 the level has
    // decayed to 3.10 dB and is too low, so the hang alone keeps the gate open through frame 41.
    cal.gate_thr = NdArray<double>::full(Shape{1}, -4.0 + 20.0 * (1.0 - std::exp(-512.0 / 2400.0)) - 1e-6);
    h.s.in.options.cal = cal;
    band_gate(h.s.in, h.s.front, h.s.beam, h.s.gains);
    const double floor = std::pow(10.0, -30.0 / 20.0);
    for (std::size_t t = 0; t < 60; ++t) EXPECT_NEAR(h.s.gains.Gtot(2, t), t >= 10 && t < 42 ? 1.0 : floor, 1e-12) << t;
}

}  // namespace
}  // namespace tarkel::ubf
