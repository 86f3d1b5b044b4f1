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

NdArray<double> floored(NdArray<double> a) {
    for (double& v : a.values()) v = std::max(v, 1e-20);
    return a;
}

NdArray<double> post_gain(const ProcessState& s, const NdArray<double>& Nb) {
    const NdArray<double> floor = floor_profile(s.F, SR, s.cfg.nfft, s.cfg);
    return post_filter(s.Y, Nb, s.cfg, floor.values());
}

// ---- stationary noise reduction and post-filter

// ---- the default chain against numpy

// The spectrum of make_gain_chain_reference.py: three capsules hearing one talker 0, 1.5 and -2.25
// samples apart (nfft 32), each under noise of its own; the talker on in frames 0-59, 90-179 and
// 210-239.
NdArray<cd> chain_spectrum(std::size_t F, std::size_t T) {
    const double delays[] = {0.0, 1.5, -2.25};
    testing::SplitMix64 gen(20261227);
    NdArray<cd> X(Shape{F, T, 3});
    for (std::size_t t = 0; t < T; ++t) {
        const bool talking = t < 60 || (t >= 90 && t < 180) || t >= 210;
        for (std::size_t k = 0; k < F; ++k) {
            const double re = gen.signed_uniform(), im = gen.signed_uniform();
            const cd s = cd(re, im) * (talking ? 2.0 : 0.0);
            for (std::size_t m = 0; m < 3; ++m) {
                const double nr = gen.signed_uniform(), ni = gen.signed_uniform();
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
    const std::size_t F = a.dim(0), frames = (a.dim(1) + 7) / 8;
    double worst = 0.0, scale = 0.0;
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t j = 0; j < frames; ++j) {
            const std::size_t i = f * frames + j;
            cd w = complex ? cd(want.at(2 * i), want.at(2 * i + 1)) : cd(want.at(i));
            worst = std::max(worst, std::abs(cd(a(f, 8 * j)) - w));
            scale = std::max(scale, std::abs(w));
        }
    return worst / scale;
}

TEST(ProcessGain, DefaultChainMatchesNumpy) {
    const testing::FixtureCase c = testing::read_fixture("gain_chain_reference.txt").at(0);
    const std::size_t F = 17, T = 240;
    UBFConfig cfg;
    cfg.nfft = 32;
    cfg.hop = 16;
    cfg.cov_n_tc_s = 0.1;
    cfg.cov_x_tc_s = 0.05;
    cfg.noise_track_tc_s = 0.2;
    cfg.noise_tc_s = 0.02;
    const NdArray<double> capture(Shape{T * 16, 3});
    ProcessState s(capture, 8000, cfg, {.return_debug = true});
    s.X = chain_spectrum(F, T);
    s.F = F;
    s.T = T;
    s.M = 3;
    s.n = T * 16;
    s.ref = 0;
    const NdArray<double> power = beam_power(s.X.channel(0));
    s.p = speech_presence(power, noise_psd_min_stats(power, 8000.0, 16, 0.2, 0.02), cfg, 8000.0);
    beamform(s);
    const NdArray<double> Nb = s.Nb;
    noise_reduction(s);
    ASSERT_TRUE(s.G);
    // See the fixture's header for the tolerance.
    EXPECT_LT(relative_difference(s.p, c["p"]), 1e-7);
    EXPECT_LT(relative_difference(s.Y, c["Y"]), 1e-7);
    EXPECT_LT(relative_difference(Nb, c["Nb"]), 1e-7);
    EXPECT_LT(relative_difference(s.Nb, c["N"]), 1e-7);
    EXPECT_LT(relative_difference(*s.G, c["G"]), 1e-7);
}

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
        s.cfg.post_noise_from = c.from;
        s.cfg.calib_stat_nr = c.stat_nr;
        if (c.record) s.options.cal = eq_only_record(s.F);
        const NdArray<double> Nb0 = s.Nb;
        const NdArray<double> want_nb =
            c.minimum_statistics ? floored(noise_psd_min_stats(beam_power(s.Y), SR, s.cfg.hop, 1.5, 0.4)) : Nb0;
        noise_reduction(s);
        EXPECT_TRUE(same(s.Nb, want_nb));
        ASSERT_TRUE(s.G);
        EXPECT_TRUE(same(*s.G, post_gain(s, want_nb)));
        EXPECT_TRUE(same(s.Gtot, *s.G));
    }
}

