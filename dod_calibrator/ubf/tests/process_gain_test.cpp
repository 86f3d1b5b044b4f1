/*
 * Checks the gain stages that follow the beamformer: stationary noise reduction with its
 * post-filter, the neural stage, the speech-protect floor, the choice of steering and the dynamic
 * noise reduction. The tests fill a ProcessState by hand, call a stage and compare the result with
 * values recomputed from simpler functions or worked out from the settings. One test instead runs
 * beamform and then noise_reduction on a generated spectrum and compares them with numpy values
 * read from a fixture. The stages write into the state they read, above all s.beam.Nb and
 * s.gains.Gtot, so inputs needed for the comparison are copied before the call. The neural tests
 * start a fake engine program and count its log lines to tell a new run from a cache hit.
 */
#include "dod_calibrator/ubf/process_state.h"

#include "dod_calibrator/ubf/ai.h"
#include "dod_calibrator/ubf/gain_rules.h"
#include "dod_calibrator/ubf/noise.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/hand_state.h"
#include "dod_calibrator/ubf/tests/process_scenes.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

namespace tarkel::ubf {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;
using testing::calibration_of;
using testing::eq_only_record;
using testing::HandState;
using testing::same;

constexpr std::int64_t SR = testing::PIPE_SR;

NdArray<double> beam_power(const NdArray<cd>& Y) {
    NdArray<double> P(Y.shape());
    for (std::size_t i = 0; i < Y.size(); ++i) P[i] = std::norm(Y[i]);
    return P;
}

// Takes its argument by value, so the caller's array keeps its values. The limit of 1e-20 is the
// one noise_reduction must apply to its noise estimate for the exact comparison in
// PostFilterNoiseReference to hold.
NdArray<double> floored(NdArray<double> a) {
    for (double& v : a.values()) v = std::max(v, 1e-20);
    return a;
}

// Recomputes the post-filter gain outside the stage, from the state's beam and a noise estimate
// given by the caller. The floor profile has one value per bin, so front.F and cfg.nfft must
// describe the same transform.
NdArray<double> post_gain(const ProcessState& s, const NdArray<double>& Nb) {
    const NdArray<double> floor = floor_profile(s.front.F, SR, s.in.cfg.nfft, s.in.cfg);
    return post_filter(s.beam.Y, Nb, s.in.cfg, floor.values());
}

// ---- stationary noise reduction and post-filter

// ---- the default chain against numpy

// The spectrum of make_gain_chain_reference.py: three capsules hearing one talker 0, 1.5 and -2.25
// samples apart (nfft 32), each under noise of its own; the talker on in frames 0-59, 90-179 and
// 210-239.
NdArray<cd> chain_spectrum(std::size_t F, std::size_t T) {
    const double delays[] = {0.0, 1.5, -2.25};
    // The order of the draws is part of the reference: per cell first the talker's real and
    // imaginary part, then two values for each capsule. Adding, dropping or reordering a draw
    // shifts all later values away from the fixture.
    testing::SplitMix64 gen(20261227);
    NdArray<cd> X(Shape{F, T, 3});
    for (std::size_t t = 0; t < T; ++t) {
        const bool talking = t < 60 || (t >= 90 && t < 180) || t >= 210;
        for (std::size_t k = 0; k < F; ++k) {
            // Both parts are drawn in a declaration of their own because the order in which the
            // arguments of cd(...) are evaluated is unspecified.
            const double re = gen.signed_uniform(), im = gen.signed_uniform();
            // In pauses the talker is multiplied by zero, not skipped, so a silent cell uses up as
            // many random values as a talking one.
            const cd s = cd(re, im) * (talking ? 2.0 : 0.0);
            for (std::size_t m = 0; m < 3; ++m) {
                const double nr = gen.signed_uniform(), ni = gen.signed_uniform();
                // A delay of d samples turns bin k by -2πkd/32. For k = 8 and d = 1.5 that is
                // -0.75π; a negative delay turns the phase the other way.
                const double arg = -2.0 * std::numbers::pi * static_cast<double>(k) * delays[m] / 32.0;
                X(k, t, m) = s * cd(std::cos(arg), std::sin(arg)) + cd(nr, ni);
            }
        }
    }
    return X;
}

// The largest difference between a (F, T) array's every 8th frame and the fixture's values,
// relative to the fixture's largest magnitude.
template <class V>
double relative_difference(const NdArray<V>& a, const std::vector<double>& want) {
    constexpr bool complex = !std::is_same_v<V, double>;
    // Rounding up counts frame 0 and each 8th after it: 240 frames give (240 + 7) / 8 = 30, and 6
    // frames would still give 1.
    const std::size_t F = a.dim(0), frames = (a.dim(1) + 7) / 8;
    double worst = 0.0, scale = 0.0;
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t j = 0; j < frames; ++j) {
            // The fixture stores bin after bin, each with its kept frames in a row. Complex values
            // lie as real and imaginary pairs, so 17 bins of 30 frames need 1020 numbers for Y and
            // 510 for a real array. A list that is too short makes at() throw.
            const std::size_t i = f * frames + j;
            cd w = complex ? cd(want.at(2 * i), want.at(2 * i + 1)) : cd(want.at(i));
            worst = std::max(worst, std::abs(cd(a(f, 8 * j)) - w));
            scale = std::max(scale, std::abs(w));
        }
    // One scale for the whole array keeps cells near zero from dominating, as they would with a
    // relative error per cell.
    return worst / scale;
}

