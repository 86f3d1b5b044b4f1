#include "dod_calibrator/ubf/stream/lf_burst.h"
#include "dod_calibrator/ubf/stream/noise_guard.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"
#include "dod_calibrator/ubf/stream/wind.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_error;
using testing::plain_calibration;
using testing::shared;

std::vector<std::size_t> range(std::size_t first, std::size_t last) {
    std::vector<std::size_t> v;
    for (std::size_t b = first; b <= last; ++b) v.push_back(b);
    return v;
}

foundation::Object wind_meta(std::size_t M) {
    foundation::Object meta;
    meta.set("omni_ch", foundation::Value(static_cast<std::int64_t>(M - 1)));
    meta.set("wind_lf_ref", foundation::Value(-100.0));
    return meta;
}

TEST(WindSetup, BandsCoefficientsAndTheHeavyWindSwitch) {
    const UBFConfig cfg;
    const foundation::Object meta = wind_meta(2);
    struct Case {
        std::int64_t nfft;
        double sr;
        std::vector<std::size_t> lf, mid;
    };
    for (const Case& c :
         {Case{1024, 48000.0, range(1, 3), range(11, 42)}, Case{960, 48000.0, range(1, 2), range(11, 39)},
          Case{512, 16000.0, range(1, 4), range(17, 63)}, Case{256, 48000.0, {}, range(3, 10)}}) {
        const WindSetup s = wind_setup(cfg, meta, 2, c.nfft, 512, c.sr);
        EXPECT_EQ(s._lf_band, c.lf) << c.nfft;
        EXPECT_EQ(s._mid_band, c.mid) << c.nfft;
    }
    const WindSetup s = wind_setup(cfg, meta, 2, 1024, 512, 48000.0);
    EXPECT_EQ(s._wind_lo, range(1, 6));
    EXPECT_NEAR(s._a_env_up, 0.898825, 1e-6);
    EXPECT_NEAR(s._a_env_dn, 0.996450, 1e-6);
    EXPECT_NEAR(s._a_heavy, 0.965069, 1e-6);
    EXPECT_NEAR(s._a_calm, 0.998933, 1e-6);
    EXPECT_TRUE(s._wind_on);

    struct Switch {
        bool heavy_stream;
        std::optional<double> threshold;
        std::size_t M;
        bool with_ref, heavy_on;
    };
    for (const Switch& c : {Switch{false, 53.0, 2, true, false}, Switch{true, 0.0, 2, true, true},
                            Switch{true, std::nullopt, 2, true, false}, Switch{true, 53.0, 1, true, false},
                            Switch{true, 53.0, 2, false, false}}) {
        UBFConfig on;
        on.wind_heavy_stream = c.heavy_stream;
        on.wind_switch_lfmid_db = c.threshold;
        foundation::Object m = wind_meta(c.M);
        if (!c.with_ref) m.set("wind_lf_ref", foundation::Value());
        EXPECT_EQ(wind_setup(on, m, c.M, 1024, 512, 48000.0)._heavy_on, c.heavy_on);
    }
}

// One frame of F bins where every capsule carries `lf` in the wind band (per capsule), `mid` in
// 500-2000 Hz and 1 elsewhere.
std::vector<cd> frame(std::size_t F, std::size_t M, const std::vector<cd>& lf, cd mid = cd(1.0, 0.0)) {
    std::vector<cd> X(F * M, cd(1.0, 0.0));
    for (std::size_t b = 1; b <= 6; ++b)
        for (std::size_t m = 0; m < M; ++m) X[b * M + m] = lf[m];
    for (std::size_t b = 11; b <= 42; ++b)
        for (std::size_t m = 0; m < M; ++m) X[b * M + m] = mid;
    return X;
}

struct WindRun {
    WindFallback wind;
    std::vector<cd> Y;
    std::vector<double> Py;
    void hop(const std::vector<cd>& X, const UBFConfig& cfg) {
        std::fill(Y.begin(), Y.end(), cd(0.5, 0.0));
        std::fill(Py.begin(), Py.end(), 0.25);
        wind.run(X, Y, Py, cfg, [] { return 0.0; });
    }
};

WindRun wind_run(const UBFConfig& cfg, const foundation::Object& meta, std::size_t M) {
    WindRun r{WindFallback(wind_setup(cfg, meta, M, 1024, 512, 48000.0), M), std::vector<cd>(513),
              std::vector<double>(513)};
    r.wind.reset(cfg, meta);
    return r;
}

