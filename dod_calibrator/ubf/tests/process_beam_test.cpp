/*
 * Runs synthetic multichannel takes through the processing stages one at a time and checks what
 * each leaves in ProcessState. The order is fixed: run_to_spatial fills the front end and
 * reference, beamform forms the beam from them, then wind_fallback_stage and multi_frame_stage may
 * rewrite that beam in place. Tests therefore copy Y or Nb before a later stage and compare
 * afterwards. Several also edit the state between two stages to force a case that the scene alone
 * would not give. The quality test and one refusal go through process as a whole.
 */
#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/calib.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/process_state.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/process_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_error;
using testing::omni_scene;
using testing::omni_scene_spans;
using testing::same;
using testing::PIPE_SR;
using testing::run_to_spatial;
using testing::talk_scene;

// The rate is kept both as an integer, for the processing calls, and as a double, for the time
// constant and frame helpers.
constexpr std::int64_t SR = PIPE_SR;
constexpr double SRD = static_cast<double>(PIPE_SR);

// The stages up to the beam on `s`.
void run_to_beam(ProcessState& s) {
    run_to_spatial(s);
    beamform(s.in, s.front, s.reference, s.beam);
}

// ---- paths

TEST(ProcessBeam, ReferenceChannelPaths) {
    struct Case {
        const char* what;
        std::optional<std::vector<std::int64_t>> channels;
        std::string mode, beamformer;
    };
    // In all three cases the output is the reference channel itself, whatever the mode. No weights
    // are kept even though return_debug is on, so code reading w or w_all must allow for their
    // absence.
    for (const Case& c :
         {Case{"one channel online", {{1}}, "online", "mvdr"}, Case{"one channel offline gev", {{1}}, "offline", "gev"},
          Case{"beamformer ref", std::nullopt, "offline", "ref"}}) {
        SCOPED_TRACE(c.what);
        UBFConfig cfg;
        cfg.mode = c.mode;
        cfg.beamformer = c.beamformer;
        ProcessOptions options{.return_debug = true};
        options.channels = c.channels;
        ProcessState s(omni_scene(), SR, cfg, options);
        run_to_beam(s);
        EXPECT_TRUE(same(s.beam.Y, s.front.X.channel(s.beam.ref)));
        EXPECT_TRUE(same(s.beam.Nb, s.reference.N0));
        EXPECT_FALSE(s.beam.w_all);
        EXPECT_FALSE(s.beam.w);
    }
}

// The online noise covariance's (ref, ref) entry over the first frames of bin f, as the recursion
// forms it from the presence it hands the gains.
std::vector<double> online_noise(const ProcessState& s, std::size_t f, std::size_t frames) {
    const double an = _tc_to_alpha(1.2, 512, SRD);
    const std::size_t K = 28;  // int(0.3 · 48000 / 512)
    cd phi = 0.0;
    double trace = 0.0;  // of the start covariance: its loading is 1e-9 of the mean diagonal
    // The start value is the plain mean of |X|² over the first K frames, without presence
    // weighting. All channels are visited because the loading depends on the mean diagonal, though
    // only the reference entry is returned.
    for (std::size_t m = 0; m < s.front.M; ++m) {
        cd diagonal = 0.0;
        for (std::size_t t = 0; t < K; ++t) diagonal += 1.0 * (s.front.X(f, t, m) * std::conj(s.front.X(f, t, m)));
        diagonal /= static_cast<double>(K);
        trace += diagonal.real();
        if (m == s.beam.ref) phi = diagonal;
    }
    phi += 1e-9 * (trace / static_cast<double>(s.front.M)) + 1e-20;
    std::vector<double> out;
    for (std::size_t t = 0; t < frames; ++t) {
        const double wn = 1.0 - s.beam.p(f, t);
        const cd outer = s.front.X(f, t, s.beam.ref) * std::conj(s.front.X(f, t, s.beam.ref));
        // The two factors add up to 1, and presence slows the update. With an = 0.9 and p = 0.5,
        // wn is 0.5 and the step is 0.95·phi + 0.05·outer; with p = 1 phi stays as it is, and with
        // p = 0 it takes the full step 0.9·phi + 0.1·outer. The value is stored after the update,
        // so frame t includes its own contribution.
        phi = (an + (1.0 - an) * (1.0 - wn)) * phi + (1.0 - an) * wn * outer;
        out.push_back(phi.real());
    }
    return out;
}