TEST(ProcessGain, DefaultChainMatchesNumpy) {
    const testing::FixtureCase c = testing::read_fixture("gain_chain_reference.txt").at(0);
    const std::size_t F = 17, T = 240;
    UBFConfig cfg;
    // 32 samples give the 17 bins of F, and the hop of 16 matches the T * 16 samples of the
    // capture. These numbers must change together, and with the fixture.
    cfg.nfft = 32;
    cfg.hop = 16;
    cfg.cov_n_tc_s = 0.1;
    cfg.cov_x_tc_s = 0.05;
    cfg.noise_track_tc_s = 0.2;
    cfg.noise_tc_s = 0.02;
    // The capture only gives the state its size. Its samples play no part in the compared values,
    // because front.X is set directly below and the transform is not run here.
    const NdArray<double> capture(Shape{T * 16, 3});
    ProcessState s(capture, 8000, cfg, {.return_debug = true});
    s.front.X = chain_spectrum(F, T);
    s.front.F = F;
    s.front.T = T;
    s.front.M = 3;
    s.front.n = T * 16;
    s.beam.ref = 0;
    const NdArray<double> power = beam_power(s.front.X.channel(0));
    // The first speech presence comes from the reference channel alone. beamform takes it as an
    // input through s.reference, so it must be set before that call.
    s.reference.p0 = speech_presence(power, noise_psd_min_stats(power, 8000.0, 16, 0.2, 0.02), cfg, 8000.0);
    beamform(s.in, s.front, s.reference, s.beam);
    // noise_reduction replaces s.beam.Nb by the estimate the post-filter uses. The copy keeps the
    // beamformer's own estimate, compared with "Nb" in the fixture, while the replaced one is
    // compared with "N".
    const NdArray<double> Nb = s.beam.Nb;
    noise_reduction(s.in, s.front, s.beam, s.gains);
    ASSERT_TRUE(s.gains.G);
    // See the fixture's header for the tolerance.
    EXPECT_LT(relative_difference(s.beam.p, c["p"]), 1e-7);
    EXPECT_LT(relative_difference(s.beam.Y, c["Y"]), 1e-7);
    EXPECT_LT(relative_difference(Nb, c["Nb"]), 1e-7);
    EXPECT_LT(relative_difference(s.beam.Nb, c["N"]), 1e-7);
    EXPECT_LT(relative_difference(*s.gains.G, c["G"]), 1e-7);
}

// Pins which noise estimate the post-filter gets for each post_noise_from word, and that this
// estimate is written back to s.beam.Nb. "beam" means minimum statistics of the beam's power;
// "null" without a Pnull and an unknown word both keep Nb as it was.
TEST(ProcessGain, PostFilterNoiseReference) {
    struct Case {
        const char* what;
        std::string from;
        bool minimum_statistics;  // else Nb itself
        double stat_nr;
        bool record;
    };
    for (const Case& c : {Case{"defaults", "beam", true, 0.0, false},
                          Case{"post with the stationary gain equals post alone", "beam", true, 1.0, true},
                          Case{"null without a blocked branch", "null", false, 0.0, false},
                          Case{"another word", "nb", false, 0.0, false}}) {
        SCOPED_TRACE(c.what);
        HandState h(17, 60);
        ProcessState& s = h.s;
        s.in.cfg.post_noise_from = c.from;
        s.in.cfg.calib_stat_nr = c.stat_nr;
        // With a record and calib_stat_nr at 1 the stationary gain would be in force. The expected
        // result stays the post-filter's gain alone, so the two must not be multiplied.
        if (c.record) s.in.options.cal = eq_only_record(s.front.F);
        const NdArray<double> Nb0 = s.beam.Nb;
        // The reference is taken from the beam before the call and floored, so that it can be
        // compared exactly with what the stage leaves in s.beam.Nb.
        const NdArray<double> want_nb =
            c.minimum_statistics ? floored(noise_psd_min_stats(beam_power(s.beam.Y), SR, s.in.cfg.hop, 1.5, 0.4)) : Nb0;
        noise_reduction(s.in, s.front, s.beam, s.gains);
        EXPECT_TRUE(same(s.beam.Nb, want_nb));
        ASSERT_TRUE(s.gains.G);
        EXPECT_TRUE(same(*s.gains.G, post_gain(s, want_nb)));
        EXPECT_TRUE(same(s.gains.Gtot, *s.gains.G));
    }
}

TEST(ProcessGain, NullReferenceIsTheBlockedPowerScaledOverNoiseCells) {
    HandState h(17, 60);
    ProcessState& s = h.s;
    s.in.cfg.post_noise_from = "null";
    s.in.cfg.post_overest = 2.0;
    // Blocked power a quarter of the beam's own in noise cells, constant over frames so that its
    // smoothing keeps it; speech frames (p = 1) carry a loud beam that must not enter the scale.
    NdArray<double> Pnull(Shape{s.front.F, s.front.T});
    for (std::size_t f = 0; f < s.front.F; ++f) {
        const double level = 0.3 + 0.01 * static_cast<double>(f);
        for (std::size_t t = 0; t < s.front.T; ++t) {
            const bool speech = t % 3 == 0;
            s.beam.p(f, t) = speech ? 1.0 : 0.0;
            // Noise cells get the power 4 * level, four times the blocked power; speech cells get
            // 900. For bin 0 the level is 0.3 and the noise power 1.2. A mean over all frames
            // would be 300.8 instead, so speech leaking into the scale shows at once.
            s.beam.Y(f, t) = speech ? cd(30.0, 0.0) : cd(std::sqrt(4.0 * level), 0.0);
            Pnull(f, t) = level;
        }
    }
    s.beam.Pnull = Pnull;
    noise_reduction(s.in, s.front, s.beam, s.gains);
    for (std::size_t f = 0; f < s.front.F; ++f)
        for (std::size_t t = 0; t < s.front.T; ++t)
            EXPECT_NEAR(s.beam.Nb(f, t), 2.0 * 4.0 * Pnull(f, t), 1e-12) << f << " " << t;
}