TEST(ProcessGain, NullReferenceIsTheBlockedPowerScaledOverNoiseCells) {
    HandState h(17, 60);
    ProcessState& s = h.s;
    s.cfg.post_noise_from = "null";
    s.cfg.post_overest = 2.0;
    // Blocked power a quarter of the beam's own in noise cells, constant over frames so that its
    // smoothing keeps it; speech frames (p = 1) carry a loud beam that must not enter the scale.
    NdArray<double> Pnull(Shape{s.F, s.T});
    for (std::size_t f = 0; f < s.F; ++f) {
        const double level = 0.3 + 0.01 * static_cast<double>(f);
        for (std::size_t t = 0; t < s.T; ++t) {
            const bool speech = t % 3 == 0;
            s.p(f, t) = speech ? 1.0 : 0.0;
            s.Y(f, t) = speech ? cd(30.0, 0.0) : cd(std::sqrt(4.0 * level), 0.0);
            Pnull(f, t) = level;
        }
    }
    s.Pnull = Pnull;
    noise_reduction(s);
    for (std::size_t f = 0; f < s.F; ++f)
        for (std::size_t t = 0; t < s.T; ++t) EXPECT_NEAR(s.Nb(f, t), 2.0 * 4.0 * Pnull(f, t), 1e-12) << f << " " << t;
}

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
        s.cfg.post = false;
        s.cfg.calib_stat_nr = 1.0;
        s.cfg.nr_law = c.law;
        if (c.record) s.options.cal = eq_only_record(s.F);
        if (c.calib) s.calib = calibration_of(s);
        const NdArray<double> Nb0 = s.Nb;
        noise_reduction(s);
        EXPECT_FALSE(s.G);
        EXPECT_TRUE(same(s.Nb, Nb0));
        NdArray<double> want = NdArray<double>::full(s.Y.shape(), 1.0);
        if (c.wiener) {
            NdArray<double> g(s.Y.shape());
            for (std::size_t i = 0; i < g.size(); ++i) {
                const double xi = std::max(std::norm(s.Y[i]) / Nb0[i] - 1.0, 0.0);
                g[i] = xi / (1.0 + xi);
            }
            want = _smooth_t(_smooth_f(g, 3), 0.6);
            for (double& v : want.values()) v = std::max(v, std::pow(10.0, -12.0 / 20.0));
        }
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(s.Gtot[i], want[i], 1e-14) << i;
    }
    // "lsa" exactly selects the other law, which passes more than Wiener.
    HandState h(17, 60);
    h.s.cfg.post = false;
    h.s.cfg.calib_stat_nr = 1.0;
    h.s.cfg.calib_nr_floor_db = -300.0;
    h.s.options.cal = eq_only_record(h.s.F);
    HandState lsa = h;
    lsa.s.cfg.nr_law = "lsa";
    noise_reduction(h.s);
    noise_reduction(lsa.s);
    double wiener_sum = 0.0, lsa_sum = 0.0;
    for (std::size_t i = 0; i < h.s.Gtot.size(); ++i) {
        wiener_sum += h.s.Gtot[i];
        lsa_sum += lsa.s.Gtot[i];
    }
    EXPECT_GT(lsa_sum, wiener_sum);
    for (std::size_t i = 0; i < h.s.Gtot.size(); ++i) ASSERT_GE(lsa.s.Gtot[i], h.s.Gtot[i]) << i;
}

TEST(ProcessGain, StationaryGainOfZeroNoiseAndZeroSpectrumCells) {
    HandState h(17, 20);
    ProcessState& s = h.s;
    s.cfg.post = false;
    s.cfg.calib_stat_nr = 0.5;
    s.cfg.calib_nr_floor_db = -200.0;
    s.cfg.post_smooth_f_bins = 1;
    s.cfg.post_smooth_t = 0.0;
    s.options.cal = eq_only_record(s.F);
    s.Nb(3, 4) = 0.0;
    s.Y(5, 6) = 0.0;
    noise_reduction(s);
    EXPECT_NEAR(s.Gtot(3, 4), 1.0, 1e-12);
    EXPECT_EQ(s.Gtot(5, 6), 1e-5);  // the floor 1e-10 to the power 0.5
}