TEST(ProcessBeam, OnlineStartsOnTheReferenceChannel) {
    for (const bool half : {false, true}) {
        SCOPED_TRACE(half);
        ProcessState s(omni_scene(), SR, UBFConfig{}, ProcessOptions{});
        run_to_spatial(s);
        if (half)
            s.reference.p0 = NdArray<double>::full(s.reference.p0.shape(), 0.5);  // both covariances take half steps
        // Copied before beamform runs, so the comparison below does not depend on the reference
        // stage's array staying untouched.
        const NdArray<double> p0 = s.reference.p0;
        beamform(s.in, s.front, s.reference, s.beam);
        EXPECT_TRUE(same(s.beam.p, p0)) << "the gains take the presence the beam was formed with";
        // While the weights are still 1 on the reference channel and 0 elsewhere, the output
        // equals that channel exactly and the beam's noise is the (ref, ref) entry of the
        // covariance. This holds for the first four frames; by frame 10 the weights have moved.
        for (const std::size_t f : {20u, 100u, 300u}) {
            const std::vector<double> nb = online_noise(s, f, 4);
            for (std::size_t t = 0; t < 4; ++t) {
                EXPECT_EQ(s.beam.Y(f, t), s.front.X(f, t, s.beam.ref)) << f << " " << t;
                EXPECT_DOUBLE_EQ(s.beam.Nb(f, t), nb[t]) << f << " " << t;
            }
        }
        EXPECT_NE(s.beam.Y(100, 10), s.front.X(100, 10, s.beam.ref));
        EXPECT_FALSE(s.beam.w_all);
        EXPECT_FALSE(s.beam.Pnull);
    }

    UBFConfig rare;
    // With an interval of 10000 frames no refresh is expected within the take, so the starting
    // weights last to the end and the output stays the reference channel.
    rare.update_every = 10000;
    ProcessState never(omni_scene(), SR, rare, ProcessOptions{});
    run_to_beam(never);
    EXPECT_TRUE(same(never.beam.Y, never.front.X.channel(never.beam.ref)));

    rare.update_every = 0;
    expect_error([&] { (void)process(omni_scene(), SR, rare); }, "update_every must be at least 1, got 0");
}

TEST(ProcessBeam, OnlineWeightHistoryWithDebugOnly) {
    ProcessState s(omni_scene(), SR, UBFConfig{}, ProcessOptions{.return_debug = true});
    run_to_beam(s);
    ASSERT_TRUE(s.beam.w_all);
    ASSERT_EQ(s.beam.w_all->shape(), (Shape{s.front.F, s.front.T, s.front.M}));
    for (const std::size_t t : {0u, 5u, 200u}) {
        // The output is the sum of conj(w)·X over the channels with the weights of the same frame.
        // Exact equality is required, so the history must hold the very weights that were applied,
        // not those of a neighbouring frame.
        cd y = 0.0;
        for (std::size_t m = 0; m < s.front.M; ++m) y += std::conj((*s.beam.w_all)(77, t, m)) * s.front.X(77, t, m);
        EXPECT_EQ(y, s.beam.Y(77, t));
    }
    // Besides the history, w holds the weights of the last frame.
    for (std::size_t m = 0; m < s.front.M; ++m) EXPECT_EQ((*s.beam.w_all)(77, s.front.T - 1, m), (*s.beam.w)(77, m));
}