// With the post-filter off, the stationary gain is all that can reach Gtot. It applies once a
// record is loaded or this run has calibrated; otherwise Gtot stays at ones, even with
// calib_stat_nr at 1.
TEST(ProcessGain, StationaryGainNeedsACalibrationInForce) {
    struct Case {
        const char* what;
        bool record, calib;
        std::string law;
        bool wiener;  // else ones
    };
    for (const Case& c : {Case{"no calibration", false, false, "wiener", false},
                          Case{"an equaliser-only record counts", true, false, "wiener", true},
                          Case{"this run's calibration", false, true, "wiener", true},
                          Case{"LSA in capitals is Wiener", true, false, "LSA", true}}) {
        SCOPED_TRACE(c.what);
        HandState h(17, 60);
        ProcessState& s = h.s;
        s.in.cfg.post = false;
        s.in.cfg.calib_stat_nr = 1.0;
        s.in.cfg.nr_law = c.law;
        if (c.record) s.in.options.cal = eq_only_record(s.front.F);
        if (c.calib) s.beam.calib = calibration_of(s);
        const NdArray<double> Nb0 = s.beam.Nb;
        noise_reduction(s.in, s.front, s.beam, s.gains);
        // G belongs to the post-filter, so it stays empty here, and the noise estimate is left
        // untouched because no other reference was asked for.
        EXPECT_FALSE(s.gains.G);
        EXPECT_TRUE(same(s.beam.Nb, Nb0));
        NdArray<double> want = NdArray<double>::full(s.beam.Y.shape(), 1.0);
        if (c.wiener) {
            NdArray<double> g(s.beam.Y.shape());
            for (std::size_t i = 0; i < g.size(); ++i) {
                // Power over noise minus one estimates the signal-to-noise ratio; cells below the
                // noise are held at 0. A cell with four times the noise power gives xi = 3 and a
                // gain of 0.75.
                const double xi = std::max(std::norm(s.beam.Y[i]) / Nb0[i] - 1.0, 0.0);
                g[i] = xi / (1.0 + xi);
            }
            // The order matters: bins are smoothed first, then frames, and the floor of -12 dB
            // (about 0.251) comes last, so that no smoothed value ends below it.
            want = _smooth_t(_smooth_f(g, 3), 0.6);
            for (double& v : want.values()) v = std::max(v, std::pow(10.0, -12.0 / 20.0));
        }
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(s.gains.Gtot[i], want[i], 1e-14) << i;
    }
    // "lsa" exactly selects the other law, which passes more than Wiener.
    HandState h(17, 60);
    h.s.in.cfg.post = false;
    h.s.in.cfg.calib_stat_nr = 1.0;
    // A floor of -300 dB is far below the gains that matter here. With the usual floor, low cells
    // of both laws would be lifted to the same value and the comparison would say less.
    h.s.in.cfg.calib_nr_floor_db = -300.0;
    h.s.in.options.cal = eq_only_record(h.s.front.F);
    // Copying after the common settings gives both runs the same beam, noise and record, so the
    // law is the one difference.
    HandState lsa = h;
    lsa.s.in.cfg.nr_law = "lsa";
    noise_reduction(h.s.in, h.s.front, h.s.beam, h.s.gains);
    noise_reduction(lsa.s.in, lsa.s.front, lsa.s.beam, lsa.s.gains);
    double wiener_sum = 0.0, lsa_sum = 0.0;
    for (std::size_t i = 0; i < h.s.gains.Gtot.size(); ++i) {
        wiener_sum += h.s.gains.Gtot[i];
        lsa_sum += lsa.s.gains.Gtot[i];
    }
    // The sum must be strictly larger, which the check per cell alone would not show: it also
    // passes when both laws give equal gains.
    EXPECT_GT(lsa_sum, wiener_sum);
    for (std::size_t i = 0; i < h.s.gains.Gtot.size(); ++i) ASSERT_GE(lsa.s.gains.Gtot[i], h.s.gains.Gtot[i]) << i;
}

TEST(ProcessGain, StationaryGainOfZeroNoiseAndZeroSpectrumCells) {
    HandState h(17, 20);
    ProcessState& s = h.s;
    s.in.cfg.post = false;
    s.in.cfg.calib_stat_nr = 0.5;
    s.in.cfg.calib_nr_floor_db = -200.0;
    // Smoothing over one bin and with factor 0 in time leaves each cell on its own. Otherwise the
    // neighbours of the two special cells would blur their values.
    s.in.cfg.post_smooth_f_bins = 1;
    s.in.cfg.post_smooth_t = 0.0;
    s.in.options.cal = eq_only_record(s.front.F);
    // Zero noise must not yield a NaN or an infinite gain; the cell passes in full. Zero signal
    // gives a gain of 0, which the floor lifts to 1e-10 before the strength of 0.5 takes the root.
    s.beam.Nb(3, 4) = 0.0;
    s.beam.Y(5, 6) = 0.0;
    noise_reduction(s.in, s.front, s.beam, s.gains);
    EXPECT_NEAR(s.gains.Gtot(3, 4), 1.0, 1e-12);
    EXPECT_EQ(s.gains.Gtot(5, 6), 1e-5);  // the floor 1e-10 to the power 0.5
}