TEST(ProcessGain, ResidualTiltDeepensNoiseCellsAboveTheCorner) {
    // nfft 48 at 48 kHz: bin k at k kHz.
    const auto gains = [](double tilt_db, std::size_t p_frames, double p_value, double last_p) {
        HandState h(25, 12);
        ProcessState& s = h.s;
        s.cfg.residual_tilt_db = tilt_db;
        s.p = NdArray<double>::full(Shape{s.F, p_frames}, p_value);
        for (std::size_t f = 0; f < s.F; ++f) s.p(f, p_frames - 1) = last_p;
        noise_reduction(s);
        return *s.G;
    };
    const NdArray<double> plain = gains(0.0, 12, 0.0, 0.0);
    EXPECT_TRUE(same(gains(3.0, 12, 0.0, 0.0), plain));
    const NdArray<double> tilted = gains(-6.0, 12, 0.0, 0.0);
    for (const auto& [bin, db] :
         std::vector<std::pair<std::size_t, double>>{{0, 0.0}, {1, 0.0}, {2, -1.5}, {4, -3.0}, {16, -6.0}, {24, -6.0}})
        EXPECT_NEAR(20.0 * std::log10(tilted(bin, 5) / plain(bin, 5)), db, 1e-12) << bin;
    // Certain speech takes no tilt; a short p has its last frame repeated, a long one is cut.
    EXPECT_TRUE(same(gains(-6.0, 12, 1.0, 1.0), plain));
    const NdArray<double> short_p = gains(-6.0, 8, 0.0, 1.0);
    const NdArray<double> long_p = gains(-6.0, 15, 1.0, 0.0);
    for (std::size_t t = 0; t < 12; ++t) {
        EXPECT_EQ(short_p(16, t) == plain(16, t), t >= 7) << t;
        EXPECT_EQ(long_p(16, t), plain(16, t)) << t;
    }
}

// ---- neural stage, speech-protect floor, steering for the later stages

const fs::path FAKE_ENGINE = fs::path(TARKEL_TEST_BIN_DIR) / "tarkel_fake_engine";

class ProcessNeural : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "models");
        std::ofstream(dir_ / "models" / "mini_48k.bin") << "weights";
        ::setenv("FAKE_ENGINE_LOG", log_.c_str(), 1);
        ::setenv("FAKE_ENGINE_MODE", "gain", 1);
        settings_ = {FAKE_ENGINE, FAKE_ENGINE, dir_ / "models", dir_ / "cache", 30.0};
    }
    [[nodiscard]] std::size_t runs() const {
        std::ifstream in(log_);
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }
    // A 0.4 s take of two tones as the beam at the default transform, a running gain of 0.8.
    [[nodiscard]] HandState take(UBFConfig cfg) const {
        HandState h(513, 1, 1, cfg);
        ProcessState& s = h.s;
        s.n = 19200;
        std::vector<double> x(s.n);
        for (std::size_t i = 0; i < s.n; ++i) {
            const double t = static_cast<double>(i) / SR;
            x[i] = 0.1 * std::sin(2 * M_PI * 220 * t) + 0.05 * std::sin(2 * M_PI * 1330 * t);
        }
        s.Y = stft(NdArray<double>::vector(x), 1024, 512);
        s.T = s.Y.dim(1);
        s.Gtot = NdArray<double>::full(s.Y.shape(), 0.8);
        s.p = NdArray<double>::full(s.Y.shape(), 0.5);
        s.options.ai = settings_;
        return h;
    }
    [[nodiscard]] NdArray<double> beam(const ProcessState& s) const {
        NdArray<double> b = istft(s.Y, 1024, 512, s.n);
        for (double& v : b.values())
            if (!std::isfinite(v)) v = 0.0;
        return b;
    }

    tarkel::testing::TempDir folder_;
    fs::path dir_ = folder_.path(), log_ = dir_ / "engine.log";
    AiSettings settings_;
};