TEST(ProcessBeam, FailedRefreshesKeepTheLastGoodWeights) {
    ProcessState s(omni_scene(), SR, UBFConfig{}, ProcessOptions{.return_debug = true});
    run_to_spatial(s);
    // Frame 40 lies past the 28-frame start window; its refresh and every later one fail.
    for (std::size_t f = 0; f < s.front.F; ++f)
        s.front.X.set(f, 40, 0, cd(std::numeric_limits<double>::quiet_NaN(), 0.0));
    // A recursive average that has taken in a NaN stays NaN, which is why one bad frame spoils
    // every later refresh and not just its own.
    beamform(s.in, s.front, s.reference, s.beam);
    const NdArray<cd>& w = *s.beam.w_all;
    // Shows that the weights had left their starting point before the NaN. Otherwise, holding the
    // last good weights could not be told from never having adapted.
    bool moved = false;
    for (std::size_t m = 0; m < s.front.M; ++m) moved = moved || w(150, 39, m) != (m == s.beam.ref ? cd(1.0) : cd(0.0));
    EXPECT_TRUE(moved);
    for (std::size_t m = 0; m < s.front.M; ++m) EXPECT_NE(w(150, 37, m), w(150, 39, m));  // refreshed at frame 38
    for (const std::size_t t : {std::size_t{40}, std::size_t{41}, std::size_t{100}, s.front.T - 1})
        for (std::size_t m = 0; m < s.front.M; ++m) EXPECT_EQ(w(150, t, m), w(150, 39, m)) << t;

    // Offline there is a single set of weights per bin and no earlier one to fall back on, so one
    // NaN cell in one channel makes beamform throw.
    UBFConfig offline;
    offline.mode = "offline";
    ProcessState o(omni_scene(), SR, offline, ProcessOptions{});
    run_to_spatial(o);
    o.front.X.set(5, 20, 1, cd(std::numeric_limits<double>::quiet_NaN(), 0.0));
    EXPECT_THROW(beamform(o.in, o.front, o.reference, o.beam), LinAlgError);
}

TEST(ProcessBeam, OfflineWeightsAreFixedOverTheTake) {
    UBFConfig cfg;
    cfg.mode = "offline";
    cfg.post_noise_from = "null";
    ProcessState s(omni_scene(), SR, cfg, ProcessOptions{});
    run_to_spatial(s);
    // Presence 1 gives every frame of the bin a noise weight of 0, which leaves only the loading
    // in its covariance.
    for (std::size_t t = 0; t < s.front.T; ++t) s.reference.p0(40, t) = 1.0;  // no noise frame in bin 40
    beamform(s.in, s.front, s.reference, s.beam);
    ASSERT_TRUE(s.beam.w_all);
    // The frame axis has length 1: one set of weights serves the whole take, and the noise
    // estimate is constant over the frames too.
    EXPECT_EQ(s.beam.w_all->shape(), (Shape{s.front.F, 1, s.front.M}));
    EXPECT_TRUE(same(s.beam.Y, beam_output(s.front.X, *s.beam.w, {})));
    for (const std::size_t f : {40u, 90u})
        for (const std::size_t t : {std::size_t{1}, std::size_t{100}, s.front.T - 1})
            EXPECT_EQ(s.beam.Nb(f, t), s.beam.Nb(f, 0));
    // Bin 40's noise covariance is 1e-12·I after loading.
    double norm = 0.0;
    for (std::size_t m = 0; m < s.front.M; ++m) norm += std::norm((*s.beam.w)(40, m));
    EXPECT_NEAR(s.beam.Nb(40, 0), 1e-12 * norm, 1e-24 * norm);

    // The blocked signals hold what lies off the talker's direction: little in the talker's band.
    ASSERT_TRUE(s.beam.Pnull);
    EXPECT_EQ(s.beam.Pnull->shape(), (Shape{s.front.F, s.front.T}));
    // Bins 20 to 79 cover about 940 to 3700 Hz at 46.875 Hz a bin, and 230 frames of 512 samples
    // are about 2.45 s. The total is averaged over the channels, and a ratio under 0.01 means the
    // blocked power is more than 20 dB below it.
    double blocked = 0.0, total = 0.0;
    for (std::size_t f = 20; f < 80; ++f)
        for (std::size_t t = 0; t < 230; ++t) {
            blocked += (*s.beam.Pnull)(f, t);
            for (std::size_t m = 0; m < s.front.M; ++m)
                total += std::norm(s.front.X(f, t, m)) / static_cast<double>(s.front.M);
        }
    EXPECT_LT(blocked / total, 0.01);

    // The same setting online yields no blocked-signal power, so a consumer must check Pnull
    // before using it.
    cfg.mode = "online";
    ProcessState online(omni_scene(), SR, cfg, ProcessOptions{});
    run_to_beam(online);
    EXPECT_FALSE(online.beam.Pnull);
}