// Measures the tilt as the ratio of two runs that differ in residual_tilt_db, so the post-filter's
// own gain cancels. p decides where the tilt acts: fully at 0, not at all at 1.
TEST(ProcessGain, ResidualTiltDeepensNoiseCellsAboveTheCorner) {
    // nfft 48 at 48 kHz: bin k at k kHz.
    const auto gains = [](double tilt_db, std::size_t p_frames, double p_value, double last_p) {
        HandState h(25, 12);
        ProcessState& s = h.s;
        s.in.cfg.residual_tilt_db = tilt_db;
        // p may be given with fewer or more than the beam's 12 frames. Its last frame gets a value
        // of its own, which shows whether that frame is repeated or cut off.
        s.beam.p = NdArray<double>::full(Shape{s.front.F, p_frames}, p_value);
        for (std::size_t f = 0; f < s.front.F; ++f) s.beam.p(f, p_frames - 1) = last_p;
        noise_reduction(s.in, s.front, s.beam, s.gains);
        return *s.gains.G;
    };
    const NdArray<double> plain = gains(0.0, 12, 0.0, 0.0);
    // A positive tilt would raise the residual noise; it must act exactly like no tilt.
    EXPECT_TRUE(same(gains(3.0, 12, 0.0, 0.0), plain));
    const NdArray<double> tilted = gains(-6.0, 12, 0.0, 0.0);
    // The expected steps are -1.5 dB per octave above 1 kHz, a quarter of the -6 dB each. Bin 4 is
    // two octaves up and gets -3 dB, bin 16 is four up and gets the full -6 dB. Bin 24 lies higher
    // still and shows that the tilt stops there.
    for (const auto& [bin, db] :
         std::vector<std::pair<std::size_t, double>>{{0, 0.0}, {1, 0.0}, {2, -1.5}, {4, -3.0}, {16, -6.0}, {24, -6.0}})
        EXPECT_NEAR(20.0 * std::log10(tilted(bin, 5) / plain(bin, 5)), db, 1e-12) << bin;
    // Certain speech takes no tilt; a short p has its last frame repeated, a long one is cut.
    EXPECT_TRUE(same(gains(-6.0, 12, 1.0, 1.0), plain));
    // The short p is 0 in frames 0 to 6 and 1 in frame 7. Repeating frame 7 protects frames 7 to
    // 11, so these equal the untilted run and the earlier ones differ. The long p is 1 except in
    // frame 14, which lies past the beam's end and must have no effect.
    const NdArray<double> short_p = gains(-6.0, 8, 0.0, 1.0);
    const NdArray<double> long_p = gains(-6.0, 15, 1.0, 0.0);
    for (std::size_t t = 0; t < 12; ++t) {
        EXPECT_EQ(short_p(16, t) == plain(16, t), t >= 7) << t;
        EXPECT_EQ(long_p(16, t), plain(16, t)) << t;
    }
}

// ---- neural stage, speech-protect floor, steering for the later stages

const fs::path FAKE_ENGINE = fs::path(TARKEL_TEST_BIN_DIR) / "tarkel_fake_engine";

// Gives each neural test its own folder for models, cache and log, so that neither cached results
// nor counted runs carry over. take() needs the settings_ made in SetUp, and beam() rebuilds the
// signal the stage hands to the engine.
class ProcessNeural : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "models");
        std::ofstream(dir_ / "models" / "mini_48k.bin") << "weights";
        ::setenv("FAKE_ENGINE_LOG", log_.c_str(), 1);
        ::setenv("FAKE_ENGINE_MODE", "gain", 1);
        // Both engine slots point to the same program. The test of "both" relies on this, as two
        // equal outputs must combine to the gain of one.
        settings_ = {FAKE_ENGINE, FAKE_ENGINE, dir_ / "models", dir_ / "cache", 30.0};
    }
    // Each engine start adds one line to the log. Before the first start there is no log file; the
    // stream then fails to open, the loop ends at once and the count is 0.
    [[nodiscard]] std::size_t runs() const {
        std::ifstream in(log_);
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }
    // A 0.4 s take of two tones as the beam at the default transform, a running gain of 0.8.
    [[nodiscard]] HandState take(UBFConfig cfg) const {
        // 513 bins belong to the transform of 1024 samples. The state starts with one frame, so
        // front.T, Gtot and p are set anew below from the frame count that stft returns; they must
        // agree with the beam.
        HandState h(513, 1, 1, cfg);
        ProcessState& s = h.s;
        s.front.n = 19200;
        std::vector<double> x(s.front.n);
        for (std::size_t i = 0; i < s.front.n; ++i) {
            const double t = static_cast<double>(i) / SR;
            x[i] = 0.1 * std::sin(2 * M_PI * 220 * t) + 0.05 * std::sin(2 * M_PI * 1330 * t);
        }
        s.beam.Y = stft(NdArray<double>::vector(x), 1024, 512);
        s.front.T = s.beam.Y.dim(1);
        s.gains.Gtot = NdArray<double>::full(s.beam.Y.shape(), 0.8);
        s.beam.p = NdArray<double>::full(s.beam.Y.shape(), 0.5);
        s.in.options.ai = settings_;
        return h;
    }
    // Non-finite samples become 0 just as in the stage. The result must match the stage's engine
    // input exactly, or the lookup in the cache would miss and start another run.
    [[nodiscard]] NdArray<double> beam(const ProcessState& s) const {
        NdArray<double> b = istft(s.beam.Y, 1024, 512, s.front.n);
        for (double& v : b.values())
            if (!std::isfinite(v)) v = 0.0;
        return b;
    }

    // Members are initialised in the order of declaration: folder_ must come before dir_, and dir_
    // before log_, since each is built from the one before.
    tarkel::testing::TempDir folder_;
    fs::path dir_ = folder_.path(), log_ = dir_ / "engine.log";
    AiSettings settings_;
};

// Zero and negative strengths both mean off: the running gain is unchanged, and the empty log
// shows that the engine was not started just to have its result dropped.
TEST_F(ProcessNeural, OffStartsNoEngine) {
    for (const double ai : {0.0, -1.0}) {
        UBFConfig cfg;
        cfg.ai = ai;
        HandState h = take(cfg);
        const NdArray<double> G0 = h.s.gains.Gtot;
        neural_stage(h.s.in, h.s.front, h.s.beam, h.s.gains);
        EXPECT_TRUE(same(h.s.gains.Gtot, G0));
        EXPECT_EQ(runs(), 0u);
    }
}

