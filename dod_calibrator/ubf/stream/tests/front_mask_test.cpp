/*
 * Checks the front mask, which turns the phase agreement between an omni capsule and one or more
 * gradient capsules into a gain per bin: near 1 for sound from the talker's side, down to a floor
 * for sound from behind. The setup tests compare band edges, coefficients, chosen channels and
 * error texts. The run tests go through FrontScene, which builds a synthetic hop, runs the mask on
 * gains of 1 and returns them. State carries over between the hops of one scene, so a test that
 * needs a first hop builds a new scene. The last test checks that a stream's reset clears that
 * state.
 */
#include "dod_calibrator/ubf/stream/front_mask.h"

#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace tarkel::ubf {
namespace {

using foundation::Value;
using testing::expect_error;
using testing::numbers;
using testing::signature_meta;

// Settings other than the switch keep their defaults, so the numbers expected below pin those
// defaults too: the floor 0.125893, for one, is 10^(−18/20).
UBFConfig front_config() {
    UBFConfig cfg;
    cfg.stream_front_mask = true;
    return cfg;
}

TEST(FrontMaskSetup, BlockAndCoefficients) {
    const UBFConfig cfg = front_config();
    const std::optional<FrontMaskSetup> s = front_mask_setup(cfg, signature_meta({1, 2}), 4, 1024, 512, 48000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->omni, 0u);
    EXPECT_EQ(s->grads, (std::vector<std::size_t>{1, 2}));
    EXPECT_NEAR(s->_fm_floor, 0.125893, 1e-6);
    // Bins lie 48000/1024 = 46.875 Hz apart. The high band runs from 129 to the last bin, 512,
    // which makes 384; the mid band runs from 22 (1031.25 Hz) to 85 (3984.375 Hz), which makes 64.
    ASSERT_EQ(s->_fm_hi.size(), 384u);
    EXPECT_EQ(s->_fm_hi.front(), 129u) << "bin 128 lies on 6000 Hz exactly";
    ASSERT_EQ(s->_fm_mid.size(), 64u);
    EXPECT_EQ(s->_fm_mid.front(), 22u);
    EXPECT_EQ(s->_fm_mid.back(), 85u);
    // The coefficients follow exp(−hop/τ) with a hop of 512/48000 = 10.667 ms: τ = 0.05 s gives
    // 0.807887, 0.1 s 0.898825, 0.15 s 0.931358, 0.5 s 0.978893 and 1 s 0.989390.
    for (const double a : {s->_fm_a, s->_fm_au, s->_fg_up}) EXPECT_NEAR(a, 0.807887, 1e-6);
    EXPECT_NEAR(s->_fm_auto_up, 0.898825, 1e-6);
    EXPECT_NEAR(s->_fg_dn, 0.931358, 1e-6);
    EXPECT_NEAR(s->_fm_bg_a, 0.978893, 1e-6);
    EXPECT_NEAR(s->_fm_auto_dn, 0.989390, 1e-6);

    // Here bins lie 31.25 Hz apart, so 32 and 128 fall exactly on the edges. The 48 kHz case can't
    // show that the edges are exclusive, because no bin meets one there.
    const auto mid16 = front_mask_setup(cfg, signature_meta({1}), 2, 512, 256, 16000)->_fm_mid;
    EXPECT_EQ(mid16.front(), 33u) << "1000 Hz is outside";
    EXPECT_EQ(mid16.back(), 127u) << "4000 Hz is outside";

    UBFConfig up = cfg;
    // Zero seconds means no smoothing: the weight of the previous value is exactly 0.
    up.front_mask_up_s = 0.0;
    EXPECT_EQ(front_mask_setup(up, signature_meta({1}), 2, 1024, 512, 48000)->_fm_au, 0.0);
}

TEST(FrontMaskSetup, LobeFilterKeepsCapsulesFacingTheTalker) {
    UBFConfig cfg = front_config();
    const struct {
        double min_lobe;
        // Lobe values pair with the 'grads' entries by position, so 0.9, −0.6 and 0.2 belong to
        // channels 1, 2 and 3. At a threshold of 0.5 channel 3 drops out. The fallback to the full
        // list keeps a strict threshold from leaving the mask without a dipole.
        std::optional<Value> lobe;
        std::vector<std::size_t> kept;
    } cases[] = {
        {0.5, numbers({0.9, -0.6, 0.2}), {1, 2}},      // absolute values count
        {0.95, numbers({0.9, -0.6, 0.2}), {1, 2, 3}},  // none qualifies: all take part
        {2.0, std::nullopt, {1, 2, 3}},                // no lobe list: 1.0 for each
        {2.0, numbers({}), {1, 2, 3}},
    };
    for (const auto& c : cases) {
        cfg.front_mask_min_lobe = c.min_lobe;
        EXPECT_EQ(front_mask_setup(cfg, signature_meta({1, 2, 3}, c.lobe), 4, 1024, 512, 48000)->grads, c.kept)
            << c.min_lobe;
    }
}

TEST(FrontMaskSetup, NoBlockAndRefusals) {
    const UBFConfig cfg = front_config();
    // Having nothing to work with gives an empty result, not an error: the switch off, no floor
    // level, no 'front' entry, an empty one, or no gradient channel. Malformed entries, further
    // down, are errors.
    UBFConfig off = cfg;
    off.stream_front_mask = false;
    UBFConfig no_floor = cfg;
    no_floor.front_mask_floor_db.reset();
    foundation::Object empty_front;
    empty_front.set("front", Value(foundation::Object{}));
    EXPECT_FALSE(front_mask_setup(off, signature_meta({1}), 2, 1024, 512, 48000));
    EXPECT_FALSE(front_mask_setup(no_floor, signature_meta({1}), 2, 1024, 512, 48000));
    EXPECT_FALSE(front_mask_setup(cfg, {}, 2, 1024, 512, 48000));
    EXPECT_FALSE(front_mask_setup(cfg, empty_front, 2, 1024, 512, 48000));
    EXPECT_FALSE(front_mask_setup(cfg, signature_meta({}), 2, 1024, 512, 48000)) << "no gradient capsule";

    // Starts from a valid two-dipole signature and edits its 'front' object, so a case differs
    // from a working signature in one field and its message can be traced to that field.
    const auto edited = [](const std::function<void(foundation::Object&)>& edit) {
        foundation::Object meta = signature_meta({1, 2});
        edit(meta.find("front")->as_object());
        return meta;
    };
    const std::vector<std::pair<foundation::Object, std::string>> cases = {
        {edited([](foundation::Object& f) { f.erase("sign"); }), "calibration front signature has no 'sign'"},
        {edited([](foundation::Object& f) {
             // Three lobes against two channels: the lobe list sets how many entries are looked
             // up, so the error names the first missing 'grads' entry and not the lobes.
             f.set("lobe", numbers({1, 1, 1}));
         }),
         "calibration front 'grads' has no entry 2 (it has 2)"},
        {edited([](foundation::Object& f) { f.set("sign", numbers({1})); }),
         "calibration front 'sign' has no entry 1 (it has 1)"},
        {edited([](foundation::Object& f) { f.set("omni", Value(5)); }),
         "calibration front 'omni' 5 is outside channels 0..3"},
        {edited([](foundation::Object& f) {
             f.set("grads", numbers({1, 4}));
         }),
         "calibration front 'grads' entry 4 is outside channels 0..3"},
        {edited([](foundation::Object& f) {
             f.set("sign", Value(Value::Array{Value(1.0), Value("up")}));
         }),
         "calibration front 'sign' entry 1 is not a number: 'up'"},
    };
    for (const auto& [meta, message] : cases)
        expect_error([&meta] { (void)front_mask_setup(front_config(), meta, 4, 1024, 512, 48000); }, message);
    // At nfft 8 the bins lie 6000 Hz apart, so 0 and 6000 Hz straddle the mid band. The high bins
    // take the mid band's mean, which would have nothing to average.
    expect_error([&] { (void)front_mask_setup(cfg, signature_meta({1}), 2, 8, 4, 48000); },
                 "calibration framing leaves the front mask no bin between 1000 and 4000 Hz (nfft 8 at 48000 Hz)");
}

// An omni at column 0 and a dipole at column 1 (a second dipole at column 2 when asked), nfft 64 at
// 16 kHz: 33 bins, the speech band 2..15, the mid band 5..15, the high band 25..32. A plane wave
// from the talker's side reaches the dipole in phase with the omni, one from behind in opposition.
struct FrontScene {
    // cfg must stay declared before mask, because mask is built from that member after c has been
    // moved into it. The arguments must yield a mask, since the setup's result is dereferenced at
    // once.
    explicit FrontScene(UBFConfig c, std::initializer_list<double> grads = {1})
        : cfg(std::move(c)),
          mask(*front_mask_setup(cfg, signature_meta(grads), grads.size() + 1, 64, 32, 16000), 33),
          M(grads.size() + 1) {
        mask.reset();
        for (std::size_t b = 2; b < 16; ++b) speech_band.push_back(b);
    }
    // One hop with the dipoles at `dipole` times the omni; beam power `py` in every bin over a unit
    // floor. Returns Gtot.
    std::vector<double> hop(std::vector<cd> dipole, double py = 100.0, double h_bypass = 0.0) {
        X.assign(33 * M, cd{});
        for (std::size_t b = 0; b < 33; ++b) {
            // Channels are interleaved within a bin, at X[b·M + g]. The omni's own phase is
            // arbitrary, as the direction lies in the dipole's phase relative to it.
            X[b * M] = cd(0.3, 0.4);
            for (std::size_t g = 1; g < M; ++g) X[b * M + g] = dipole[g - 1] * X[b * M];
        }
        Py.assign(33, py);
        return run(h_bypass);
    }
    std::vector<double> run(double h_bypass = 0.0) {
        // Gains start at 1, so what comes back is the mask's own contribution. The mask keeps its
        // state between calls, which lets a test edit X or Py and run a second hop.
        std::vector<double> Gtot(33, 1.0), nb(33, 1.0);
        HopContext h{X, {}, Py, {}, h_bypass, 1.0, Gtot};
        mask.run(h, nb, speech_band, cfg);
        return Gtot;
    }
    UBFConfig cfg;
    FrontMask mask;
    std::size_t M;
    std::vector<std::size_t> speech_band;
    std::vector<cd> X;
    std::vector<double> Py;
};

TEST(FrontMaskRun, PlaneWavesFromFrontAndBehind) {
    FrontScene front(front_config());
    const std::vector<double> open = front.hop({cd(0.7, 0.0)});
    EXPECT_NEAR(front.mask.raw()[3], 0.999999, 1e-6);
    for (const double g : open) EXPECT_NEAR(g, 1.0, 1e-5);

    FrontScene behind(front_config());
    std::vector<double> g;
    for (int i = 0; i < 200; ++i) g = behind.hop({cd(-0.7, 0.0)});
    EXPECT_NEAR(behind.mask.raw()[3], 1.3e-5, 1e-6);
    // The gain is floor + (1 − floor)·mask = 0.125893 + 0.874107·1.3e-5 ≈ 0.1259, so a source
    // straight behind ends on the floor.
    for (std::size_t b = 0; b < 33; ++b) EXPECT_NEAR(g[b], 0.1259, 1e-4) << b;

    FrontScene silent(front_config());
    silent.hop({cd(0.7, 0.0)});
    std::fill(silent.X.begin(), silent.X.end(), cd{});
    silent.run();
    // The expected raw values fit the curve 1/(1 + exp(−12.5·(c + 0.1))) of the agreement c:
    // 0.999999 for c = 1 and 1.3e-5 for c = −1. Silence has no phase to compare; c = 0 gives 1/(1
    // + exp(−1.25)) = 0.7773, a finite value that leans to the front.
    for (const double m : silent.mask.raw()) EXPECT_NEAR(m, 0.7773, 1e-4);

    // Two dipoles: one disagreeing makes the bin a back bin.
    FrontScene pair(front_config(), {1, 2});
    pair.hop({cd(0.7, 0.0), cd(-0.7, 0.0)});
    EXPECT_LT(pair.mask.raw()[3], 1e-4);
}

TEST(FrontMaskRun, SmoothingAndHighBand) {
    FrontScene scene(front_config());
    scene.hop({cd(-0.7, 0.0)});
    // Copied out, because the second run moves the smoothed mask on.
    const std::vector<double> first(scene.mask.acc().begin(), scene.mask.acc().end());
    EXPECT_TRUE(testing::same_bits(first[3], scene.mask.raw()[3])) << "the first hop is taken unsmoothed";
    // The mid band from the front, the rest from behind: the high bins take the mid band's mean.
    scene.X.assign(33 * 2, cd{});
    for (std::size_t b = 0; b < 33; ++b) {
        scene.X[b * 2] = cd(1.0, 0.0);
        scene.X[b * 2 + 1] = cd(b >= 5 && b < 16 ? 1.0 : -1.0, 0.0);
    }
    const std::vector<double> g = scene.run();
    // A hop is 32/16000 = 2 ms, so a = exp(−0.002/0.05) = 0.9608, and bin 7 climbs from 1.3e-5 to
    // about 0.0392 although its raw mask is already near 1.
    const double a = scene.mask.setup()._fm_a;
    EXPECT_NEAR(scene.mask.acc()[7], a * first[7] + (1.0 - a) * scene.mask.raw()[7], 1e-15);
    double mid = 0.0;
    for (std::size_t b = 5; b < 16; ++b) mid += scene.mask.acc()[b];
    mid /= 11.0;
    const double floor = scene.mask.setup()._fm_floor;
    // With a mid-band mean near 0.0392 the high bins get 0.1259 + 0.8741·0.0392 ≈ 0.160, where
    // their own masks would leave them at 0.1259. Bin 20, at 5000 Hz, lies between the two bands.
    for (std::size_t b = 25; b < 33; ++b) EXPECT_NEAR(g[b], floor + (1.0 - floor) * mid, 1e-15) << b;
    EXPECT_NEAR(g[20], floor + (1.0 - floor) * scene.mask.acc()[20], 1e-15) << "below 6000 Hz a bin keeps its own";
}

TEST(FrontMaskRun, DepthAndGateNeedFiveLoudSpeechBins) {
    UBFConfig cfg = front_config();
    cfg.front_mask_auto = true;
    cfg.front_gate_db = -20.0;
    for (const std::size_t loud : {4u, 5u}) {
        FrontScene scene(cfg);
        scene.X.assign(33 * 2, cd{});
        for (std::size_t b = 0; b < 33; ++b) {
            scene.X[b * 2] = cd(1.0, 0.0);
            scene.X[b * 2 + 1] = cd(-1.0, 0.0);
        }
        scene.Py.assign(33, 1.0);
        // Power 1000 over a unit floor is 30 dB. The loud bins are 2 to 5 or 2 to 6, all inside
        // the speech band; with four of them the back share is not taken up and both smoothed
        // values stay at 0.
        for (std::size_t b = 2; b < 2 + loud; ++b) scene.Py[b] = 1000.0;
        const std::vector<double> g = scene.run();
        if (loud == 4) {
            EXPECT_EQ(scene.mask.fm_auto(), 0.0);
            EXPECT_EQ(scene.mask.fg(), 0.0);
            for (const double v : g) EXPECT_EQ(v, 1.0) << "depth 0: the floor is 1, and the gate stays open";
        } else {
            // r is the share from behind, close to 1. One 2 ms hop lifts fm_auto to about 1 −
            // 0.9802 = 0.0198, far below the 0.5 where the depth starts to grow, so the mask still
            // changes nothing. The gate moves at once: fg = 0.0392 gives 10^(−0.0392) ≈ 0.914.
            const double r = 1.0 - scene.mask.raw()[3];
            EXPECT_NEAR(scene.mask.fm_auto(), (1.0 - scene.mask.setup()._fm_auto_up) * r, 1e-12);
            EXPECT_NEAR(scene.mask.fg(), 1.0 - scene.mask.setup()._fg_up, 1e-12) << "share above front_gate_hi";
            const double depth = std::clamp((scene.mask.fm_auto() - 0.5) / 0.35, 0.0, 1.0);
            EXPECT_EQ(depth, 0.0);
            EXPECT_NEAR(g[3], std::pow(10.0, scene.mask.fg() * -20.0 / 20.0), 1e-12);
        }
    }
}

TEST(FrontMaskRun, BypassBackgroundAndOutputSwitch) {
    UBFConfig cfg = front_config();
    cfg.front_gate_db = -20.0;
    FrontScene bypassed(cfg);
    const std::vector<double> g = bypassed.hop({cd(-0.7, 0.0)}, 1000.0, 1.0);
    const double gate = std::pow(10.0, bypassed.mask.fg() * -20.0 / 20.0);
    EXPECT_LT(gate, 0.95);
    for (const double v : g) EXPECT_DOUBLE_EQ(v, gate) << "only the front gate is left";

    cfg.front_mask_snr_db = 3.0;
    FrontScene quiet(cfg);
    // Power equal to the floor is 0 dB, under the 3 dB limit, so the bins take the shared
    // background mean as their gain. With a = exp(−0.002/0.5) = 0.996, one hop from behind lowers
    // that mean by less than 0.4 percent; a·first is what would remain if the new hop added
    // nothing.
    quiet.hop({cd(0.7, 0.0)}, 1.0);
    const double first = *quiet.mask.fm_bg();
    EXPECT_NEAR(first, 1.0, 1e-5) << "the first background mean is taken unsmoothed";
    const std::vector<double> back = quiet.hop({cd(-0.7, 0.0)}, 1.0);
    const double a = quiet.mask.setup()._fm_bg_a;
    EXPECT_GT(*quiet.mask.fm_bg(), a * first);
    for (const double v : back) EXPECT_DOUBLE_EQ(v, *quiet.mask.fm_bg());

    cfg.front_mask_output = false;
    FrontScene hidden(cfg);
    // The gate value from the bypassed scene applies here because both scenes are new and take the
    // same hop. At 30 dB over the floor the 3 dB background limit, still set in cfg, does not act.
    for (const double v : hidden.hop({cd(-0.7, 0.0)}, 1000.0))
        EXPECT_DOUBLE_EQ(v, gate) << "only the front gate reaches the gains";
    EXPECT_LT(hidden.mask.mask()[3], 0.5) << "the mask is still computed";
}

TEST(FrontMaskStream, ResetAfterAFrontGatedStretchIsAFreshStream) {
    auto cfg = testing::reducing_config();
    cfg->front_gate_lo = 0.0;
    cfg->front_gate_hi = 0.3;
    cfg->front_mask_auto_snr_db = -40.0;
    const auto cal = testing::shared(testing::reducing_calibration(4, 1024, 512));
    UBFStream used(cal, cfg);
    ASSERT_NE(used.front_mask(), nullptr);
    (void)used.process(testing::noise_block(48000, 4, 3));
    // With the gate still open, a reset that forgot it would go unnoticed, so the test first makes
    // sure there is state to clear.
    ASSERT_GT(used.front_mask()->fg(), 0.1) << "noise from every side closes the gate";
    used.reset();
    UBFStream fresh(cal, cfg);
    const NdArray<double> x = testing::noise_block(9000, 4, 8);
    testing::expect_same_bits(used.process(x), fresh.process(x), "after reset");
}

}  // namespace
}  // namespace tarkel::ubf