TEST(WindFallback, ScoreRisesWithIncoherentWindAndTheMixFollowsIt) {
    const std::size_t M = 2;
    UBFConfig cfg;
    const foundation::Object meta = wind_meta(M);
    // The same signal at both capsules: no incoherence, no score, the beam kept.
    WindRun same = wind_run(cfg, meta, M);
    for (int i = 0; i < 50; ++i) same.hop(frame(513, M, {cd(100.0), cd(100.0)}), cfg);
    EXPECT_EQ(same.wind.wind_acc(), 0.0);
    EXPECT_EQ(same.Y[3], cd(0.5, 0.0));

    // Opposite signals: incoherence 1, far above the calm level: score 1 every frame.
    for (const double cutoff : {500.0, 0.0}) {
        UBFConfig c = cfg;
        c.wind_cutoff_hz = cutoff;
        WindRun r = wind_run(c, meta, M);
        const std::vector<cd> X = frame(513, M, {cd(100.0), cd(-100.0)});
        const double a = r.wind.setup()._wind_a;
        for (int n = 1; n <= 60; ++n) {
            r.hop(X, c);
            const double acc = 1.0 - std::pow(a, n);
            ASSERT_NEAR(r.wind.wind_acc(), acc, 1e-12);
            const double mix = std::clamp((acc - 0.42) / 0.38, 0.0, 1.0);
            // The omni capsule (the last) is the fallback; bin 3 lies below the cutoff, bin 100 above.
            EXPECT_NEAR(std::abs(r.Y[3] - ((1.0 - mix) * 0.5 + mix * X[3 * M + 1])), 0.0, 1e-9) << n;
            const cd high = cutoff > 0.0 ? cd(0.5, 0.0) : (1.0 - mix) * 0.5 + mix * X[100 * M + 1];
            EXPECT_NEAR(std::abs(r.Y[100] - high), 0.0, 1e-9) << n;
            EXPECT_NEAR(r.Py[100], std::norm(r.Y[100]), 1e-12);
            EXPECT_EQ(r.wind.holds_learning(c), acc > 0.42);
        }
        // Exactly at the onset the live learning runs; just below it, it is held.
        c.wind_onset = r.wind.wind_acc();
        EXPECT_FALSE(r.wind.holds_learning(c));
        c.wind_onset = std::nextafter(r.wind.wind_acc(), 0.0);
        EXPECT_TRUE(r.wind.holds_learning(c));
    }
}

TEST(WindFallback, HeavyWindTurnsOnAndOffWithItsHysteresis) {
    const std::size_t M = 2;
    UBFConfig cfg;
    cfg.wind_heavy_stream = true;
    WindRun r = wind_run(cfg, wind_meta(M), M);
    ASSERT_TRUE(r.wind.setup()._heavy_on);
    // 60 dB from the low band over the mid band, with wind scored: on once the score passes 0.42.
    const cd mid(0.1, 0.0);
    const std::vector<cd> windy = frame(513, M, {cd(100.0), cd(-100.0)}, mid);
    bool was_on = false;
    for (int n = 0; n < 40; ++n) {
        r.hop(windy, cfg);
        EXPECT_EQ(r.wind.heavy_state(), r.wind.wind_acc() > 0.42) << n;
        was_on = r.wind.heavy_state();
    }
    ASSERT_TRUE(was_on);
    EXPECT_GT(r.wind.h_bypass(), 0.0);
    // The low band falls to the mid band's level: the envelope glides down and the state holds
    // while it stays above 50 dB.
    const std::vector<cd> calm = frame(513, M, {cd(0.1), cd(-0.1)}, mid);
    for (int n = 0; n < 400 && r.wind.heavy_state(); ++n) {
        r.hop(calm, cfg);
        if (r.wind.heavy_state()) {
            EXPECT_GT(*r.wind.lfmid_env(), 50.0);
        }
    }
    EXPECT_FALSE(r.wind.heavy_state());
    EXPECT_LE(*r.wind.lfmid_env(), 50.0);
    EXPECT_GT(r.wind.wind_acc(), 0.336);  // the envelope, not the score, turned it off
}