TEST_F(ProcessNeural, EngineGainsMultiplyTheRunningGain) {
    UBFConfig cfg;
    cfg.ai = 1.0;
    HandState h = take(cfg);
    neural_stage(h.s.in, h.s.front, h.s.beam, h.s.gains);
    ASSERT_EQ(runs(), 1u);
    const NdArray<double> b = beam(h.s);
    const NdArray<double> gain = ai_gain(b, run_dfn3(settings_, b, SR), 1024, 512, 3, std::pow(10.0, -30.0 / 20.0));
    EXPECT_EQ(runs(), 1u);  // the same beam: a cache hit
    ASSERT_EQ(h.s.gains.Gtot.shape(), gain.shape());
    // The stage multiplies into the gain that is already there. The 0.8 set by take() would be
    // lost if it assigned the engine's gain instead, and the test would fail.
    for (std::size_t i = 0; i < gain.size(); ++i) ASSERT_EQ(h.s.gains.Gtot[i], 0.8 * gain[i]) << i;
    // Bins are 46.875 Hz apart, so the 1330 Hz tone lies nearest to bin 28, at 1312.5 Hz. Halving
    // it gives a gain of 0.5 there, hence about 0.4 in the running gain.
    EXPECT_NEAR(h.s.gains.Gtot(28, 10), 0.8 * 0.5, 1e-3);  // the fake engine halves its input (1330 Hz)

    cfg.ai_engine = "both";
    HandState both = take(cfg);
    neural_stage(both.s.in, both.s.front, both.s.beam, both.s.gains);
    EXPECT_EQ(runs(), 2u);  // the rnnoise engine ran, DFN3 came from the cache
    EXPECT_TRUE(same(both.s.gains.Gtot, h.s.gains.Gtot));
}

TEST_F(ProcessNeural, FramesEndAtTheSmallerCountAndNonFiniteSamplesReachTheEngineAsZero) {
    UBFConfig cfg;
    cfg.ai = 0.5;
    HandState h = take(cfg);
    ProcessState& s = h.s;
    const std::size_t T = s.beam.Y.dim(1);
    // Three extra frames the resynthesis drops; a NaN and an infinity within the take.
    NdArray<cd> Y(Shape{s.front.F, T + 3});
    for (std::size_t f = 0; f < s.front.F; ++f)
        for (std::size_t t = 0; t < T; ++t) Y(f, t) = s.beam.Y(f, t);
    // One bad cell spoils the samples of its whole frame in the resynthesis, so two cells are
    // enough to make a stretch of the signal non-finite.
    Y(40, 10) = cd(std::numeric_limits<double>::quiet_NaN(), 0.0);
    Y(41, 20) = cd(std::numeric_limits<double>::infinity(), 0.0);
    s.beam.Y = Y;
    s.gains.Gtot = NdArray<double>::full(Y.shape(), 1.0);
    neural_stage(s.in, s.front, s.beam, s.gains);
    EXPECT_EQ(s.gains.Gtot.dim(1), T);
    EXPECT_EQ(s.beam.Y.dim(1), T);
    NdArray<double> zeroed = istft(Y, 1024, 512, s.front.n);
    std::size_t cleared = 0;
    for (double& v : zeroed.values())
        if (!std::isfinite(v)) {
            v = 0.0;
            ++cleared;
        }
    // Guards the test itself: if the resynthesis had no non-finite sample, the run count below
    // would prove nothing about clearing them.
    EXPECT_GT(cleared, 0u);
    (void)run_dfn3(settings_, zeroed, SR);
    // The count stays at 1 if the signal zeroed here finds the cached result of the stage's run.
    // Any difference in the samples would start the engine a second time.
    EXPECT_EQ(runs(), 1u);  // the engine had seen exactly this signal
}

// Three settings are refused: an unknown engine name, an engine without a program and a sample
// rate other than 48 kHz. The run count is checked once at the end and so covers all three.
TEST_F(ProcessNeural, RefusalsBeforeAnyEngineRuns) {
    UBFConfig cfg;
    cfg.ai = 1.0;
    cfg.ai_engine = "x";
    HandState h = take(cfg);
    const NdArray<double> G0 = h.s.gains.Gtot;
    expect_error([&] { neural_stage(h.s.in, h.s.front, h.s.beam, h.s.gains); },
                 "unknown neural engine \"x\": expected dfn3, rnnoise or both");
    cfg.ai_engine = "rnnoise";
    HandState missing = take(cfg);
    missing.s.in.options.ai = AiSettings{};
    // Catching AiEngineError by its type means that another exception with the same text still
    // fails the test.
    try {
        neural_stage(missing.s.in, missing.s.front, missing.s.beam, missing.s.gains);
        ADD_FAILURE() << "no error without engines";
    } catch (const AiEngineError& e) {
        EXPECT_STREQ(e.what(), "rnnoise engine not available: no TARKEL_RNN_EXE program is configured");
    }
    // take() puts the engine settings back, so the sample rate is the one thing wrong in this
    // state.
    HandState slow = take(cfg);
    slow.s.in.sr = 44100;
    expect_error([&] { neural_stage(slow.s.in, slow.s.front, slow.s.beam, slow.s.gains); },
                 "rnnoise_heavy build expects 48 kHz");
    EXPECT_EQ(runs(), 0u);
    EXPECT_TRUE(same(h.s.gains.Gtot, G0));
}

TEST(ProcessGain, SpeechProtectFloor) {
    // The two floors are about 0.126 at -18 dB and 0.398 at -8 dB. The higher one holds where
    // speech is certain, the lower one where p is too small.
    const double post_floor = std::pow(10.0, -18.0 / 20.0), top = std::pow(10.0, -8.0 / 20.0);
    HandState h(9, 6);
    ProcessState& s = h.s;
    s.in.cfg.speech_protect = true;
    neural_stage(s.in, s.front, s.beam, s.gains);
    speech_protect_floor(s.in, s.beam, s.gains);  // ones lie above both floors
    EXPECT_TRUE(same(s.gains.Gtot, NdArray<double>::full(Shape{9, 6}, 1.0)));

    // Starting from a gain of zero makes the result equal to the floor itself, so the floor can be
    // read off directly.
    s.gains.Gtot = NdArray<double>::full(Shape{9, 6}, 0.0);
    s.beam.p = NdArray<double>::full(Shape{9, 4}, 0.5);
    for (std::size_t f = 0; f < 9; ++f) s.beam.p(f, 3) = 1.0;  // repeated over frames 3 .. 5
    speech_protect_floor(s.in, s.beam, s.gains);
    for (std::size_t t = 0; t < 6; ++t) EXPECT_NEAR(s.gains.Gtot(2, t), t >= 3 ? top : post_floor, 1e-15) << t;

    // With protect_p at 1 there is no range left between it and certain speech, so even p = 1 gets
    // the lower floor. p also has 9 frames against 6 of the gain; the surplus is ignored.
    s.in.cfg.protect_p = 1.0;
    s.gains.Gtot = NdArray<double>::full(Shape{9, 6}, 0.0);
    s.beam.p = NdArray<double>::full(Shape{9, 9}, 1.0);
    speech_protect_floor(s.in, s.beam, s.gains);
    for (const double g : s.gains.Gtot.values()) EXPECT_NEAR(g, post_floor, 1e-15);
}