TEST(ProcessBeam, CalibratedPathReplacesPresenceAndReference) {
    UBFConfig cfg;
    cfg.use_calib = true;
    cfg.ref_channel = 2;
    ProcessOptions options;
    options.spans = omni_scene_spans();
    ProcessState s(omni_scene(), SR, cfg, options);
    run_to_spatial(s);
    const NdArray<double> p0 = s.reference.p0;
    beamform(s.in, s.front, s.reference, s.beam);
    ASSERT_TRUE(s.beam.calib);
    // The reference comes from the calibration and must be read from the beam state after this
    // stage. Output, noise and presence are likewise rebuilt from the calibration, and the weights
    // have one frame although the mode was left at its default.
    EXPECT_EQ(s.beam.ref, s.beam.calib->ref);
    EXPECT_TRUE(same(s.beam.Y, beam_output(s.front.X, mvdr_from_calibration(*s.beam.calib), {})));
    EXPECT_TRUE(same(s.beam.Nb, beam_noise(*s.beam.w, s.beam.calib->Phi_nn, s.front.T, {})));
    EXPECT_FALSE(same(s.beam.p, p0));
    EXPECT_EQ(s.beam.w_all->shape(), (Shape{s.front.F, 1, s.front.M}));
}

// ---- quality

TEST(ProcessBeam, QualityOnADelayedTalkerInWhiteNoise) {
    struct Case {
        const char* what;
        std::size_t M;
        std::string mode;
        double lo_db, hi_db;
    };
    // M equal microphones in independent white noise gain at most 10·log10(M) dB: 6.02 for four
    // and 3.01 for two. The offline limits sit around those values, while an upper limit of 99 dB
    // leaves that side practically open.
    for (const Case& c : {Case{"offline 4", 4, "offline", 5.0, 6.6}, Case{"online 4", 4, "online", 3.9, 99.0},
                          Case{"offline 2", 2, "offline", 2.3, 99.0}}) {
        SCOPED_TRACE(c.what);
        const testing::Components parts = testing::delayed_talker(c.M, 8.0);
        NdArray<double> x = parts.talker;
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += parts.noise[i];
        UBFConfig cfg;
        cfg.mode = c.mode;
        const ProcessResult r = process(x, SR, cfg, ProcessOptions{.return_debug = true});
        ASSERT_TRUE(r.debug && r.debug->w);
        EXPECT_TRUE(r.debug->dropped.empty());
        // The beam is linear, so talker and noise can be passed separately through the weights
        // found on their sum. Their power ratios at the beam and at the reference then give the
        // gain in signal-to-noise ratio.
        const testing::Powers talk = testing::powers(parts.talker, *r.debug->w, r.debug->ref);
        const testing::Powers noise = testing::powers(parts.noise, *r.debug->w, r.debug->ref);
        const double gain_db = 10.0 * std::log10((talk.beam / noise.beam) / (talk.ref / noise.ref));
        const double level_db = 10.0 * std::log10(talk.beam / talk.ref);
        EXPECT_GE(gain_db, c.lo_db);
        EXPECT_LE(gain_db, c.hi_db);
        // The talker itself must come through at its reference level within 1 dB; without this,
        // the ratio alone would accept weights that distort the level.
        EXPECT_LT(std::abs(level_db), 1.0);
    }
}

// ---- wind fallback of the beam

TEST(ProcessBeamWind, NothingForOneChannelOrWithTheFallbackOff) {
    UBFConfig off;
    off.wind_fallback = false;
    ProcessOptions one;
    one.channels = {{0}};
    const NdArray<double> x = testing::capsule_scene(3, 3.0, {}, {0, 1});
    // Each pair disables the stage for a different reason, by the switch or by having a single
    // channel. In both cases the stage must leave Y, the evidence and the metadata alone.
    for (const auto& [cfg, options] : {std::pair{off, ProcessOptions{}}, std::pair{UBFConfig{}, one}}) {
        ProcessState s(x, SR, cfg, options);
        run_to_beam(s);
        const NdArray<cd> Y = s.beam.Y;
        wind_fallback_stage(s.in, s.front, s.reference, s.beam);
        EXPECT_FALSE(s.beam.wind_ev);
        EXPECT_TRUE(s.beam.wind_meta.empty());
        EXPECT_TRUE(same(s.beam.Y, Y));
    }
}