TEST(WindFallback, PerCapsuleCalmLevelsPickTheLeastWindyCapsule) {
    const std::size_t M = 3;
    UBFConfig cfg;
    struct Case {
        std::vector<double> calm;
        std::optional<std::vector<double>> gains;
        std::int64_t pick;
        double gain;
    };
    for (const Case& c :
         {Case{{0.0, 10.0, 0.0}, std::nullopt, 1, 1.0}, Case{{0.0, 0.0, 0.0}, std::vector{2.0, 3.0, 4.0}, 0, 2.0},
          Case{{0.0, 0.0, 10.0}, std::vector{2.0, 3.0, 4.0}, 2, 4.0}}) {
        foundation::Object meta = wind_meta(M);
        foundation::Value::Array calm(c.calm.begin(), c.calm.end());
        meta.set("wind_lf_ref_ch", foundation::Value(calm));
        if (c.gains)
            meta.set("wind_gain_ch", foundation::Value(foundation::Value::Array(c.gains->begin(), c.gains->end())));
        WindRun r = wind_run(cfg, meta, M);
        // 40, 40 and 46 dB in the wind band: the excess over each calm level decides, ties to the lowest.
        const std::vector<cd> X = frame(513, M, {cd(100.0), cd(-100.0), cd(200.0)});
        for (int n = 0; n < 40; ++n) r.hop(X, cfg);
        ASSERT_EQ(r.wind.wind_pick(), c.pick);
        const double mix = std::clamp((r.wind.wind_acc() - 0.42) / 0.38, 0.0, 1.0);
        const auto pick = static_cast<std::size_t>(c.pick);
        EXPECT_NEAR(std::abs(r.Y[3] - ((1.0 - mix) * 0.5 + mix * X[3 * M + pick] * c.gain)), 0.0, 1e-9);
    }
    // The calm levels are the stream's own copy: a reset brings back the calibration's.
    foundation::Object meta = wind_meta(M);
    meta.set("wind_lf_ref_ch", foundation::Value(foundation::Value::Array{40, 41.5, 42}));
    cfg.wind_live_ref = true;
    WindRun r = wind_run(cfg, meta, M);
    r.hop(frame(513, M, {cd(1.0), cd(1.0), cd(1.0)}), cfg);
    EXPECT_NE((*r.wind.calm_lf_ch())[0], 40.0);
    EXPECT_EQ(meta.find("wind_lf_ref_ch")->as_array()[0].as_int(), 40);
    r.wind.reset(cfg, meta);
    EXPECT_EQ(std::vector<double>(r.wind.calm_lf_ch()->begin(), r.wind.calm_lf_ch()->end()),
              (std::vector<double>{40.0, 41.5, 42.0}));
}

TEST(WindFallback, LiveCalmLevelsAndTheLevelAnchorShift) {
    const std::size_t M = 2;
    foundation::Object meta = wind_meta(M);
    meta.set("wind_lf_ref", foundation::Value(30.0));
    meta.set("wind_lf_ref_ch", foundation::Value(foundation::Value::Array{30.0, 30.0}));
    const std::vector<cd> windy = frame(513, M, {cd(100.0), cd(-100.0)});  // 40 dB, incoherent
    const std::vector<cd> calm = frame(513, M, {cd(100.0), cd(100.0)});    // 40 dB, coherent
    for (const bool level_free : {false, true}) {
        UBFConfig cfg;
        cfg.wind_live_ref = true;
        cfg.level_free = level_free;
        WindRun r = wind_run(cfg, meta, M);
        int anchors = 0;
        const auto hop = [&](const std::vector<cd>& X) {
            std::fill(r.Y.begin(), r.Y.end(), cd(0.5, 0.0));
            r.wind.run(X, r.Y, r.Py, cfg, [&anchors] {
                ++anchors;
                return 25.0;
            });
        };
        // The calibration's 30 dB, shifted by the anchor's 25 dB while it is still the calibration's.
        hop(windy);
        const double a = r.wind.setup()._wind_a;
        EXPECT_NEAR(r.wind.wind_acc(), level_free ? 0.0 : (1.0 - a) * 10.0 / 12.0, 1e-12);
        EXPECT_EQ(anchors, level_free ? 1 : 0);
        // A calm coherent frame is learnt slowly; with level_free the first one is taken over at
        // once, and the shift ends.
        hop(calm);
        const double ac = r.wind.setup()._a_calm, want = level_free ? 40.0 : ac * 30.0 + (1.0 - ac) * 40.0;
        EXPECT_NEAR(*r.wind.calm_lf(), want, 1e-12);
        EXPECT_NEAR((*r.wind.calm_lf_ch())[1], want, 1e-12);
        EXPECT_FALSE(r.wind.calm_fresh());
        const int before = anchors;
        hop(windy);
        EXPECT_EQ(anchors, before);
    }
}