// The three steps run on one state, so each shows which source wins over those still present. A
// record's steering goes before this run's calibration, and a finished stream clears d_cal
// although s.beam.calib is still set and d_cal held a value.
TEST(ProcessGain, SteeringForTheLaterStages) {
    HandState h(9, 6, 2);
    ProcessState& s = h.s;
    s.beam.calib = calibration_of(s);
    steering_for_later(s.in, s.beam, s.gains);
    ASSERT_TRUE(s.gains.d_cal);
    EXPECT_TRUE(same(*s.gains.d_cal, s.beam.calib->d));
    CalFile cal = eq_only_record(9);
    cal.d = NdArray<cd>::full(Shape{9, 2}, cd(0.5, 0.5));
    s.in.options.cal = cal;
    steering_for_later(s.in, s.beam, s.gains);
    EXPECT_TRUE(same(*s.gains.d_cal, *cal.d));
    s.in.options.cal.reset();
    s.beam.stream_done = true;
    steering_for_later(s.in, s.beam, s.gains);
    EXPECT_FALSE(s.gains.d_cal);
}

// ---- dynamic noise reduction

// A two-channel hand state with a steering of its own and a varying running gain.
HandState dynamic_state(std::size_t T = 40) {
    HandState h(17, T, 2);
    ProcessState& s = h.s;
    s.in.cfg.dyn_post = 1.0;
    s.gains.d_cal = calibration_of(s)->d;
    for (std::size_t i = 0; i < s.gains.Gtot.size(); ++i)
        s.gains.Gtot[i] = 0.5 + 0.4 * std::cos(0.3 * static_cast<double>(i));
    return h;
}

// κ over the given frames, by the definition.
std::vector<double> kappa_over(const ProcessState& s, const std::vector<std::size_t>& frames) {
    std::vector<double> kappa(s.front.F);
    for (std::size_t f = 0; f < s.front.F; ++f) {
        double py = 0.0, pn = 0.0;
        for (const std::size_t t : frames) {
            py += std::norm(s.beam.Y(f, t));
            pn += (*s.beam.Pnull)(f, t);
        }
        kappa[f] = (py / static_cast<double>(frames.size())) / (pn / static_cast<double>(frames.size()) + 1e-20);
    }
    return kappa;
}

std::vector<std::size_t> frame_range(std::size_t a, std::size_t b) {
    std::vector<std::size_t> v;
    for (std::size_t t = a; t < b; ++t) v.push_back(t);
    return v;
}

// Each case takes away one condition and keeps the others, so a missing check cannot hide behind
// another one.
TEST(ProcessDynamic, RunsOnlyWithStrengthSteeringChannelsAndNoStream) {
    struct Case {
        const char* what;
        double strength;
        bool steering;
        std::size_t M;
        bool streamed;
    };
    for (const Case& c : {Case{"defaults", 0.0, true, 2, false}, Case{"no steering", 1.0, false, 2, false},
                          Case{"one channel", 1.0, true, 1, false}, Case{"streamed", 1.0, true, 2, true}}) {
        SCOPED_TRACE(c.what);
        HandState h = dynamic_state();
        ProcessState& s = h.s;
        s.in.cfg.dyn_post = c.strength;
        if (!c.steering) s.gains.d_cal.reset();
        s.front.M = c.M;
        s.beam.stream_done = c.streamed;
        // An old value is put in on purpose: when the stage does nothing it must still clear its
        // outputs, so that no result of an earlier run is taken for a new one.
        s.gains.gate_thr_out = std::vector<double>{1.0};
        const NdArray<double> G0 = s.gains.Gtot;
        dynamic_noise_reduction(s.in, s.front, s.beam, s.gains);
        EXPECT_TRUE(same(s.gains.Gtot, G0));
        EXPECT_FALSE(s.gains.kappa_out || s.gains.Ndyn_dbg || s.gains.gd_dbg || s.gains.gate_thr_out);
    }
}