std::vector<std::string> keys(const foundation::Object& o) {
    // Keeps the order of the object, so the comparison with the expected list checks the order of
    // the keys as well as their names.
    std::vector<std::string> out;
    for (const auto& [key, value] : o) out.push_back(key);
    return out;
}

TEST(ProcessBeamWind, CalmTakeRecordsLevelsOnly) {
    UBFConfig cfg;
    cfg.beamformer = "ref";
    // Two identical capsules: the beam and the omni channel have the same level.
    NdArray<double> x(Shape{omni_scene().dim(0), 2});
    for (std::size_t i = 0; i < x.dim(0); ++i) x(i, 0) = x(i, 1) = omni_scene()(i, 0);
    ProcessState s(x, SR, cfg, ProcessOptions{});
    run_to_beam(s);
    const NdArray<cd> Y = s.beam.Y;
    wind_fallback_stage(s.in, s.front, s.reference, s.beam);
    EXPECT_EQ(keys(s.beam.wind_meta),
              (std::vector<std::string>{"omni_ch", "wind_lf_ref", "wind_gain", "wind_lf_ref_ch", "wind_gain_ch"}));
    EXPECT_TRUE(same(s.beam.Y, Y));
    // The beam is channel 0 and both capsules are equal, so the level correction is exactly 1. The
    // calm take also has no wind_pick key, which appears only when the fallback acts.
    EXPECT_EQ(s.beam.wind_meta.find("wind_gain")->as_real(), 1.0);
    EXPECT_EQ(s.beam.wind_meta.find("wind_lf_ref_ch")->as_array().size(), 2u);
    EXPECT_EQ(s.beam.wind_meta.find("wind_gain_ch")->as_array().size(), 2u);
    ASSERT_TRUE(s.beam.wind_ev && s.reference.wind_ev_pre);
    EXPECT_TRUE(same(*s.beam.wind_ev, *s.reference.wind_ev_pre));
}

// The 25th percentile of the per-frame low-band level over bins lo..hi and all channels.
double low_band_reference(SpectrumView X, std::size_t lo, std::size_t hi) {
    // Each frame gives one level in dB: the mean power over both axes, with hi included. The 1e-20
    // keeps the logarithm finite, so a silent frame gives -200 dB. Taking the 25th percentile
    // keeps loud frames from setting the reference as long as they are well under three quarters
    // of the take.
    std::vector<double> lf;
    for (std::size_t t = 0; t < X.dim(1); ++t) {
        std::vector<double> cells;
        for (std::size_t f = lo; f <= hi; ++f)
            for (std::size_t m = 0; m < X.dim(2); ++m) cells.push_back(std::norm(X(f, t, m)));
        lf.push_back(10.0 * std::log10(mean(cells) + 1e-20));
    }
    return percentile(lf, 25.0);
}

TEST(ProcessBeamWind, LowBandOfTheLevelReferences) {
    // The bins differ because the band is fixed in Hz. At 48 kHz a bin is 46.875 Hz wide, so 1 to
    // 6 reaches from about 47 to 281 Hz; at 16 kHz the bins are narrower and the band takes more
    // of them.
    for (const auto& [rate, lo, hi] : {std::tuple{48000, 1u, 6u}, std::tuple{16000, 2u, 19u}}) {
        SCOPED_TRACE(rate);
        testing::SplitMix64 gen(3);
        NdArray<double> x(Shape{static_cast<std::size_t>(rate), 2});
        for (double& v : x.values()) v = gen.signed_uniform();
        ProcessState s(x, rate, UBFConfig{}, ProcessOptions{});
        run_to_beam(s);
        wind_fallback_stage(s.in, s.front, s.reference, s.beam);
        EXPECT_DOUBLE_EQ(s.beam.wind_meta.find("wind_lf_ref")->as_real(), low_band_reference(s.front.X, lo, hi));
    }
}