TEST_F(ProcessNeural, OffStartsNoEngine) {
    for (const double ai : {0.0, -1.0}) {
        UBFConfig cfg;
        cfg.ai = ai;
        HandState h = take(cfg);
        const NdArray<double> G0 = h.s.Gtot;
        neural_stage(h.s);
        EXPECT_TRUE(same(h.s.Gtot, G0));
        EXPECT_EQ(runs(), 0u);
    }
}

TEST_F(ProcessNeural, EngineGainsMultiplyTheRunningGain) {
    UBFConfig cfg;
    cfg.ai = 1.0;
    HandState h = take(cfg);
    neural_stage(h.s);
    ASSERT_EQ(runs(), 1u);
    const NdArray<double> b = beam(h.s);
    const NdArray<double> gain = ai_gain(b, run_dfn3(settings_, b, SR), 1024, 512, 3, std::pow(10.0, -30.0 / 20.0));
    EXPECT_EQ(runs(), 1u);  // the same beam: a cache hit
    ASSERT_EQ(h.s.Gtot.shape(), gain.shape());
    for (std::size_t i = 0; i < gain.size(); ++i) ASSERT_EQ(h.s.Gtot[i], 0.8 * gain[i]) << i;
    EXPECT_NEAR(h.s.Gtot(28, 10), 0.8 * 0.5, 1e-3);  // the fake engine halves its input (1330 Hz)

    cfg.ai_engine = "both";
    HandState both = take(cfg);
    neural_stage(both.s);
    EXPECT_EQ(runs(), 2u);  // the rnnoise engine ran, DFN3 came from the cache
    EXPECT_TRUE(same(both.s.Gtot, h.s.Gtot));
}

TEST_F(ProcessNeural, FramesEndAtTheSmallerCountAndNonFiniteSamplesReachTheEngineAsZero) {
    UBFConfig cfg;
    cfg.ai = 0.5;
    HandState h = take(cfg);
    ProcessState& s = h.s;
    const std::size_t T = s.Y.dim(1);
    // Three extra frames the resynthesis drops; a NaN and an infinity within the take.
    NdArray<cd> Y(Shape{s.F, T + 3});
    for (std::size_t f = 0; f < s.F; ++f)
        for (std::size_t t = 0; t < T; ++t) Y(f, t) = s.Y(f, t);
    Y(40, 10) = cd(std::numeric_limits<double>::quiet_NaN(), 0.0);
    Y(41, 20) = cd(std::numeric_limits<double>::infinity(), 0.0);
    s.Y = Y;
    s.Gtot = NdArray<double>::full(Y.shape(), 1.0);
    neural_stage(s);
    EXPECT_EQ(s.Gtot.dim(1), T);
    EXPECT_EQ(s.Y.dim(1), T);
    NdArray<double> zeroed = istft(Y, 1024, 512, s.n);
    std::size_t cleared = 0;
    for (double& v : zeroed.values())
        if (!std::isfinite(v)) {
            v = 0.0;
            ++cleared;
        }
    EXPECT_GT(cleared, 0u);
    (void)run_dfn3(settings_, zeroed, SR);
    EXPECT_EQ(runs(), 1u);  // the engine had seen exactly this signal
}

TEST_F(ProcessNeural, RefusalsBeforeAnyEngineRuns) {
    UBFConfig cfg;
    cfg.ai = 1.0;
    cfg.ai_engine = "x";
    HandState h = take(cfg);
    const NdArray<double> G0 = h.s.Gtot;
    expect_error([&] { neural_stage(h.s); }, "unknown neural engine \"x\": expected dfn3, rnnoise or both");
    cfg.ai_engine = "rnnoise";
    HandState missing = take(cfg);
    missing.s.options.ai = AiSettings{};
    try {
        neural_stage(missing.s);
        ADD_FAILURE() << "no error without engines";
    } catch (const AiEngineError& e) {
        EXPECT_STREQ(e.what(), "rnnoise engine not available: no TARKEL_RNN_EXE program is configured");
    }
    HandState slow = take(cfg);
    slow.s.sr = 44100;
    expect_error([&] { neural_stage(slow.s); }, "rnnoise_heavy build expects 48 kHz");
    EXPECT_EQ(runs(), 0u);
    EXPECT_TRUE(same(h.s.Gtot, G0));
}