TEST(ProcessDynamic, KappaPrecedence) {
    // Returns the stage's κ together with the κ over all frames, which is computed after the stage
    // from the same state.
    const auto kappa = [](const std::function<void(ProcessState&)>& set_up) {
        HandState h = dynamic_state();
        set_up(h.s);
        dynamic_noise_reduction(h.s.in, h.s.front, h.s.beam, h.s.gains);
        return std::pair{*h.s.gains.kappa_out, kappa_over(h.s, frame_range(0, h.s.front.T))};
    };
    // The tolerance is relative, since κ may be very large or small. ASSERT_EQ returns from the
    // lambda on a size mismatch, before got is read past its end.
    const auto near = [](const NdArray<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t f = 0; f < want.size(); ++f) EXPECT_NEAR(got(f), want[f], 1e-12 * std::abs(want[f])) << f;
    };
    // Stored wins over every frame list; one stored value serves every bin.
    for (const std::size_t values : {std::size_t{17}, std::size_t{1}}) {
        const auto [got, all] = kappa([&](ProcessState& s) {
            CalFile cal = eq_only_record(17);
            cal.kappa = NdArray<double>::full(Shape{values}, 3.5);
            s.in.options.cal = cal;
            // The noise span would give a κ of its own. Getting 3.5 in each bin shows that the
            // stored value goes first.
            s.in.options.spans = Spans{};
            s.in.options.spans->set("noise", {0.0, 10.0});
        });
        near(got, std::vector<double>(17, 3.5));
    }
    // Noise frames of the calibration: 10 given, one at T dropped, 9 remain and count.
    {
        std::vector<std::size_t> frames;
        const auto [got, all] = kappa([&](ProcessState& s) {
            s.beam.calib = calibration_of(s);
            // With 40 frames the valid indices end at 39, so index 40 is dropped and nine remain,
            // one more than the eight that the next case finds too few.
            s.beam.calib->noise_frames = FrameIndices{1, 3, 5, 7, 9, 11, 13, 15, 17, 40};
            frames = {1, 3, 5, 7, 9, 11, 13, 15, 17};
        });
        // A second state set up in the same way supplies the beam and the blocked power for κ over
        // the listed frames, since the lambda hands back only the reference over all frames.
        HandState h = dynamic_state();
        h.s.beam.calib = calibration_of(h.s);
        h.s.beam.calib->noise_frames = FrameIndices{1, 3, 5, 7, 9, 11, 13, 15, 17, 40};
        dynamic_noise_reduction(h.s.in, h.s.front, h.s.beam, h.s.gains);
        near(got, kappa_over(h.s, frames));
    }
    // 8 remaining calibration frames, or a noise span of 8 frames, mean all frames.
    for (const bool span : {false, true}) {
        const auto [got, all] = kappa([&](ProcessState& s) {
            s.beam.calib = calibration_of(s);
            s.beam.calib->noise_frames = FrameIndices{1, 3, 5, 7, 9, 11, 13, 15, 40};
            if (span) {
                // The added frame brings the calibration back to nine usable ones, enough on their
                // own. That κ still comes from all frames shows that a given span goes before
                // them. A frame lasts 1/3000 s; taking 0.3 s off both ends leaves 1.5/3000 to
                // 9.5/3000 s, eight hops.
                s.beam.calib->noise_frames->push_back(19);
                s.in.options.spans = Spans{};
                // Frames 1 .. 8 (hop 16 samples) inside the 0.3 s guards.
                s.in.options.spans->set("noise", {-0.3 + 1.5 / 3000.0, 0.3 + 9.5 / 3000.0});
            }
        });
        near(got, all);
    }
    // Seven values fit neither one per bin nor one for all, so the stage must refuse them, not
    // stretch or cut them.
    HandState bad = dynamic_state();
    CalFile cal = eq_only_record(17);
    cal.kappa = NdArray<double>::full(Shape{7}, 1.0);
    bad.s.in.options.cal = cal;
    expect_error([&] { dynamic_noise_reduction(bad.s.in, bad.s.front, bad.s.beam, bad.s.gains); },
                 "stored kappa has 7 values, expected 17 or 1");
}

TEST(ProcessDynamic, GainLawCells) {
    HandState h = dynamic_state();
    ProcessState& s = h.s;
    // Without blocked power the divisor of κ is just 1e-20, so κ is the beam's mean power times
    // 1e20. It stays finite, and the noise estimate κ * 0 is exactly 0.
    s.front.X = NdArray<cd>(s.front.X.shape());  // no blocked power at all
    s.beam.Y(4, 7) = cd(std::numeric_limits<double>::quiet_NaN(), 0.0);
    dynamic_noise_reduction(s.in, s.front, s.beam, s.gains);
    for (std::size_t f = 0; f < s.front.F; ++f) {
        // The NaN in bin 4 spoils that bin's mean and with it κ, so the bin is left out. Its own
        // cell is checked below: a gain that cannot be computed becomes 1 and lets the signal
        // pass.
        if (f == 4) continue;
        double py = 0.0;
        for (std::size_t t = 0; t < s.front.T; ++t) py += std::norm(s.beam.Y(f, t));
        const double want = py / static_cast<double>(s.front.T) * 1e20;
        EXPECT_NEAR((*s.gains.kappa_out)(f), want, 1e-13 * want) << f;
    }
    EXPECT_EQ((*s.gains.gd_dbg)(4, 7), 1.0);
    for (std::size_t f = 0; f < s.front.F; ++f)
        if (f != 4) {
            EXPECT_EQ((*s.gains.Ndyn_dbg)(f, 5), 0.0);
        }

    // dd_alpha 0 holds the a-priori SNR at its floor: the unshaped Wiener gain stays above 0.0306.
    HandState noisy = dynamic_state();
    // Odd frames have a power of 1e-12 and even ones a power of 1, so the quiet cells lie far
    // below the noise estimate and reach the lowest gain possible.
    for (std::size_t f = 0; f < noisy.s.front.F; ++f)
        for (std::size_t t = 0; t < noisy.s.front.T; ++t) noisy.s.beam.Y(f, t) = t % 2 ? 1e-6 : 1.0;
    dynamic_noise_reduction(noisy.s.in, noisy.s.front, noisy.s.beam, noisy.s.gains);
    // The lowest ratio is 10^-1.5, about 0.0316, which gives the gain 0.0316 / 1.0316, about
    // 0.0307.
    const double xi_min = std::pow(10.0, -1.5), bound = xi_min / (1.0 + xi_min);
    double lowest = 1.0;
    for (const double g : noisy.s.gains.gd_dbg->values()) lowest = std::min(lowest, g);
    EXPECT_NEAR(lowest, bound, 1e-15);
    EXPECT_NEAR(bound, 0.0306, 1e-4);
}