TEST(NoiseGuard, OffFirstFrameBoundsAndTheReferenceBin) {
    const std::size_t F = 4, M = 3, ref = 1;
    testing::SplitMix64 gen(5);
    const auto values = [&gen](std::size_t n) {
        std::vector<cd> v(n);
        for (cd& x : v) x = cd(gen.signed_uniform(), gen.signed_uniform());
        return v;
    };
    const std::vector<cd> w = values(F * M), X = values(F * M);
    std::vector<cd> wc(F * M);
    for (std::size_t i = 0; i < F * M; ++i) wc[i] = std::conj(w[i]);
    UBFConfig cfg;
    NoiseGuard guard(F, M, ref, 512, 48000.0);
    guard.reset(cfg);
    EXPECT_EQ(guard.run(X, w, wc, std::nullopt, true, cfg).data(), wc.data());
    EXPECT_FALSE(guard.phi());

    cfg.noise_guard = true;
    const std::span<const cd> out = guard.run(X, w, wc, std::nullopt, false, cfg);
    for (std::size_t b = 0; b < F; ++b)
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t j = 0; j < M; ++j)
                EXPECT_EQ((*guard.phi())[(b * M + i) * M + j], X[b * M + i] * std::conj(X[b * M + j]));
    // The step minimises the frame's own noise power over [0, bound]: never above the weights in force.
    std::vector<cd> d(F * M, cd(1.0, 0.0));
    d[0 * M + ref] = cd(0.0, 1e-13);  // too small a steering entry: the divisor 1 is used
    d[2 * M + ref] = cd(0.5, 0.5);
    for (std::size_t b = 0; b < F; ++b) {
        cd guarded{}, plain{};
        for (std::size_t m = 0; m < M; ++m) {
            guarded += out[b * M + m] * X[b * M + m];
            plain += wc[b * M + m] * X[b * M + m];
        }
        EXPECT_LE(std::norm(guarded), std::norm(plain) * (1.0 + 1e-12)) << b;
        EXPECT_LE(guard.step()[b], 1.0);
    }

    // The bound 0 keeps the weights in force.
    cfg.noise_guard_max = 0.0;
    const std::span<const cd> held = guard.run(X, w, wc, std::nullopt, true, cfg);
    for (std::size_t i = 0; i < F * M; ++i) EXPECT_EQ(held[i], wc[i]);

    // Noise that the reference capsule does not hear, under weights that leave the reference out:
    // the step goes all the way to 1 and the beam is the reference over its steering entry.
    // Noise at the reference alone under a small reference weight: moving toward the reference
    // adds noise, the numerator is negative and the step 0.
    std::vector<cd> X_others(F * M, cd(1.0, 0.0)), X_ref(F * M, cd{});
    std::vector<cd> w_out(F * M, cd(0.3, 0.1)), w_on(F * M, cd{});
    for (std::size_t b = 0; b < F; ++b) {
        X_others[b * M + ref] = cd{};
        X_ref[b * M + ref] = cd(1.0, 0.0);
        w_out[b * M + ref] = cd{};
        w_on[b * M + ref] = cd(0.5, 0.0);
    }
    cfg.noise_guard_max = 1.0;
    for (const auto& [Xr, weights, step] : {std::tuple{X_others, w_out, 1.0}, std::tuple{X_ref, w_on, 0.0}}) {
        std::vector<cd> conj_w(F * M);
        for (std::size_t i = 0; i < F * M; ++i) conj_w[i] = std::conj(weights[i]);
        NoiseGuard r(F, M, ref, 512, 48000.0);
        r.reset(cfg);
        const std::optional<std::span<const cd>> steer =
            step == 1.0 ? std::optional<std::span<const cd>>(d) : std::nullopt;
        const std::span<const cd> gw = r.run(Xr, weights, conj_w, steer, true, cfg);
        for (std::size_t b = 0; b < F; ++b) {
            EXPECT_NEAR(r.step()[b], step, 1e-12) << b;
            if (step == 1.0) {
                const cd s = b == 0 ? cd(1.0, 0.0) : d[b * M + ref];
                cd y{};
                for (std::size_t m = 0; m < M; ++m) y += gw[b * M + m] * X[b * M + m];
                EXPECT_NEAR(std::abs(y - X[b * M + ref] / s), 0.0, 1e-12) << b;
            }
        }
    }
}