TEST(ProcessGain, SpeechProtectFloor) {
    const double post_floor = std::pow(10.0, -18.0 / 20.0), top = std::pow(10.0, -8.0 / 20.0);
    HandState h(9, 6);
    ProcessState& s = h.s;
    s.cfg.speech_protect = true;
    neural_stage(s);
    speech_protect_floor(s);  // ones lie above both floors
    EXPECT_TRUE(same(s.Gtot, NdArray<double>::full(Shape{9, 6}, 1.0)));

    s.Gtot = NdArray<double>::full(Shape{9, 6}, 0.0);
    s.p = NdArray<double>::full(Shape{9, 4}, 0.5);
    for (std::size_t f = 0; f < 9; ++f) s.p(f, 3) = 1.0;  // repeated over frames 3 .. 5
    speech_protect_floor(s);
    for (std::size_t t = 0; t < 6; ++t) EXPECT_NEAR(s.Gtot(2, t), t >= 3 ? top : post_floor, 1e-15) << t;

    s.cfg.protect_p = 1.0;
    s.Gtot = NdArray<double>::full(Shape{9, 6}, 0.0);
    s.p = NdArray<double>::full(Shape{9, 9}, 1.0);
    speech_protect_floor(s);
    for (const double g : s.Gtot.values()) EXPECT_NEAR(g, post_floor, 1e-15);
}

TEST(ProcessGain, SteeringForTheLaterStages) {
    HandState h(9, 6, 2);
    ProcessState& s = h.s;
    s.calib = calibration_of(s);
    steering_for_later(s);
    ASSERT_TRUE(s.d_cal);
    EXPECT_TRUE(same(*s.d_cal, s.calib->d));
    CalFile cal = eq_only_record(9);
    cal.d = NdArray<cd>::full(Shape{9, 2}, cd(0.5, 0.5));
    s.options.cal = cal;
    steering_for_later(s);
    EXPECT_TRUE(same(*s.d_cal, *cal.d));
    s.options.cal.reset();
    s.stream_done = true;
    steering_for_later(s);
    EXPECT_FALSE(s.d_cal);
}

// ---- dynamic noise reduction

// A two-channel hand state with a steering of its own and a varying running gain.
HandState dynamic_state(std::size_t T = 40) {
    HandState h(17, T, 2);
    ProcessState& s = h.s;
    s.cfg.dyn_post = 1.0;
    s.d_cal = calibration_of(s)->d;
    for (std::size_t i = 0; i < s.Gtot.size(); ++i) s.Gtot[i] = 0.5 + 0.4 * std::cos(0.3 * static_cast<double>(i));
    return h;
}