TEST(ProcessBeamWind, GustsHandTheLowBandToTheCalmCapsule) {
    const NdArray<double> x = testing::capsule_scene(4, 3.0, {}, {0, 1, 3});
    ProcessState s(x, SR, UBFConfig{}, ProcessOptions{});
    run_to_beam(s);
    const NdArray<cd> Y = s.beam.Y;
    wind_fallback_stage(s.in, s.front, s.reference, s.beam);
    // The five keys of a calm take plus wind_pick. The pick is channel 2, the one missing from the
    // scene's list {0, 1, 3}.
    EXPECT_EQ(keys(s.beam.wind_meta).size(), 6u);
    EXPECT_EQ(s.beam.wind_meta.find("wind_pick")->as_int(), 2);
    bool changed = false;
    for (std::size_t f = 0; f < s.front.F; ++f)
        for (std::size_t t = 0; t < s.front.T; ++t) {
            // At 46.875 Hz a bin, bin 10 (468.75 Hz) is the last below 500 Hz. From bin 11 (515.6
            // Hz) up, the beam must keep its exact bits.
            if (f * 48000.0 / 1024.0 < 500.0)
                changed = changed || s.beam.Y(f, t) != Y(f, t);
            else
                ASSERT_EQ(s.beam.Y(f, t), Y(f, t)) << f << " " << t;
        }
    EXPECT_TRUE(changed);

    // Evidence exactly at the onset does not fire.
    ProcessState at(x, SR, UBFConfig{}, ProcessOptions{});
    run_to_beam(at);
    // Overwritten after the beam is formed, because the fallback stage takes its evidence from the
    // reference state. The comparison with the onset is strict: a take that sits at 0.42
    // throughout leaves the beam unchanged.
    at.reference.wind_ev_pre = NdArray<double>::full(Shape{at.front.T}, 0.42);
    const NdArray<cd> Y_at = at.beam.Y;
    wind_fallback_stage(at.in, at.front, at.reference, at.beam);
    EXPECT_FALSE(at.beam.wind_meta.contains("wind_pick"));
    EXPECT_TRUE(same(at.beam.Y, Y_at));
    EXPECT_TRUE(same(*at.beam.wind_ev, *at.reference.wind_ev_pre));
}

TEST(ProcessBeamWind, SameBitsOnOneThreeAndFifteenThreads) {
    const NdArray<double> x = testing::capsule_scene(4, 3.0, {}, {0, 1, 3});
    ProcessState beam(x, SR, UBFConfig{}, ProcessOptions{});
    run_to_beam(beam);
    const auto fallback = [&](std::size_t threads) {
        // The worker scope has to live until the stage returns. Each run works on its own copy of
        // the finished beam, since the stage rewrites it and a second pass over the same state
        // would start from different data.
        const BinWorkersScope workers(threads);
        ProcessState s = beam;
        wind_fallback_stage(s.in, s.front, s.reference, s.beam);
        return s;
    };
    const ProcessState one = fallback(1);
    // Makes sure the fallback really acted; otherwise the runs below would only compare untouched
    // beams.
    ASSERT_TRUE(one.beam.wind_meta.contains("wind_pick"));
    for (const std::size_t threads : {3u, 15u}) {
        SCOPED_TRACE(threads);
        const ProcessState many = fallback(threads);
        EXPECT_TRUE(same(many.beam.Y, one.beam.Y));
        EXPECT_EQ(many.beam.wind_meta, one.beam.wind_meta);
    }
}

// ---- multi-frame MVDR

// The end of a noise span from 2.5 s whose guarded frames number `count`.
double noise_end(std::size_t count) {
    // The end moves in steps of 1 ms, finer than the 10.67 ms hop, to find the first span with
    // exactly the wanted number of frames. If none matches, the result is 0.0, which lies before
    // the span's start.
    for (double t1 = 3.0; t1 < 4.0; t1 += 0.001)
        if (_frames_in({2.5, t1}, SRD, 512, 10000).size() == count) return t1;
    return 0.0;
}