TEST(LfBurst, RecordExcessRanksAndTheFade) {
    UBFConfig cfg;
    cfg.lf_burst = true;
    EXPECT_FALSE(lf_burst_setup(cfg, 1, 1024, 512, 48000.0));
    const LfBurstSetup s = *lf_burst_setup(cfg, 2, 1024, 512, 48000.0);
    EXPECT_EQ(s.k, 12u);
    EXPECT_EQ(s.bands, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {3, 5}, {5, 8}, {8, 12}}));
    const std::vector<double> w = {1, 1, 1, 1, 1, 1, 0.875, 0.6875, 0.5, 0.3125, 0.125, 0};
    for (std::size_t b = 0; b < 12; ++b) EXPECT_NEAR(s.w[b], w[b], 1e-12) << b;
    UBFConfig odd = cfg;
    odd.lf_burst_hz = {-100.0, 200.0};
    const LfBurstSetup o = *lf_burst_setup(odd, 2, 1024, 512, 48000.0);
    EXPECT_EQ(o.k, 6u);
    EXPECT_EQ(o.bands, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {3, 6}}));
    EXPECT_EQ(o.w[0], 1.0);
    EXPECT_NEAR(o.w[1], 0.510417, 1e-6);

    UBFConfig low = cfg;
    low.lf_burst_hz = {50.0, 80.0};
    expect_error([&] { (void)lf_burst_setup(low, 2, 1024, 512, 48000.0); },
                 "lf_burst_hz upper corner 80.0 Hz must be above 100 Hz");
    UBFConfig flat = cfg;
    flat.lf_burst_db = {6.0, 6.0};
    expect_error([&] { (void)lf_burst_setup(flat, 2, 1024, 512, 48000.0); },
                 "lf_burst_db bounds must differ (6.0, 6.0)");

    // Beam and reference (capsule 0) with chosen band ratios: X holds the reference, Y the beam.
    const std::size_t F = 513, M = 2;
    const auto drive = [&](LfBurst& lb, const std::vector<double>& band_db, std::vector<double>& Py) {
        std::vector<cd> X(F * M, cd(1.0, 0.0)), Y(F, cd(1.0, 0.0));
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t b = s.bands[j].first; b < s.bands[j].second; ++b) Y[b] = std::pow(10.0, band_db[j] / 20.0);
        std::fill(Py.begin(), Py.end(), 7.0);
        lb.run(X, Y, Py, std::nullopt, cfg);
    };
    std::vector<double> Py(F);
    struct Case {
        std::vector<double> band_db;
        double fade;
    };
    for (const Case& c :
         {Case{{0, 0, 0, 0}, 0.0}, Case{{10, 0, 0, 0}, 0.0}, Case{{6, 0, 6, 0}, 1.0}, Case{{4, 4, 0, 0}, 0.5}}) {
        LfBurst lb(s, F, M, 0);
        lb.reset();
        drive(lb, c.band_db, Py);
        EXPECT_NEAR(lb.fade(), c.fade, 1e-12);
        EXPECT_EQ(lb.out().has_value(), c.fade > 0.0);
        for (std::size_t b = 12; b < F; ++b) ASSERT_EQ(Py[b], 7.0) << b;  // bins from k on untouched
        if (c.fade == 1.0) {
            for (std::size_t b = 0; b < 12; ++b) EXPECT_EQ(lb.out()->wf[b], w[b]);
            EXPECT_EQ(Py[11], std::pow(10.0, 0.0));  // weight 0 keeps the beam's power
            EXPECT_NEAR(Py[0], 1.0, 1e-12);          // full fade: the reference's power
        }
    }
    // The fade releases by _lb_rel per frame on equal powers, until the largest weight is 0.001.
    LfBurst lb(s, F, M, 0);
    lb.reset();
    drive(lb, {6, 6, 6, 6}, Py);
    ASSERT_EQ(lb.fade(), 1.0);
    double fade = 1.0;
    for (int n = 0; n < 200 && lb.out(); ++n) {
        drive(lb, {0, 0, 0, 0}, Py);
        // The smoothed excess halves each frame, so the target is followed, not zero, at first.
        EXPECT_LE(lb.fade(), fade);
        fade = lb.fade();
        EXPECT_EQ(lb.out().has_value(), fade > 0.001);
    }
    EXPECT_FALSE(lb.out());
    EXPECT_EQ(lb.lb_trace().size(), lb.lb_ex_size());
    lb.reset();
    EXPECT_EQ(lb.lb_trace().size(), 0u);
}

TEST(LfBurst, StreamRefusesSettingsLeavingNoSecondBand) {
    auto cfg = std::make_shared<UBFConfig>();
    cfg->lf_burst = true;
    const auto cal = shared(plain_calibration(2, 1024, 512));
    UBFStream stream(cal, cfg);
    cfg->lf_burst_db = {6.0, 6.0};
    expect_error([&] { (void)stream.process(testing::noise_block(10, 2, 1)); },
                 "lf_burst_db bounds must differ (6.0, 6.0)");
    cfg->lf_burst_db = {2.0, 6.0};
    cfg->lf_burst_hz = {50.0, 80.0};
    expect_error([&] { UBFStream built(cal, cfg); }, "lf_burst_hz upper corner 80.0 Hz must be above 100 Hz");
}

}  // namespace
}  // namespace tarkel::ubf