// κ over the given frames, by the definition.
std::vector<double> kappa_over(const ProcessState& s, const std::vector<std::size_t>& frames) {
    std::vector<double> kappa(s.F);
    for (std::size_t f = 0; f < s.F; ++f) {
        double py = 0.0, pn = 0.0;
        for (const std::size_t t : frames) {
            py += std::norm(s.Y(f, t));
            pn += (*s.Pnull)(f, t);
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
        s.cfg.dyn_post = c.strength;
        if (!c.steering) s.d_cal.reset();
        s.M = c.M;
        s.stream_done = c.streamed;
        s.gate_thr_out = std::vector<double>{1.0};
        s.agc_gain_out = 2.0;
        const NdArray<double> G0 = s.Gtot;
        dynamic_noise_reduction(s);
        EXPECT_TRUE(same(s.Gtot, G0));
        EXPECT_FALSE(s.kappa_out || s.Ndyn_dbg || s.gd_dbg || s.gate_thr_out || s.agc_gain_out);
    }
}

TEST(ProcessDynamic, KappaPrecedence) {
    const auto kappa = [](const std::function<void(ProcessState&)>& set_up) {
        HandState h = dynamic_state();
        set_up(h.s);
        dynamic_noise_reduction(h.s);
        return std::pair{*h.s.kappa_out, kappa_over(h.s, frame_range(0, h.s.T))};
    };
    const auto near = [](const NdArray<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t f = 0; f < want.size(); ++f) EXPECT_NEAR(got(f), want[f], 1e-12 * std::abs(want[f])) << f;
    };
    // Stored wins over every frame list; one stored value serves every bin.
    for (const std::size_t values : {std::size_t{17}, std::size_t{1}}) {
        const auto [got, all] = kappa([&](ProcessState& s) {
            CalFile cal = eq_only_record(17);
            cal.kappa = NdArray<double>::full(Shape{values}, 3.5);
            s.options.cal = cal;
            s.options.spans = Spans{};
            s.options.spans->set("noise", {0.0, 10.0});
        });
        near(got, std::vector<double>(17, 3.5));
    }
    // Noise frames of the calibration: 10 given, one at T dropped, 9 remain and count.
    {
        std::vector<std::size_t> frames;
        const auto [got, all] = kappa([&](ProcessState& s) {
            s.calib = calibration_of(s);
            s.calib->noise_frames = FrameIndices{1, 3, 5, 7, 9, 11, 13, 15, 17, 40};
            frames = {1, 3, 5, 7, 9, 11, 13, 15, 17};
        });
        HandState h = dynamic_state();
        h.s.calib = calibration_of(h.s);
        h.s.calib->noise_frames = FrameIndices{1, 3, 5, 7, 9, 11, 13, 15, 17, 40};
        dynamic_noise_reduction(h.s);
        near(got, kappa_over(h.s, frames));
    }
    // 8 remaining calibration frames, or a noise span of 8 frames, mean all frames.
    for (const bool span : {false, true}) {
        const auto [got, all] = kappa([&](ProcessState& s) {
            s.calib = calibration_of(s);
            s.calib->noise_frames = FrameIndices{1, 3, 5, 7, 9, 11, 13, 15, 40};
            if (span) {
                s.calib->noise_frames->push_back(19);
                s.options.spans = Spans{};
                // Frames 1 .. 8 (hop 16 samples) inside the 0.3 s guards.
                s.options.spans->set("noise", {-0.3 + 1.5 / 3000.0, 0.3 + 9.5 / 3000.0});
            }
        });
        near(got, all);
    }
    HandState bad = dynamic_state();
    CalFile cal = eq_only_record(17);
    cal.kappa = NdArray<double>::full(Shape{7}, 1.0);
    bad.s.options.cal = cal;
    expect_error([&] { dynamic_noise_reduction(bad.s); }, "stored kappa has 7 values, expected 17 or 1");
}

TEST(ProcessDynamic, GainLawCells) {
    HandState h = dynamic_state();
    ProcessState& s = h.s;
    s.X = NdArray<cd>(s.X.shape());  // no blocked power at all
    s.Y(4, 7) = cd(std::numeric_limits<double>::quiet_NaN(), 0.0);
    dynamic_noise_reduction(s);
    for (std::size_t f = 0; f < s.F; ++f) {
        if (f == 4) continue;
        double py = 0.0;
        for (std::size_t t = 0; t < s.T; ++t) py += std::norm(s.Y(f, t));
        const double want = py / static_cast<double>(s.T) * 1e20;
        EXPECT_NEAR((*s.kappa_out)(f), want, 1e-13 * want) << f;
    }
    EXPECT_EQ((*s.gd_dbg)(4, 7), 1.0);
    for (std::size_t f = 0; f < s.F; ++f)
        if (f != 4) {
            EXPECT_EQ((*s.Ndyn_dbg)(f, 5), 0.0);
        }

    // dd_alpha 0 holds the a-priori SNR at its floor: the unshaped Wiener gain stays above 0.0306.
    HandState noisy = dynamic_state();
    for (std::size_t f = 0; f < noisy.s.F; ++f)
        for (std::size_t t = 0; t < noisy.s.T; ++t) noisy.s.Y(f, t) = t % 2 ? 1e-6 : 1.0;
    dynamic_noise_reduction(noisy.s);
    const double xi_min = std::pow(10.0, -1.5), bound = xi_min / (1.0 + xi_min);
    double lowest = 1.0;
    for (const double g : noisy.s.gd_dbg->values()) lowest = std::min(lowest, g);
    EXPECT_NEAR(lowest, bound, 1e-15);
    EXPECT_NEAR(bound, 0.0306, 1e-4);
}