TEST(ProcessMultiFrame, RunsWithBothSpansAndMeasuresTheFloorAgain) {
    struct Case {
        std::size_t noise_frames;
        bool filtered, measured;
    };
    // Two separate limits on the noise frames are at work. With 8 nothing changes, with 12 only
    // the noise floor is measured again, and with 40 the beam is filtered as well.
    for (const Case c : {Case{8, false, false}, Case{12, false, true}, Case{40, true, true}}) {
        SCOPED_TRACE(c.noise_frames);
        UBFConfig cfg;
        cfg.mf_mvdr = true;
        ProcessOptions options;
        Spans spans;
        spans.set("prefix", {0.0, 2.5});
        spans.set("noise", {2.5, noise_end(c.noise_frames)});
        options.spans = spans;
        ProcessState s(omni_scene(), SR, cfg, options);
        run_to_beam(s);
        wind_fallback_stage(s.in, s.front, s.reference, s.beam);
        const NdArray<cd> Y = s.beam.Y;
        const NdArray<double> Nb = s.beam.Nb;
        multi_frame_stage(s.in, s.beam);
        EXPECT_EQ(!same(s.beam.Y, Y), c.filtered);
        EXPECT_EQ(!same(s.beam.Nb, Nb), c.measured);
        if (!c.measured) continue;
        const FrameIndices ni = _frames_in(*spans.find("noise"), SRD, 512, static_cast<std::int64_t>(s.front.T));
        ASSERT_EQ(ni.size(), c.noise_frames);
        double level = 0.0;
        // Y is read after the stage, so the floor is the mean power of the beam as it now stands,
        // filtered or not. That single value per bin then holds for every frame.
        for (const std::int64_t t : ni) level += std::norm(s.beam.Y(64, static_cast<std::size_t>(t)));
        EXPECT_DOUBLE_EQ(s.beam.Nb(64, 0), level / static_cast<double>(ni.size()));
        for (std::size_t t = 1; t < s.front.T; ++t) ASSERT_EQ(s.beam.Nb(64, t), s.beam.Nb(64, 0));
    }
}

TEST(ProcessMultiFrame, SkippedWithoutSpansOrAfterTheStream) {
    const Spans spans = omni_scene_spans();
    Spans prefix_only;
    prefix_only.set("prefix", {0.0, 2.5});
    UBFConfig cfg;
    cfg.mf_mvdr = true;
    UBFConfig streamed = cfg;
    streamed.use_calib = true;
    streamed.calib_stream = true;
    struct Case {
        const char* what;
        UBFConfig cfg;
        std::optional<Spans> spans;
    };
    // Both spans are needed, so a missing or empty set, or a prefix alone, leaves the beam as it
    // is. The streamed case has both spans and is still skipped.
    for (const Case& c : {Case{"no spans", cfg, std::nullopt}, Case{"empty", cfg, Spans{}},
                          Case{"prefix only", cfg, prefix_only}, Case{"streamed", streamed, spans}}) {
        SCOPED_TRACE(c.what);
        ProcessOptions options;
        options.spans = c.spans;
        ProcessState s(omni_scene(), SR, c.cfg, options);
        run_to_beam(s);
        const NdArray<cd> Y = s.beam.Y;
        const NdArray<double> Nb = s.beam.Nb;
        multi_frame_stage(s.in, s.beam);
        EXPECT_TRUE(same(s.beam.Y, Y));
        EXPECT_TRUE(same(s.beam.Nb, Nb));
    }

    // A stored-weights beam is filtered.
    ProcessOptions stored;
    stored.spans = spans;
    CalFile cal;
    cal.channels = {0, 1, 2};
    cal.w = NdArray<cd>(Shape{513, 3});
    // A weight of 1 on channel 0 alone makes the stored beam a plain copy of that channel, so the
    // difference found below comes from the multi-frame stage.
    for (std::size_t f = 0; f < 513; ++f) (*cal.w)(f, 0) = 1.0;
    cal.nb = NdArray<double>::full(Shape{513}, 1e-4);
    stored.cal = cal;
    ProcessState s(omni_scene(), SR, cfg, stored);
    run_to_beam(s);
    ASSERT_TRUE(s.beam.from_cal);
    const NdArray<cd> Y = s.beam.Y;
    multi_frame_stage(s.in, s.beam);
    EXPECT_FALSE(same(s.beam.Y, Y));
}

}  // namespace
}  // namespace tarkel::ubf