TEST(ProcessDynamic, ShapingOfTheGain) {
    // Returns the factor the stage applied, the new gain over the one before. It therefore
    // includes smoothing, hold, floor and strength, unlike gd_dbg, which is taken before them.
    const auto run = [](const std::function<void(ProcessState&)>& set_up) {
        HandState h = dynamic_state();
        set_up(h.s);
        const NdArray<double> G0 = h.s.gains.Gtot;
        dynamic_noise_reduction(h.s.in, h.s.front, h.s.beam, h.s.gains);
        NdArray<double> gd(h.s.gains.Gtot.shape());
        for (std::size_t i = 0; i < gd.size(); ++i) gd[i] = h.s.gains.Gtot[i] / G0[i];
        return gd;
    };
    const auto plain = run([](ProcessState& s) { s.in.cfg.dyn_hang_frames = 0; });
    // A hold of one frame or a negative one must equal no hold at all.
    for (const std::int64_t hang : {-1, 1}) {
        const auto g = run([&](ProcessState& s) { s.in.cfg.dyn_hang_frames = hang; });
        for (std::size_t i = 0; i < g.size(); ++i) ASSERT_NEAR(g[i], plain[i], 1e-15) << hang;
    }
    // A hold never lowers the gain, and releases at most 1/H per frame before the time smoothing.
    const auto held = run([](ProcessState& s) { s.in.cfg.dyn_hang_frames = 4; });
    for (std::size_t i = 0; i < held.size(); ++i) ASSERT_GE(held[i], plain[i] - 1e-15);
    // Zero phase keeps a constant gain: a silent beam has the floor ξ everywhere.
    const auto constant = run([](ProcessState& s) {
        s.in.cfg.dyn_zero_phase = true;
        // The floor of -100 dB must lie below the gain of 0.0307 that a silent beam gets; a higher
        // floor would hide whether the zero-phase smoothing keeps that value.
        s.in.cfg.dyn_floor_db = -100.0;
        s.beam.Y = NdArray<cd>(s.beam.Y.shape());
    });
    const double xi_min = std::pow(10.0, -1.5);
    for (const double g : constant.values()) ASSERT_NEAR(g, xi_min / (1.0 + xi_min), 1e-15);
    // The floor, then the strength: 0.1^0.5 at most deep.
    const auto soft = run([](ProcessState& s) {
        s.in.cfg.dyn_post = 0.5;
        s.beam.Y = NdArray<cd>(s.beam.Y.shape());
    });
    // The order shows in the number: the gain 0.0307 is lifted to the floor 0.1 and then its root
    // is taken, giving 0.316. With the strength first it would be about 0.175, already above the
    // floor.
    for (const double g : soft.values()) ASSERT_NEAR(g, std::sqrt(0.1), 1e-15);
}

TEST(ProcessDynamic, OmLsaBlendAtItsMidpoint) {
    // Bin 3: a beam power of 1 against noise 1 in every frame but one, 10^0.6 times louder there:
    // γ = 1 in the reference, +6 dB in that cell.
    HandState h = dynamic_state();
    ProcessState& s = h.s;
    s.in.cfg.dyn_omlsa = true;
    // All smoothing and holding is switched off so that the single loud cell is not mixed with its
    // neighbours, and the floor of -200 dB is too low to touch the result.
    s.in.cfg.dyn_smooth_f = 1;
    s.in.cfg.dyn_hang_frames = 0;
    s.in.cfg.dyn_smooth_t = 0.0;
    s.in.cfg.dyn_floor_db = -200.0;
    CalFile cal = eq_only_record(17);
    // A stored κ of 1 makes the noise estimate equal to the blocked power. Otherwise κ would be
    // measured from the beam, and the loud cell would shift it.
    cal.kappa = NdArray<double>::full(Shape{17}, 1.0);
    s.in.options.cal = cal;
    for (std::size_t f = 0; f < s.front.F; ++f)
        for (std::size_t t = 0; t < s.front.T; ++t) {
            s.front.X.set(f, t, 0, 1.0);
            s.front.X.set(f, t, 1, -1.0);
        }
    (*s.gains.d_cal) = NdArray<cd>::full(Shape{s.front.F, 2}, 1.0);  // blocked power |1 - (-1)|²/2 = 2
    for (std::size_t f = 0; f < s.front.F; ++f)
        for (std::size_t t = 0; t < s.front.T; ++t) s.beam.Y(f, t) = std::sqrt(2.0);
    // Beam and noise both have the power 2 elsewhere, a ratio of 1. Here the power is 2 * 3.98 =
    // 7.96, which is 6 dB more.
    s.beam.Y(3, 20) = std::sqrt(2.0 * std::pow(10.0, 0.6));
    const NdArray<double> G0 = s.gains.Gtot;
    dynamic_noise_reduction(s.in, s.front, s.beam, s.gains);
    const double gd = (*s.gains.gd_dbg)(3, 20), gmin = std::pow(10.0, -25.0 / 20.0);
    // At a speech probability of one half the blend gd^p * gmin^(1-p) becomes the root of the
    // product, with gmin at -25 dB, about 0.056. The strength is 1, so no further power is
    // applied.
    EXPECT_NEAR(s.gains.Gtot(3, 20) / G0(3, 20), std::sqrt(gd * gmin), 1e-12);
}

// A running gain of 30 frames stays at 30, and a request for 45 ends at the beam's 40. gd_dbg
// covers the beam's 40 frames in both cases.
TEST(ProcessDynamic, RunningGainEndsAtTheCommonFrameCount) {
    for (const std::size_t frames : {std::size_t{30}, std::size_t{45}}) {
        HandState h = dynamic_state();
        h.s.gains.Gtot = first_frames(h.s.gains.Gtot, frames);
        dynamic_noise_reduction(h.s.in, h.s.front, h.s.beam, h.s.gains);
        EXPECT_EQ(h.s.gains.Gtot.dim(1), std::min<std::size_t>(frames, 40));
        EXPECT_EQ(h.s.gains.gd_dbg->dim(1), 40u);
    }
}

}  // namespace
}  // namespace tarkel::ubf