TEST(ProcessDynamic, ShapingOfTheGain) {
    const auto run = [](const std::function<void(ProcessState&)>& set_up) {
        HandState h = dynamic_state();
        set_up(h.s);
        const NdArray<double> G0 = h.s.Gtot;
        dynamic_noise_reduction(h.s);
        NdArray<double> gd(h.s.Gtot.shape());
        for (std::size_t i = 0; i < gd.size(); ++i) gd[i] = h.s.Gtot[i] / G0[i];
        return gd;
    };
    const auto plain = run([](ProcessState& s) { s.cfg.dyn_hang_frames = 0; });
    for (const std::int64_t hang : {-1, 1}) {
        const auto g = run([&](ProcessState& s) { s.cfg.dyn_hang_frames = hang; });
        for (std::size_t i = 0; i < g.size(); ++i) ASSERT_NEAR(g[i], plain[i], 1e-15) << hang;
    }
    // A hold never lowers the gain, and releases at most 1/H per frame before the time smoothing.
    const auto held = run([](ProcessState& s) { s.cfg.dyn_hang_frames = 4; });
    for (std::size_t i = 0; i < held.size(); ++i) ASSERT_GE(held[i], plain[i] - 1e-15);
    // Zero phase keeps a constant gain: a silent beam has the floor ξ everywhere.
    const auto constant = run([](ProcessState& s) {
        s.cfg.dyn_zero_phase = true;
        s.cfg.dyn_floor_db = -100.0;
        s.Y = NdArray<cd>(s.Y.shape());
    });
    const double xi_min = std::pow(10.0, -1.5);
    for (const double g : constant.values()) ASSERT_NEAR(g, xi_min / (1.0 + xi_min), 1e-15);
    // The floor, then the strength: 0.1^0.5 at most deep.
    const auto soft = run([](ProcessState& s) {
        s.cfg.dyn_post = 0.5;
        s.Y = NdArray<cd>(s.Y.shape());
    });
    for (const double g : soft.values()) ASSERT_NEAR(g, std::sqrt(0.1), 1e-15);
}

TEST(ProcessDynamic, OmLsaBlendAtItsMidpoint) {
    // Bin 3: a beam power of 1 against noise 1 in every frame but one, 10^0.6 times louder there:
    // γ = 1 in the reference, +6 dB in that cell.
    HandState h = dynamic_state();
    ProcessState& s = h.s;
    s.cfg.dyn_omlsa = true;
    s.cfg.dyn_smooth_f = 1;
    s.cfg.dyn_hang_frames = 0;
    s.cfg.dyn_smooth_t = 0.0;
    s.cfg.dyn_floor_db = -200.0;
    CalFile cal = eq_only_record(17);
    cal.kappa = NdArray<double>::full(Shape{17}, 1.0);
    s.options.cal = cal;
    for (std::size_t f = 0; f < s.F; ++f)
        for (std::size_t t = 0; t < s.T; ++t) {
            s.X.set(f, t, 0, 1.0);
            s.X.set(f, t, 1, -1.0);
        }
    (*s.d_cal) = NdArray<cd>::full(Shape{s.F, 2}, 1.0);  // blocked power |1 - (-1)|²/2 = 2
    for (std::size_t f = 0; f < s.F; ++f)
        for (std::size_t t = 0; t < s.T; ++t) s.Y(f, t) = std::sqrt(2.0);
    s.Y(3, 20) = std::sqrt(2.0 * std::pow(10.0, 0.6));
    const NdArray<double> G0 = s.Gtot;
    dynamic_noise_reduction(s);
    const double gd = (*s.gd_dbg)(3, 20), gmin = std::pow(10.0, -25.0 / 20.0);
    EXPECT_NEAR(s.Gtot(3, 20) / G0(3, 20), std::sqrt(gd * gmin), 1e-12);
}

TEST(ProcessDynamic, RunningGainEndsAtTheCommonFrameCount) {
    for (const std::size_t frames : {std::size_t{30}, std::size_t{45}}) {
        HandState h = dynamic_state();
        h.s.Gtot = first_frames(h.s.Gtot, frames);
        dynamic_noise_reduction(h.s);
        EXPECT_EQ(h.s.Gtot.dim(1), std::min<std::size_t>(frames, 40));
        EXPECT_EQ(h.s.gd_dbg->dim(1), 40u);
    }
}

}  // namespace
}  // namespace tarkel::ubf
